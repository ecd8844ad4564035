// The administration data cache: loading through the administration API,
// the error box, the OS and settings texts, and the save and delete of
// configurations and of the conflict resolution.
#include "app/data_cache.hpp"

#include <algorithm>
#include <utility>

#include "admin/api.hpp"
#include "admin/names.hpp"
#include "app/resource_ids.hpp"
#include "ui/application.hpp"
#include "ui/message_box.hpp"

namespace bmx::app {
namespace {

// The resource string of each OS code 1 to 5.
constexpr int kOsStrings[] = {1009, 1011, 1013, 1010, 1012};

bool LoadModuleString(int id, std::string& text) {
  const ui::Application* app = ui::GetApp();
  // Emptied first, so that without an application object the caller gets false and no leftover
  // text from an earlier call.
  text.clear();
  return app != nullptr && app->LoadString(id, text);
}

template <class Entry>
Entry* FindByName(const std::unordered_map<std::string_view, Entry*>& index, std::string_view name) {
  const auto it = index.find(name);
  // The null becomes a reference that is not resolved in ProductByName and ClientByName.
  return it == index.end() ? nullptr : it->second;
}

// Appends the entry and indexes its name unless an earlier entry has it.
template <class Entry>
void Append(std::vector<std::unique_ptr<Entry>>& entries, std::unordered_map<std::string_view, Entry*>& index,
            std::unique_ptr<Entry> entry) {
  // Taken before the unique_ptr is moved away. The index key is a view of the entry's own name; it
  // stays valid while the vector grows, because the entry itself does not move, but renaming an
  // indexed entry would break it.
  Entry* e = entry.get();
  entries.push_back(std::move(entry));
  index.try_emplace(std::string_view(e->name), e);
}

template <class Ref, class Entry>
std::vector<Ref> RefsTo(const std::vector<std::unique_ptr<Entry>>& entries) {
  // The references point at the cache's own entries, so they do not outlive them.
  std::vector<Ref> refs;
  refs.reserve(entries.size());
  for (const auto& e : entries) refs.emplace_back(e.get());
  return refs;
}

// Two name lists that hold the same names, case-blind, in any order.
bool SameNames(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // Both lists are folded, then sorted, so order and case drop out while repeats still count: two
  // spellings of one name do not equal a single one.
  std::vector<std::string> fa, fb;
  for (const std::string& n : a) fa.push_back(admin::fold_name(n));
  for (const std::string& n : b) fb.push_back(admin::fold_name(n));
  std::sort(fa.begin(), fa.end());
  std::sort(fb.begin(), fb.end());
  return fa == fb;
}

template <class Entry>
Entry* FindByIndex(const std::vector<std::unique_ptr<Entry>>& entries, std::int32_t index) {
  // Entries usually sit at their own index; look there first.
  if (index >= 0 && static_cast<std::size_t>(index) < entries.size() && entries[index]->index == index)
    return entries[index].get();
  for (const auto& e : entries)
    if (e->index == index) return e.get();
  return nullptr;
}

}  // namespace

// `message` is taken by reference and read after the API call in the same argument list has filled
// it. It comes back empty on both paths, so callers can reuse one buffer without carrying an old
// text into a later box.
bool CDataCache::ReportApiError(Status status, std::string& message, std::string_view operation,
                                const std::string* detail) {
  if (status == kOk) {
    message.clear();
    return true;
  }
  std::string text = "An error occurred in the Installer API:";
  text += operation;
  text += ":\n\n";
  text += message.empty() ? std::string("NO MESSAGE PROVIDED") : message;
  // The caller's detail takes precedence over the API's last one, as several products can fail in
  // a single call. It is added only when there is a message for it to explain.
  const std::string& about = detail ? *detail : admin::admin_last_message_detail();
  if (!message.empty() && !about.empty()) text += " (" + about + ")";
  message.clear();
  ui::MessageBox(text, ui::MessageButtons::kOk, ui::MessageIcon::kStop);
  return false;
}

bool CDataCache::LoadAll() {
  products_loaded_ = false;
  configurations_loaded_ = false;
  clients_loaded_ = false;
  bool loaded = false;
  {
    const admin::ApiCall load;
    // The first failure skips the loaders after it. Loading the configurations looks up products
    // and clients by name, so the clients are normally loaded by then and the last call returns at
    // once. The enclosing block ends the ApiCall before the parsed files are released.
    loaded = LoadProducts() && LoadConfigurations() && LoadClients();
  }
  // The files stay parsed only until the next read needs them again.
  admin::admin_release_cached();
  return loaded;
}

bool CDataCache::LoadProducts() {
  if (products_loaded_) return true;
  std::vector<std::string> homes;
  std::string message;
  // This call has no message parameter, so a failure here is shown with the placeholder text.
  if (!ReportApiError(admin::homes_get(kHostVariant, homes), message, "retrieving Brimax Homes")) return false;
  for (const std::string& home : homes) {
    std::vector<std::string> names;
    if (!ReportApiError(admin::products_get(home, kHostVariant, nullptr, names, message), message,
                        "retrieving Installed Products"))
      return false;
    // Label, version and size of all in one pass over the registry file; a
    // product whose field cannot be read is reported and left out, as each
    // getter's failure would be.
    std::vector<admin::ProductDescription> details;
    // When the whole request fails, this home is reported and skipped and the remaining homes are
    // still read.
    if (!ReportApiError(admin::products_describe(home, kHostVariant, nullptr, names, details, message), message,
                        "retrieving the label for an installed product"))
      continue;
    // Indexed by the value of `failed`, so the order of the texts must follow the ProductField
    // enumeration.
    static constexpr std::string_view kRetrieving[] = {"", "retrieving the label for an installed product",
                                                       "retrieving the version for an installed product",
                                                       "retrieving the size for an installed product"};
    for (std::size_t j = 0; j < names.size(); ++j) {
      // `details` runs parallel to `names`: element j describes product j.
      admin::ProductDescription& d = details[j];
      if (d.failed != admin::ProductField::kNone) {
        (void)ReportApiError(d.status, d.message, kRetrieving[static_cast<int>(d.failed)], &d.detail);
        continue;
      }
      auto entry = std::make_unique<CProductEntry>();
      // A product left out still uses up its number. With three names of which the second fails,
      // the third has index 2 but sits at position 1; FindByIndex then finds it by its scan.
      entry->index = static_cast<std::int32_t>(j);
      entry->name = names[j];
      entry->label = std::move(d.label);
      entry->version = std::move(d.version);
      entry->size = std::move(d.size);
      Append(products_, product_by_name_, std::move(entry));
    }
  }
  products_loaded_ = true;
  return true;
}

// Both list requests come before the first entry is added, so a failure leaves the list as it was
// and the flag unset, and the next call tries again.
bool CDataCache::LoadConfigurations() {
  if (configurations_loaded_) return true;
  std::vector<std::string> names;
  std::string message;
  if (!ReportApiError(admin::configurations_get(names, message), message, "getting all configurations")) return false;
  // The clients of every configuration in one pass over the clients.
  std::vector<std::vector<std::string>> clients_of;
  if (!ReportApiError(admin::configurations_clients_get(names, clients_of, message), message,
                      "getting clients for a configuration"))
    return false;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::vector<std::string> products;
    std::string role, exe_home, selection, os;
    // No error box is shown here, unlike for the two lists above; the configuration stays in the
    // list, and its empty setting texts become user, optional and local.
    if (admin::configuration_get(names[i], products, role, exe_home, selection, os, message) != kOk) {
      // Details that cannot be read give a configuration without products or settings.
      products.clear();
      role.clear();
      exe_home.clear();
      selection.clear();
      os.clear();
    }
    // The text of an unreported failure must not turn up in the next error box.
    message.clear();
    auto entry = std::make_unique<CConfigEntry>();
    entry->name = names[i];
    entry->os_code = OsCodeFromText(os);
    entry->settings = SettingsFromTexts(role, exe_home, selection);
    entry->index = static_cast<std::int32_t>(i);
    // The snapshot is what SaveConfigurations compares against to write only what changed. It
    // keeps the OS text itself, since a text outside the known ones has no code to recover it
    // from.
    auto stored = std::make_shared<CConfigEntry::Stored>(CConfigEntry::Stored{entry->settings, os, {}, {}});
    for (const std::string& product : products) {
      CProductRef ref = ProductByName(product);
      // A product that is not installed has no entry to refer to. Its name is kept aside so that a
      // save writes it back and the configuration does not lose it.
      if (!ref.IsResolved() && !product.empty()) entry->uninstalled_products.push_back(product);
      if (!product.empty()) stored->products.push_back(product);
      entry->products.push_back(ref);
    }
    std::vector<std::string>& clients = clients_of[i];
    entry->clients.reserve(clients.size());
    stored->clients.reserve(clients.size());
    for (const std::string& client : clients) {
      entry->clients.push_back(ClientByName(client));
      // Clients without an entry stay out of the snapshot, just as a save leaves them out of the
      // list it compares.
      if (entry->clients.back().IsResolved()) stored->clients.push_back(entry->clients.back().GetEntry());
    }
    // Sorted by address, the same order a save gives its own list, so that the two can be compared
    // directly. This relies on client entries keeping their address.
    std::sort(stored->clients.begin(), stored->clients.end());
    std::vector<std::string>().swap(clients);  // the names are the entries' now
    entry->stored = std::move(stored);
    configurations_.push_back(std::move(entry));
  }
  configurations_loaded_ = true;
  return true;
}

