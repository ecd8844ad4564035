// The client and group store: paths, numbered lists, group records, section
// listings and the whole-file edit operations.
#include "admin/store.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "admin/names.hpp"
#include "admin/notices.hpp"
#include "admin/workstation_files.hpp"
#include "engine/stream.hpp"
#include "platform/file_copy.hpp"
#include "platform/files.hpp"
#include "platform/host.hpp"
#include "platform/ini_cache.hpp"
#include "platform/lookups.hpp"
#include "platform/paths.hpp"
#include "platform/profile.hpp"
#include "platform/text.hpp"

namespace bmx::admin {
namespace {

constexpr std::size_t kValueBuffer = 1023;
constexpr std::size_t kEntryMax = 1022;

// A plain value; "not found" (missing or empty) is the empty text with status 0.
Status read_value(const std::string& file, const std::string& section, const char* key, std::string& out) {
  char buf[kValueBuffer];
  Status st = profile_get(key, file.c_str(), section.c_str(), buf, sizeof buf, kHostVariant);
  if (st == kNotFound) {
    out.clear();
    return kOk;
  }
  if (st == kOk) out.assign(buf);
  else out.clear();
  return st;
}

// Writes the value so that a read gives it back (stored_value); empty deletes.
Status write_value(const std::string& file, const std::string& section, const char* key, const std::string& value) {
  return profile_set(key, stored_value(value).c_str(), file.c_str(), section.c_str(), kHostVariant);
}

// Appends `n` in decimal (the entry numbers of a list).
void append_decimal(std::string& out, unsigned long n) {
  char digits[24];
  std::size_t i = sizeof digits;
  do {
    digits[--i] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  out.append(digits + i, sizeof digits - i);
}

const char* base_name(StoreFile which) {
  switch (which) {
    case StoreFile::Groups: return "groups";
    case StoreFile::GroupsWork: return "groupst";
    case StoreFile::Clients: return "clients";
    case StoreFile::ClientsWork: return "clientst";
  }
  return "";
}

bool contains_name(const std::vector<std::string>& names, const std::string& name) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return names_equal(n, name); });
}

}  // namespace

std::string store_file_path(const std::string& shared_home, StoreFile which) {
  return path_compose(shared_home.c_str(), "bmxinst", base_name(which), "INI");
}

bool parse_list_count(const std::string& text, unsigned long& count) {
  // A count without a digit ("", blanks, "K") is no list here, where the parser makes it 0.
  if (text.find_first_of("0123456789") == std::string::npos) return false;
  std::uint32_t value = 0;
  if (!parse_scaled_count(text, value)) return false;
  count = value;
  return true;
}

namespace {

// The numbered lists already assembled, so that the operations over every
// client, which read each client's list once per configuration, go to the
// profile only once per client and change.
//
// Invariant: an entry holds the list (and status) that reading a count key and
// its numbered keys gave while the section read had the stamp the entry is
// kept under (profile_section_stamp). A stamp names one state of one section
// of one file in this process (names no section has share their file's, and
// read alike), so while a section still has the stamp every read would answer
// as it did; any write of the section, or a new parse of its file, gives it
// another stamp and the next read makes the list again. Stamp 0 (a text file,
// an unreadable file, the cache off) keeps nothing.
//
// Lists kept under a stamp its section has left are never asked for again.
// So that they do not pile up, the memo starts afresh when it is full; it
// then has room for twice as many (a store with more lists than it held is
// read through without starting afresh again), up to kMaxLists: at most
// 16 to 36 bytes a list (the slots kept at most 7/8 full) and the lists' text.
class NumberedListMemo {
 public:
  // The kept list of `count_key` under `stamp`: true with the text and status.
  bool find(std::uint64_t stamp, const char* count_key, std::string& text, Status& status) const {
    std::uint64_t k = 0;
    if (slots_.empty() || !key(stamp, count_key, k)) return false;
    const Slot& slot = slots_[place(k)];
    if (slot.key != k) return false;
    text.assign(texts_, slot.at, slot.size);
    status = slot.status;
    return true;
  }

  // Empty again, with no memory held; the limit starts small again.
  void clear() {
    std::vector<Slot>().swap(slots_);
    std::string().swap(texts_);
    used_ = 0;
    limit_ = kMinLimit;
  }

