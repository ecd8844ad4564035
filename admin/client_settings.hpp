// Client settings: each client's ROLE and EXE_HOME follow its configurations,
// and where they disagree (or the client has none: "New Clients") the section
// CONFLICT RESOLUTION decides. "file" is the client file written (clientst.INI
// in every use by the administration API).
#pragma once
#include <string>
#include <vector>

#include "platform/status.hpp"

namespace bmx::admin {

// The one rule of a client's ROLE or EXE_HOME, given its configuration list
// and the group file to read them from (groupst.INI for a refresh, the live
// groups.INI for a check and an explanation): the first configuration's value
// (its case kept) when every configuration agrees (case ignored) and it is not
// empty; otherwise the CONFLICT RESOLUTION value. No configurations: the empty
// text. `value` is the result; `from` says where it came from and `why` for
// what reason. Reading stops at the first disagreement, unless `all` asks for
// every configuration (an explanation): then `sources` holds each with its
// value. The result is the same either way.
//   {A: ROLE=X, B: ROLE=x}       => "X", kConfigurations, kAgree (all: sources A=X, B=x)
//   {A: ROLE=X, B: ROLE=Y}       => CONFLICT RESOLUTION's ROLE, kDisagree
//   {A: ROLE=""}                 => CONFLICT RESOLUTION's ROLE, kEmpty
//   {}                           => "", kNothing, kNoConfigurations
enum class DerivedFrom { kNothing, kConfigurations, kConflictResolution };
enum class DerivedWhy { kNoConfigurations, kAgree, kDisagree, kEmpty };
struct DerivationSource {
  std::string configuration, value;
};
struct Derivation {
  std::string value;
  DerivedFrom from = DerivedFrom::kNothing;
  DerivedWhy why = DerivedWhy::kNoConfigurations;
  std::vector<DerivationSource> sources;
};
[[nodiscard]] Status derive_value(const std::string& groups, const std::vector<std::string>& configurations,
                                  const char* key, Derivation& out, bool all = false);

// Why a client has its ROLE or EXE_HOME: the derivation from the live
// clients.INI and groups.INI, what is stored, and whether a refresh would
// change it (stored and derived differ, case ignored, as the check compares).
struct SettingExplanation {
  std::string key;  // "ROLE" or "EXE_HOME"
  Derivation derived;
  std::string stored;
  bool up_to_date = true;
};
[[nodiscard]] Status explain_setting(const std::string& client, const char* key, SettingExplanation& out);
// One line of it, as the Client Assignments page and the text output show it:
//   "ROLE ADMIN from Lab (agree)"
//   "EXE_HOME LOCAL from CONFLICT RESOLUTION (Lab=SHARED, Pool=LOCAL disagree); stored SHARED, a refresh writes LOCAL"
[[nodiscard]] std::string explanation_line(const SettingExplanation& e);

// The effective value of ROLE or EXE_HOME for a client, from clientst.INI and
// groupst.INI: the first configuration's value (its case kept) when every
// configuration of the client agrees (case ignored) and it is not empty;
// otherwise the CONFLICT RESOLUTION value. No configurations: the empty text.
[[nodiscard]] Status effective_value(const std::string& client, const char* key, std::string& value);

// Writes TIMESTAMP (now, sortable form), then the effective ROLE and EXE_HOME
// (an empty effective value deletes the key); stops at the first failure.
[[nodiscard]] Status client_refresh(const std::string& client, const std::string& file);

// Room the list checks and changes read a client's list into. A caller that
// goes over many clients keeps one across the calls, so that reading a list
// allocates nothing once it has grown to the longest list.
struct ListScratch {
  std::string text;
  std::vector<std::string_view> names;  // views into `text`
};

// Whether the client's list in `file` names the configuration (case ignored).
[[nodiscard]] Status client_has_configuration(const std::string& configuration, const std::string& client,
                                              const std::string& file, bool& has);
[[nodiscard]] Status client_has_configuration(const std::string& configuration, const std::string& client,
                                              const std::string& file, bool& has, ListScratch& scratch);

// Adds the configuration to the client's list (dropping "New Clients") or
// removes it (an emptied list becomes "New Clients"). Only a list whose
// number of names changed is written back, and the client refreshed.
[[nodiscard]] Status client_change_configuration(const std::string& configuration, const std::string& client,
                                                 bool add, const std::string& file);
// `changed`, when given, tells whether the list was written.
[[nodiscard]] Status client_change_configuration(const std::string& configuration, const std::string& client,
                                                 bool add, const std::string& file, ListScratch& scratch,
                                                 bool* changed = nullptr);

// Removes the configuration from every client (all_client_names order).
[[nodiscard]] Status configuration_remove_from_clients(const std::string& configuration, const std::string& file);
// Refreshes every client whose stored ROLE or EXE_HOME differs (case ignored)
// from its effective value: after the conflict resolution changed, the
// clients that take their values from it.
[[nodiscard]] Status clients_refresh_stale(const std::string& file);
// Refreshes every client whose list in `file` holds the configuration.
[[nodiscard]] Status configuration_refresh_clients(const std::string& configuration, const std::string& file);

}  // namespace bmx::admin
