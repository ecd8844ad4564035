// Name translation: a setting name looked up in WIN.INI [Brimax], then in the
// installer's configuration file; never in the process environment.
#pragma once
#include <cstddef>
#include <cstdint>

namespace bmx {

// Three 16-bit words describing a failure of translate_name or of a message-file open.
struct ErrorRecord {
  std::int16_t code = 0;
  std::int16_t os_error = 0;
  std::int16_t detail = 0;
};

inline constexpr std::int16_t kTranslateUndefined = 21000;   // defined nowhere / no configuration file
inline constexpr std::int16_t kTranslateNoArgument = 21100;  // a missing or empty argument
inline constexpr std::int16_t kTranslateTooLong = 21101;     // name of 32+ characters, or result too long

// Translates `name` (`name_length` bytes): copies the translation into
// `buffer` without a terminator (at most `size` bytes; the caller adds the
// terminator) and returns its length; -1 when the name is defined nowhere,
// -2 on failure. The error record says which: code 0 on success, else 21000,
// 21100 or 21101 with os_error 0 and detail 9999.
//   WIN.INI [Brimax] NLS_LANG=AMERICAN_AMERICA.WE8ISO8859P1 => 31, "AMERICAN_AMERICA.WE8ISO8859P1"
[[nodiscard]] int translate_name(ErrorRecord& error, const char* name, std::size_t name_length, char* buffer,
                                 std::size_t size);

}  // namespace bmx
