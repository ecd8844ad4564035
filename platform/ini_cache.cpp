// The cache of parsed private profile files behind ini_get_string and
// ini_write_string: validation against the file on disk, held writes and their
// write-back, the section listings made from cached files, and the uncached
// mode that reads and writes the file every time.
//
// Invariants:
//  1. What is cached: one entry per host path as given (callers pass mapped
//     host paths, so a file has one spelling), holding the parsed file, the
//     identity (device, inode, size, modification time) of the file it was
//     parsed from or last written to, and whether it holds writes that are not
//     on disk yet (dirty).
//  2. What invalidates it: a clean entry is used only while the file's
//     identity is the recorded one; any difference (a file that was changed,
//     replaced, created or removed) re-parses it, a missing file (ENOENT,
//     ENOTDIR) being an empty one. A file whose stat fails otherwise, that
//     cannot be opened or read, that is not a regular file (a FIFO, a device,
//     a directory, also through a link) or that is larger than
//     sys::kMaxProfileBytes is a failure: reads answer its status (and, where
//     they give none, the default), writes are refused, and the next access
//     tries again. Such a file is never opened in a way that could block.
//  3. When the identity is looked at: at every access outside an
//     administration API call. Inside a call (call_scope_epoch() != 0) a clean
//     entry whose identity was confirmed under the current epoch is used
//     without a stat; the epoch moves on whenever this process writes, renames
//     or removes a file (sysio reports it), so only another process's change
//     can go unseen, and only until the call ends: every call sees the file as
//     it was at the call's first access to it. The same holds for the
//     writability check of a write.
//  4. A dirty entry is never re-parsed: held writes win over changes made to
//     the file meanwhile, as with the Windows functions (no merge). Reading it
//     needs no stat.
//  5. Who flushes: ini_flush and ini_release for one path (the platform/ file
//     operations call them before they touch the path), ini_flush_all (the end
//     of the administration API, and normal exit through atexit), turning the
//     cache off, and a section listing of the path. A flush replaces the file
//     atomically and records its new identity; a failed flush leaves the file
//     as it was and the entry dirty.
//  6. Derived data lives and dies with the content it was made from. A
//     section listing is kept with a clean entry and made from its content
//     (which is the file's, by 2 and 5); any write to the entry, or a re-parse
//     of a file whose identity changed, drops it; each listing made gets a new
//     version number. A section's stamp (ini_section_stamp), under which a
//     reader may keep what it derived from the section, changes with any
//     write of that section, and any re-parse gives it a stamp no earlier
//     state had. The content version
//     (ini_content_version, which the drive table of host.cpp is checked
//     against) moves with every write and every change of identity.
//  7. Memory: the parsed content of clean files is held up to 1.25 times the
//     largest file parsed so far. Before a parse would pass that, clean files
//     not read during the last kIdleCalls calls lose their parsed content,
//     least recently read first; identity and listing stay, and the next read
//     parses the file again. A file read in one of the last calls keeps its
//     content, so files read in turn are not parsed over and over; an entry
//     holding writes is never dropped.
//  8. With the cache off, clean entries are dropped after each call, so a read
//     parses the file afresh, a write replaces the file before it returns and
//     a listing reads the file; nothing is trusted across accesses. A read of
//     a key, or of a section's keys, of a path with nothing held reads the
//     file and scans its bytes without parsing them (read_uncached), as the
//     Windows functions read a file they do not cache.
//
// An entry may also hold only an identity (ini_file_present, a listing not
// yet made): its content is read at the first read of a key.
//
// States of an entry, and what moves it:
//   absent --any access--> clean --write (cache on)--> dirty --flush--> clean
//   clean --identity differs at a checked access--> clean, re-parsed
//   clean --idle when the budget is passed--> clean, unparsed --read--> clean
//   dirty --failed flush--> dirty
//   clean/dirty --ini_release (flush succeeded), ini_cache_clear--> absent
#include "platform/ini_cache.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/call_scope.hpp"
#include "platform/digest.hpp"
#include "platform/ini_file.hpp"
#include "platform/sysio.hpp"
#include "platform/text.hpp"
#include "platform/textconf.hpp"

