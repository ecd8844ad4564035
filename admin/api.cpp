// The administration API: configurations, clients, the conflict resolution,
// the save's begin and commit, the language, and the API's life cycle.
#include "admin/api.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <climits>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "admin/api_state.hpp"
#include "admin/client_settings.hpp"
#include "admin/names.hpp"
#include "admin/new_clients.hpp"
#include "admin/notices.hpp"
#include "admin/pending_changes.hpp"
#include "admin/store.hpp"
#include "admin/store_edit.hpp"
#include "nls/environment.hpp"
#include "platform/call_scope.hpp"
#include "platform/host.hpp"
#include "platform/ini_cache.hpp"
#include "platform/ini_file.hpp"
#include "platform/lookups.hpp"
#include "platform/profile.hpp"
#include "platform/sysio.hpp"
#include "platform/timestamp.hpp"

namespace bmx::admin {
namespace detail {

// The state is built on the first call and then lives as long as the process. admin_init and
// admin_term reset its parts and never replace it.
ApiState& api_state() {
  static ApiState state;
  return state;
}

Status fail_with(MessageContext& context, int number, Status status, std::string& message, std::string detail) {
  api_state().last_message = number;
  api_state().last_detail = std::move(detail);
  ++api_state().failures;
  std::string text;
  if (message_copy(context, number, text) == kOk) message = std::move(text);
  return status;
}

}  // namespace detail

namespace {

using detail::api_state;
using detail::fail_with;

constexpr int kNoSharedHome = 2601;
constexpr int kWriteFailed = 2602;
constexpr int kReadFailed = 2603;
constexpr int kListConfigurationsFailed = 2606;
constexpr int kDeleteNewClients = 2607;
constexpr int kRemoveFromClientsFailed = 2609;
constexpr int kDeleteSectionFailed = 2610;
constexpr int kNoOs = 2612;
constexpr int kNoOsVersion = 2613;
constexpr int kCopiesFailed = 2616;
constexpr int kMergeFailed = 2617;
constexpr int kListClientsFailed = 2619;
constexpr int kChangeNewClients = 2620;
constexpr int kStoreBusy = kMessageStoreBusy;
constexpr int kLiveFileChanged = kMessageLiveFileChanged;
constexpr int kHistoryFailed = kMessageHistoryFailed;
constexpr int kHistoryUnreadable = 2624;
constexpr int kNoSuchSave = 2625;
constexpr int kWorkingCopyChanged = 2626;
constexpr int kFileHeldOpen = 2627;
constexpr int kSaveHalfDone = 2628;
constexpr int kSaveStuck = 2629;
constexpr int kBadLockFile = 2630;
constexpr int kNoLanguage = 131;
constexpr int kEmptyLanguage = 132;

Status fail(int number, Status status, std::string& message) {
  return fail_with(api_state().admin_messages, number, status, message);
}

// A store failure: the lock held elsewhere, a live file changed behind the
// lock (naming the file) and a save that cannot be recorded in the history
// have messages of their own; any other failure gives `number`.
Status fail_store(int number, Status status, std::string& message) {
  const StoreRefusalInfo& refusal = store_last_refusal();
  if (status != kOk && refusal.reason == StoreRefusal::kHistory) return fail(kHistoryFailed, status, message);
  MessageContext& context = api_state().admin_messages;
  if (status != kOk) {
    switch (refusal.reason) {
      case StoreRefusal::kBusy: return fail_with(context, kStoreBusy, status, message, refusal.file);
      case StoreRefusal::kChanged: return fail_with(context, kLiveFileChanged, status, message, refusal.file);
      case StoreRefusal::kWorkChanged: return fail_with(context, kWorkingCopyChanged, status, message, refusal.file);
      case StoreRefusal::kSharing: return fail_with(context, kFileHeldOpen, status, message, refusal.file);
      case StoreRefusal::kHalfDone: return fail_with(context, kSaveHalfDone, status, message, refusal.file);
      case StoreRefusal::kStuck: return fail_with(context, kSaveStuck, status, message, refusal.file);
      case StoreRefusal::kBadLock: return fail_with(context, kBadLockFile, status, message, refusal.file);
      default: break;
    }
  }
  return fail(number, status, message);
}

// One store operation: a call for the profile caches for as long as it
// lives, and the shared home it works in, which open looks up (its failure
// is message 2601).
class StoreCall {
 public:
  // `failed` is the operation's message for a failure of its own reads and
  // writes, also given when finishing an interrupted commit fails.
  explicit StoreCall(int failed) : failed_(failed), failures_(api_state().failures) {}
  // A writer that failed outside an edit drops what it holds for the
  // working files before its lock goes, so that nothing of it is written
  // later; inside an edit, the edit's end decides.
  ~StoreCall() {
    if (lock_ && lock_->status() == kOk && !store_edit_active() && api_state().failures != failures_) {
      ini_discard(host_path(file(StoreFile::GroupsWork)));
      ini_discard(host_path(file(StoreFile::ClientsWork)));
    }
    lock_.reset();
  }
  StoreCall(const StoreCall&) = delete;
  StoreCall& operator=(const StoreCall&) = delete;
  // Also finishes a commit that an interrupted process left, before anything
  // is read (once per command or edit).
  [[nodiscard]] Status open(std::string& message) {
    Status st = shared_home(home_);
    if (st != kOk) return fail(kNoSharedHome, st, message);
    if ((st = store_recover_once(home_)) != kOk) {
      // A commit that cannot be finished stops every writer, not the
      // readers: they see the live files as they are, with a warning.
      if (store_last_refusal().reason == StoreRefusal::kStuck) {
        stuck_ = true;
        notice_add(store_last_refusal().file +
                   " changed after a save began, so that save cannot be finished over it: nothing can be saved "
                   "until 'bmxadmin check' is followed");
        return kOk;
      }
      return failed_ ? fail_store(failed_, st, message) : st;
    }
    return kOk;
  }
  // open() for an operation that writes the working files: it also holds the
  // store lock (already held inside an edit, so then only counted).
  [[nodiscard]] Status open_writer(std::string& message) {
    Status st = open(message);
    if (st != kOk) return st;
    if (stuck_) {
      st = store_recover(home_);
      if (st != kOk) return fail_store(failed_ ? failed_ : kCopiesFailed, st, message);
      stuck_ = false;
    }
    lock_.emplace(home_);
    if ((st = lock_->status()) != kOk) return failed_ ? fail_store(failed_, st, message) : st;
    return kOk;
  }
  [[nodiscard]] const std::string& home() const { return home_; }
  [[nodiscard]] std::string file(StoreFile which) const { return store_file_path(home_, which); }

