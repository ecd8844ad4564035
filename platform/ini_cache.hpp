// Private profile reads and writes on host paths, through the cache of parsed
// files. The cache keeps one parsed IniFile per path, validated against the
// file's identity (device, inode), size and modification time, so an unchanged
// file is not re-parsed and a file changed by another process is read afresh:
// at each access outside an administration API call, once per call inside one
// (platform/call_scope.hpp). Writes are held in memory (the entry is dirty)
// until the path is flushed: by ini_flush / ini_flush_all, or by any platform/
// file operation on the same path. A write-back replaces the file atomically.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/status.hpp"

namespace bmx {

// GetPrivateProfileString on a host path: a null section lists the sections,
// a null key lists the keys of the section (list form of ini_copy_list), else
// the value of the key, or `def` (null: ""; trailing spaces dropped, as Windows
// does) when there is none. Returns the count.
std::size_t ini_get_string(const std::string& host, const char* section, const char* key,
                           const char* def, char* buffer, std::size_t size);
// The same read with its status: 0 (a missing file reads as an empty one);
// 20 when the file exists but cannot be read (its stat or read fails with
// another error than ENOENT/ENOTDIR, it is not a regular file, or it is larger
// than sys::kMaxProfileBytes), 27 when access to it is denied. On a failure
// the buffer holds the default (an empty list for a listing).
//   groups.INI a FIFO => 20, buffer "" (never blocks)     missing => 0, default
[[nodiscard]] Status ini_read_string(const std::string& host, const char* section, const char* key, const char* def,
                                     char* buffer, std::size_t size, std::size_t& count);

// WritePrivateProfileString on a host path: a null key deletes the section, a
// null value deletes the key, else writes it. 0 when done (a key that already
// holds the value included); 21 when the file cannot be written (its directory
// is missing or it, or its directory, is not writable; it is not a regular
// file; its stat or read fails) or a write-back fails; 7 for a null section
// and for a pair IniFile::set refuses. All three null writes back the held
// writes of the path (ini_flush).
//   ("a.ini", "S", "k", "v") => 0   ("a.ini", "S", "k", "a\nb") => 7   read-only a.ini => 21
[[nodiscard]] Status ini_write_string(const std::string& host, const char* section, const char* key,
                                      const char* value);

// The section names of a profile file by the rules of a listing read as text
// (textconf_section_list): what profile_sections answers. Held writes of the
// path are written back first. Served from the cache while the file's content
// is the one the list was made from. 22 when the file does not exist (as the
// identity check of the call found it), 20 when it cannot be read or its held
// writes cannot be written back.
struct IniSectionList {
  std::string names;        // each name followed by a zero byte
  bool binary = false;      // the file holds a zero byte, which no text written as a profile has
  std::uint64_t version = 0;  // a new number for every list made: equal versions hold equal names
};
[[nodiscard]] Status ini_section_list(const std::string& host, std::shared_ptr<const IniSectionList>& out);

// Whether the file of `host` exists, as the cache's identity check finds it
// (so at most once per call inside an administration API call; held writes
// count as a file). Notes the identity without reading the file.
[[nodiscard]] bool ini_file_present(const std::string& host);
// A number that changes whenever what the cache holds for `host` may have
// changed: another identity of the file, or a write. With the cache off, a
// new number at every call.
[[nodiscard]] std::uint64_t ini_content_version(const std::string& host);

// IniFile::stamp of a section of the cached file (read if it must be): equal
// stamps, equal answers to every read of that section, so a reader may keep
// what it derived from the section under the stamp. 0 (nothing to keep) with
// the cache off and for a file that cannot be read.
[[nodiscard]] std::uint64_t ini_section_stamp(const std::string& host, const char* section);

// Writes back held writes of one path (0 when there are none); 21 on failure,
// which keeps the writes held.
[[nodiscard]] Status ini_flush(const std::string& host);
// Writes back every dirty entry; the first failure's status.
[[nodiscard]] Status ini_flush_all();
// Flushes, then drops the path's entry: for a removal, move or copy onto it.
// When the flush fails the entry and its writes are kept.
[[nodiscard]] Status ini_release(const std::string& host);
// Drops the path's entry and its held writes without writing them: the
// writes of an operation that failed.
void ini_discard(const std::string& host);
// The digest (platform/digest.hpp) of the bytes the last write-back of
// `host` wrote, or "" when none did since ini_written_forget.
[[nodiscard]] std::string ini_written_digest(const std::string& host);
void ini_written_forget(const std::string& host);
// Lets go of the parsed content of every entry that holds no writes, as the
// memory budget does for idle files: identities and section listings stay,
// and the next read of such a file reads and parses it again. Entries
// holding writes keep them.
void ini_cache_trim();
// Drops every entry without writing (tests).
void ini_cache_clear();

// Switches the cache: off, every read parses the file afresh and every write
// goes straight to the file (the uncached behaviour, for comparison). Turning
// it off first writes back what is held; what cannot be written stays held.
void ini_cache_enable(bool on);
[[nodiscard]] bool ini_cache_enabled();

// For tests and benchmarks: how many times file bytes have been parsed, or
// scanned by a read with the cache off, since the program started (a read
// served from the cache adds nothing).
[[nodiscard]] std::size_t ini_cache_parse_count();

}  // namespace bmx