namespace bmx {
namespace {

struct Identity : sys::FileIdentity {
  mode_t mode = 0;  // not compared: a chmod leaves the content as it was
  int error = 0;    // errno of the stat when there is no file, or it failed

  // The stat failed for another reason than a missing file.
  [[nodiscard]] bool failed() const { return !exists && !sys::is_missing(error); }

  bool operator==(const Identity& o) const { return same_as(o); }
};

struct Entry {
  IniFile file;
  Identity id;
  bool valid = false;  // `id` is the file's, as last confirmed; when `parsed`, `file` is its content
  Status failure = kOk;  // when not valid after a load: why the file could not be read
  bool dirty = false;  // `file` holds writes that are not on disk
  std::uint64_t checked = 0;   // the call epoch under which `id` was last confirmed
  std::uint64_t writable = 0;  // the call epoch under which a write was last allowed
  std::shared_ptr<const IniSectionList> listing;  // of `file`, while clean and unchanged
  bool parsed = false;             // `file` holds the content (else it is to be read again)
  std::uint64_t parsed_bytes = 0;  // the size of the content parsed
  std::uint64_t last_read = 0;     // call_scope_serial() of the last read or write
  std::uint64_t version = 0;       // a new number whenever the content may have changed
};

struct Cache {
  std::unordered_map<std::string, Entry> entries;
  bool enabled = true;
  bool exit_flush_registered = false;
  std::size_t parses = 0;
  std::uint64_t listings = 0;  // versions handed out
  std::uint64_t largest = 0;   // the largest file parsed so far, in bytes
  std::uint64_t versions = 0;  // content versions handed out
  // The digest of the bytes the last write-back of each path wrote, until
  // forgotten: what this process last put into the file.
  std::unordered_map<std::string, std::string> written;
  // The entry the last look-up found, and its path: reads come in runs on
  // one file. Forgotten whenever an entry is dropped.
  std::string last_host;
  Entry* last_entry = nullptr;