 private:
  CallScope scope_;
  int failed_;
  unsigned long failures_;
  bool stuck_ = false;  // a commit that cannot be finished is there
  std::string home_;
  std::optional<StoreLockScope> lock_;
};

// A key of a client's section in clients.INI. With a `missing_message`, a
// key that is missing or empty is that failure (status 6).
Status read_client_value(const std::string& client, const std::string& key, int missing_message, std::string& value,
                         std::string& message) {
  // The number for a missing key also serves as the message for a failure to open the store. With
  // 0, neither failure has a message.
  StoreCall call(missing_message);
  value.clear();
  Status st = call.open(message);
  if (st != kOk) return st;
  st = section_key_read(call.file(StoreFile::Clients), client, key, value);
  // With no missing_message the read's own result stands, an empty value included. Otherwise only
  // a successful read of a non-empty value passes: a stored "OS=" reads as kOk with empty text and
  // becomes kNotFound with 2612, while a failed read keeps its own status and takes the same
  // number.
  if (missing_message == 0 || (st == kOk && !value.empty())) return st;
  value.clear();
  return fail(missing_message, st == kOk ? kNotFound : st, message);
}

}  // namespace

// Starts by running admin_term, so a second call without a term between them does not leave the
// first call's contexts open. The number, the detail and the notices are cleared after that, so
// nothing the term leaves behind shows in the new session.
Status admin_init() {
  CallScope call;
  auto& s = api_state();
  admin_term();
  s.last_message = 0;
  s.last_detail.clear();
  (void)notices_take();
  store_recover_reset();
  // A missing message file shows its box and leaves the texts to the fallbacks;
  // the API itself still works.
  (void)messages_open(&s.admin_messages, nullptr);
  (void)messages_open(&s.registry_messages, nullptr);
  // The only step that can make the start fail; the results of opening the two message contexts
  // are dropped on purpose.
  s.registry = engine::context_create("bxrg");
  return s.registry ? kOk : kNoMemory;
}

// Ends an edit still running before anything is closed, and writes the held profile writes back
// last.
void admin_term() {
  CallScope call;
  auto& s = api_state();
  store_end_edit();
  detail::registry_cache_release();
  engine::context_destroy(s.registry);
  // Nulled because admin_init runs this function again; the same context must not be destroyed
  // twice.
  s.registry = nullptr;
  messages_close(s.admin_messages);
  messages_close(s.registry_messages);
  (void)profile_flush();
}

// No successful operation here sets the number back to 0, so it says something only after a call
// has failed. A failure that has no message leaves the number of an earlier one.
int admin_last_message_number() { return api_state().last_message; }

// A reference into the shared state: the next failure with a message or the next admin_init
// changes the text, so a caller that wants to keep it must copy it.
const std::string& admin_last_message_detail() { return api_state().last_detail; }
std::vector<std::string> admin_take_notices() { return notices_take(); }

Status message_get(int number, std::string& text) { return message_copy(api_state().admin_messages, number, text); }

bool message_last_found() {
  // Reads the status that the last lookup left in the admin context. fail uses the same context,
  // so an operation that fails between message_get and this call changes the answer.
  const MessageContext& context = api_state().admin_messages;
  return context.open && context.handle && context.handle->status == kMessageFound;
}

Status configurations_get(std::vector<std::string>& names, std::string& message) {
  StoreCall call(kListConfigurationsFailed);
  names.clear();
  Status st = call.open(message);
  if (st != kOk) return st;
  st = configuration_names(call.home(), names);
  if (st != kOk) {
    // A failed listing may have filled part of the vector; the caller gets either the whole list
    // or none.
    names.clear();
    return fail(kListConfigurationsFailed, st, message);
  }
  return kOk;
}

// The outputs are assigned only after the record has been read, so on a failure they keep what the
// caller had in them.
Status configuration_get(const std::string& name, std::vector<std::string>& products, std::string& role,
                         std::string& exe_home, std::string& selection, std::string& os, std::string& message) {
  StoreCall call(kReadFailed);
  Status st = call.open(message);
  if (st != kOk) return st;
  GroupRecord record;
  // The name is the record's key: group_read finds the section by it and fills in the other
  // fields.
  record.name = name;
  st = group_read(call.file(StoreFile::Groups), record);
  if (st != kOk) return fail(kReadFailed, st, message);
  products = comma_split(record.products);
  role = record.role;
  exe_home = record.exe_home;
  selection = record.selection;
  os = record.os;
  return kOk;
}

Status configuration_set(const std::string& name, const std::vector<std::string>& products, const std::string& role,
                         const std::string& exe_home, const std::string& selection, const std::string& os,
                         std::string& message) {
  StoreCall call(kWriteFailed);
  // Tested before open_writer, so that a refused change neither looks up the home nor waits for
  // the lock.
  if (names_equal(name, kNewClients)) return fail(kChangeNewClients, kFailure, message);
  Status st = call.open_writer(message);
  if (st != kOk) return st;
  // This refusal and the one for commas return a bare status: `message` and the last message
  // number are not touched.
  if (!section_name_storable(name)) return kNoRecord;
  // The products are stored as one comma text: a name holding a comma would read back as two.
  for (const std::string& product : products)
    if (product.find(',') != std::string::npos) return kMalformed;
  // Both the comparison and the write use the working file, so a second change within one edit is
  // compared with the first change and not with the live file.
  const std::string groups = call.file(StoreFile::GroupsWork);
  // The initializers follow the field order of GroupRecord, not that of the parameters: the
  // products stand after the selection, joined into one text.
  GroupRecord wanted{name, role, exe_home, selection, comma_join(products), os};
  GroupRecord stored;
  stored.name = name;
  if ((st = group_read(groups, stored)) != kOk) return fail(kReadFailed, st, message);
  // Nothing differs, so neither the section is written nor a client refreshed.
  if (group_equal(&wanted, &stored)) return kOk;
  if ((st = group_write(groups, wanted)) != kOk) return fail(kWriteFailed, st, message);
  // The conflict resolution's values reach the clients that take them in the same save.
  if (names_equal(name, kConflictResolution)) return clients_refresh_stale(call.file(StoreFile::ClientsWork));
  // Runs after group_write, so that the clients are refreshed from the new values. Its status goes
  // back without a message number.
  return configuration_refresh_clients(name, call.file(StoreFile::ClientsWork));
}

// Takes the sections out of the groups file first and the name out of the clients' lists second.
// Both steps change working files only, so when the second fails the live files still hold the
// configuration as long as the caller does not commit.
Status configuration_delete(const std::string& name, std::string& message) {
  StoreCall call(kDeleteSectionFailed);
  if (names_equal(name, kNewClients)) return fail(kDeleteNewClients, kNewClientsDelete, message);
  Status st = call.open_writer(message);
  if (st != kOk) return st;
  const std::string groups = call.file(StoreFile::GroupsWork);
  // Every section of that name goes: a second one would show as the
  // configuration again once the first is deleted.
  std::vector<std::string> sections;
  if ((st = section_names(groups, sections)) != kOk) return fail(kDeleteSectionFailed, st, message);
  // The list was read before the first deletion and stays fixed, so it gives one deletion for each
  // matching section: a name found twice is deleted twice. With no match the clients are still
  // cleaned of the name.
  for (const std::string& section : sections) {
    if (!names_equal(section, name)) continue;
    if ((st = profile_set("", nullptr, groups.c_str(), name.c_str(), kHostVariant)) != kOk)
      return fail(kDeleteSectionFailed, st, message);
  }
  if ((st = configuration_remove_from_clients(name, call.file(StoreFile::ClientsWork))) != kOk)
    return fail(kRemoveFromClientsFailed, st, message);
  return kOk;
}

// Reads the live clients file, so membership changed in a running edit does not show here before
// the commit.
Status configuration_clients_get(const std::string& name, std::vector<std::string>& clients, std::string& message) {
  StoreCall call(0);
  clients.clear();
  Status st = call.open(message);
  if (st != kOk) return st;
  // The list is shared and read-only; holding the pointer keeps it alive while the loop runs.
  std::shared_ptr<const std::vector<std::string>> all;
  if ((st = all_client_names(call.home(), all)) != kOk) return st;
  const std::string live = call.file(StoreFile::Clients);
  ListScratch scratch;
  for (const std::string& client : *all) {
    bool has = false;
    if ((st = client_has_configuration(name, client, live, has, scratch)) != kOk) {
      clients.clear();
      return st;
    }
    if (has) clients.push_back(client);
  }
  return kOk;
}

Status configurations_clients_get(const std::vector<std::string>& names,
                                  std::vector<std::vector<std::string>>& clients, std::string& message) {
  StoreCall call(0);
  clients.clear();
  Status st = call.open(message);
  if (st != kOk) return st;
  std::shared_ptr<const std::vector<std::string>> all;
  if ((st = all_client_names(call.home(), all)) != kOk) return st;
  // The places of each name among `names` (a name given twice has two).
  std::unordered_map<std::string_view, std::vector<std::size_t>, FoldedHash, FoldedEqual> places;
  for (std::size_t i = 0; i < names.size(); ++i) places[names[i]].push_back(i);
  std::vector<std::vector<std::string>> found(names.size());
  // The last client added to each list: a client naming a configuration twice is listed once.
  std::vector<std::size_t> last(names.size(), SIZE_MAX);
  const std::string live = call.file(StoreFile::Clients);
  std::string text;
  for (std::size_t k = 0; k < all->size(); ++k) {
    const std::string& client = (*all)[k];
    if ((st = client_list_read(live, client, text)) != kOk) return st;
    for_each_comma_name(text, [&](std::string_view name) {
      auto it = places.find(name);
      if (it == places.end()) return true;
      for (std::size_t i : it->second) {
        if (last[i] == k) continue;
        last[i] = k;
        found[i].push_back(client);
      }
      return true;
    });
  }
  clients = std::move(found);
  return kOk;
}

Status configuration_clients_set(const std::string& name, const std::vector<std::string>& clients,
                                 std::string& message) {
  StoreCall call(0);
  if (names_equal(name, kNewClients)) return fail(kChangeNewClients, kFailure, message);
  Status st = call.open_writer(message);
  if (st != kOk) return st;
  // Views into the caller's strings, compared with case folded. Since the loop runs over the
  // existing clients, a wanted name that is no client has no effect and raises no error.
  std::unordered_set<std::string_view, FoldedHash, FoldedEqual> wanted(clients.begin(), clients.end());
  std::shared_ptr<const std::vector<std::string>> all;
  if ((st = all_client_names(call.home(), all)) != kOk) return st;
  const std::string work = call.file(StoreFile::ClientsWork);
  ListScratch scratch;
  for (const std::string& client : *all) {
    const bool add = wanted.count(client) != 0;
    // A section the store would refuse blocks only an operation on itself.
    if (!add && !section_name_storable(client)) continue;
    // Clients handled before a failure are already changed in the working file, so the caller has
    // to end the edit instead of committing it.
    if ((st = client_change_configuration(name, client, add, work, scratch)) != kOk) return st;
  }
  return kOk;
}

Status configuration_clients_change(const std::string& name, const std::vector<std::string>& clients, bool add,
                                    std::vector<bool>& changed, std::string& message) {
  StoreCall call(0);
  // Sized before the first test, so the caller can index it even when the call is refused.
  changed.assign(clients.size(), false);
  if (names_equal(name, kNewClients)) return fail(kChangeNewClients, kFailure, message);
  Status st = call.open_writer(message);
  if (st != kOk) return st;
  std::vector<std::string> stored;
  // Gives one entry for each of `clients`, at the same index and in the stored spelling, empty
  // where there is no such client. The loops below rely on that pairing.
  if ((st = client_names_find(call.home(), clients, stored)) != kOk) return st;
  // As configuration_clients_set: a name the store would refuse, before anything is written.
  if (!section_name_storable(name)) return kNoRecord;
  // Adding checks every client before the first write, so a refused name leaves the working file
  // untouched. Removing does not refuse here; the loop below skips such clients.
  if (add)
    for (const std::string& client : stored)
      if (!client.empty() && !section_name_storable(client)) return kNoRecord;
  const std::string work = call.file(StoreFile::ClientsWork);
  ListScratch scratch;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    if (stored[i].empty() || (!add && !section_name_storable(stored[i]))) continue;
    bool written = false;
    if ((st = client_change_configuration(name, stored[i], add, work, scratch, &written)) != kOk) return st;
    // Set only after the change has succeeded, so after a failure the true entries name the
    // clients already written. For {"PC1", "pc1"} the second finds the work done and stays false.
    changed[i] = written;
  }
  return kOk;
}