bool CDataCache::LoadClients() {
  if (clients_loaded_) return true;
  std::vector<std::string> names;
  std::string message;
  if (!ReportApiError(admin::clients_get(names, message), message, "getting all clients")) return false;
  clients_.reserve(clients_.size() + names.size());
  client_by_name_.reserve(client_by_name_.size() + names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    auto entry = std::make_unique<CClientEntry>();
    entry->index = static_cast<std::int32_t>(i);
    entry->name = names[i];
    std::string os;
    // A client whose OS or version cannot be read is still listed, without an error box; each
    // failure blanks its own field and leaves the other.
    if (admin::client_os_get(names[i], os, message) != kOk) os.clear();
    if (admin::client_os_version_get(names[i], entry->os_version, message) != kOk) entry->os_version.clear();
    message.clear();
    entry->os_code = OsCodeFromText(os);
    // With equal names both entries are kept, but a lookup by name finds the first.
    Append(clients_, client_by_name_, std::move(entry));
  }
  clients_loaded_ = true;
  return true;
}

std::vector<CProductRef> CDataCache::ProductRefs() {
  // The result is not passed on: after a failed load, whose error box has been shown, the caller
  // gets the entries there are. The client and configuration lists work alike.
  LoadProducts();
  return RefsTo<CProductRef>(products_);
}

