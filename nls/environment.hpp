// The language environment: language, territory, character set and sort
// chosen by an NLS_LANG text ("LANGUAGE_TERRITORY.CHARSET", each part
// optional), the six NLS_ overrides, and the process's cached environment.
#pragma once
#include <cstddef>
#include <cstdint>

#include "nls/charset.hpp"
#include "platform/status.hpp"

namespace bmx {

// Flags of an environment.
enum NlsFlag : std::uint32_t {
  kNlsSingleByte = 1u << 0,
  kNlsLanguageAmerican = 1u << 1,
  kNlsDateLanguageAmerican = 1u << 2,
  kNlsCurrencyOverride = 1u << 3,
  kNlsIsoCurrencyOverride = 1u << 4,
  kNlsNumericOverride = 1u << 5,
  kNlsDateFormatOverride = 1u << 6,
  kNlsDateLanguageOverride = 1u << 7,
  kNlsSortOverride = 1u << 8,
};

// One value record, copied by value. Indexes are into the tables of
// tables.hpp and charset.hpp (language from 1, the others from 0).
struct LanguageEnvironment {
  const CharsetRow* charset_data = nullptr;
  std::uint16_t charset = 0;
  std::uint16_t territory = 0;
  std::uint16_t iso_currency_territory = 0;
  std::uint16_t language = 0;
  std::uint16_t date_language = 0;
  std::uint16_t sort = 0;
  std::uint16_t numeric_charset = 0;      // set the decimal and group characters are written in
  std::uint16_t currency_charset = 0;     // set the currency symbol is written in
  std::uint16_t date_format_charset = 0;  // set the date format is written in
  std::uint32_t flags = 0;                // NlsFlag bits
  char decimal = 0;
  char group = 0;
  char currency[11] = {};     // at most 10 bytes, zero-filled
  char date_format[31] = {};  // at most 30 bytes, zero-filled
  // The decimal and group characters and the currency symbol in the environment's set.
  char decimal_converted = 0;
  char group_converted = 0;
  char currency_converted[11] = {};
  unsigned char shift[3] = {};  // shift-out, shift-in, shifted width of a shift-based set

  bool operator==(const LanguageEnvironment&) const = default;
};

// The six overrides, in the order the process environment applies them.
enum class NlsSetting {
  kCurrency,           // NLS_CURRENCY
  kIsoCurrency,        // NLS_ISO_CURRENCY
  kDateFormat,         // NLS_DATE_FORMAT
  kDateLanguage,       // NLS_DATE_LANGUAGE
  kNumericCharacters,  // NLS_NUMERIC_CHARACTERS
  kSort,               // NLS_SORT
};

// Builds an environment from an NLS_LANG-style text alone. The language part
// runs to the first "_" or "."; the territory follows a "_" that comes before
// the first "."; the character set follows the first "."; blanks around each
// part are dropped and names match whole without regard to case. A missing or
// unknown part takes its default (language AMERICAN, then the language's
// territory and set):
//   "" => AMERICAN_AMERICA.US7ASCII;  "GERMAN _ AUSTRIA ." => GERMAN, AUSTRIA, WE8ISO8859P1
//   "XX_FRANCE" => AMERICAN, FRANCE, US7ASCII
[[nodiscard]] Status environment_from_text(const char* text, std::size_t length, LanguageEnvironment& out);

// Applies one override; true when the value was accepted. A refused value
// leaves the environment as it was.
//   NLS_NUMERIC_CHARACTERS ",." => decimal ",", group ".";  ",," => refused
[[nodiscard]] bool apply_nls_setting(LanguageEnvironment& env, const char* value, std::size_t length,
                                     NlsSetting setting);

// The process's environment: built on first use from the translations of
// NLS_LANG and the overrides (translate_name), then copied from the cache.
[[nodiscard]] Status language_environment(LanguageEnvironment& out);
// Forgets the cached environment and NLS_LANG text (for tests; the program
// never calls it, so later changes of the settings are not seen).
void language_environment_forget();

// Items 0-65 of an environment: copies the item's text, at most size - 1
// bytes (whole characters) and a terminator, converted into the environment's
// set when it is written in another; returns its length. An item of 66 or
// more, or an environment without a set, gives the empty text.
//   item 53 of GERMAN => "D";  item 0 of AMERICAN => "sunday"
std::size_t nls_item(const LanguageEnvironment& env, int item, char* buffer, std::size_t size);

inline constexpr int kNlsItemCount = 66;
inline constexpr int kNlsItemLanguageAbbreviation = 53;

// The language abbreviation as the table stores it (never converted, unlike
// item 53 in an EBCDIC set), which names the language's message files and, in
// small letters, its resource module: GERMAN => "D", JAPANESE => "JA".
[[nodiscard]] const char* nls_language_code(const LanguageEnvironment& env);

}  // namespace bmx