Status client_names_get(const std::vector<std::string>& names, std::vector<std::string>& stored,
                        std::string& message) {
  StoreCall call(kListClientsFailed);
  // Already has the length of `names` when opening fails, so an index into `names` is valid in
  // both.
  stored.assign(names.size(), std::string());
  Status st = call.open(message);
  if (st != kOk) return st;
  if ((st = client_names_find(call.home(), names, stored)) != kOk) return fail(kListClientsFailed, st, message);
  return kOk;
}

Status client_configurations_set(const std::vector<ClientConfigurations>& lists, std::string& message) {
  StoreCall call(kWriteFailed);
  Status st = call.open_writer(message);
  if (st != kOk) return st;
  std::unordered_set<std::string_view, FoldedHash, FoldedEqual> seen;
  for (const ClientConfigurations& c : lists) {
    if (!section_name_storable(c.client)) return kNoRecord;
    if (!seen.insert(c.client).second) return kMalformed;
    for (const std::string& name : c.configurations) {
      if (!section_name_storable(name)) return kNoRecord;
      if (names_equal(name, kNewClients) && c.configurations.size() > 1) return kMalformed;
    }
  }
  const std::string work = call.file(StoreFile::ClientsWork);
  const std::string groups = call.file(StoreFile::GroupsWork);
  // The refresh of each changed client, as client_refresh makes it, with the
  // list at hand: one time stamp, then ROLE and EXE_HOME derived from the new list.
  char stamp_text[32];
  const std::string stamp(stamp_text, time_format(time_now(nullptr), stamp_text, true));
  std::string stored;
  // The derived ROLE and EXE_HOME of each list text met: many clients share
  // a list, and groupst.INI does not change during the call.
  std::unordered_map<std::string, std::pair<std::string, std::string>> derived_of;
  for (const ClientConfigurations& c : lists) {
    const std::string wanted = c.configurations.empty() ? std::string(kNewClients) : comma_join(c.configurations);
    // A list whose count names missing entries is written anew even when
    // what can be read of it is already the wanted list.
    const bool broken = numbered_list_read(work, c.client, "NUMCONFL", "CONFL", stored) == kNotFound;
    if ((st = client_list_read(work, c.client, stored)) != kOk)
      return fail(kReadFailed, st, message);
    if (stored == wanted && !broken) continue;
    if ((st = numbered_list_write(work, c.client, wanted, "NUMCONFL", "CONFL")) != kOk ||
        (st = section_key_write(work, c.client, "TIMESTAMP", stamp)) != kOk)
      return fail(kWriteFailed, st, message);
    auto known = derived_of.find(wanted);
    if (known == derived_of.end()) {
      const std::vector<std::string> list = c.configurations.empty() ? std::vector<std::string>{kNewClients}
                                                                     : c.configurations;
      Derivation role, exe_home;
      if ((st = derive_value(groups, list, "ROLE", role)) != kOk ||
          (st = derive_value(groups, list, "EXE_HOME", exe_home)) != kOk)
        return fail(kReadFailed, st, message);
      known = derived_of.emplace(wanted, std::make_pair(std::move(role.value), std::move(exe_home.value))).first;
    }
    if ((st = section_key_write(work, c.client, "ROLE", known->second.first)) != kOk ||
        (st = section_key_write(work, c.client, "EXE_HOME", known->second.second)) != kOk)
      return fail(kWriteFailed, st, message);
  }
  return kOk;
}

