// Private profile reads and writes on host paths, through the cache of parsed
// files. The cache keeps one parsed IniFile per path, validated on each access
// against the file's identity (device, inode), size and modification time, so
// an unchanged file is not re-parsed and a file changed by another process is
// read afresh. Writes are held in memory (the entry is dirty) until the path is
// flushed: by ini_flush / ini_flush_all, or by any platform/ file operation on
// the same path. A write-back replaces the file atomically.
#pragma once
#include <cstddef>
#include <string>

#include "platform/status.hpp"

namespace bmx {

// GetPrivateProfileString on a host path: a null section lists the sections,
// a null key lists the keys of the section (list form of ini_copy_list), else
// the value of the key, or `def` (null: ""; trailing spaces dropped, as Windows
// does) when there is none. Returns the count.
std::size_t ini_get_string(const std::string& host, const char* section, const char* key,
                           const char* def, char* buffer, std::size_t size);

// WritePrivateProfileString on a host path: a null key deletes the section, a
// null value deletes the key, else writes it. False when the file cannot be
// written (its directory is missing or it, or its directory, is not writable),
// for a null section, and for a pair IniFile::set refuses. All three null
// writes back the held writes of the path.
[[nodiscard]] bool ini_write_string(const std::string& host, const char* section, const char* key,
                                    const char* value);

// Writes back held writes of one path (0 when there are none); 21 on failure,
// which keeps the writes held.
[[nodiscard]] Status ini_flush(const std::string& host);
// Writes back every dirty entry; the first failure's status.
[[nodiscard]] Status ini_flush_all();
// Flushes, then drops the path's entry: for a removal, move or copy onto it.
// When the flush fails the entry and its writes are kept.
[[nodiscard]] Status ini_release(const std::string& host);
// Drops every entry without writing (tests).
void ini_cache_clear();

// Switches the cache: off, every read parses the file afresh and every write
// goes straight to the file (the uncached behaviour, for comparison). Turning
// it off first writes back what is held; what cannot be written stays held.
void ini_cache_enable(bool on);
[[nodiscard]] bool ini_cache_enabled();

// For tests and benchmarks: how many times file bytes have been parsed since
// the program started (a read served from the cache adds nothing).
[[nodiscard]] std::size_t ini_cache_parse_count();

}  // namespace bmx