  Entry* find(const std::string& host) {
    if (last_entry && last_host == host) return last_entry;
    auto it = entries.find(host);
    if (it == entries.end()) return nullptr;
    last_host = host;
    return last_entry = &it->second;
  }
  void erase(const std::string& host) {
    last_entry = nullptr;
    entries.erase(host);
  }
};

// A clean file not read during this many calls may lose its parsed content.
constexpr std::uint64_t kIdleCalls = 4;

// Constructed before the exit flush is registered, so destroyed after it ran.
Cache& cache() {
  static Cache instance;
  return instance;
}

Identity identify(const std::string& path) {
  struct stat st {};
  Identity id;
  if (sys::stat(path, st) != 0) {
    id.error = errno;
    return id;
  }
  static_cast<sys::FileIdentity&>(id) = sys::FileIdentity::of(st);
  id.mode = st.st_mode;
  return id;
}

// What WritePrivateProfileString checks before it writes: the directory exists
// and may be written, and an existing file (`now` is its stat) is a regular
// file, neither read-only (no owner write bit) nor closed to us.
bool can_write(const std::string& host, const Identity& now) {
  if (host.empty()) return false;
  if (sys::access(sys::dir_of(host), W_OK | X_OK) != 0) return false;
  if (!now.exists) return now.error == ENOENT;
  if (!S_ISREG(now.mode) || (now.mode & S_IWUSR) == 0) return false;
  return sys::access(host, W_OK) == 0;
}

// Why a file of this identity cannot be loaded (0 when it can): its stat
// failed, or it is not a regular file or too large, which the stat shows
// without opening it. Recorded with the path.
Status refusal(const std::string& host, const Identity& id) {
  if (id.failed()) return status_from_errno(ErrnoUse::kOpenRead, id.error);
  if (!id.exists) return kOk;
  if (!S_ISREG(id.mode)) {
    sys::record_failure("stat", host, "not a regular file");
    return kCannotRead;
  }
  if (static_cast<std::uint64_t>(id.size) > sys::kMaxProfileBytes) {
    sys::record_failure("stat", host, "larger than " + std::to_string(sys::kMaxProfileBytes) + " bytes");
    return kCannotRead;
  }
  return kOk;
}

// Drops the parsed content of clean files that were not read lately, before
// `host` (whose file has `incoming` bytes) is parsed, while the parsed content
// held would pass the budget (invariant 7).
void make_room(Cache& c, const std::string& host, std::uint64_t incoming) {
  c.largest = std::max(c.largest, incoming);
  const std::uint64_t budget = c.largest + c.largest / 4;
  const std::uint64_t serial = call_scope_serial();
  std::uint64_t held = incoming;
  std::vector<std::pair<std::uint64_t, Entry*>> idle;  // last read, entry
  for (auto& [path, e] : c.entries) {
    if (!e.parsed || e.dirty || path == host) continue;
    held += e.parsed_bytes;
    if (e.last_read + kIdleCalls <= serial) idle.emplace_back(e.last_read, &e);
  }
  if (held <= budget) return;
  std::sort(idle.begin(), idle.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [last_read, e] : idle) {
    if (held <= budget) break;
    held -= e->parsed_bytes;
    e->file = IniFile();
    e->parsed = false;
    e->parsed_bytes = 0;
  }
}

// Reads and parses the file of `host` into its entry, whose identity was
// taken before. A file that cannot be read leaves the entry invalid, so that
// the next access tries again; it reads as empty meanwhile.
void read_content(Cache& c, const std::string& host, Entry& e) {
  if (c.enabled) make_room(c, host, static_cast<std::uint64_t>(e.id.size));
  std::string bytes;
  // The open refuses what is not a regular file without blocking, should the
  // file have been replaced by one since the stat.
  const Status read = sys::read_file(host, bytes, sys::kMaxProfileBytes);
  if (read == kOk) {
    e.parsed_bytes = bytes.size();
    e.file = IniFile::parse_owned(std::move(bytes));
    ++c.parses;
    e.parsed = true;
  } else {
    e.valid = false;
    e.checked = 0;
    // A file gone between the stat and the open is one that changed: read again.
    e.failure = read == kNoSuchFile ? kCannotRead : read;
  }
}

// The entry of `host`, brought up to date with the file (whose stat is `now`)
// unless it holds writes: a different identity forgets what was known of the
// file. Its content is read when `need_content`.
Entry& load(Cache& c, const std::string& host, const Identity& now, bool need_content = true) {
  Entry& e = c.entries[host];
  if (e.dirty) return e;
  if (!(c.enabled && e.valid && now == e.id)) {
    // The identity is taken before the read: a change during the read shows
    // as a different identity at the next access.
    e.id = now;
    e.file = IniFile();
    e.parsed = !now.exists;  // a missing file is an empty one
    e.parsed_bytes = 0;
    e.listing.reset();
    e.version = ++c.versions;
  }
  if (const Status refused = refusal(host, now); refused != kOk) {
    // Nothing of the file is known: the next access looks again.
    e.file = IniFile();
    e.parsed = false;
    e.valid = false;
    e.checked = 0;
    e.failure = refused;
    return e;
  }
  e.valid = true;
  e.failure = kOk;
  e.checked = call_scope_epoch();
  if (need_content && !e.parsed) read_content(c, host, e);
  return e;
}

// An entry that may be used as it is, without looking at the file: one that
// holds writes, or one confirmed under the current call epoch (invariant 3).
Entry* trusted(Cache& c, const std::string& host) {
  if (!c.enabled) return nullptr;
  Entry* found = c.find(host);
  if (!found) return nullptr;
  Entry& e = *found;
  if (e.dirty) return &e;
  const std::uint64_t epoch = call_scope_epoch();
  return (epoch != 0 && e.valid && e.checked == epoch) ? &e : nullptr;
}

// The entry of `host`, stat'ing the file only when it must; its content
// parsed when `need_content` (a read), which also counts as a read of it.
Entry& current(Cache& c, const std::string& host, bool need_content = true) {
  Entry* e = trusted(c, host);
  if (!e) e = &load(c, host, identify(host), need_content);
  else if (need_content && !e->parsed) read_content(c, host, *e);
  if (need_content) e->last_read = call_scope_serial();
  return *e;
}

// Ends a call: with the cache off, a clean entry is not kept.
void finish(Cache& c, const std::string& host) {
  if (c.enabled) return;
  Entry* e = c.find(host);
  if (e && !e->dirty) c.erase(host);
}

void drop_clean(Cache& c) {
  c.last_entry = nullptr;
  std::erase_if(c.entries, [](const auto& item) { return !item.second.dirty; });
}

Status write_back(const std::string& host, Entry& e) {
  if (!e.dirty) return kOk;
  // Written in pieces: a large store file is not copied whole for its write-back.
  const IniFile& file = e.file;
  ContentDigest digest;
  const Status replaced = sys::replace_atomically(host, [&file, &digest](int fd, const std::string&) {
    return file.serialize_to([fd, &digest](std::string_view bytes) {
      digest.update(bytes);
      return sys::write_all(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    })
               ? kOk
               : kCannotWrite;
  });
  if (replaced != kOk) return kCannotWrite;
  cache().written[host] = digest.hex();
  e.dirty = false;
  e.id = identify(host);
  e.valid = e.id.exists && S_ISREG(e.id.mode);
  // The stat follows this process's own rename, which began the current epoch.
  e.checked = e.valid ? call_scope_epoch() : 0;
  return kOk;
}

bool is_drives_section(const char* section) {
  const char* want = "DRIVES";
  for (; *section && *want; ++section, ++want) {
    if (fold(*section) != *want) return false;
  }
  return *section == 0 && *want == 0;
}

void flush_at_exit() { (void)ini_flush_all(); }

// Copies the default as GetPrivateProfileString does: trailing spaces dropped,
// at most size-1 bytes and a zero.
std::size_t copy_default(const char* def, char* buffer, std::size_t size) {
  std::string_view text = def ? def : "";
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (size == 0) return 0;
  const std::size_t n = std::min(text.size(), size - 1);
  if (n > 0) std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return n;
}

// A read of a key or of a section's keys with the cache off and nothing held
// for the path: the file's status, one read of its bytes and a scan of them
// (invariant 8), with the statuses and defaults of a read through an entry.
Status read_uncached(const std::string& host, const char* section, const char* key, const char* def, char* buffer,
                     std::size_t size, std::size_t& count) {
  const auto answer_empty = [&] {
    if (key) return copy_default(def, buffer, size);
    return ini_copy_list({}, buffer, size);
  };
  const Identity now = identify(host);
  if (const Status refused = refusal(host, now); refused != kOk) {
    count = answer_empty();
    return refused;
  }
  std::string bytes;
  if (now.exists) {
    const Status read = sys::read_file(host, bytes, sys::kMaxProfileBytes);
    if (read != kOk) {
      count = answer_empty();
      // A file gone between the stat and the open is one that changed.
      return read == kNoSuchFile ? kCannotRead : read;
    }
    ++cache().parses;  // the bytes are scanned instead of parsed
  }
  if (key) {
    const std::optional<std::string_view> value = ini_scan_find(bytes, section, key);
    count = value ? ini_copy_value(*value, buffer, size) : copy_default(def, buffer, size);
  } else {
    std::vector<std::string_view> names;
    ini_scan_keys(bytes, section, names);
    count = ini_copy_list(names, buffer, size);
  }
  return kOk;
}

}  // namespace

std::size_t ini_get_string(const std::string& host, const char* section, const char* key,
                           const char* def, char* buffer, std::size_t size) {
  std::size_t count = 0;
  (void)ini_read_string(host, section, key, def, buffer, size, count);
  return count;
}

Status ini_read_string(const std::string& host, const char* section, const char* key, const char* def,
                       char* buffer, std::size_t size, std::size_t& count) {
  assert((buffer || size == 0) && "ini_read_string needs a buffer");
  Cache& c = cache();
  if (!c.enabled && section && !c.find(host)) return read_uncached(host, section, key, def, buffer, size, count);
  Entry& e = current(c, host);
  if (!e.dirty && !e.parsed) {
    // The file exists but cannot be read: the default, and why.
    const Status failure = e.failure != kOk ? e.failure : kCannotRead;
    count = (!section || !key) ? ini_copy_list({}, buffer, size) : copy_default(def, buffer, size);
    finish(c, host);
    return failure;
  }
  if (!section || !key) {
    std::vector<std::string_view> names;
    if (!section) e.file.sections(names);
    else e.file.keys(section, names);
    count = ini_copy_list(names, buffer, size);
  } else if (const std::optional<std::string_view> value = e.file.find(section, key)) {
    count = ini_copy_value(*value, buffer, size);
  } else {
    count = copy_default(def, buffer, size);
  }
  finish(c, host);
  return kOk;
}

Status ini_write_string(const std::string& host, const char* section, const char* key, const char* value) {
  // All three null is the documented request to write the file back.
  if (!section && !key && !value) return ini_flush(host);
  if (!section) return kMalformed;
  Cache& c = cache();
  const std::uint64_t epoch = call_scope_epoch();
  Entry* known = trusted(c, host);
  Entry* ready = (known && known->parsed && epoch != 0 && known->writable == epoch) ? known : nullptr;
  if (!ready) {
    Identity now = identify(host);
    if (!can_write(host, now)) return kCannotWrite;
    if (!c.enabled) {
      // Writes held from before the cache was turned off go to the file first.
      auto held = c.entries.find(host);
      if (held != c.entries.end() && held->second.dirty) {
        if (const Status st = write_back(host, held->second); st != kOk) return st;
        now = held->second.id;  // the file as the write-back left it
      }
    }
    ready = &load(c, host, now);
    ready->writable = epoch;
  }
  Entry& e = *ready;
  e.last_read = call_scope_serial();
  // A file that exists but could not be read must not be replaced by what
  // little this write would put into an empty one.
  if (!e.valid) {
    finish(c, host);
    return kCannotWrite;
  }
  bool changed;
  bool done = true;
  if (!key) {
    changed = e.file.erase_section(section);
  } else if (!value) {
    changed = e.file.erase_key(section, key);
  } else {
    changed = e.file.set(section, key, value);
    if (!changed) {
      // Unchanged because the file holds the value already, or refused.
      const std::optional<std::string_view> now = e.file.find(section, key);
      done = now && *now == ini_trim(value);
    }
  }
  if (!changed) {
    finish(c, host);
    return done ? kOk : kMalformed;
  }
  e.dirty = true;
  e.listing.reset();
  e.version = ++c.versions;
  // Drive letters are mapped through WIN.INI [Drives]: what was mapped under
  // the old table is mapped again.
  if (is_drives_section(section)) call_scope_file_changed();
  if (!c.enabled) {
    const Status st = write_back(host, e);
    c.erase(host);  // a write that could not be made is dropped, as uncached Windows does
    return st;
  }
  if (!c.exit_flush_registered) {
    c.exit_flush_registered = true;
    std::atexit(flush_at_exit);
  }
  return kOk;
}

bool ini_file_present(const std::string& host) {
  if (host.empty()) return false;
  Cache& c = cache();
  if (!c.enabled) return identify(host).exists;
  const Entry& e = current(c, host, false);
  return e.dirty || e.id.exists;
}

std::uint64_t ini_section_stamp(const std::string& host, const char* section) {
  Cache& c = cache();
  if (host.empty() || !section || !c.enabled) return 0;
  const Entry& e = current(c, host, true);
  // A file that could not be read is tried again at each access: nothing to keep.
  if (!e.valid || !e.parsed) return 0;
  return e.file.stamp(section);
}

std::uint64_t ini_content_version(const std::string& host) {
  Cache& c = cache();
  if (host.empty() || !c.enabled) return ++c.versions;
  return current(c, host, false).version;
}

Status ini_section_list(const std::string& host, std::shared_ptr<const IniSectionList>& out) {
  out.reset();
  if (host.empty()) return kNoSuchFile;  // an unmapped drive holds no file
  Cache& c = cache();
  // Held writes must be on disk before the file is listed, as a listing read
  // as text would see it.
  if (ini_flush(host) != kOk) return kCannotRead;
  auto make = [&c](std::string_view bytes) {
    auto list = std::make_shared<IniSectionList>();
    TextSectionList text = textconf_section_list_of_bytes(bytes);
    list->names = std::move(text.names);
    list->binary = bytes.find('\0') != std::string_view::npos;
    list->version = ++c.listings;
    return list;
  };
  if (!c.enabled) {
    std::string bytes;
    const Status read = sys::read_file(host, bytes);
    if (read != kOk) return read == kNoSuchFile ? kNoSuchFile : kCannotRead;
    out = make(bytes);
    return kOk;
  }
  // Missing or not, by the identity check the reads of this call rely on too,
  // so that a file another process creates meanwhile is seen by the next call
  // as a whole, not half by this one.
  Entry& e = current(c, host, false);
  if (!e.valid) return kCannotRead;
  if (!e.id.exists) return kNoSuchFile;
  if (!e.listing) {
    // The content of the identity just confirmed: no second stat.
    if (!e.parsed) {
      read_content(c, host, e);
      e.last_read = call_scope_serial();
      if (!e.valid) return kCannotRead;
    }
    e.listing = make(e.file.serialize());
  }
  out = e.listing;
  return kOk;
}

Status ini_flush(const std::string& host) {
  Cache& c = cache();
  auto it = c.entries.find(host);
  if (it == c.entries.end()) return kOk;
  const Status st = write_back(host, it->second);
  finish(c, host);
  return st;
}

Status ini_flush_all() {
  Cache& c = cache();
  Status first = kOk;
  for (auto& [host, e] : c.entries) {
    const Status st = write_back(host, e);
    if (st != kOk && first == kOk) first = st;
  }
  if (!c.enabled) drop_clean(c);
  return first;
}

Status ini_release(const std::string& host) {
  const Status st = ini_flush(host);
  if (st == kOk) cache().erase(host);
  return st;
}

void ini_discard(const std::string& host) {
  cache().erase(host);
}

std::string ini_written_digest(const std::string& host) {
  const auto it = cache().written.find(host);
  return it == cache().written.end() ? std::string() : it->second;
}

void ini_written_forget(const std::string& host) { cache().written.erase(host); }

void ini_cache_trim() {
  for (auto& [host, e] : cache().entries) {
    if (e.dirty || !e.parsed || !e.id.exists) continue;
    e.file = IniFile();
    e.parsed = false;
    e.parsed_bytes = 0;
  }
}

void ini_cache_clear() {
  cache().last_entry = nullptr;
  cache().entries.clear();
}

void ini_cache_enable(bool on) {
  Cache& c = cache();
  if (!on && c.enabled) {
    // What is held goes to disk first; what cannot be written stays held.
    (void)ini_flush_all();
    drop_clean(c);
  }
  c.enabled = on;
}

bool ini_cache_enabled() { return cache().enabled; }

std::size_t ini_cache_parse_count() { return cache().parses; }

}  // namespace bmx