Status clients_get(std::vector<std::string>& clients, std::string& message) {
  StoreCall call(kMergeFailed);
  clients.clear();
  Status st = call.open(message);
  if (st != kOk) return st;
  // The clients directory (CLIENTS_DIR of the shared home's Brimax.INI)
  // first: without one there is no newclnts.INI to merge and none to list,
  // so the listing fails (23), not the merge.
  std::string pending;
  if (new_clients_file(pending) != kOk) return fail(kListClientsFailed, kBadName, message);
  // With a commit that cannot be finished the merge waits (it would write),
  // and the listing shows the store as it is (open() gave the warning).
  if ((st = merge_new_clients()) != kOk && store_last_refusal().reason != StoreRefusal::kStuck)
    return fail_store(kMergeFailed, st, message);
  if ((st = all_client_names(call.home(), clients)) != kOk) {
    clients.clear();
    return fail(kListClientsFailed, st, message);
  }
  return kOk;
}

Status client_os_get(const std::string& client, std::string& os, std::string& message) {
  return read_client_value(client, "OS", kNoOs, os, message);
}

Status client_os_version_get(const std::string& client, std::string& version, std::string& message) {
  return read_client_value(client, "OSVER", kNoOsVersion, version, message);
}

Status client_value_get(const std::string& client, const std::string& key, std::string& value,
                        std::string& message) {
  return read_client_value(client, key, 0, value, message);
}