  void keep(std::uint64_t stamp, const char* count_key, const std::string& text, Status status) {
    if (used_ >= limit_) {
      limit_ = std::min(kMaxLists, 2 * limit_);
      std::fill(slots_.begin(), slots_.end(), Slot{});
      used_ = 0;
      texts_.clear();
    }
    std::uint64_t k = 0;
    if (!key(stamp, count_key, k) || text.size() > UINT16_MAX || texts_.size() + text.size() > UINT32_MAX) return;
    if ((used_ + 1) * 8 > slots_.size() * 7) grow();
    Slot& slot = slots_[place(k)];
    if (slot.key != k) ++used_;
    slot = Slot{k, static_cast<std::uint32_t>(texts_.size()), static_cast<std::uint16_t>(text.size()), status};
    texts_ += text;
  }

 private:
  static constexpr std::size_t kMinLimit = std::size_t{1} << 12;
  static constexpr std::size_t kMaxLists = std::size_t{1} << 20;
  static constexpr std::size_t kMaxCountKeys = 255;

  // One kept list: its key (0: a free slot; no stamp is 0) and its place in
  // texts_, so that a list takes 16 bytes and no allocation of its own.
  struct Slot {
    std::uint64_t key = 0;
    std::uint32_t at = 0;
    std::uint16_t size = 0;
    Status status = kOk;
  };

  // The stamp and the count key's number in one key (stamps stay far below
  // 2^56); false, nothing kept, past kMaxCountKeys different count keys.
  bool key(std::uint64_t stamp, const char* count_key, std::uint64_t& out) const {
    std::size_t n = 0;
    while (n < count_keys_.size() && count_keys_[n] != count_key) ++n;
    if (n == count_keys_.size()) {
      if (n == kMaxCountKeys) return false;
      count_keys_.emplace_back(count_key);
    }
    out = (stamp << 8) | n;
    return true;
  }

  // The slot holding `k`, or the free one where it goes (open addressing,
  // linear probing; at most 7/8 of the slots are used).
  std::size_t place(std::uint64_t k) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = static_cast<std::size_t>((k * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    while (slots_[i].key != 0 && slots_[i].key != k) i = (i + 1) & mask;
    return i;
  }

  void grow() {
    std::vector<Slot> old(slots_.empty() ? 1024 : 2 * slots_.size());
    old.swap(slots_);
    for (const Slot& slot : old)
      if (slot.key != 0) slots_[place(slot.key)] = slot;
  }

  mutable std::vector<std::string> count_keys_;  // the count keys met so far, by number
  std::vector<Slot> slots_;        // a power of two of them
  std::size_t used_ = 0;           // slots holding a list
  std::string texts_;              // the kept lists, one after the other
  std::size_t limit_ = kMinLimit;  // lists at which the memo begins afresh
};

NumberedListMemo& numbered_list_memo() {
  static NumberedListMemo memo;
  return memo;
}

// numbered_list_read as the profile reads give it.
Status read_list_afresh(const std::string& file, const std::string& section, const char* count_key,
                        const char* prefix, std::string& comma_text) {
  comma_text.clear();
  std::string count_text;
  Status st = read_value(file, section, count_key, count_text);
  if (st != kOk || count_text.empty()) return st;
  unsigned long count = 0;
  if (!parse_list_count(count_text, count)) return kOk;
  char buf[kValueBuffer];
  std::string key = prefix;
  const std::size_t stem = key.size();
  for (unsigned long n = 1; n <= count; ++n) {
    key.resize(stem);
    append_decimal(key, n);
    st = profile_get(key.c_str(), file.c_str(), section.c_str(), buf, sizeof buf, kHostVariant);
    if (st != kOk) {
      comma_text.clear();
      return st;
    }
    if (!comma_text.empty()) comma_text += ',';
    comma_text += buf;
  }
  return kOk;
}

// The entries of a comma text: whole names, as many to an entry as fit in
// 1022 characters. 7 when a name would break the file (CR, LF, NUL), is
// longer than an entry, or would be an entry of its own while empty: such an
// entry is a deleted key, which leaves the count naming a missing entry and
// the whole list unreadable ("<1022 characters>," ends with one).
Status pack_list(const std::string& comma_text, std::vector<std::string>& entries) {
  entries.clear();
  if (!value_storable(comma_text)) return kMalformed;
  const std::vector<std::string> names = comma_split(comma_text);
  for (const std::string& n : names)
    if (n.size() > kEntryMax) return kMalformed;
  std::string current;
  bool has_current = false;
  for (const std::string& n : names) {
    if (has_current && current.size() + 1 + n.size() > kEntryMax) {
      entries.push_back(current);
      current.clear();
      has_current = false;
    }
    if (has_current) current += ',';
    current += n;
    has_current = true;
  }
  entries.push_back(current);
  for (const std::string& e : entries)
    if (e.empty()) return kMalformed;
  return kOk;
}

}  // namespace

Status numbered_list_read(const std::string& file, const std::string& section, const char* count_key,
                          const char* prefix, std::string& comma_text) {
  NumberedListMemo& memo = numbered_list_memo();
  const std::uint64_t stamp = profile_section_stamp(file.c_str(), section.c_str());
  Status kept = kOk;
  if (stamp != 0 && memo.find(stamp, count_key, comma_text, kept)) return kept;
  const Status st = read_list_afresh(file, section, count_key, prefix, comma_text);
  // Kept only when the reads saw the state the stamp stands for throughout.
  if (stamp != 0 && profile_section_stamp(file.c_str(), section.c_str()) == stamp)
    memo.keep(stamp, count_key, comma_text, st);
  return st;
}

void numbered_list_forget() { numbered_list_memo().clear(); }

Status numbered_list_write(const std::string& file, const std::string& section, const std::string& comma_text,
                           const char* count_key, const char* prefix) {
  // An empty name writes a "[]" section no listing shows; others would not
  // read back as the section they name.
  if (!section_name_storable(section)) return kNoRecord;
  if (comma_text.empty()) {
    std::string count_text;
    unsigned long count = 0;
    if (read_value(file, section, count_key, count_text) != kOk || !parse_list_count(count_text, count)) return kOk;
    for (unsigned long n = 1; n <= count; ++n) {
      std::string key = prefix + std::to_string(n);
      (void)profile_set(key.c_str(), nullptr, file.c_str(), section.c_str(), kHostVariant);
    }
    (void)profile_set(count_key, nullptr, file.c_str(), section.c_str(), kHostVariant);
    return kOk;
  }
  std::vector<std::string> entries;
  if (Status st = pack_list(comma_text, entries); st != kOk) return st;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::string key = prefix + std::to_string(i + 1);
    Status st = write_value(file, section, key.c_str(), entries[i]);
    if (st != kOk) return st;
  }
  return write_value(file, section, count_key, std::to_string(entries.size()));
}

