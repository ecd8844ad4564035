// The client and group store: paths, numbered lists, group records, section
// listings and the whole-file edit operations.
#include "admin/store.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "admin/names.hpp"
#include "engine/stream.hpp"
#include "platform/file_copy.hpp"
#include "platform/files.hpp"
#include "platform/host.hpp"
#include "platform/lookups.hpp"
#include "platform/paths.hpp"
#include "platform/profile.hpp"

namespace bmx::admin {
namespace {

constexpr const char* kVariant = "windows";
constexpr std::size_t kValueBuffer = 1023;
constexpr std::size_t kEntryMax = 1022;

// A plain value; "not found" (missing or empty) is the empty text with status 0.
Status read_value(const std::string& file, const std::string& section, const char* key, std::string& out) {
  char buf[kValueBuffer];
  Status st = profile_get(key, file.c_str(), section.c_str(), buf, sizeof buf, kVariant);
  if (st == kNotFound) {
    out.clear();
    return kOk;
  }
  out = st == kOk ? std::string(buf) : std::string();
  return st;
}

Status write_value(const std::string& file, const std::string& section, const char* key, const std::string& value) {
  return profile_set(key, value.c_str(), file.c_str(), section.c_str(), kVariant);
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

// Copies `from` over `to`; a missing source makes both empty. Atomic per file.
Status replace_pair(const std::string& from, const std::string& to) {
  Status st = file_copy(from, to, false, nullptr, nullptr, nullptr);
  if (st != kNoSuchFile) return st;
  // The copy says 22 for any source it cannot open; only a source that is
  // really missing may empty the pair, never one that failed to open.
  int exists = 1;
  if (file_exists(from, exists) != kOk || exists) return kCannotRead;
  if ((st = file_make_empty(from)) != kOk) return st;
  return file_make_empty(to);
}

Status copy_store(StoreFile from_groups, StoreFile to_groups, StoreFile from_clients, StoreFile to_clients) {
  std::string home;
  Status st = shared_home(home);
  if (st != kOk) return st;
  st = replace_pair(store_file_path(home, from_groups), store_file_path(home, to_groups));
  if (st != kOk) return st;
  return replace_pair(store_file_path(home, from_clients), store_file_path(home, to_clients));
}

bool contains_name(const std::vector<std::string>& names, const std::string& name) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return names_equal(n, name); });
}

}  // namespace

std::string store_file_path(const std::string& shared_home, StoreFile which) {
  return path_compose(shared_home.c_str(), "bmxinst", base_name(which), "INI");
}

Status store_file_path(StoreFile which, std::string& out) {
  std::string home;
  Status st = shared_home(home);
  out = st == kOk ? store_file_path(home, which) : std::string();
  return st;
}

bool parse_list_count(const std::string& text, unsigned long& count) {
  std::size_t i = 0;
  auto blank = [&](std::size_t k) { return k < text.size() && (text[k] == ' ' || text[k] == '\t'); };
  while (blank(i)) ++i;
  std::uint64_t value = 0;
  std::size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
    if (value > 0xFFFFFFFFull) return false;
    ++i;
    ++digits;
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'K' || text[i] == 'k')) {
    value *= 1024;
    ++i;
  } else if (i < text.size() && (text[i] == 'M' || text[i] == 'm')) {
    value *= 1048576;
    ++i;
  }
  if (value > 0xFFFFFFFFull) return false;
  while (blank(i)) ++i;
  if (i != text.size()) return false;
  count = static_cast<unsigned long>(value);
  return true;
}

Status numbered_list_read(const std::string& file, const std::string& section, const char* count_key,
                          const char* prefix, std::string& comma_text) {
  comma_text.clear();
  std::string count_text;
  Status st = read_value(file, section, count_key, count_text);
  if (st != kOk || count_text.empty()) return st;
  unsigned long count = 0;
  if (!parse_list_count(count_text, count)) return kOk;
  char buf[kValueBuffer];
  for (unsigned long n = 1; n <= count; ++n) {
    std::string key = prefix + std::to_string(n);
    st = profile_get(key.c_str(), file.c_str(), section.c_str(), buf, sizeof buf, kVariant);
    if (st != kOk) {
      comma_text.clear();
      return st;
    }
    if (!comma_text.empty()) comma_text += ',';
    comma_text += buf;
  }
  return kOk;
}

