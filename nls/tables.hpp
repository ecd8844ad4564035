// The name tables of the language environment: 41 languages (index from 1),
// 61 territories and 49 linguistic sorts (index from 0), with the texts each
// language and territory row carries. Names match whole, without regard to
// case of A-Z.
#pragma once
#include <cstddef>
#include <cstdint>

namespace bmx {

// Day, month, yes/no, half-day and era texts of a language, in small letters,
// written in the set `charset` names.
struct LanguageTexts {
  const char* charset;
  const char* days[7];  // from Sunday
  const char* day_abbreviations[7];
  const char* months[12];
  const char* month_abbreviations[12];
  const char* yes;
  const char* no;
  const char* am;
  const char* pm;
  const char* ad;
  const char* bc;
};

struct LanguageRow {
  const char* name;
  const char* abbreviation;  // the message-file language code
  const char* territory;     // default territory
  const char* charset;       // default character set
  const char* sort;          // default linguistic sort
  const LanguageTexts* texts;
};

// A territory's conventions; its texts are written in the set `charset` names.
struct TerritoryRow {
  const char* name;
  char decimal;
  char group;
  const char* iso_currency;
  const char* currency;  // at most 10 bytes
  const char* charset;
  bool currency_after;              // the symbol follows the amount
  bool clock_24;                    // times are written on the 24-hour clock
  const char* long_format;          // date and time, strftime notation
  const char* date_format;          // strftime notation
  const char* time_format;          // strftime notation
  const char* default_date_format;  // the installer's notation
  const char* default_time_format;  // the installer's notation
};

struct SortRow {
  const char* name;
};

inline constexpr std::uint16_t kLanguageAmerican = 1;
inline constexpr std::uint16_t kNoIndex = 0xFFFF;

[[nodiscard]] std::size_t language_count();                         // 41
[[nodiscard]] const LanguageRow* language_at(std::uint16_t index);  // 1-based; nullptr outside
// 1-based index of the named language, 0 when none: ("german", 6) => 2
[[nodiscard]] std::uint16_t language_index(const char* name, std::size_t length);

[[nodiscard]] std::size_t territory_count();                          // 61
[[nodiscard]] const TerritoryRow* territory_at(std::uint16_t index);  // nullptr outside
// Index of the named territory, kNoIndex when none: ("united kingdom", 14) => 1
[[nodiscard]] std::uint16_t territory_index(const char* name, std::size_t length);

[[nodiscard]] std::size_t sort_count();  // 49
[[nodiscard]] const SortRow* sort_at(std::uint16_t index);
// Index of the named sort, kNoIndex when none: ("BINARY", 6) => 0
[[nodiscard]] std::uint16_t sort_index(const char* name, std::size_t length);

// True when `name` (`length` bytes) equals `table_name` without regard to case of A-Z.
[[nodiscard]] bool nls_name_equal(const char* name, std::size_t length, const char* table_name);

}  // namespace bmx