namespace {

// The plain keys of a group record with the fields that hold them (the
// products are the numbered list NUMPRODL / PRODUCTL).
template <typename Record>  // GroupRecord or const GroupRecord
auto plain_fields(Record& r) {
  using Field = std::pair<const char*, decltype(&r.role)>;
  return std::array<Field, 4>{Field{"ROLE", &r.role}, Field{"EXE_HOME", &r.exe_home},
                              Field{"SELECTION", &r.selection}, Field{"OS", &r.os}};
}

}  // namespace

Status group_read(const std::string& file, GroupRecord& record) {
  if (record.name.empty()) return kNoRecord;
  for (const auto& [key, value] : plain_fields(record)) {
    Status st = read_value(file, record.name, key, *value);
    if (st != kOk) return st;
  }
  return numbered_list_read(file, record.name, "NUMPRODL", "PRODUCTL", record.products);
}

Status group_write(const std::string& file, const GroupRecord& record) {
  if (!section_name_storable(record.name)) return kNoRecord;
  for (const std::string* v : {&record.role, &record.exe_home, &record.selection, &record.os})
    if (!plain_value_storable(*v)) return kMalformed;
  std::vector<std::string> entries;
  if (Status st = pack_list(record.products, entries); !record.products.empty() && st != kOk) return st;
  for (const auto& [key, value] : plain_fields(record)) {
    Status st = write_value(file, record.name, key, *value);
    if (st != kOk) return st;
  }
  return numbered_list_write(file, record.name, record.products, "NUMPRODL", "PRODUCTL");
}

bool group_equal(const GroupRecord* a, const GroupRecord* b) {
  if (!a || !b) return false;
  if (!names_equal(a->name, b->name) || !names_equal(a->role, b->role) || !names_equal(a->exe_home, b->exe_home) ||
      !names_equal(a->selection, b->selection) || !names_equal(a->os, b->os))
    return false;
  std::vector<std::string> pa = comma_split(a->products);
  std::vector<std::string> pb = comma_split(b->products);
  if (pa.size() != pb.size()) return false;
  return std::all_of(pa.begin(), pa.end(), [&](const std::string& n) { return contains_name(pb, n); });
}

