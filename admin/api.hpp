// The administration API: the operations the dialog application and the
// command line call to list homes, installed products, configurations and
// clients, to change configurations and their clients, and to wrap a save in
// edit_begin / edit_commit. Each returns a status; a failure that has a
// message number also puts that message's text (facility bxn) into
// `message`, which is left as it was otherwise. admin_init comes first,
// admin_term last. Each operation is one call for the profile caches
// (platform/call_scope.hpp): it sees each store file as that file was when
// the operation first looked at it, and a change by another process at the
// latest in the next operation.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "admin/client_settings.hpp"
#include "admin/history.hpp"
#include "platform/call_scope.hpp"
#include "platform/status.hpp"

namespace bmx::admin {

// Messages a caller may act on: another process holds the store lock; a
// live file changed during the save (reload before saving again); the save
// (or merge) could not write its history generation, so nothing was saved.
inline constexpr int kMessageStoreBusy = 2621;
inline constexpr int kMessageLiveFileChanged = 2622;
inline constexpr int kMessageHistoryFailed = 2623;

// Opens the two message contexts and the registry context; clears the registry cache.
[[nodiscard]] Status admin_init();
// Releases the cached registry record, destroys the registry context, closes
// the message contexts and writes back every held profile write.
void admin_term();
// The message number of the last failure that had one (0 when none since admin_init).
[[nodiscard]] int admin_last_message_number();
// What that failure's message refers to, where it names no file itself: the
// live file that changed behind the lock (2622), the registry file that was
// opened (2651, 2652). Empty when there is nothing to add.
[[nodiscard]] const std::string& admin_last_message_detail();
// The notices of the operations since admin_init or the last take: problems
// an operation went on past, each one English text naming its file (a
// newclnts.INI that is a link, refused; text that is not a registration, kept
// aside in newclnts.BAD). The list is empty afterwards.
//   clients_get with "[X=1" pending => {"S:\BRIMAX\CLIENTS\newclnts.INI: 1 piece ... kept aside ..."}
[[nodiscard]] std::vector<std::string> admin_take_notices();

// Several operations as one call for the profile caches, for as long as it
// lives (calls nest): each store file is resolved and identified once, and
// again after this process wrote a file or took the store lock. A change by
// another process is seen by the next call; hold one around one load or one
// save, never around a whole session.
//   { ApiCall load; clients_get(...); client_os_get(...) ... }  // one stat per file
class ApiCall {
 public:
  ApiCall() = default;
  ApiCall(const ApiCall&) = delete;
  ApiCall& operator=(const ApiCall&) = delete;