std::vector<CClientRef> CDataCache::ClientRefs() {
  LoadClients();
  return RefsTo<CClientRef>(clients_);
}

std::vector<CConfigRef> CDataCache::ConfigRefs() {
  LoadConfigurations();
  return RefsTo<CConfigRef>(configurations_);
}

CProductRef CDataCache::ProductByName(std::string_view name) {
  LoadProducts();
  // The lookup compares names exactly, case included, unlike the case-blind comparison used when
  // saving.
  return CProductRef(FindByName(product_by_name_, name));
}

CClientRef CDataCache::ClientByName(std::string_view name) {
  LoadClients();
  return CClientRef(FindByName(client_by_name_, name));
}

CProductRef CDataCache::ProductByIndex(std::int32_t index) const { return CProductRef(FindByIndex(products_, index)); }

CClientRef CDataCache::ClientByIndex(std::int32_t index) const { return CClientRef(FindByIndex(clients_, index)); }

// The new entry has no snapshot, which makes SaveConfigurations write both its settings and its
// clients. The reference stays good as the list grows, since the vector holds pointers to the
// entries.
CConfigRef CDataCache::AppendConfiguration(std::string name, const CConfigSettings& settings, std::int32_t index) {
  auto entry = std::make_unique<CConfigEntry>();
  entry->name = std::move(name);
  entry->settings = settings;
  entry->index = index;
  configurations_.push_back(std::move(entry));
  return CConfigRef(configurations_.back().get());
}

// Compares with the resource strings in code order; code 3, for example, is slot 2 of the table,
// string 1013. A text that matches none gives 0.
std::int16_t CDataCache::OsCodeFromText(std::string_view text) {
  std::string s;
  for (std::int16_t code = kFirstOsCode; code <= kLastOsCode; ++code)
    if (LoadModuleString(kOsStrings[code - kFirstOsCode], s) && s == text) return code;
  return 0;
}