Status client_list_read(const std::string& file, const std::string& client, std::string& comma_text) {
  Status st = numbered_list_read(file, client, "NUMCONFL", "CONFL", comma_text);
  if (st != kNotFound) return st;
  // The count names entries that are missing (a registration written one key
  // at a time and merged halfway by an older tool): the entries there are,
  // up to the first missing one, so that one client never stops the store.
  comma_text.clear();
  std::string count_text, entry;
  unsigned long count = 0;
  if ((st = read_value(file, client, "NUMCONFL", count_text)) != kOk) return st;
  (void)parse_list_count(count_text, count);
  unsigned long n = 1;
  for (; n <= count; ++n) {
    if ((st = read_value(file, client, ("CONFL" + std::to_string(n)).c_str(), entry)) != kOk) return st;
    if (entry.empty()) break;
    if (!comma_text.empty()) comma_text += ',';
    comma_text += entry;
  }
  notice_add(file + ": the configuration list of client \"" + client + "\" counts " + std::to_string(count) +
             (count == 1 ? " entry" : " entries") + " but CONFL" + std::to_string(n) + " is missing: it is read as " +
             (comma_text.empty() ? std::string("no configuration") : "\"" + comma_text + "\"") +
             " ('bmxadmin assign' or 'unassign' of the client writes it anew)");
  return kOk;
}

Status section_key_read(const std::string& file, const std::string& section, const std::string& key,
                        std::string& value) {
  if (names_equal(key, "CONFL")) return client_list_read(file, section, value);
  if (names_equal(key, "PRODUCTL")) return numbered_list_read(file, section, "NUMPRODL", "PRODUCTL", value);
  return read_value(file, section, key.c_str(), value);
}

Status section_key_write(const std::string& file, const std::string& section, const char* key,
                         const std::string& value) {
  if (!section_name_storable(section)) return kNoRecord;
  if (!plain_value_storable(value)) return kMalformed;
  return write_value(file, section, key, value);
}

namespace {

// The section list of a .ini file; `list` stays empty for a missing file,
// which has no sections. One that exists but cannot be read is a failure (20),
// and so is one holding a zero byte: a binary file or one a crash left
// zero-filled, whose "sections" would be noise and whose writes would keep the damage.
Status section_list(const std::string& file, std::shared_ptr<const IniSectionList>& list) {
  Status st = profile_section_list(file.c_str(), list);
  if (st == kNoSuchFile) return kOk;
  if (st == kOk && list && list->binary) st = kCannotRead;
  if (st != kOk) list.reset();
  return st;
}

// Calls `f` with each name of a list, in file order, until it returns false:
// each name is ended by a zero byte, so a name holding a zero byte reads as
// two, as a caller of the buffer form sees them.
template <typename F>
void for_each_listed(const IniSectionList* list, F&& f) {
  if (!list) return;
  const std::string& text = list->names;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t end = text.find('\0', pos);
    const std::size_t stop = end == std::string::npos ? text.size() : end;
    if (!f(std::string_view(text).substr(pos, stop - pos))) return;
    pos = stop + 1;
  }
}

// The names of a list.
void split_names(const IniSectionList* list, std::vector<std::string>& names) {
  for_each_listed(list, [&](std::string_view name) {
    names.emplace_back(name);
    return true;
  });
}

// The last client listing, with the versions of the two section lists it was
// made from (0: the file was missing). Equal versions mean equal lists
// (ini_cache.hpp), so the listing is made again only when a file changed.
struct ClientNamesMemo {
  bool held = false;
  std::uint64_t live = 0;
  std::uint64_t pending = 0;
  std::shared_ptr<const std::vector<std::string>> names;
};

ClientNamesMemo& client_names_memo() {
  static ClientNamesMemo memo;
  return memo;
}

}  // namespace

Status section_names(const std::string& file, std::vector<std::string>& names) {
  names.clear();
  std::shared_ptr<const IniSectionList> list;
  Status st = section_list(file, list);
  if (st != kOk) return st;
  split_names(list.get(), names);
  return kOk;
}

