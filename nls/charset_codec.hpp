// Characters of a set to and from the common code (Unicode code points): a
// single-byte set through a 256-entry table built from the host codec the
// first time the set is used, a multi-byte set through the host codec one
// character at a time. Shift bytes never pass through here.
#pragma once
#include <cstddef>
#include <cstdint>

#include "nls/charset.hpp"

namespace bmx {

inline constexpr std::uint16_t kNoCommonCode = 0xFFFF;  // table entry of a byte with no character

// True when the host converts the set (a table or a codec could be made).
[[nodiscard]] bool charset_convertible(const CharsetRow& row);

// The single-byte set's table from byte to common code (kNoCommonCode for a
// byte that stands for nothing); nullptr for a multi-byte set or a set the
// host cannot convert.
[[nodiscard]] const std::uint16_t* charset_byte_table(const CharsetRow& row);

// Decodes one character: `bytes` are its bytes without shift bytes, `shifted`
// says whether it stands inside a shifted run. False when the bytes are no
// character of the set (or the set cannot be converted).
[[nodiscard]] bool charset_decode(const CharsetRow& row, const unsigned char* bytes, std::size_t length, bool shifted,
                                  char32_t& code);

// Encodes one code point into `out` (room for 4 bytes), without shift bytes;
// `shifted` tells whether the bytes belong inside a shifted run. Returns the
// length, 0 when the set has no such character.
[[nodiscard]] std::size_t charset_encode(const CharsetRow& row, char32_t code, unsigned char* out, bool& shifted);

}  // namespace bmx