Status client_values_get(const std::string& client, const std::vector<std::string>& keys,
                         std::vector<std::string>& values, std::size_t& failed, std::string& message) {
  StoreCall call(0);
  values.clear();
  // Stays at keys.size() unless the read of a key fails, so it has that value both after success
  // and when the store could not be opened.
  failed = keys.size();
  Status st = call.open(message);
  if (st != kOk) return st;
  const std::string clients = call.file(StoreFile::Clients);
  values.reserve(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    std::string value;
    if ((st = section_key_read(clients, client, keys[i], value)) != kOk) {
      // `values` holds exactly the keys before this one: when the third key fails, `failed` is 2
      // and `values` has two entries.
      failed = i;
      return st;
    }
    values.push_back(std::move(value));
  }
  return kOk;
}

Status client_explain(const std::string& client, std::vector<SettingExplanation>& explanations,
                      std::string& message) {
  StoreCall call(kListClientsFailed);
  explanations.clear();
  Status st = call.open(message);
  if (st != kOk) return st;
  // The order of this list is the order of the result; callers may take the first explanation as
  // ROLE.
  for (const char* key : {"ROLE", "EXE_HOME"}) {
    SettingExplanation e;
    if ((st = explain_setting(client, key, e)) != kOk) {
      explanations.clear();
      return fail(kListClientsFailed, st, message);
    }
    explanations.push_back(std::move(e));
  }
  return kOk;
}