Status numbered_list_write(const std::string& file, const std::string& section, const std::string& comma_text,
                           const char* count_key, const char* prefix) {
  if (comma_text.empty()) {
    std::string count_text;
    unsigned long count = 0;
    if (read_value(file, section, count_key, count_text) != kOk || !parse_list_count(count_text, count)) return kOk;
    for (unsigned long n = 1; n <= count; ++n) {
      std::string key = prefix + std::to_string(n);
      (void)profile_set(key.c_str(), nullptr, file.c_str(), section.c_str(), kVariant);
    }
    (void)profile_set(count_key, nullptr, file.c_str(), section.c_str(), kVariant);
    return kOk;
  }
  // A name that no entry can hold, or one that would break the file, is
  // refused before anything is written.
  if (!value_storable(comma_text)) return kMalformed;
  std::vector<std::string> names = comma_split(comma_text);
  for (const std::string& n : names)
    if (n.size() > kEntryMax) return kMalformed;

  std::vector<std::string> entries;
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

  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::string key = prefix + std::to_string(i + 1);
    Status st = write_value(file, section, key.c_str(), entries[i]);
    if (st != kOk) return st;
  }
  return write_value(file, section, count_key, std::to_string(entries.size()));
}

Status group_read(const std::string& file, GroupRecord& record) {
  if (record.name.empty()) return kNoRecord;
  struct Field {
    const char* key;
    std::string* value;
  };
  const Field fields[] = {{"ROLE", &record.role}, {"EXE_HOME", &record.exe_home},
                          {"SELECTION", &record.selection}, {"OS", &record.os}};
  for (const Field& f : fields) {
    Status st = read_value(file, record.name, f.key, *f.value);
    if (st != kOk) return st;
  }
  return numbered_list_read(file, record.name, "NUMPRODL", "PRODUCTL", record.products);
}

Status group_write(const std::string& file, const GroupRecord& record) {
  if (!section_name_storable(record.name)) return kNoRecord;
  for (const std::string* v : {&record.role, &record.exe_home, &record.selection, &record.os, &record.products})
    if (!value_storable(*v)) return kMalformed;
  struct Field {
    const char* key;
    const std::string* value;
  };
  const Field fields[] = {{"ROLE", &record.role}, {"EXE_HOME", &record.exe_home},
                          {"SELECTION", &record.selection}, {"OS", &record.os}};
  for (const Field& f : fields) {
    Status st = write_value(file, record.name, f.key, *f.value);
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

Status section_key_read(const std::string& file, const std::string& section, const std::string& key,
                        std::string& value) {
  if (names_equal(key, "CONFL")) return numbered_list_read(file, section, "NUMCONFL", "CONFL", value);
  if (names_equal(key, "PRODUCTL")) return numbered_list_read(file, section, "NUMPRODL", "PRODUCTL", value);
  return read_value(file, section, key.c_str(), value);
}

Status section_key_write(const std::string& file, const std::string& section, const char* key,
                         const std::string& value) {
  if (!section_name_storable(section)) return kNoRecord;
  if (!value_storable(value)) return kMalformed;
  return write_value(file, section, key, value);
}

Status section_names(const std::string& file, std::vector<std::string>& names) {
  names.clear();
  // Every name is shorter than the file, so its size plus two always fits:
  // one pass instead of growing the buffer 1024 bytes at a time.
  std::uint32_t size = 0;
  std::size_t cap = 1024;
  if (file_size(file, size) == kOk) cap = std::max<std::size_t>(cap, (size + 2 + 1023) / 1024 * 1024);
  for (;;) {
    std::string buf(cap, '\0');
    std::size_t count = 0;
    Status st = profile_sections(file.c_str(), buf.data(), buf.size(), &count);
    if (st == kCannotRead) {
      // A missing file has no sections; one that exists but cannot be read is a failure.
      int exists = 1;
      return (file_exists(file, exists) == kOk && !exists) ? kOk : kCannotRead;
    }
    if (st == kNoRoom) {
      cap += 1024;
      continue;
    }
    if (st != kOk) return st;
    for (std::size_t pos = 0; pos < count;) {
      std::size_t len = std::strlen(buf.data() + pos);
      names.emplace_back(buf.data() + pos, len);
      pos += len + 1;
    }
    return kOk;
  }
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

Status all_client_names(const std::string& shared_home, std::vector<std::string>& names) {
  names.clear();
  std::vector<std::string> live;
  Status st = section_names(store_file_path(shared_home, StoreFile::Clients), live);
  if (st != kOk) return st;
  std::string pending_file;
  if (new_clients_file(pending_file) != kOk) return kBadName;
  std::vector<std::string> pending;
  st = section_names(pending_file, pending);
  if (st != kOk) return st;
  // A workstation that registered twice is still one client; names already
  // listed are found by their folded form, so the listing stays linear.
  std::unordered_set<std::string> seen;
  auto add = [&](std::string& n) {
    if (seen.insert(fold_name(n)).second) names.push_back(std::move(n));
  };
  for (std::string& n : pending) add(n);
  for (std::string& n : live) add(n);
  return kOk;
}

Status store_begin_edit() {
  return copy_store(StoreFile::Groups, StoreFile::GroupsWork, StoreFile::Clients, StoreFile::ClientsWork);
}

Status store_commit() {
  return copy_store(StoreFile::GroupsWork, StoreFile::Groups, StoreFile::ClientsWork, StoreFile::Clients);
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
