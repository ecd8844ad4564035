// The 101 rows of the character-set table. Numbers run in table order: the
// 7-bit sets from 1, the 8-bit sets from 31, the multi-byte sets from 829 (so
// JA16EUC is 830). AR8MSAWIN shares AR8MSWIN1256's number and code page.
#include <cstring>

#include "nls/charset.hpp"
#include "platform/text.hpp"

namespace bmx {
namespace {

// Keeps one constant array of character sets and finds a row in it by position, name or number.
// The pointers it hands out lead into that array, so they stay valid for the whole run, and
// charset_index turns them back into positions. A position and a set number are different keys:
// WE8ISO8859P1 is at position 18 but has number 31. charset_trail_bytes reads a row's layout to
// tell a reader how far a character extends beyond its first byte.
constexpr CharLayout S = CharLayout::kSingle;
constexpr CharLayout EJ = CharLayout::kEucJapan;
// The second byte of a Shift-JIS character can have an ASCII value such as 0x5C, so a text has to
// be walked from its start; a plain search for a byte could hit the middle of a character.
constexpr CharLayout SJ = CharLayout::kShiftJis;
// Rows such as EUC-KR and BIG5 share this one lead range, 0x81 to 0xFE, although EUC-KR's own lead
// bytes start higher.
constexpr CharLayout L81 = CharLayout::kLead81;
constexpr CharLayout ET = CharLayout::kEucTaiwan;
// Rows with this layout also fill the last three columns: 0x0E opens a shifted run, 0x0F closes
// it, and a character inside the run is 2 bytes wide. The other layouts keep zeros there.
constexpr CharLayout SH = CharLayout::kShifted;

// Host encoding names are glibc iconv's; nullptr where it has no such code page.
// JA16SJIS takes CP932, not "SJIS": glibc's SJIS reads 0x5C as the yen sign and
// 0x7E as an overline, which would turn every path separator into "?".
constexpr CharsetRow kRows[] = {
    {1, "US7ASCII", "ANSI_X3.4-1968", S, 0, 0, 0},
    {2, "WE8DEC", "DEC-MCS", S, 0, 0, 0},
    {3, "WE8HP", "HP-ROMAN8", S, 0, 0, 0},
    {4, "US8PC437", "IBM437", S, 0, 0, 0},
    {5, "WE8EBCDIC37", "IBM037", S, 0, 0, 0},
    {6, "WE8EBCDIC500", "IBM500", S, 0, 0, 0},
    {7, "WE8PC850", "IBM850", S, 0, 0, 0},
    {8, "D7DEC", "ISO646-DE", S, 0, 0, 0},
    {9, "F7DEC", "ISO646-FR", S, 0, 0, 0},
    {10, "S7DEC", "ISO646-SE", S, 0, 0, 0},
    {11, "E7DEC", "ISO646-ES", S, 0, 0, 0},
    {12, "SF7ASCII", "ISO646-FI", S, 0, 0, 0},
    {13, "NDK7DEC", "ISO646-DK", S, 0, 0, 0},
    {14, "I7DEC", "ISO646-IT", S, 0, 0, 0},
    {15, "NL7DEC", nullptr, S, 0, 0, 0},
    {16, "CH7DEC", nullptr, S, 0, 0, 0},
    {17, "SF7DEC", "ISO646-FI", S, 0, 0, 0},
    {18, "TR7DEC", nullptr, S, 0, 0, 0},
    {31, "WE8ISO8859P1", "ISO-8859-1", S, 0, 0, 0},
    {32, "EE8ISO8859P2", "ISO-8859-2", S, 0, 0, 0},
    {33, "SE8ISO8859P3", "ISO-8859-3", S, 0, 0, 0},
    {34, "NEE8ISO8859P4", "ISO-8859-4", S, 0, 0, 0},
    {35, "CL8ISO8859P5", "ISO-8859-5", S, 0, 0, 0},
    {36, "AR8ISO8859P6", "ISO-8859-6", S, 0, 0, 0},
    {37, "EL8ISO8859P7", "ISO-8859-7", S, 0, 0, 0},
    {38, "IW8ISO8859P8", "ISO-8859-8", S, 0, 0, 0},
    {39, "WE8ISO8859P9", "ISO-8859-9", S, 0, 0, 0},
    {40, "NE8ISO8859P10", "ISO-8859-10", S, 0, 0, 0},
    {41, "TH8TISASCII", "TIS-620", S, 0, 0, 0},
    {42, "TH8TISEBCDIC", "IBM1160", S, 0, 0, 0},
    {43, "AR8ASMO708PLUS", "ASMO-708", S, 0, 0, 0},
    {44, "AR7ASMO449PLUS", "ASMO_449", S, 0, 0, 0},
    {45, "AR8EBCDICX", "IBM420", S, 0, 0, 0},
    {46, "EL8DEC", nullptr, S, 0, 0, 0},
    {47, "TR8DEC", nullptr, S, 0, 0, 0},
    {48, "WE8EBCDIC37C", "IBM037", S, 0, 0, 0},
    {49, "WE8EBCDIC500C", "IBM500", S, 0, 0, 0},
    {50, "RU8PC855", "IBM855", S, 0, 0, 0},
    {51, "WE8MACROMAN8", "MACINTOSH", S, 0, 0, 0},
    {52, "WE8MACROMAN8S", "MACINTOSH", S, 0, 0, 0},
    {53, "TR8ISO8859P9", "ISO-8859-9", S, 0, 0, 0},
    {54, "AR8ASMO8X", "ASMO-708", S, 0, 0, 0},
    {829, "JA16VMS", "EUC-JP", EJ, 0, 0, 0},
    {830, "JA16EUC", "EUC-JP", EJ, 0, 0, 0},
    {831, "JA16SJIS", "CP932", SJ, 0, 0, 0},
    {832, "JA16DBCS", "IBM939", SH, 0x0E, 0x0F, 2},
    {833, "JA16EBCDIC930", "IBM930", SH, 0x0E, 0x0F, 2},
    {834, "KO16KSC5601", "EUC-KR", L81, 0, 0, 0},
    {835, "KO16DBCS", "IBM933", SH, 0x0E, 0x0F, 2},
    {836, "ZHS16CGB231280", "GB2312", L81, 0, 0, 0},
    {837, "ZHT32EUC", "EUC-TW", ET, 0, 0, 0},
    {838, "ZHT32SOPS", nullptr, ET, 0, 0, 0},
    {839, "ZHT16BIG5", "BIG5", L81, 0, 0, 0},
    {840, "JA16TSTSET2", nullptr, SH, 0x0E, 0x0F, 2},
    {841, "JA16TSTSET", nullptr, SH, 0x0E, 0x0F, 2},
    {55, "EEC8EUROPA3", nullptr, S, 0, 0, 0},
    {56, "EE8PC852", "IBM852", S, 0, 0, 0},
    {57, "RU8PC866", "IBM866", S, 0, 0, 0},
    {58, "RU8BESTA", nullptr, S, 0, 0, 0},
    {59, "TR8PC857", "IBM857", S, 0, 0, 0},
    {60, "IW8PC1507", nullptr, S, 0, 0, 0},
    {61, "WE8PC860", "IBM860", S, 0, 0, 0},
    {62, "IS8PC861", "IBM861", S, 0, 0, 0},
    {63, "D8EBCDIC273", "IBM273", S, 0, 0, 0},
    {64, "I8EBCDIC280", "IBM280", S, 0, 0, 0},
    {65, "DK8EBCDIC277", "IBM277", S, 0, 0, 0},
    {66, "S8EBCDIC278", "IBM278", S, 0, 0, 0},
    {67, "EE8EBCDIC870", "IBM870", S, 0, 0, 0},
    {68, "N8PC865", "IBM865", S, 0, 0, 0},
    {69, "HU8CWI2", "CWI", S, 0, 0, 0},
    {70, "EL8PC437S", nullptr, S, 0, 0, 0},
    {71, "EL8EBCDIC875", "IBM875", S, 0, 0, 0},
    {72, "LT8PC772", "CP772", S, 0, 0, 0},
    {73, "LT8PC774", "CP774", S, 0, 0, 0},
    {74, "CDN8PC863", "IBM863", S, 0, 0, 0},
    {75, "AR8ADOS710T", nullptr, S, 0, 0, 0},
    {76, "AR8ADOS720T", nullptr, S, 0, 0, 0},
    {77, "AR8NAFITHA711", nullptr, S, 0, 0, 0},
    {78, "AR8SAKHR707", nullptr, S, 0, 0, 0},
    {79, "AR8MUSSAD768", nullptr, S, 0, 0, 0},
    {80, "AR8ADOS710", nullptr, S, 0, 0, 0},
    {81, "AR8ADOS720", nullptr, S, 0, 0, 0},
    {82, "AR8APTEC715", nullptr, S, 0, 0, 0},
    {83, "AR8MSWIN1256", "CP1256", S, 0, 0, 0},
    {83, "AR8MSAWIN", "CP1256", S, 0, 0, 0},
    {84, "AR8NAFITHA721", nullptr, S, 0, 0, 0},
    {85, "AR8SAKHR706", nullptr, S, 0, 0, 0},
    {86, "AR8ARABICMAC", nullptr, S, 0, 0, 0},
    {87, "AR8ARABICMACS", nullptr, S, 0, 0, 0},
    {88, "EE8MSWIN1250", "CP1250", S, 0, 0, 0},
    {89, "CL8MSWIN1251", "CP1251", S, 0, 0, 0},
    {90, "ET8MSWIN923", nullptr, S, 0, 0, 0},
    {91, "BG8MSWIN", "CP1251", S, 0, 0, 0},
    {92, "EL8MSWIN1253", "CP1253", S, 0, 0, 0},
    {93, "IW8MSWIN1255", "CP1255", S, 0, 0, 0},
    {94, "LT8MSWIN921", "CP921", S, 0, 0, 0},
    {842, "ZHT16DBT", nullptr, L81, 0, 0, 0},
    {843, "ZHT32TRIS", nullptr, ET, 0, 0, 0},
    {844, "ZHT16DBCS", "IBM937", SH, 0x0E, 0x0F, 2},
    {845, "KO16KSCCS", "JOHAB", L81, 0, 0, 0},
    {846, "ZHT16CCDC", nullptr, L81, 0, 0, 0},
};

// Adding or removing a row stops the build until this count is changed too. A row inserted in the
// middle also moves the position of each row after it, and LanguageEnvironment stores positions.
static_assert(sizeof kRows / sizeof kRows[0] == 101, "the character-set table has 101 rows");

}  // namespace

std::size_t charset_count() { return sizeof kRows / sizeof kRows[0]; }

// Valid positions are 0 to 100; 101 and above give nullptr, so a caller must test the result
// before using it.
const CharsetRow* charset_at(std::size_t index) { return index < charset_count() ? &kRows[index] : nullptr; }

// The position comes from pointer subtraction, so the row must be the element inside kRows itself.
// A reference to a copied CharsetRow would make the subtraction undefined.
std::uint16_t charset_index(const CharsetRow& row) { return static_cast<std::uint16_t>(&row - kRows); }

// Only the caller's name goes through fold, so the names in the table must be stored in the case
// that fold produces. The name need not be terminated, since its length is passed separately.
const CharsetRow* charset_by_name(const char* name, std::size_t length) {
  if (name == nullptr) return nullptr;
  for (const CharsetRow& row : kRows) {
    // Comparing lengths first makes the match whole: "WE8EBCDIC37" cannot stop at "WE8EBCDIC37C"
    // or the reverse. It also keeps the loop below inside both texts. A length of 0 matches no
    // row.
    if (std::strlen(row.name) != length) continue;
    std::size_t i = 0;
    while (i < length && fold(name[i]) == row.name[i]) ++i;
    if (i == length) return &row;
  }
  return nullptr;
}

// The numbers are not sorted (841 is followed by 55), so the rows are scanned in order rather than
// searched by halves. The first match wins: 83 gives AR8MSWIN1256, and AR8MSAWIN is reached only
// by name or position.
const CharsetRow* charset_by_number(std::uint16_t number) {
  for (const CharsetRow& row : kRows)
    if (row.number == number) return &row;
  return nullptr;
}

// Counts the bytes that follow the first one, so a character's full length is 1 plus the result.
// It judges by the first byte alone and neither looks at the trail bytes nor knows where the text
// ends; CharReader checks the limit itself.
unsigned charset_trail_bytes(const CharsetRow& row, unsigned char first) {
  switch (row.layout) {
    case CharLayout::kSingle:
    // Right only outside a shifted run. Inside one, CharReader takes the width from shifted_width
    // and does not call this function.
    case CharLayout::kShifted:
      return 0;
    case CharLayout::kEucJapan:
      // In EUC-JP 0x8E introduces a two-byte character and 0x8F a three-byte one. Both lie below
      // the 0xA1 to 0xFE lead range, so they need tests of their own.
      if (first == 0x8E) return 1;
      if (first == 0x8F) return 2;
      return (first >= 0xA1 && first <= 0xFE) ? 1 : 0;
    case CharLayout::kShiftJis:
      // The gap from 0xA0 to 0xDF holds the one-byte half-width katakana, so 0xB1 gives 0 while
      // 0x93 and 0xE0 give 1.
      return ((first >= 0x81 && first <= 0x9F) || (first >= 0xE0 && first <= 0xFC)) ? 1 : 0;
    case CharLayout::kLead81:
      return (first >= 0x81 && first <= 0xFE) ? 1 : 0;
    case CharLayout::kEucTaiwan:
      // 0x8E starts a four-byte character in EUC-TW, against two bytes in EUC-JP, which is why the
      // two layouts are kept apart.
      if (first == 0x8E) return 3;
      return (first >= 0xA1 && first <= 0xFE) ? 1 : 0;
  }
  // Reached only for a layout with no case above; the byte then counts as a whole character, so a
  // reader still moves forward.
  return 0;
}

}  // namespace bmx
