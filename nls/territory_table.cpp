// The 61 rows of the territory table: separators, currencies and date and
// time formats. UNITED KINGDOM and GERMANY are kept exactly as the installer
// defines them; the other rows follow each country's usual conventions.
#include "nls/tables.hpp"

namespace bmx {
namespace {

// Format groups: long date-and-time, date and time in strftime notation, then
// the default date and time formats in the installer's notation.
#define BMX_US "%a %b %d %H:%M:%S %Y", "%m/%d/%y", "%I:%M:%S %p", "DD-MON-YY", "HH:MI:SS AM"
// Each of these groups expands to the last five fields of TerritoryRow, long_format to
// default_time_format, in that order. All five are plain strings, so two of them swapped would
// still compile. A row ending in a group must give exactly the eight fields before them. With
// English names, 5 March 1999 at 14:07:09 gives "Friday 05 March 1999 14:07:09" as the long format
// and 05/03/99 as the date.
#define BMX_SLASH "%A %d %B %Y %H:%M:%S", "%d/%m/%y", "%H:%M:%S", "DD/MM/YY", "HH24:MI:SS"
// No space follows the dot in the long format: "Friday 05.March 1999 14:07:09", with 05.03.99 as
// the date. GERMANY differs from this group only in date_format, which spells out weekday and
// month, so its row lists its own strings.
#define BMX_DOT "%A %d.%B %Y %H:%M:%S", "%d.%m.%y", "%H:%M:%S", "DD.MM.YY", "HH24:MI:SS"
// Only the two date formats differ from BMX_SLASH (05-03-99 for 05/03/99); the long format is the
// same, without dashes.
#define BMX_DASH "%A %d %B %Y %H:%M:%S", "%d-%m-%y", "%H:%M:%S", "DD-MM-YY", "HH24:MI:SS"
// The long format has a four-digit year and the date format a two-digit one: 1999-03-05 against
// 99-03-05.
#define BMX_ISO "%A %Y-%m-%d %H:%M:%S", "%y-%m-%d", "%H:%M:%S", "YY-MM-DD", "HH24:MI:SS"
// The long format here is all digits, 1999/03/05 14:07:09, so it takes no day or month name from a
// language.
#define BMX_ASIA "%Y/%m/%d %H:%M:%S", "%y/%m/%d", "%H:%M:%S", "YY/MM/DD", "HH24:MI:SS"

// A row's position is its index, the number territory_index returns and territory_at takes, so a
// row inserted or moved renumbers those after it. The currency bytes must be in the row's own
// charset: the pound sign is one byte in WE8ISO8859P1, the yen sign two in JA16EUC, and the
// US7ASCII rows keep to ASCII letters and signs.
constexpr TerritoryRow kRows[] = {
    {"AMERICA", '.', ',', "USD", "$", "US7ASCII", false, false, BMX_US},
    // As the installer has it, the long format included.
    {"UNITED KINGDOM", '.', ',', "GBP", "\xa3", "WE8ISO8859P1", false, true, "%a %b %m %H:%M:%S %Y", "%d-%m-%y",
     "%H:%M:%S", "DD-Mon-YY", "HH24.MI.SS"},
    {"GERMANY", ',', '.', "DEM", "DM", "US7ASCII", true, true, "%A %d.%B %Y %H:%M:%S", "%A %d.%B %Y", "%H:%M:%S",
     "DD.MM.YY", "HH24:MI:SS"},
    {"FRANCE", ',', '.', "FRF", "F", "US7ASCII", true, true, BMX_SLASH},
    {"CANADA", ',', ' ', "CAD", "$", "US7ASCII", true, true, BMX_ISO},
    {"SPAIN", ',', '.', "ESP", "Pts", "US7ASCII", true, true, BMX_SLASH},
    {"ITALY", ',', '.', "ITL", "L.", "US7ASCII", false, true, BMX_SLASH},
    {"THE NETHERLANDS", ',', '.', "NLG", "fl", "US7ASCII", false, true, BMX_DASH},
    {"SWEDEN", ',', '.', "SEK", "Kr", "US7ASCII", true, true, BMX_ISO},
    {"NORWAY", ',', '.', "NOK", "kr", "US7ASCII", false, true, BMX_DOT},
    {"DENMARK", ',', '.', "DKK", "kr", "US7ASCII", false, true, BMX_DASH},
    {"FINLAND", ',', ' ', "FIM", "mk", "US7ASCII", true, true, BMX_DOT},
    {"ICELAND", ',', '.', "ISK", "kr.", "US7ASCII", true, true, BMX_DOT},
    {"GREECE", ',', '.', "GRD", "Dr", "US7ASCII", true, true, BMX_SLASH},
    {"PORTUGAL", ',', '.', "PTE", "Esc", "US7ASCII", true, true, BMX_DASH},
    {"TURKEY", ',', '.', "TRL", "TL", "US7ASCII", true, true, BMX_DOT},
    {"BRAZIL", ',', '.', "BRL", "R$", "US7ASCII", false, true, BMX_SLASH},
    {"MEXICO", '.', ',', "MXN", "$", "US7ASCII", false, true, BMX_SLASH},
    {"CIS", ',', '.', "RUR", "R", "US7ASCII", true, true, BMX_DOT},
    {"CROATIA", ',', '.', "HRK", "Kn", "US7ASCII", true, true, BMX_DOT},
    {"POLAND", ',', '.', "PLN", "Zl", "US7ASCII", true, true, BMX_DOT},
    {"HUNGARY", ',', '.', "HUF", "Ft", "US7ASCII", true, true, BMX_ISO},
    {"CZECHOSLOVAKIA", ',', '.', "CSK", "Kcs", "US7ASCII", true, true, BMX_DOT},
    {"LITHUANIA", ',', '.', "LTL", "Lt", "US7ASCII", true, true, BMX_ISO},
    {"ISRAEL", '.', ',', "ILS", "NIS", "US7ASCII", true, true, BMX_SLASH},
    {"BULGARIA", ',', '.', "BGL", "Lv", "US7ASCII", true, true, BMX_DOT},
    {"ALGERIA", '.', ',', "DZD", "DA", "US7ASCII", true, true, BMX_SLASH},
    {"BAHRAIN", '.', ',', "BHD", "BD", "US7ASCII", true, true, BMX_SLASH},
    {"CATALONIA", ',', '.', "ESP", "Pts", "US7ASCII", true, true, BMX_SLASH},
    {"EGYPT", '.', ',', "EGP", "LE", "US7ASCII", true, true, BMX_SLASH},
    {"IRAQ", '.', ',', "IQD", "ID", "US7ASCII", true, true, BMX_SLASH},
    {"JORDAN", '.', ',', "JOD", "JD", "US7ASCII", true, true, BMX_SLASH},
    {"KUWAIT", '.', ',', "KWD", "KD", "US7ASCII", true, true, BMX_SLASH},
    {"LEBANON", '.', ',', "LBP", "LL", "US7ASCII", true, true, BMX_SLASH},
    {"LIBYA", '.', ',', "LYD", "LD", "US7ASCII", true, true, BMX_SLASH},
    {"MOROCCO", '.', ',', "MAD", "DH", "US7ASCII", true, true, BMX_SLASH},
    {"MAURITANIA", '.', ',', "MRO", "UM", "US7ASCII", true, true, BMX_SLASH},
    {"OMAN", '.', ',', "OMR", "RO", "US7ASCII", true, true, BMX_SLASH},
    {"QATAR", '.', ',', "QAR", "QR", "US7ASCII", true, true, BMX_SLASH},
    {"ROMANIA", ',', '.', "ROL", "lei", "US7ASCII", true, true, BMX_DOT},
    {"SAUDI ARABIA", '.', ',', "SAR", "SR", "US7ASCII", true, true, BMX_SLASH},
    {"SOMALIA", '.', ',', "SOS", "So.Sh.", "US7ASCII", true, true, BMX_SLASH},
    {"SYRIA", '.', ',', "SYP", "LS", "US7ASCII", true, true, BMX_SLASH},
    {"DJIBOUTI", '.', ',', "DJF", "FD", "US7ASCII", true, true, BMX_SLASH},
    {"SLOVENIA", ',', '.', "SIT", "SIT", "US7ASCII", true, true, BMX_DOT},
    {"TUNISIA", '.', ',', "TND", "DT", "US7ASCII", true, true, BMX_SLASH},
    {"YEMEN", '.', ',', "YER", "YR", "US7ASCII", true, true, BMX_SLASH},
    {"SUDAN", '.', ',', "SDD", "SD", "US7ASCII", true, true, BMX_SLASH},
    {"SWITZERLAND", '.', '\'', "CHF", "SFr.", "US7ASCII", false, true, BMX_DOT},
    {"AUSTRIA", ',', '.', "ATS", "S", "US7ASCII", false, true, BMX_DOT},
    {"UNITED ARAB EMIRATES", '.', ',', "AED", "Dh", "US7ASCII", true, true, BMX_SLASH},
    {"THAILAND", '.', ',', "THB", "B", "US7ASCII", true, true, BMX_SLASH},
    {"CZECH REPUBLIC", ',', '.', "CZK", "Kc", "US7ASCII", true, true, BMX_DOT},
    {"SLOVAKIA", ',', '.', "SKK", "Sk", "US7ASCII", true, true, BMX_DOT},
    {"UKRAINE", ',', '.', "UAH", "hrn", "US7ASCII", true, true, BMX_DOT},
    {"ESTONIA", ',', ' ', "EEK", "kr", "US7ASCII", true, true, BMX_DOT},
    {"CHINA", '.', ',', "CNY", "RMB", "US7ASCII", false, true, BMX_ASIA},
    {"HONG KONG", '.', ',', "HKD", "HK$", "US7ASCII", false, false, BMX_SLASH},
    // The yen sign is the full-width one of JIS X 0208, in EUC.
    {"JAPAN", '.', ',', "JPY", "\xa1\xef", "JA16EUC", false, true, BMX_ASIA},
    {"KOREA", '.', ',', "KRW", "W", "US7ASCII", false, true, BMX_ASIA},
    {"TAIWAN", '.', ',', "TWD", "NT$", "US7ASCII", false, true, BMX_ASIA},
};

#undef BMX_US
#undef BMX_SLASH
#undef BMX_DOT
#undef BMX_DASH
#undef BMX_ISO
#undef BMX_ASIA

// Catches a row lost or added by accident, but not two rows that changed places.
static_assert(sizeof kRows / sizeof kRows[0] == 61, "the territory table has 61 rows");

}  // namespace

std::size_t territory_count() { return sizeof kRows / sizeof kRows[0]; }

// The index is unsigned, so one comparison covers the whole range: 60 gives TAIWAN, 61 gives
// nullptr. kNoIndex is outside too, so a failed territory_index result can be passed straight in.
// The row is static and stays valid for the whole run.
const TerritoryRow* territory_at(std::uint16_t index) { return index < territory_count() ? &kRows[index] : nullptr; }

// Goes through the rows in order and stops at the first match: ("germany", 7) matches at the third
// row and gives 2.
std::uint16_t territory_index(const char* name, std::size_t length) {
  // The cast to 16 bits loses nothing while the table stays shorter than kNoIndex rows.
  for (std::size_t i = 0; i < territory_count(); ++i)
    if (nls_name_equal(name, length, kRows[i].name)) return static_cast<std::uint16_t>(i);
  // 0 cannot mean "not found" here as it does for languages, because it is the index of AMERICA.
  return kNoIndex;
}

}  // namespace bmx