std::string CDataCache::OsTextFromCode(std::int16_t code) {
  std::string s;
  // The range test guards the table: 0 and 6 both lie outside it and take the text for an unknown
  // OS.
  LoadModuleString(code >= kFirstOsCode && code <= kLastOsCode ? kOsStrings[code - kFirstOsCode] : kStrOsUnknown, s);
  return s;
}

CConfigSettings CDataCache::SettingsFromTexts(std::string_view role, std::string_view exe_home,
                                              std::string_view selection) {
  // The store reads its setting words case-blind: "Administrator" is "administrator".
  const auto is = [](std::string_view text, std::string_view word) { return admin::names_equal(text, word); };
  CConfigSettings s;
  s.administrator = is(role, "administrator") ? 1 : 0;
  s.mandatory = is(selection, "mandatory") ? 1 : 0;
  // Any word other than the first two, an empty one included, counts as local. TextsFromSettings
  // has the same fallback, so the two agree.
  s.exe_home = is(exe_home, "shared") ? kExeHomeShared : is(exe_home, "download") ? kExeHomeDownload : kExeHomeLocal;
  return s;
}

SettingsTexts CDataCache::TextsFromSettings(const CConfigSettings& settings) {
  return SettingsTexts{settings.administrator == 1 ? "administrator" : "user",
                       settings.exe_home == kExeHomeShared     ? "shared"
                       : settings.exe_home == kExeHomeDownload ? "download"
                                                               : "local",
                       settings.mandatory == 1 ? "mandatory" : "optional"};
}

std::string CDataCache::OsTextToWrite(const CConfigEntry& entry) {
  // An unknown stored text has code 0; while the entry's code is still 0, that text is written
  // back instead of the general label. Once another code is chosen, the label of that code is
  // written.
  if (entry.stored && OsCodeFromText(entry.stored->os_text) == entry.os_code) return entry.stored->os_text;
  return OsTextFromCode(entry.os_code);
}

// Writes what differs from each entry's snapshot and goes on after a failure, so one call may show
// several boxes. saved_names_ is read by DeleteConfiguration, so deletes belong after the save;
// the new snapshots wait in written_ until SaveCommitted.
bool CDataCache::SaveConfigurations(const std::vector<CConfigRef>& configurations) {
  const admin::ApiCall save;
  bool ok = true;
  saved_names_.clear();
  written_.clear();
  std::string message;
  for (const CConfigRef& ref : configurations) {
    CConfigEntry* entry = ref.GetEntry();
    if (entry == nullptr) continue;
    std::vector<std::string> products;
    for (const CProductRef& p : entry->products)
      if (p.IsResolved()) products.push_back(p.GetEntry()->name);
    // Adds back the products that are not installed, unless the list already has the name in
    // another case.
    for (const std::string& name : entry->uninstalled_products)
      if (std::none_of(products.begin(), products.end(),
                       [&](const std::string& p) { return admin::names_equal(p, name); }))
        products.push_back(name);
    const std::string os = OsTextToWrite(*entry);
    // Gives `was` something to refer to when there is no snapshot; the tests below check for a
    // missing one first, so its empty values are not taken for stored ones.
    static const CConfigEntry::Stored kNothingStored;
    const CConfigEntry::Stored& was = entry->stored ? *entry->stored : kNothingStored;
    const bool config_changed = !entry->stored || !(was.settings == entry->settings) || was.os_text != os ||
                                !SameNames(was.products, products);
    // Writing the configuration refreshes its clients too; they are written
    // on their own only when the list changed.
    std::vector<const CClientEntry*> members;
    members.reserve(entry->clients.size());
    for (const CClientRef& c : entry->clients)
      if (c.IsResolved()) members.push_back(c.GetEntry());
    // Must match the order of the snapshot: unsorted, the same clients in another order would look
    // like a change.
    std::sort(members.begin(), members.end());
    const bool clients_changed = !entry->stored || was.clients != members;
    if (config_changed) {
      const SettingsTexts texts = TextsFromSettings(entry->settings);
      const bool written = ReportApiError(
          admin::configuration_set(entry->name, products, texts.role, texts.exe_home, texts.selection, os, message),
          message, "saving a configuration");
      // Only a successful write is noted here; after a failed one, a delete under the same name
      // still goes through.
      if (written) saved_names_.push_back(admin::fold_name(entry->name));
      // The call has already been made by this point, so an earlier failure does not keep this
      // configuration from being written.
      ok &= written;
    } else {
      // Kept as stored: a delete of a configuration of the same name must not remove it.
      saved_names_.push_back(admin::fold_name(entry->name));
    }
    // Follows the write of the configuration, so a new one is written before its clients are set.
    if (clients_changed) {
      std::vector<std::string> clients;
      clients.reserve(entry->clients.size());
      // The names are taken in the entry's own order; `members` is ordered by address and serves
      // the comparison and the snapshot.
      for (const CClientRef& c : entry->clients)
        if (c.IsResolved()) clients.push_back(c.GetEntry()->name);
      ok &= ReportApiError(admin::configuration_clients_set(entry->name, clients, message), message,
                           "saving the clients of a configuration");
    }
    // Unchanged: what is stored stays what was loaded (equal by the comparisons above).
    if (config_changed || clients_changed)
      written_.emplace_back(entry, std::make_shared<const CConfigEntry::Stored>(CConfigEntry::Stored{
                                       entry->settings, os, std::move(products), std::move(members)}));
  }
  return ok;
}

