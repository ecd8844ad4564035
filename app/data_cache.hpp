// The administration data the dialog application shows, read once at
// start-up through the administration API: the installed products of the
// home, the configurations with their products, settings and clients, and all
// clients. The pages work on copies of the configurations and hand them back
// here on save; the cache writes them through the API. It is the only part of
// the application that calls the API for configurations, products and clients.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/status.hpp"

namespace bmx::app {

// Role, selection and executable home of a configuration or of the conflict
// resolution, as the pages edit them.
struct CConfigSettings {
  std::int16_t administrator = 0;  // 1 "administrator", 0 "user"
  std::int16_t mandatory = 0;      // 1 "mandatory", 0 "optional"
  std::int16_t exe_home = 0;       // 0 "shared", 1 "local", 2 "download"
  friend bool operator==(const CConfigSettings&, const CConfigSettings&) = default;
};

// The executable-home codes.
inline constexpr std::int16_t kExeHomeShared = 0;
inline constexpr std::int16_t kExeHomeLocal = 1;
inline constexpr std::int16_t kExeHomeDownload = 2;

// The OS kind of every installed product (the code of "Windows 3.1").
inline constexpr std::int16_t kProductOsKind = 4;

// The operating-system codes the resource strings name, in code order.
inline constexpr std::int16_t kFirstOsCode = 1;
inline constexpr std::int16_t kLastOsCode = 5;

// The texts a configuration's settings are stored as.
struct SettingsTexts {
  std::string role;
  std::string exe_home;
  std::string selection;
};

struct CProductEntry {
  std::int32_t index = 0;  // position in its home's product list, from 0
  std::string name;
  std::string label;       // "Interface Label"
  std::string version;
  std::int16_t os_kind = kProductOsKind;
  std::string size;        // decimal text
};

struct CClientEntry {
  std::int32_t index = 0;  // position in the client list, from 0
  std::string name;
  std::int16_t os_code = 0;
  std::string os_version;
};

// What the three reference kinds share: the index of the referenced entry
// (-1 when unresolved). Two references are equal when their indexes are.
class CCacheRef {
 public:
  [[nodiscard]] std::int32_t Index() const { return index_; }
  friend bool operator==(const CCacheRef& a, const CCacheRef& b) { return a.index_ == b.index_; }

 protected:
  CCacheRef() = default;
  explicit CCacheRef(std::int32_t index) : index_(index) {}

 private:
  std::int32_t index_ = -1;
};

// A reference to an entry of one of the caches: its index and its address
// (null when unresolved).
template <class Entry>
class CEntryRef : public CCacheRef {
 public:
  CEntryRef() = default;
  explicit CEntryRef(Entry* entry) : CCacheRef(entry != nullptr ? entry->index : std::int32_t{-1}), entry_(entry) {}
  [[nodiscard]] Entry* GetEntry() const { return entry_; }
  [[nodiscard]] bool IsResolved() const { return entry_ != nullptr; }

 private:
  Entry* entry_ = nullptr;
};

class CProductRef : public CEntryRef<CProductEntry> {
 public:
  using CEntryRef::CEntryRef;
};

class CClientRef : public CEntryRef<CClientEntry> {
 public:
  using CEntryRef::CEntryRef;
};

struct CConfigEntry {
  std::string name;
  std::int16_t os_code = 0;
  CConfigSettings settings;
  std::vector<CProductRef> products;
  std::vector<CClientRef> clients;
  std::int32_t index = 0;  // position in the configuration list at load, or in the page's list when created
  // Products the stored configuration names that are not installed in the
  // home (or could not be read from it): shown nowhere, written back with
  // the configuration on every save so that a save never drops them.
  std::vector<std::string> uninstalled_products;
  // What the store held at load (none for a configuration created in this
  // run): a save writes the configuration, or its clients, only when what it
  // would write differs from this. Never changed in place, only replaced, so
  // copies of the entry share it.
  struct Stored {
    CConfigSettings settings;
    std::string os_text;                // exactly as stored
    std::vector<std::string> products;  // as stored, empty names left out
    // Its clients' entries (one for each name, the cache holding one entry
    // for all spellings of a name), ordered by address: a few bytes for each
    // of tens of thousands of clients, compared without their names.
    std::vector<const CClientEntry*> clients;
  };
  std::shared_ptr<const Stored> stored;
};

class CConfigRef : public CEntryRef<CConfigEntry> {
 public:
  using CEntryRef::CEntryRef;
};

class CDataCache {
 public:
  CDataCache() = default;
  CDataCache(const CDataCache&) = delete;
  CDataCache& operator=(const CDataCache&) = delete;

  // Clears the three loaded flags, then loads products, configurations and
  // clients in this order, stopping at the first that fails. Meant for
  // start-up: entries are never removed, so loading again appends them again.
  // The whole load is one call for the API's caches (admin::ApiCall), and
  // what they kept for it is let go at its end (the cache holds its copy).
  bool LoadAll();
  // Each returns true at once when its cache is loaded; otherwise loads it,
  // or shows the failure and returns false.
  bool LoadProducts();
  bool LoadConfigurations();
  bool LoadClients();

