// nls_item: the fixed list of 66 environment items, each naming the table
// (and the environment's index into it) and the text of the row it reads.
#include <cstring>

#include "nls/charset_convert.hpp"
#include "nls/environment.hpp"
#include "nls/tables.hpp"

namespace bmx {
namespace {

// Each field names the row it reads (the environment's index into that table).
enum class Field {
  // The order of these names carries no meaning, since they serve only as switch labels in
  // resolve(); the order that callers depend on is that of kItems.
  kDay,                       // date language
  kDayAbbreviation,           // date language
  kMonth,                     // date language
  kMonthAbbreviation,         // date language
  kYes,                       // language
  kNo,                        // language
  kAm,                        // date language
  kPm,                        // date language
  kAd,                        // date language
  kBc,                        // date language
  kIsoCurrency,               // ISO-currency territory
  kLongFormat,                // territory
  kStrfDateFormat,            // territory
  kStrfTimeFormat,            // territory
  kDefaultDateFormat,         // territory
  kDefaultTimeFormat,         // territory
  kTerritoryDecimal,          // territory
  kTerritoryGroup,            // territory
  kLanguageName,              // language
  kLanguageAbbreviation,      // language
  kCharsetName,               // character set
  kDecimal,                   // the environment
  kGroup,                     // the environment
  kCurrency,                  // the environment
  kDateFormat,                // the environment
  kTerritoryName,             // territory
  kDateLanguageName,          // date language
  kSortName,                  // sort
  kIsoTerritoryName,          // ISO-currency territory
  kTerritoryCurrency,         // territory
  kDefaultTerritoryName,      // language
  kDateLanguageAbbreviation,  // date language
};

// One entry of the item list: which text to read and, for the four name lists, which element of
// it.
struct Item {
  Field field;
  // Counts from 0, so 0 is sunday or january in the English texts; resolve() ignores it for the
  // other fields.
  int sub;  // day or month number for the name lists
};

// The position in this array is the item number callers pass, so entries must not be moved. Item
// 16, for example, is {kMonth, 2}, which reads "march" from the English texts. The array size is
// fixed: an extra entry does not compile, but a dropped one shifts all later items and leaves the
// last slot zero-filled, which reads as {kDay, 0}.
constexpr Item kItems[kNlsItemCount] = {
    {Field::kDay, 0},                       // 0
    {Field::kDay, 1},                       // 1
    {Field::kDay, 2},                       // 2
    {Field::kDay, 3},                       // 3
    {Field::kDay, 4},                       // 4
    {Field::kDay, 5},                       // 5
    {Field::kDay, 6},                       // 6
    {Field::kDayAbbreviation, 0},           // 7
    {Field::kDayAbbreviation, 1},           // 8
    {Field::kDayAbbreviation, 2},           // 9
    {Field::kDayAbbreviation, 3},           // 10
    {Field::kDayAbbreviation, 4},           // 11
    {Field::kDayAbbreviation, 5},           // 12
    {Field::kDayAbbreviation, 6},           // 13
    {Field::kMonth, 0},                     // 14
    {Field::kMonth, 1},                     // 15
    {Field::kMonth, 2},                     // 16
    {Field::kMonth, 3},                     // 17
    {Field::kMonth, 4},                     // 18
    {Field::kMonth, 5},                     // 19
    {Field::kMonth, 6},                     // 20
    {Field::kMonth, 7},                     // 21
    {Field::kMonth, 8},                     // 22
    {Field::kMonth, 9},                     // 23
    {Field::kMonth, 10},                    // 24
    {Field::kMonth, 11},                    // 25
    {Field::kMonthAbbreviation, 0},         // 26
    {Field::kMonthAbbreviation, 1},         // 27
    {Field::kMonthAbbreviation, 2},         // 28
    {Field::kMonthAbbreviation, 3},         // 29
    {Field::kMonthAbbreviation, 4},         // 30
    {Field::kMonthAbbreviation, 5},         // 31
    {Field::kMonthAbbreviation, 6},         // 32
    {Field::kMonthAbbreviation, 7},         // 33
    {Field::kMonthAbbreviation, 8},         // 34
    {Field::kMonthAbbreviation, 9},         // 35
    {Field::kMonthAbbreviation, 10},        // 36
    {Field::kMonthAbbreviation, 11},        // 37
    {Field::kYes, 0},                       // 38
    {Field::kNo, 0},                        // 39
    {Field::kAm, 0},                        // 40
    {Field::kPm, 0},                        // 41
    {Field::kAd, 0},                        // 42
    {Field::kBc, 0},                        // 43
    {Field::kIsoCurrency, 0},               // 44
    {Field::kLongFormat, 0},                // 45
    {Field::kStrfDateFormat, 0},            // 46
    {Field::kStrfTimeFormat, 0},            // 47
    {Field::kDefaultDateFormat, 0},         // 48
    {Field::kDefaultTimeFormat, 0},         // 49
    {Field::kTerritoryDecimal, 0},          // 50
    {Field::kTerritoryGroup, 0},            // 51
    {Field::kLanguageName, 0},              // 52
    {Field::kLanguageAbbreviation, 0},      // 53
    {Field::kCharsetName, 0},               // 54
    {Field::kDecimal, 0},                   // 55
    {Field::kGroup, 0},                     // 56
    {Field::kCurrency, 0},                  // 57
    {Field::kDateFormat, 0},                // 58
    {Field::kTerritoryName, 0},             // 59
    {Field::kDateLanguageName, 0},          // 60
    {Field::kSortName, 0},                  // 61
    {Field::kIsoTerritoryName, 0},          // 62
    {Field::kTerritoryCurrency, 0},         // 63
    {Field::kDefaultTerritoryName, 0},      // 64
    {Field::kDateLanguageAbbreviation, 0},  // 65
};

// An item's text and the set it is written in.
struct Text {
  // Borrowed from a table row or from the environment, so it must not outlive them. It need not
  // end in a zero byte, because separators point at a single char; `length` alone marks the end.
  const char* bytes = "";
  std::size_t length = 0;
  // May be null when the set's name or index finds no row; nls_item then takes the text as written
  // in the environment's own set.
  const CharsetRow* set = nullptr;
};

// Wraps a zero-terminated table text and looks its set up by name on each call. Single characters
// and the environment's fixed-size fields have no guaranteed terminator, so resolve() builds those
// by hand.
Text text_of(const char* s, const char* set_name) {
  return {s, std::strlen(s), charset_by_name(set_name, std::strlen(set_name))};
}

// Finds the text behind one item without converting or copying it. The rows are looked up first
// and the switch then picks a field from one of them. `env.charset_data` must not be null, which
// nls_item checks before calling.
bool resolve(const LanguageEnvironment& env, const Item& item, Text& out) {
  const LanguageRow* lang = language_at(env.language);
  const LanguageRow* date_lang = language_at(env.date_language);
  const TerritoryRow* terr = territory_at(env.territory);
  const TerritoryRow* iso = territory_at(env.iso_currency_territory);
  const SortRow* sort = sort_at(env.sort);
  // All five rows must exist, whichever one the item needs: with a sort index outside the sort
  // table, even a day name fails.
  if (lang == nullptr || date_lang == nullptr || terr == nullptr || iso == nullptr || sort == nullptr) return false;
  // Day, month, half-day and era texts follow the date language, not the language. With language
  // GERMAN and date language AMERICAN, item 0 gives "sunday" while item 38 still gives "ja".
  const LanguageTexts& words = *date_lang->texts;
  const char* ascii = "US7ASCII";
  switch (item.field) {
    case Field::kDay:
      out = text_of(words.days[item.sub], words.charset);
      return true;
    case Field::kDayAbbreviation:
      out = text_of(words.day_abbreviations[item.sub], words.charset);
      return true;
    case Field::kMonth:
      out = text_of(words.months[item.sub], words.charset);
      return true;
    case Field::kMonthAbbreviation:
      out = text_of(words.month_abbreviations[item.sub], words.charset);
      return true;
    // Yes and no come from the language row, so a changed date language leaves them alone.
    case Field::kYes:
      out = text_of(lang->texts->yes, lang->texts->charset);
      return true;
    case Field::kNo:
      out = text_of(lang->texts->no, lang->texts->charset);
      return true;
    case Field::kAm:
      out = text_of(words.am, words.charset);
      return true;
    case Field::kPm:
      out = text_of(words.pm, words.charset);
      return true;
    case Field::kAd:
      out = text_of(words.ad, words.charset);
      return true;
    case Field::kBc:
      out = text_of(words.bc, words.charset);
      return true;
    // Read from the ISO-currency territory, which an override can set apart from `env.territory`;
    // the local symbol of kTerritoryCurrency stays with the latter.
    case Field::kIsoCurrency:
      out = text_of(iso->iso_currency, iso->charset);
      return true;
    case Field::kLongFormat:
      out = text_of(terr->long_format, terr->charset);
      return true;
    case Field::kStrfDateFormat:
      out = text_of(terr->date_format, terr->charset);
      return true;
    case Field::kStrfTimeFormat:
      out = text_of(terr->time_format, terr->charset);
      return true;
    case Field::kDefaultDateFormat:
      out = text_of(terr->default_date_format, terr->charset);
      return true;
    case Field::kDefaultTimeFormat:
      out = text_of(terr->default_time_format, terr->charset);
      return true;
    // The row holds the separator as a bare char with no terminator, so the length is given as 1
    // rather than measured. This is the territory's own value; kDecimal gives the one in force in
    // the environment.
    case Field::kTerritoryDecimal:
      out = {&terr->decimal, 1, charset_by_name(terr->charset, std::strlen(terr->charset))};
      return true;
    case Field::kTerritoryGroup:
      out = {&terr->group, 1, charset_by_name(terr->charset, std::strlen(terr->charset))};
      return true;
    case Field::kLanguageName:
      out = text_of(lang->name, ascii);
      return true;
    case Field::kLanguageAbbreviation:
      out = text_of(lang->abbreviation, ascii);
      return true;
    case Field::kCharsetName:
      out = text_of(env.charset_data->name, ascii);
      return true;
    // The converted copies are already in the environment's set.
    case Field::kDecimal:
      // Points into `env` itself, which works because nls_item converts the text before it
      // returns.
      out = {&env.decimal_converted, 1, env.charset_data};
      return true;
    case Field::kGroup:
      out = {&env.group_converted, 1, env.charset_data};
      return true;
    case Field::kCurrency:
      // The length is bounded by the field size, so a symbol that fills the field without a zero
      // byte is not read past its end.
      out = {env.currency_converted, strnlen(env.currency_converted, sizeof env.currency_converted), env.charset_data};
      return true;
    case Field::kDateFormat:
      // The format is kept in the set it was written in, named by its own index, so nls_item may
      // still have to convert it, unlike the three items above.
      out = {env.date_format, strnlen(env.date_format, sizeof env.date_format), charset_at(env.date_format_charset)};
      return true;
    case Field::kTerritoryName:
      out = text_of(terr->name, ascii);
      return true;
    case Field::kDateLanguageName:
      out = text_of(date_lang->name, ascii);
      return true;
    case Field::kSortName:
      out = text_of(sort->name, ascii);
      return true;
    case Field::kIsoTerritoryName:
      out = text_of(iso->name, ascii);
      return true;
    case Field::kTerritoryCurrency:
      out = text_of(terr->currency, terr->charset);
      return true;
    // The default that belongs to the language, not the territory in use: language FRENCH gives
    // "FRANCE" even when `env.territory` is another one.
    case Field::kDefaultTerritoryName:
      out = text_of(lang->territory, ascii);
      return true;
    case Field::kDateLanguageAbbreviation:
      out = text_of(date_lang->abbreviation, ascii);
      return true;
  }
  // Each Field has a case that returns, so only a value added without one gets here; nls_item then
  // reports 0.
  return false;
}

}  // namespace

// Writes the item's text, converted to the environment's set, as a zero-terminated string and
// returns its length without the terminator. A result of 0 can mean a failure or an empty text;
// the caller cannot tell them apart.
std::size_t nls_item(const LanguageEnvironment& env, int item, char* buffer, std::size_t size) {
  if (buffer == nullptr || size == 0) return 0;
  // Set before the remaining checks, so a caller that ignores the result still finds an empty
  // string after a failure. Only a null or zero-sized buffer is left untouched.
  buffer[0] = 0;
  // Items run from 0 to 65: 66 itself lies past the list.
  if (item < 0 || item >= kNlsItemCount || env.charset_data == nullptr) return 0;
  Text text;
  if (!resolve(env, kItems[item], text)) return 0;
  // A text in the environment's own set is copied unchanged (whole characters only).
  const CharsetRow* from = text.set != nullptr ? text.set : env.charset_data;
  // A fresh state for each call, so no shift state carries over from one item to the next.
  ConversionState state{};
  // One byte is held back for the terminator: a buffer of 10 takes at most 9 bytes of text, and a
  // buffer of 1 takes none.
  std::size_t n = charset_convert(buffer, env.charset_data, size - 1, text.bytes, from, text.length, state);
  buffer[n] = 0;
  return n;
}

}  // namespace bmx