CDataCache::SavedState CDataCache::SaveState() const {
  SavedState state;
  // Copies each entry by value and by position; RestoreState puts them back in the same order.
  for (const auto& e : configurations_) state.entries.push_back(*e);
  state.conflict_resolution = conflict_resolution_;
  return state;
}

void CDataCache::RestoreState(const SavedState& state) {
  // New configurations are appended, so the surplus at the end is what was added since: with 5
  // saved and 7 present, the last two are destroyed and references to them become invalid.
  if (configurations_.size() > state.entries.size()) configurations_.resize(state.entries.size());
  // The values are assigned into the existing entries, so references to those remain good.
  for (std::size_t i = 0; i < configurations_.size(); ++i) *configurations_[i] = state.entries[i];
  conflict_resolution_ = state.conflict_resolution;
  // The pending snapshots point at entries that may just have been destroyed, and they describe
  // writes that are not to count.
  written_.clear();
  written_conflict_resolution_.reset();
}

void CDataCache::SaveCommitted() {
  // From here on the next save compares with what this one wrote.
  for (auto& [entry, stored] : written_) entry->stored = std::move(stored);
  written_.clear();
  // Empty when no conflict resolution was handed over; the value last read then stays.
  if (written_conflict_resolution_) conflict_resolution_ = written_conflict_resolution_;
  written_conflict_resolution_.reset();
}

bool CDataCache::DeleteConfiguration(const CConfigRef& configuration) {
  const CConfigEntry* entry = configuration.GetEntry();
  if (entry == nullptr) return true;
  // A configuration may have been deleted and another of the same name, case aside, created in its
  // place. The save has then written the new one under that name, and a delete would remove it, so
  // the call succeeds without doing anything.
  if (std::find(saved_names_.begin(), saved_names_.end(), admin::fold_name(entry->name)) != saved_names_.end())
    return true;
  std::string message;
  return ReportApiError(admin::configuration_delete(entry->name, message), message, "deleting a configuration");
}

CConfigSettings CDataCache::ReadConflictResolution(bool* ok) {
  std::string role, exe_home, selection, message;
  const bool read = ReportApiError(admin::conflict_resolution_get(role, exe_home, selection, message), message,
                                   "getting conflict resolution");
  if (ok != nullptr) *ok = read;
  // The zeros are returned but not remembered, so WriteConflictResolution does not mistake them
  // for the stored values and skip a write.
  if (!read) return CConfigSettings{0, 0, 0};
  conflict_resolution_ = SettingsFromTexts(role, exe_home, selection);
  return *conflict_resolution_;
}

bool CDataCache::WriteConflictResolution(const CConfigSettings& settings) {
  // Noted even when no write is needed, and taken over as the stored value only in SaveCommitted.
  written_conflict_resolution_ = settings;
  // Equal settings need no write. If no read has succeeded there is nothing to compare with, and
  // the settings are written.
  if (conflict_resolution_ && *conflict_resolution_ == settings) return true;
  const SettingsTexts texts = TextsFromSettings(settings);
  std::string message;
  return ReportApiError(admin::conflict_resolution_set(texts.role, texts.exe_home, texts.selection, message), message,
                        "setting conflict resolution");
}

}  // namespace bmx::app
