// Client settings: effective values, refreshes and configuration-list changes.
#include "admin/client_settings.hpp"

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "admin/names.hpp"
#include "admin/store.hpp"
#include "platform/lookups.hpp"
#include "platform/timestamp.hpp"

namespace bmx::admin {
namespace {

// Splits whatever text the read left, even when it failed, so callers check the status before they
// use `names`.
Status read_list(const std::string& file, const std::string& client, std::vector<std::string>& names) {
  std::string text;
  Status st = section_key_read(file, client, "CONFL", text);
  names = comma_split(text);
  return st;
}

// A client's configuration list as its comma text: section_key_read of "CONFL".
Status read_list_text(const std::string& file, const std::string& client, std::string& text) {
  return client_list_read(file, client, text);
}

// Runs `each` on the clients in the order all_client_names gives them and stops at the first
// status other than kOk, which it returns. Clients handled before that keep what was written for
// them; nothing is rolled back here.
template <typename Each>
Status for_every_client(Each each) {
  std::string home;
  Status st = shared_home(home);
  if (st != kOk) return st;
  std::shared_ptr<const std::vector<std::string>> clients;
  if ((st = all_client_names(home, clients)) != kOk) return st;
  for (const std::string& client : *clients) {
    // A section the store would refuse (written by something else) never
    // blocks the others; `check` lists it.
    if (!section_name_storable(client)) continue;
    if ((st = each(client)) != kOk) return st;
  }
  return kOk;
}

}  // namespace

Status derive_value(const std::string& groups, const std::vector<std::string>& configurations, const char* key,
                    Derivation& out, bool all) {
  out = Derivation{};
  // The defaults of Derivation already describe this case: empty value, kNothing,
  // kNoConfigurations.
  if (configurations.empty()) return kOk;
  std::string first;
  Status st = section_key_read(groups, configurations[0], key, first);
  if (st != kOk) return st;
  // The sources only for an explanation: a refresh runs this for every client.
  if (all) out.sources.push_back({configurations[0], first});
  bool conflict = false;
  // Without `all` the loop ends at the first disagreement, since later configurations cannot undo
  // it; with `all` it reads on to fill `sources`.
  for (std::size_t i = 1; i < configurations.size() && (all || !conflict); ++i) {
    std::string other;
    if ((st = section_key_read(groups, configurations[i], key, other)) != kOk) return st;
    // Each value is compared with the first one only, and an empty value counts like any other: ""
    // then "X" is a disagreement, "" then "" is not.
    conflict = conflict || !names_equal(first, other);
    if (all) out.sources.push_back({configurations[i], std::move(other)});
  }
  // Conflict is tested before emptiness, so values "" and "X" give kDisagree, while "" and "" give
  // kEmpty. Both take the value from the conflict resolution section.
  if (conflict || first.empty()) {
    out.from = DerivedFrom::kConflictResolution;
    out.why = conflict ? DerivedWhy::kDisagree : DerivedWhy::kEmpty;
    return section_key_read(groups, kConflictResolution, key, out.value);
  }
  out.from = DerivedFrom::kConfigurations;
  out.why = DerivedWhy::kAgree;
  // Moving `first` is fine here because `sources` received its own copy above.
  out.value = std::move(first);
  return kOk;
}

// Uses the live files, whereas effective_value reads the work files, so the two can differ while
// changes are pending. After a failure `up_to_date` may still hold its default of true; the status
// has to be checked first.
Status explain_setting(const std::string& client, const char* key, SettingExplanation& out) {
  out = SettingExplanation{};
  out.key = key;
  std::string home;
  Status st = shared_home(home);
  if (st != kOk) return st;
  const std::string clients = store_file_path(home, StoreFile::Clients);
  std::vector<std::string> configurations;
  if ((st = read_list(clients, client, configurations)) != kOk) return st;
  if ((st = derive_value(store_file_path(home, StoreFile::Groups), configurations, key, out.derived, true)) != kOk)
    return st;
  if ((st = section_key_read(clients, client, key, out.stored)) != kOk) return st;
  out.up_to_date = names_equal(out.stored, out.derived.value);
  return kOk;
}

std::string explanation_line(const SettingExplanation& e) {
  // Makes an empty value visible, so that a client without configurations gives "ROLE (empty) (the
  // client has no configurations)".
  auto shown = [](const std::string& v) { return v.empty() ? std::string("(empty)") : v; };
  std::string sources;
  for (const DerivationSource& s : e.derived.sources) {
    if (!sources.empty()) sources += ", ";
    sources += s.configuration + "=" + shown(s.value);
  }
  std::string line = e.key + " " + shown(e.derived.value);
  switch (e.derived.why) {
    case DerivedWhy::kNoConfigurations:
      line += " (the client has no configurations)";
      break;
    case DerivedWhy::kAgree:
      line += " from " + sources + " (agree)";
      break;
    case DerivedWhy::kDisagree:
      line += std::string(" from ") + kConflictResolution + " (" + sources + " disagree)";
      break;
    case DerivedWhy::kEmpty:
      line += std::string(" from ") + kConflictResolution + " (" + sources + " give none)";
      break;
  }
  if (!e.up_to_date)
    line += "; stored " + shown(e.stored) + ", a refresh writes " + shown(e.derived.value);
  return line;
}

// The list and the groups both come from the work files, whichever file the caller is writing. A
// changed list must therefore be in the client work file before this is called, or the old list
// decides the value.
Status effective_value(const std::string& client, const char* key, std::string& value) {
  value.clear();
  std::string home;
  Status st = shared_home(home);
  if (st != kOk) return st;
  std::vector<std::string> configurations;
  if ((st = read_list(store_file_path(home, StoreFile::ClientsWork), client, configurations)) != kOk) return st;
  Derivation derived;
  st = derive_value(store_file_path(home, StoreFile::GroupsWork), configurations, key, derived);
  value = std::move(derived.value);
  return st;
}

// The writes are separate: a failure at EXE_HOME leaves the new TIMESTAMP and ROLE in `file`.
Status client_refresh(const std::string& client, const std::string& file) {
  char stamp[32];
  std::size_t n = time_format(time_now(nullptr), stamp, true);
  Status st = section_key_write(file, client, "TIMESTAMP", std::string(stamp, n));
  if (st != kOk) return st;
  for (const char* key : {"ROLE", "EXE_HOME"}) {
    std::string value;
    if ((st = effective_value(client, key, value)) != kOk) return st;
    if ((st = section_key_write(file, client, key, value)) != kOk) return st;
  }
  return kOk;
}

Status client_has_configuration(const std::string& configuration, const std::string& client,
                                const std::string& file, bool& has) {
  ListScratch scratch;
  return client_has_configuration(configuration, client, file, has, scratch);
}

Status client_has_configuration(const std::string& configuration, const std::string& client,
                                const std::string& file, bool& has, ListScratch& scratch) {
  has = false;
  std::string& text = scratch.text;
  Status st = read_list_text(file, client, text);
  if (st != kOk) return st;
  // Each name in turn up to the first match, with no copies: this runs for
  // every client of every configuration listed.
  for_each_comma_name(text, [&](std::string_view name) {
    // `has` is overwritten for each name, so the walk must stop at a match: with "Lab,Pool" and
    // "lab" the first name sets it to true, and going on to "Pool" would set it back to false.
    has = names_equal(name, configuration);
    return !has;
  });
  return kOk;
}

Status client_change_configuration(const std::string& configuration, const std::string& client, bool add,
                                   const std::string& file) {
  ListScratch scratch;
  return client_change_configuration(configuration, client, add, file, scratch);
}

Status client_change_configuration(const std::string& configuration, const std::string& client, bool add,
                                   const std::string& file, ListScratch& scratch, bool* changed) {
  // Cleared before any check and set only once the list is written, so it can be true along with a
  // failure status when the refresh afterwards fails.
  if (changed) *changed = false;
  if (!section_name_storable(client) || !section_name_storable(configuration)) return kNoRecord;
  std::string& text = scratch.text;
  Status st = read_list_text(file, client, text);
  if (st != kOk) return st;
  // The list is cut into views of `text`: most calls change nothing, and only
  // a changed list is written back (before the refresh, which reads lists of
  // its own).
  std::vector<std::string_view>& names = scratch.names;
  // The views point into `scratch.text`, which must stay unchanged until the list is joined below.
  comma_views(text, names);

  auto drop = [&](std::string_view name) {
    // Removes every match, not just the first: dropping "Lab" from "Lab,Pool,lab" leaves "Pool".
    names.erase(std::remove_if(names.begin(), names.end(), [&](std::string_view n) { return names_equal(n, name); }),
                names.end());
  };
  std::size_t before;
  if (add) {
    drop(kNewClients);
    // Counted after the placeholder is dropped, so that adding "Lab" to a list of only "New
    // Clients" goes from 0 to 1 and is written. Counted before the drop it would be 1 and 1, and
    // the addition would be taken for no change.
    before = names.size();
    if (std::none_of(names.begin(), names.end(), [&](std::string_view n) { return names_equal(n, configuration); }))
      names.push_back(configuration);
  } else {
    before = names.size();
    drop(configuration);
  }
  // Comparing sizes is enough, because one call either adds at most one name or only removes
  // names.
  if (names.size() == before) return kOk;
  if (names.empty()) names.push_back(kNewClients);
  // Joined into a string of its own while the text behind the views is still intact.
  const std::string joined = bmx::comma_join(names);
  if ((st = numbered_list_write(file, client, joined, "NUMCONFL", "CONFL")) != kOk) return st;
  if (changed) *changed = true;
  // Comes after the list is written because the refresh reads the list again from the client work
  // file to derive ROLE and EXE_HOME.
  return client_refresh(client, file);
}

// Clients that do not list the configuration keep their size in the change call and are left
// unwritten, TIMESTAMP included. One scratch serves all clients, as each call refills it.
Status configuration_remove_from_clients(const std::string& configuration, const std::string& file) {
  ListScratch scratch;
  return for_every_client(
      [&](const std::string& client) { return client_change_configuration(configuration, client, false, file, scratch); });
}

Status clients_refresh_stale(const std::string& file) {
  return for_every_client([&](const std::string& client) {
    for (const char* key : {"ROLE", "EXE_HOME"}) {
      std::string stored, derived;
      Status st = section_key_read(file, client, key, stored);
      if (st == kOk) st = effective_value(client, key, derived);
      if (st != kOk) return st;
      // One differing key is enough to return, since client_refresh writes both keys. A stored
      // "admin" against a derived "ADMIN" counts as equal and is left as it is.
      if (!names_equal(stored, derived)) return client_refresh(client, file);
    }
    return kOk;
  });
}

// Refreshes without comparing values, so each client holding the configuration gets a new
// TIMESTAMP even when its ROLE and EXE_HOME stay the same.
Status configuration_refresh_clients(const std::string& configuration, const std::string& file) {
  ListScratch scratch;
  return for_every_client([&](const std::string& client) {
    bool has = false;
    Status st = client_has_configuration(configuration, client, file, has, scratch);
    // Covers two cases: a failed read ends the whole run with its status, while a client without
    // the configuration returns kOk and the run goes on.
    if (st != kOk || !has) return st;
    return client_refresh(client, file);
  });
}

}  // namespace bmx::admin
