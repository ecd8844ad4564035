// charset_convert: every conversion of a text from one character set into
// another, with the small state that says whether all of it fitted and keeps
// the last two conversion paths.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "nls/charset.hpp"

namespace bmx {

// Conversion statuses.
inline constexpr int kConvertDone = 0;
inline constexpr int kConvertNoPath = 1;      // no conversion between the sets: copied unchanged
inline constexpr int kConvertCut = 6;         // the output was too small for all of it
inline constexpr int kConvertMissingSet = 8;  // a set was missing: copied unchanged

// One remembered conversion path: the pair of set numbers and whether the host
// converts between them.
struct ConversionPath {
  std::uint16_t from = 0;
  std::uint16_t to = 0;
  bool known = false;   // this slot holds a path
  bool usable = false;  // both sets can be converted
};

// Owned by the caller and cleared (value-initialised) before first use; it may
// be reused for further conversions.
struct ConversionState {
  int status = kConvertDone;
  std::size_t last_chunk = 0;  // input bytes taken by the last chunk
  ConversionPath paths[2];
  unsigned next_slot = 0;
};

// Converts `input` (`input_length` bytes in set `from`) into `output` (at most
// `output_size` bytes in set `to`); returns the number of bytes written. The
// output is not terminated. Only whole characters are written; a character the
// destination cannot hold becomes one "?"; a shift-based output that ends in a
// shifted run ends with a shift-in, which always lies within output_size.
//   ("abc", US7ASCII -> US7ASCII, size 2)      => "ab", status 6
//   ("\xE4", WE8ISO8859P1 -> US7ASCII)         => "?", status 0
//   (Japanese "\xC6\xFC\xCB\xDC" JA16EUC -> US7ASCII) => "??", status 0
//   (either set nullptr)                       => bytes copied, status 8
// A character cut off by the end of the input is written as one "?" too:
//   ("\xA4" JA16EUC -> WE8ISO8859P1)           => "?", status 0
//   ("ab\xC6" JA16EUC -> JA16EUC)              => "ab?", status 0
std::size_t charset_convert(char* output, const CharsetRow* to, std::size_t output_size, const char* input,
                            const CharsetRow* from, std::size_t input_length, ConversionState& state);

// The faces of this host (a UTF-8 terminal, the Qt widgets) show texts as
// UTF-8. A text of `set` as UTF-8: a character that does not decode, and one
// cut off by the end, becomes "?"; a set the host cannot convert gives the
// bytes unchanged.
//   ("Gr\xFC\xDF", WE8ISO8859P1) => "Grüß";  ("\xC4", WE8EBCDIC37) => "D"
//   ("C:\\BMX~1", JA16SJIS) => "C:\\BMX~1";  ("ab\xC6", JA16EUC) => "ab?"
[[nodiscard]] std::string text_to_utf8(std::string_view text, const CharsetRow& set);
// UTF-8 text in `set` (shift bytes around shifted runs): the set's "?" for a
// character it cannot hold and for each byte that is not UTF-8; a set the host
// cannot convert gives the bytes unchanged.
//   ("Grüß", WE8ISO8859P1) => "Gr\xFC\xDF";  ("Grüß", US7ASCII) => "Gr??"
[[nodiscard]] std::string text_from_utf8(std::string_view utf8, const CharsetRow& set);

}  // namespace bmx
