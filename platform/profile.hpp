// Profiles: reads and writes of WIN.INI, private ".ini" files and text
// configuration files, by the host variant "windows". File arguments are DOS
// path texts; a null or empty file means WIN.INI. A file on a drive whose
// [Drives] entry cannot be used (host_path_status) gives 23 everywhere.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ini_cache.hpp"
#include "platform/status.hpp"

namespace bmx {

// "windows", "Windows" and "Netware" (any case) are this host's variants; every
// other name ("nt", "win95", ...) is refused with 29 before anything is read.
[[nodiscard]] bool host_variant_supported(const char* variant);

// Reads one key (or, for an empty key, the list of keys) into `buffer` of
// `size` bytes. `section`: the section (null: "Brimax") for WIN.INI and .ini
// files, the separator spec (null: "=") for a text configuration file.
// Statuses: 0; 6 empty result; 4 a key list needing size-2 characters; 7;
// 20 the file exists but cannot be read (also: not a regular file, too large);
// 27 access denied; 23 no base name; 29. `count`, when given, gets the
// operation's count. A missing file reads as an empty one (6).
[[nodiscard]] Status profile_get(const char* key, const char* file, const char* section, char* buffer,
                                 std::size_t size, const char* host_variant, std::size_t* count = nullptr);

// Writes one key; a null or empty value deletes it; an empty key deletes the
// section (WIN.INI, .ini) or appends the value as a line (text file). WIN.INI
// writes always go to section "Brimax". A key, value or section holding CR or
// LF is refused with 7 and nothing is written. Statuses: 0, 7, 21, 23, 29.
[[nodiscard]] Status profile_set(const char* key, const char* value, const char* file, const char* section,
                                 const char* host_variant);

// Lists the sections of a ".ini" file (list form), named as a look-up finds
// them, lines of any length. 23 for another extension or no base name, 20
// when it cannot be read, 4 when the list does not fit.
[[nodiscard]] Status profile_sections(const char* file, char* buffer, std::size_t size,
                                      std::size_t* count = nullptr);

// The same listing as a list of names each followed by a zero byte (no
// buffer to size): 0; 22 when the file does not exist; 20, 23 as above; no
// list with 20, 22 and 23.
[[nodiscard]] Status profile_section_list(const char* file, std::shared_ptr<const IniSectionList>& list);

// A number that stands for what profile_get reads of one section of `file`
// (a .ini file or WIN.INI; section null: "Brimax") answer: while it stays the
// same, every such read answers as it did, so a reader may keep what it
// derived from them under it (ini_section_stamp). 0, nothing to keep, for a
// text file, a file that cannot be mapped or read, and with the cache off.
//   read, stamp s; no write of the section => stamp s again; a write => another stamp
[[nodiscard]] std::uint64_t profile_section_stamp(const char* file, const char* section);

// Writes back every held profile write; the first failure's status.
[[nodiscard]] Status profile_flush();

}  // namespace bmx