Status conflict_resolution_get(std::string& role, std::string& exe_home, std::string& selection,
                               std::string& message) {
  // Wraps the call scope that configuration_get opens for itself; such scopes nest. The resolution
  // is stored like a configuration, so its products and OS are read too and then dropped.
  CallScope call;
  std::vector<std::string> products;
  std::string os;
  return configuration_get(kConflictResolution, products, role, exe_home, selection, os, message);
}

Status conflict_resolution_set(const std::string& role, const std::string& exe_home, const std::string& selection,
                               std::string& message) {
  CallScope call;
  // Products and OS are passed empty. configuration_set recognizes the name and refreshes the
  // clients through clients_refresh_stale instead of by membership.
  return configuration_set(kConflictResolution, {}, role, exe_home, selection, "", message);
}

Status edit_begin(std::string& message) {
  CallScope call;
  // Calls the store directly and not through StoreCall: a lock held by a StoreCall would end with
  // this function, while the edit's lock has to outlast it.
  Status st = store_begin_edit();
  return st == kOk ? kOk : fail_store(kCopiesFailed, st, message);
}

Status edit_commit(std::string& message) {
  CallScope call;
  Status st = store_commit();
  return st == kOk ? kOk : fail_store(kCopiesFailed, st, message);
}

void edit_end() {
  CallScope call;
  store_end_edit();
}