Status configuration_names(const std::string& shared_home, std::vector<std::string>& names) {
  Status st = section_names(store_file_path(shared_home, StoreFile::Groups), names);
  names.erase(std::remove_if(names.begin(), names.end(),
                             [](const std::string& n) {
                               return names_equal(n, kNewClients) || names_equal(n, kConflictResolution);
                             }),
              names.end());
  return st;
}

namespace {

// The section lists the clients are named in: clients.INI's, and
// newclnts.INI's (none for a missing file). Workstations write newclnts.INI:
// a link or a file that is not a regular one is not read (the merge refuses
// it and reports it).
Status client_section_lists(const std::string& shared_home, std::shared_ptr<const IniSectionList>& live,
                            std::shared_ptr<const IniSectionList>& pending) {
  live.reset();
  pending.reset();
  Status st = section_list(store_file_path(shared_home, StoreFile::Clients), live);
  if (st != kOk) return st;
  std::string pending_file;
  if (new_clients_file(pending_file) != kOk) return kBadName;
  FileShape shape;
  if (workstation_file_shape(host_path(pending_file), shape) != kOk) return kCannotRead;
  if (shape.refusal == FileRefusal::kNone && (st = section_list(pending_file, pending)) != kOk) return st;
  return kOk;
}

}  // namespace

Status client_names_find(const std::string& shared_home, const std::vector<std::string>& wanted,
                         std::vector<std::string>& found) {
  found.assign(wanted.size(), std::string());
  std::shared_ptr<const IniSectionList> live, pending;
  Status st = client_section_lists(shared_home, live, pending);
  if (st != kOk) return st;
  std::unordered_map<std::string_view, std::vector<std::size_t>, FoldedHash, FoldedEqual> places;
  for (std::size_t i = 0; i < wanted.size(); ++i)
    if (!wanted[i].empty()) places[wanted[i]].push_back(i);
  // newclnts.INI first: the listing spells a client that is in both as it is there.
  for (const IniSectionList* list : {pending.get(), live.get()})
    for_each_listed(list, [&](std::string_view name) {
      if (auto it = places.find(name); it != places.end()) {
        for (std::size_t i : it->second) found[i] = std::string(name);
        places.erase(it);
      }
      return !places.empty();
    });
  return kOk;
}

Status all_client_names(const std::string& shared_home, std::shared_ptr<const std::vector<std::string>>& names) {
  names.reset();
  std::shared_ptr<const IniSectionList> live, pending;
  Status st = client_section_lists(shared_home, live, pending);
  if (st != kOk) return st;

  ClientNamesMemo& memo = client_names_memo();
  const std::uint64_t live_version = live ? live->version : 0;
  const std::uint64_t pending_version = pending ? pending->version : 0;
  if (memo.held && memo.live == live_version && memo.pending == pending_version) {
    names = memo.names;
    return kOk;
  }
  std::vector<std::string> live_names, pending_names;
  split_names(live.get(), live_names);
  split_names(pending.get(), pending_names);
  // A workstation that registered twice is still one client; names already
  // listed are found by their folded form, so the listing stays linear.
  auto all = std::make_shared<std::vector<std::string>>();
  all->reserve(live_names.size() + pending_names.size());
  std::unordered_set<std::string> seen;
  seen.reserve(live_names.size() + pending_names.size());
  auto add = [&](std::string& n) {
    if (seen.insert(fold_name(n)).second) all->push_back(std::move(n));
  };
  for (std::string& n : pending_names) add(n);
  for (std::string& n : live_names) add(n);
  memo = ClientNamesMemo{true, live_version, pending_version, all};
  names = std::move(all);
  return kOk;
}

void client_names_forget() { client_names_memo() = ClientNamesMemo{}; }

Status all_client_names(const std::string& shared_home, std::vector<std::string>& names) {
  names.clear();
  std::shared_ptr<const std::vector<std::string>> shared;
  Status st = all_client_names(shared_home, shared);
  if (st == kOk) names = *shared;
  return st;
}

Status file_make_empty(const std::string& path) {
  PathParts parts = path_split(path);
  const std::string& dir = parts.absolute_dir.empty() ? parts.relative_dir : parts.absolute_dir;
  engine::FileStream* stream = nullptr;
  Status st = engine::stream_open_write(dir.c_str(), "", parts.base.c_str(), parts.extension.c_str(), stream);
  if (st != kOk) return kCannotWrite;
  engine::stream_close(stream);
  return kOk;
}

}  // namespace bmx::admin
