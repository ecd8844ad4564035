// The cache of parsed private profile files behind ini_get_string and
// ini_write_string: validation against the file on disk, held writes and their
// write-back, and the uncached mode that reads and writes the file every time.
//
// Invariants:
//  1. What is cached: one entry per host path as given (callers pass mapped
//     host paths, so a file has one spelling), holding the parsed file, the
//     identity (device, inode, size, modification time) of the file it was
//     parsed from or last written to, and whether it holds writes that are not
//     on disk yet (dirty).
//  2. What invalidates it: every access stats the path. A clean entry is used
//     only while the identity is the recorded one; any difference (a file that
//     was changed, replaced, created or removed) re-parses it, a missing file
//     being an empty one. A file that exists but cannot be read reads as empty
//     and is tried again at the next access.
//  3. A dirty entry is never re-parsed: held writes win over changes made to
//     the file meanwhile, as with the Windows functions (no merge).
//  4. Who flushes: ini_flush and ini_release for one path (the platform/ file
//     operations call them before they touch the path), ini_flush_all (the end
//     of the administration API, and normal exit through atexit), and turning
//     the cache off. A flush replaces the file atomically and records its new
//     identity; a failed flush leaves the file as it was and the entry dirty.
//  5. With the cache off, clean entries are dropped after each call, so a read
//     parses the file afresh and a write replaces the file before it returns.
//
// States of an entry, and what moves it:
//   absent --any access--> clean --write (cache on)--> dirty --flush--> clean
//   clean --identity differs at an access--> clean, re-parsed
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
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/ini_file.hpp"
#include "platform/sysio.hpp"

namespace bmx {
namespace {

struct Identity {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  mode_t mode = 0;  // not compared: a chmod leaves the content as it was
  int error = 0;    // errno of the stat when the file does not exist

  bool operator==(const Identity& o) const {
    return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
           mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

struct Entry {
  IniFile file;
  Identity id;
  bool valid = false;  // `file` is the content of the file with identity `id`
  bool dirty = false;  // `file` holds writes that are not on disk
};

struct Cache {
  std::unordered_map<std::string, Entry> entries;
  bool enabled = true;
  bool exit_flush_registered = false;
  std::size_t parses = 0;
};

// Constructed before the exit flush is registered, so destroyed after it ran.
Cache& cache() {
  static Cache instance;
  return instance;
}

Identity identify(const std::string& path) {
  struct stat st {};
  Identity id;
  if (::stat(path.c_str(), &st) != 0) {
    id.error = errno;
    return id;
  }
  id.exists = true;
  id.mode = st.st_mode;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  id.size = st.st_size;
  id.mtime = st.st_mtim;
  return id;
}

std::string parent_dir(const std::string& path) {
  std::string::size_type slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// What WritePrivateProfileString checks before it writes: the directory exists
// and may be written, and an existing file (`now` is its stat) is neither
// read-only (no owner write bit) nor closed to us.
bool can_write(const std::string& host, const Identity& now) {
  if (host.empty()) return false;
  if (::access(parent_dir(host).c_str(), W_OK | X_OK) != 0) return false;
  if (!now.exists) return now.error == ENOENT;
  if (S_ISDIR(now.mode) || (now.mode & S_IWUSR) == 0) return false;
  return ::access(host.c_str(), W_OK) == 0;
}

// The entry of `host`, brought up to date with the file (whose stat is `now`)
// unless it holds writes.
Entry& load(Cache& c, const std::string& host, const Identity& now) {
  Entry& e = c.entries[host];
  if (e.dirty) return e;
  if (c.enabled && e.valid && now == e.id) return e;
  // The identity is taken before the read: a change during the read shows as
  // a different identity at the next access.
  e.id = now;
  e.valid = !now.exists;
  e.file = IniFile();
  if (now.exists) {
    std::string bytes;
    if (sys::read_file(host, bytes) == kOk) {
      e.file = IniFile::parse(bytes);
      ++c.parses;
      e.valid = true;
    }
  }
  return e;
}

// Ends a call: with the cache off, a clean entry is not kept.
void finish(Cache& c, const std::string& host) {
  if (c.enabled) return;
  auto it = c.entries.find(host);
  if (it != c.entries.end() && !it->second.dirty) c.entries.erase(it);
}

void drop_clean(Cache& c) {
  std::erase_if(c.entries, [](const auto& item) { return !item.second.dirty; });
}

Status write_back(const std::string& host, Entry& e) {
  if (!e.dirty) return kOk;
  if (sys::replace_file(host, e.file.serialize()) != kOk) return kCannotWrite;
  e.dirty = false;
  e.id = identify(host);
  e.valid = e.id.exists;
  return kOk;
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

}  // namespace

std::size_t ini_get_string(const std::string& host, const char* section, const char* key,
                           const char* def, char* buffer, std::size_t size) {
  assert((buffer || size == 0) && "ini_get_string needs a buffer");
  Cache& c = cache();
  Entry& e = load(c, host, identify(host));
  std::size_t count;
  if (!section || !key) {
    std::vector<std::string_view> names;
    if (!section) e.file.sections(names);
    else e.file.keys(section, names);
    count = ini_copy_list(names, buffer, size);
  } else if (const std::string_view* value = e.file.find(section, key)) {
    count = ini_copy_value(*value, buffer, size);
  } else {
    count = copy_default(def, buffer, size);
  }
  finish(c, host);
  return count;
}

bool ini_write_string(const std::string& host, const char* section, const char* key,
                      const char* value) {
  // All three null is the documented request to write the file back.
  if (!section && !key && !value) return ini_flush(host) == kOk;
  if (!section) return false;
  Identity now = identify(host);
  if (!can_write(host, now)) return false;
  Cache& c = cache();
  if (!c.enabled) {
    // Writes held from before the cache was turned off go to the file first.
    auto held = c.entries.find(host);
    if (held != c.entries.end() && held->second.dirty) {
      if (write_back(host, held->second) != kOk) return false;
      now = identify(host);
    }
  }
  Entry& e = load(c, host, now);
  // A file that exists but could not be read must not be replaced by what
  // little this write would put into an empty one.
  if (!e.valid) {
    finish(c, host);
    return false;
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
      const std::string_view* now = e.file.find(section, key);
      done = now && *now == ini_trim(value);
    }
  }
  if (!changed) {
    finish(c, host);
    return done;
  }
  e.dirty = true;
  if (!c.enabled) {
    const Status st = write_back(host, e);
    c.entries.erase(host);  // a write that could not be made is dropped, as uncached Windows does
    return st == kOk;
  }
  if (!c.exit_flush_registered) {
    c.exit_flush_registered = true;
    std::atexit(flush_at_exit);
  }
  return true;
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
  if (st == kOk) cache().entries.erase(host);
  return st;
}

void ini_cache_clear() { cache().entries.clear(); }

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