void admin_release_cached() {
  ini_cache_trim();
  numbered_list_forget();
}

void edit_wait_set(double seconds) { store_lock_set_wait(seconds); }

void history_source_name(const std::string& source) { history_source_set(source); }

Status history_get(std::vector<HistoryEntry>& entries, std::string& message) {
  StoreCall call(kHistoryUnreadable);
  entries.clear();
  Status st = call.open(message);
  if (st != kOk) return st;
  if ((st = history_list(call.home(), entries)) != kOk) return fail(kHistoryUnreadable, st, message);
  return kOk;
}

Status history_entry_get(long sequence, HistoryEntry& entry, std::vector<PendingChange>& changes,
                         std::string& message) {
  StoreCall call(kHistoryUnreadable);
  changes.clear();
  Status st = call.open(message);
  if (st != kOk) return st;
  // A sequence number that does not exist is told apart from a history that cannot be read: only
  // kNotFound gives 2625, every other failure 2624.
  if ((st = history_find(call.home(), sequence, entry)) != kOk)
    return fail(st == kNotFound ? kNoSuchSave : kHistoryUnreadable, st, message);
  if ((st = history_changes(call.home(), entry, changes)) != kOk) return fail(kHistoryUnreadable, st, message);
  return kOk;
}

namespace {

// `clients` with the sections of `now` it lacks appended, as `now` holds
// them, and each client's OS and OSVER as `now` has them (what the
// workstation reported last, not a setting of the administrator's).
std::string with_clients_kept(std::string clients, const std::string& now) {
  // The section names and values below are views, so this object must live until both passes are
  // done.
  const IniFile now_file = IniFile::parse(now);
  std::vector<std::string_view> sections;
  now_file.sections(sections);
  {
    // First pass, for sections that both texts have: only OS and OSVER are brought up to date, and
    // every other key keeps its value from the save.
    IniFile then_file = IniFile::parse(clients);
    bool changed = false;
    for (std::string_view section : sections) {
      if (!then_file.has_section(section)) continue;
      for (const char* key : {"OS", "OSVER"}) {
        const std::optional<std::string_view> reported = now_file.find(section, key);
        // A value that is missing or empty now does not wipe out the one in the save. The |= calls
        // set for each key, even after an earlier one has already changed something.
        if (reported && !reported->empty()) changed |= then_file.set(section, key, *reported);
      }
    }
    // Without a change the saved text is not serialized again, so it stays byte for byte what the
    // history held.
    if (changed) clients = then_file.serialize();
  }
  // Parsed again, because the first pass may have replaced the text.
  const IniFile then_file = IniFile::parse(clients);
  std::unordered_set<std::string> seen;
  for (std::string_view section : sections) {
    // Only sections the save lacks go on. then_file does not learn of the appended ones, so `seen`
    // keeps a section that occurs twice in `now` from being appended twice.
    if (then_file.has_section(section) || !seen.insert(fold_name(section)).second) continue;
    // Without a line end the header would run into the last line: "ROLE=user" followed by "[PC9]"
    // would become "ROLE=user[PC9]", and the section would be lost.
    if (!clients.empty() && clients.back() != '\n' && clients.back() != '\r') clients += "\r\n";
    clients += "[" + std::string(section) + "]\r\n";
    std::vector<std::string_view> keys;
    now_file.keys(section, keys);
    std::unordered_set<std::string> seen_keys;
    for (std::string_view key : keys) {
      // Leaves out keys with an empty name and writes a repeated key once, with the value that a
      // lookup finds.
      if (key.empty() || !seen_keys.insert(fold_name(key)).second) continue;
      clients += std::string(key) + "=" + std::string(*now_file.find(section, key)) + "\r\n";
    }
  }
  return clients;
}

}  // namespace