 private:
  CallScope call_;
};

// Lets go of what the API keeps only to answer later reads faster: the
// parsed content of every profile file that holds no pending writes, and the
// configuration lists kept with it. Nothing that is answered changes; the
// next read of such a file reads and parses it again. For a caller that has
// copied what it needs (the dialog application after its load).
void admin_release_cached();

// ---- Configurations and clients.

// The configurations of groups.INI (2606).
[[nodiscard]] Status configurations_get(std::vector<std::string>& names, std::string& message);
// One configuration from groups.INI; products cut at commas (2603).
[[nodiscard]] Status configuration_get(const std::string& name, std::vector<std::string>& products, std::string& role,
                                       std::string& exe_home, std::string& selection, std::string& os,
                                       std::string& message);
// Writes the configuration into groupst.INI when it differs from what is
// stored there (2602, 2603), then refreshes its clients in clientst.INI.
// "New Clients": 29 with 2620. A name the store cannot hold: 98; a product
// name holding a comma, or a value the store cannot hold: 7, nothing written.
[[nodiscard]] Status configuration_set(const std::string& name, const std::vector<std::string>& products,
                                       const std::string& role, const std::string& exe_home,
                                       const std::string& selection, const std::string& os, std::string& message);
// Deletes the configuration's section from groupst.INI (2610) and removes it
// from every client in clientst.INI (2609). "New Clients": 99 with 2607.
[[nodiscard]] Status configuration_delete(const std::string& name, std::string& message);
// The clients whose list in clients.INI holds the configuration, in all_client_names order.
[[nodiscard]] Status configuration_clients_get(const std::string& name, std::vector<std::string>& clients,
                                               std::string& message);
// configuration_clients_get of each of `names` as one operation, in one pass
// over the clients: clients[i] for names[i]. Fails as the first of those
// calls would (nothing listed then).
//   ({"Sales", "Lab"}) => 0, {{"PC1", "PC7"}, {}}
[[nodiscard]] Status configurations_clients_get(const std::vector<std::string>& names,
                                                std::vector<std::vector<std::string>>& clients, std::string& message);
// Adds the configuration to the listed clients and removes it from every other
// client, in clientst.INI. "New Clients": 29 with 2620.
[[nodiscard]] Status configuration_clients_set(const std::string& name, const std::vector<std::string>& clients,
                                               std::string& message);
// Adds the configuration to each of `clients` (add) or takes it out of them,
// in clientst.INI, as configuration_clients_set does to a client whose
// membership it changes; the other clients are not looked at. A name that is
// no client is passed over. changed[i]: the list of clients[i] was written
// (not when it was already so, or clients[i] came before in another spelling).
// "New Clients": 29 with 2620; a name the store cannot hold: 98, before
// anything is written.
//   ("Lab", {"PC1", "pc9"}, add) => 0, changed {true, false} (PC1 was not in Lab; no PC9)
[[nodiscard]] Status configuration_clients_change(const std::string& name, const std::vector<std::string>& clients,
                                                  bool add, std::vector<bool>& changed, std::string& message);
// Each of `names` as clients_get spells it (case aside), empty where it is no
// client, without listing every client.
//   ({"pc1", "nope"}) => {"PC1", ""}
[[nodiscard]] Status client_names_get(const std::vector<std::string>& names, std::vector<std::string>& stored,
                                      std::string& message);
// One client's configuration list as a caller wants it stored.
struct ClientConfigurations {
  std::string client;
  std::vector<std::string> configurations;  // in order; empty: "New Clients"
};
// Stores each client's list in clientst.INI as given (an empty list as "New
// Clients") and refreshes each client whose list changed; a list that is
// already stored so is not written. One call for many clients, so that a bulk
// change reads every file once. A client or configuration name the store
// cannot hold (or an empty one): 98; a client listed twice (case ignored):
// 7; both before anything is written. "New Clients" among other names: 7.
//   {{"PC1", {"Office", "Lab"}}} => [PC1] NUMCONFL=1, CONFL1=Office,Lab, ROLE / EXE_HOME derived
[[nodiscard]] Status client_configurations_set(const std::vector<ClientConfigurations>& lists, std::string& message);
// Merges the pending registrations (2617), then lists every client (2619).
// What the merge refused or kept aside is a notice (admin_take_notices).
[[nodiscard]] Status clients_get(std::vector<std::string>& clients, std::string& message);
// OS / OSVER of a client from clients.INI; missing or empty: 6 with 2612 / 2613.
[[nodiscard]] Status client_os_get(const std::string& client, std::string& os, std::string& message);
[[nodiscard]] Status client_os_version_get(const std::string& client, std::string& version, std::string& message);
// Any key of a client's section in clients.INI ("CONFL" is its configuration
// list as a comma text); a missing key is the empty text. Not part of the
// dialog application's calls: the command line shows clients with it.
[[nodiscard]] Status client_value_get(const std::string& client, const std::string& key, std::string& value,
                                      std::string& message);
// client_value_get of several keys of one client as one operation: values[i]
// for keys[i]. On a failure `failed` is the index of the key whose read
// failed (keys.size() when the store could not be opened) and `values` holds
// what was read before it.
//   ("PC1", {"OS", "ROLE"}) => 0, {"Windows NT", "user"}
[[nodiscard]] Status client_values_get(const std::string& client, const std::vector<std::string>& keys,
                                       std::vector<std::string>& values, std::size_t& failed, std::string& message);
// Why the client has its ROLE and EXE_HOME, from the live files: one
// explanation per key, ROLE first (admin/client_settings.hpp: the derivation a
// refresh uses, with its reasons, the stored value and whether a refresh
// would change it). A client without a section explains as one without
// configurations.
[[nodiscard]] Status client_explain(const std::string& client, std::vector<SettingExplanation>& explanations,
                                    std::string& message);
// The CONFLICT RESOLUTION settings, read from groups.INI / written to groupst.INI.
[[nodiscard]] Status conflict_resolution_get(std::string& role, std::string& exe_home, std::string& selection,
                                             std::string& message);
[[nodiscard]] Status conflict_resolution_set(const std::string& role, const std::string& exe_home,
                                             const std::string& selection, std::string& message);
// The live files over the working files / the working files over the live
// files, both live files as one commit (any failure 2616). edit_begin takes
// the store lock, which the edit holds until edit_commit or edit_end; while
// another process holds it past the wait, 29 with 2621. edit_commit writes
// back held writes first, and refuses (29 with 2622, naming the file,
// nothing written) when a live file changed since edit_begin by a writer
// that did not take the lock. Each commit first records itself in the
// history (admin/history.hpp); when that fails: the failing call's status
// with 2623, nothing written.
[[nodiscard]] Status edit_begin(std::string& message);
[[nodiscard]] Status edit_commit(std::string& message);
// Ends an edit without committing it (a dry run, a failed save): the lock is released.
void edit_end();
// How long edit_begin and a merge wait for another process's lock (default 10 s).
void edit_wait_set(double seconds);
// ---- History of saves (admin/history.hpp).
// Sets what made this process's saves (the journal's source; "dialog" unless set).
void history_source_name(const std::string& source);
// The saves kept, newest first (2624 when the history cannot be read).
//   after two saves => {2 "assign" 3 changes, 1 "config set" 1 change}
[[nodiscard]] Status history_get(std::vector<HistoryEntry>& entries, std::string& message);
// One save with its changes; 6 with 2625 when there is no such save.
[[nodiscard]] Status history_entry_get(long sequence, HistoryEntry& entry, std::vector<PendingChange>& changes,
                                       std::string& message);
// Inside an edit: makes the working files what groups.INI and clients.INI
// were right after save `sequence` (the new files its generation holds). A
// client that clients.INI holds now and save `sequence` did not keeps its
// section as it is now, appended, so that a restore never drops a client that
// registered since; every client keeps the OS and OSVER it has now (what
// its workstation reported last). 6 with 2625 when there is no such save. The caller's
// commit saves it (source "restore N").
[[nodiscard]] Status restore_to_working(long sequence, std::string& message);

// The current language's abbreviation in small letters, at most 3 characters
// ("US" => "us"), as the language table stores it whatever the user's set
// (it names the resource module): GERMAN_GERMANY.WE8EBCDIC37 => "d".
// 29 with 131 when there is no language, 132 when it is empty.
[[nodiscard]] Status language_get(std::string& abbreviation, std::string& message);

// The text of message `number` of facility bxn through the admin message
// context (the fallback text when the file lacks it); 29 when the API is not open.
[[nodiscard]] Status message_get(int number, std::string& text);
// Whether the last message_get found its number in the message file (false
// when it returned the fallback text).  message_get(1, t) => false; (2601, t) => true
[[nodiscard]] bool message_last_found();

// ---- Installer homes and registry files. `client` may be null or empty:
// the home's file <home>\BMXINST\<host variant>.RGS; else the client's
// <home>\CLIENTS\<client>.RGS. A client name holding a path separator, a
// colon or a ".." component gets 22 without any file being opened.

// The installer homes for a host variant: "windows" one home (BRIMAX_HOME of
// the configuration file), "nt" refused by this host (29), others none (0).
[[nodiscard]] Status homes_get(const char* host_variant, std::vector<std::string>& homes);
// Every product name of the registry file, in file order (2651).
[[nodiscard]] Status products_get(const std::string& home, const char* host_variant, const char* client,
                                  std::vector<std::string>& products, std::string& message);
// One field of a product's entry (2652 when it cannot be found; no value: 6
// with 2656 / 2657 / 2658). A second getter for the same product reads no file.
[[nodiscard]] Status product_version_get(const std::string& home, const char* host_variant, const char* client,
                                         const std::string& product, std::string& version, std::string& message);
[[nodiscard]] Status product_size_get(const std::string& home, const char* host_variant, const char* client,
                                      const std::string& product, std::string& size, std::string& message);
[[nodiscard]] Status product_label_get(const std::string& home, const char* host_variant, const char* client,
                                       const std::string& product, std::string& label, std::string& message);
// What the three getters above give for each of `products`, in one read of
// the registry file: description[i] for products[i], with every field the
// product's first record has, and the first of label, version and size (in
// that order) whose getter would fail, with that getter's status, message and
// detail. The status is the file's: opening it as the getters do (2652).
//   ({"BMXCORE", "NOPE"}) => {{"Brimax Core Services", "3.1", "6144"}, {failed label, 11, 2652}}
enum class ProductField { kNone, kLabel, kVersion, kSize };
struct ProductDescription {
  std::string label, version, size;
  ProductField failed = ProductField::kNone;
  Status status = kOk;
  int number = 0;  // the message's number
  std::string message, detail;
};
[[nodiscard]] Status products_describe(const std::string& home, const char* host_variant, const char* client,
                                       const std::vector<std::string>& products,
                                       std::vector<ProductDescription>& descriptions, std::string& message);
// For tests: how many registry files have been opened since admin_init.
[[nodiscard]] long registry_files_opened();

}  // namespace bmx::admin