  // True for status 0. Otherwise shows the error box "An error occurred in
  // the Installer API:<operation>:\n\n<message>" (the message, or "NO MESSAGE
  // PROVIDED" when the API gave none), with what the message is about (the
  // API's last detail unless `detail` is given) in brackets, and returns
  // false. Releases the message.
  static bool ReportApiError(Status status, std::string& message, std::string_view operation,
                             const std::string* detail = nullptr);

  // References to every entry, in cache order (each loads its cache first).
  [[nodiscard]] std::vector<CProductRef> ProductRefs();
  [[nodiscard]] std::vector<CClientRef> ClientRefs();
  [[nodiscard]] std::vector<CConfigRef> ConfigRefs();

  // The first entry of that exact name (case-sensitive) / of that index;
  // unresolved when none. The by-name look-ups load their cache first and
  // take constant time (an index of the names kept as entries are added).
  [[nodiscard]] CProductRef ProductByName(std::string_view name);
  [[nodiscard]] CClientRef ClientByName(std::string_view name);
  [[nodiscard]] CProductRef ProductByIndex(std::int32_t index) const;
  [[nodiscard]] CClientRef ClientByIndex(std::int32_t index) const;

  // Appends the entry of a configuration created in this run.
  CConfigRef AppendConfiguration(std::string name, const CConfigSettings& settings, std::int32_t index);

  [[nodiscard]] const std::vector<std::unique_ptr<CProductEntry>>& Products() const { return products_; }
  [[nodiscard]] const std::vector<std::unique_ptr<CConfigEntry>>& Configurations() const { return configurations_; }
  [[nodiscard]] const std::vector<std::unique_ptr<CClientEntry>>& Clients() const { return clients_; }

  // OS texts through the resource strings: the code whose string equals the
  // text exactly, else 0; the text of a code, the "unknown" string for any
  // code without one of its own.
  [[nodiscard]] static std::int16_t OsCodeFromText(std::string_view text);
  [[nodiscard]] static std::string OsTextFromCode(std::int16_t code);
  [[nodiscard]] static CConfigSettings SettingsFromTexts(std::string_view role, std::string_view exe_home,
                                                         std::string_view selection);
  [[nodiscard]] static SettingsTexts TextsFromSettings(const CConfigSettings& settings);

  // Writes every referenced configuration (its products, settings and OS,
  // then its clients), each part only when it differs from what was loaded:
  // products compared as names (case-blind, in any order), settings as the
  // codes their words stand for, the OS as its stored text. A configuration
  // whose OS code is still the one its stored text gave keeps that text
  // ("Windows NT Server" stays). Every failing call is shown with the error
  // box and the rest of the save still runs; false when any call failed.
  // All of it is one call for the API's caches.
  bool SaveConfigurations(const std::vector<CConfigRef>& configurations);
  // The text a save writes as the configuration's OS.
  [[nodiscard]] static std::string OsTextToWrite(const CConfigEntry& entry);

  // The configurations as a save found them, so that a save that is not
  // committed leaves the cache as it was: SaveState copies every entry's
  // values; RestoreState puts them back into the same entries and removes the
  // entries appended since.
  struct SavedState {
    std::vector<CConfigEntry> entries;
    std::optional<CConfigSettings> conflict_resolution;
  };
  [[nodiscard]] SavedState SaveState() const;
  void RestoreState(const SavedState& state);
  // After a committed save: what it wrote becomes what is stored.
  void SaveCommitted();
  // Deletes the configuration from the store; false (after the error box)
  // when that failed. A configuration of the same name written by the last
  // save (one deleted and created again) is left alone: deleting it would
  // lose the new one.
  bool DeleteConfiguration(const CConfigRef& configuration);

  // The conflict resolution: on a failed read the error box, and 0, 0, 0
  // (ok, when given, becomes false). A successful read is remembered.
  [[nodiscard]] CConfigSettings ReadConflictResolution(bool* ok = nullptr);
  // Writes it when it differs from what was read (or nothing could be read);
  // false after the error box when that failed.
  bool WriteConflictResolution(const CConfigSettings& settings);

 private:
  std::vector<std::unique_ptr<CProductEntry>> products_;
  std::vector<std::unique_ptr<CConfigEntry>> configurations_;
  std::vector<std::unique_ptr<CClientEntry>> clients_;
  // The first product and client of each name. The keys view the entries'
  // names, which stay as loaded; entries are never removed.
  std::unordered_map<std::string_view, CProductEntry*> product_by_name_;
  std::unordered_map<std::string_view, CClientEntry*> client_by_name_;
  bool products_loaded_ = false;
  bool configurations_loaded_ = false;
  bool clients_loaded_ = false;
  std::vector<std::string> saved_names_;  // folded names the last SaveConfigurations wrote
  std::optional<CConfigSettings> conflict_resolution_;          // as read, or as last committed
  std::optional<CConfigSettings> written_conflict_resolution_;  // written by the save under way
  // What the save under way wrote, of the configurations it wrote.
  std::vector<std::pair<CConfigEntry*, std::shared_ptr<const CConfigEntry::Stored>>> written_;
};

}  // namespace bmx::app
