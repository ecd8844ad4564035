// Text configuration files: lines of key, separator, value, read and rewritten
// by a separator spec. No sections, no comments; the first line whose key
// matches (A-Z folded) wins. Files are read as text (CR LF reads as LF), and a
// file that used CR LF is written back with CR LF.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/status.hpp"

namespace bmx {

// A parsed separator spec (1-3 characters):
//   ""    no separator, key blanks kept, value blanks dropped
//   "x"   separator x, blanks kept on both sides
//   " x"  key blanks dropped      "x "  value blanks dropped      " x "  both dropped
// Null means "=". When the separator is a blank, a tab also separates.
struct SeparatorSpec {
  char separator = '=';
  bool has_separator = true;
  bool drop_key_blanks = false;
  bool drop_value_blanks = false;
};

// 0, or 7 for a malformed spec.
[[nodiscard]] Status separator_spec_parse(const char* spec, SeparatorSpec& out);

// Looks a key up in file content (already read as text). An empty key lists
// the keys whose value is not empty (list form: names, zero bytes, a final
// zero; 4 when the list needs size-2 characters or more, like a .ini list).
// Single key: 0 with the value (also empty), 6 when no line matches, 7 when a
// field is longer than size-2. `count` gets the bytes before the final zero.
[[nodiscard]] Status textconf_find(std::string_view content, const char* key, const SeparatorSpec& spec,
                                   char* buffer, std::size_t size, std::size_t& count);

// The content after setting `key` to `value` (an empty value removes the
// first matching line; an empty key appends `value` as a line of its own).
void textconf_rewrite(std::string_view content, const char* key, const char* value,
                      const SeparatorSpec& spec, std::string& out);

// The section names of a profile file read as text, named as a look-up names
// them (ini_header_name: to the last "]", trimmed), lines of any length.
// 4 when the names and their zero bytes reach the size (the buffer then holds
// its first size-2 bytes and two zeros).
[[nodiscard]] Status textconf_section_names(std::string_view content, char* buffer, std::size_t size,
                                            std::size_t& count);

// The same listing without a buffer: the names, each followed by a zero byte.
// textconf_section_copy answers a buffer from it as textconf_section_names
// does (4, or 0 with the names and the final zero).
struct TextSectionList {
  std::string names;
};
[[nodiscard]] TextSectionList textconf_section_list(std::string_view content);
// Of file bytes, read as text first (CR LF reads as LF).
[[nodiscard]] TextSectionList textconf_section_list_of_bytes(std::string_view bytes);
[[nodiscard]] Status textconf_section_copy(std::string_view names, char* buffer, std::size_t size,
                                           std::size_t& count);

// File forms on a host path. Reading: 20 when the file cannot be opened or
// read, is not a regular file or is larger than sys::kMaxProfileBytes.
// Writing: a new file is created when there is something to write; either
// way the content goes through the temporary file <base>.x1z beside the file
// (beside a link's target: the link stays), renamed over it, so a failure
// leaves it untouched and creates nothing (21).
// The file is opened before the spec text is parsed (20 comes before 7).
[[nodiscard]] Status textconf_get(const std::string& host, const char* spec_text, const char* key,
                                  char* buffer, std::size_t size, std::size_t& count);
[[nodiscard]] Status textconf_set(const std::string& host, const SeparatorSpec& spec, const char* key,
                                  const char* value);

}  // namespace bmx