Status restore_to_working(long sequence, std::string& message) {
  StoreCall call(kCopiesFailed);
  Status st = call.open_writer(message);
  if (st != kOk) return st;
  HistoryEntry entry;
  if ((st = history_find(call.home(), sequence, entry)) != kOk)
    return fail(st == kNotFound ? kNoSuchSave : kHistoryUnreadable, st, message);
  std::string groups, clients, now;
  if ((st = history_files_after(call.home(), entry, groups, clients)) != kOk)
    return fail(kHistoryUnreadable, st, message);
  const std::string groups_work = host_path(call.file(StoreFile::GroupsWork));
  const std::string clients_work = host_path(call.file(StoreFile::ClientsWork));
  if ((st = ini_release(groups_work)) != kOk || (st = ini_release(clients_work)) != kOk)
    return fail(kCopiesFailed, st, message);
  st = sys::read_file(clients_work, now);
  if (st != kOk && st != kNoSuchFile) return fail(kCopiesFailed, st, message);
  clients = with_clients_kept(std::move(clients), now);
  if ((st = store_work_replace(call.home(), StoreFile::GroupsWork, groups)) != kOk ||
      (st = store_work_replace(call.home(), StoreFile::ClientsWork, clients)) != kOk)
    return fail(kCopiesFailed, st, message);
  return kOk;
}

Status language_get(std::string& abbreviation, std::string& message) {
  CallScope call;
  abbreviation.clear();
  LanguageEnvironment env;
  // Whatever status the environment gives, the caller gets kFailure with 131.
  if (language_environment(env) != kOk) return fail(kNoLanguage, kFailure, message);
  // The abbreviation names files (kvxres<abbreviation>.dll, the message files),
  // so it is the table's text as stored, never converted into the user's set.
  const char* code = nls_language_code(env);
  // Looks at three characters at most, so a code without an end mark within them is not read
  // further. A null code counts as length 0 and ends in the same failure as an empty one.
  const std::size_t n = code != nullptr ? strnlen(code, 3) : 0;
  if (n == 0) return fail(kEmptyLanguage, kFailure, message);
  abbreviation.assign(code, n);
  // Converts the letters A to Z by hand, so the result does not depend on the process's locale;
  // other characters, digits among them, stay as they are.
  for (char& c : abbreviation)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return kOk;
}

}  // namespace bmx::admin
