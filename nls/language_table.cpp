// The 41 rows of the language table with their defaults, and the day, month,
// yes/no, half-day and era texts. English, German and French have their own
// texts; the other languages use the English ones.
#include <cstring>

#include "nls/tables.hpp"
#include "platform/text.hpp"

namespace bmx {
namespace {

// Holds the language rows and answers lookups by number and by name. Each row points to one of
// three shared text sets, so a change to the English texts reaches every language that has none of
// its own. language_index() turns a name into a number and language_at() turns that number back
// into a row, counting from 1 so that 0 can mean no language. The data is constant, so lookups
// need no set-up and no locking. nls_name_equal() also serves the sort table.
constexpr LanguageTexts kEnglish = {
    "US7ASCII",
    {"sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"},
    {"sun", "mon", "tue", "wed", "thu", "fri", "sat"},
    {"january", "february", "march", "april", "may", "june", "july", "august", "september", "october", "november",
     "december"},
    {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"},
    "yes",
    "no",
    "am",
    "pm",
    "ad",
    "bc",
};

// Written in ISO 8859-1; a hex escape is closed by splitting the literal where a hex digit follows.
constexpr LanguageTexts kGerman = {
    "WE8ISO8859P1",
    {"sonntag", "montag", "dienstag", "mittwoch", "donnerstag", "freitag", "samstag"},
    {"so", "mo", "di", "mi", "do", "fr", "sa"},
    {"januar", "februar", "m\xe4rz", "april", "mai", "juni", "juli", "august", "september", "oktober", "november",
     "dezember"},
    {"jan", "feb", "m\xe4r", "apr", "mai", "jun", "jul", "aug", "sep", "okt", "nov", "dez"},
    "ja",
    "nein",
    "vorm.",
    "nachm.",
    "n. chr.",
    "v. chr.",
};

// The split in the December entries is needed because c and e are hex digits: unsplit, the escape
// would run on as \xe9ce. The two pieces join into one string, so the list still has twelve
// months. \xe9 before v and \xfb before t need no split.
constexpr LanguageTexts kFrench = {
    "WE8ISO8859P1",
    {"dimanche", "lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi"},
    {"dim", "lun", "mar", "mer", "jeu", "ven", "sam"},
    {"janvier", "f\xe9vrier", "mars", "avril", "mai", "juin", "juillet", "ao\xfbt", "septembre", "octobre", "novembre",
     "d\xe9"
     "cembre"},
    {"janv", "f\xe9vr", "mars", "avr", "mai", "juin", "juil", "ao\xfbt", "sept", "oct", "nov",
     "d\xe9"
     "c"},
    "oui",
    "non",
    "am",
    "pm",
    "ap. j.-c.",
    "av. j.-c.",
};

// The row order defines the language numbers: AMERICAN is 1, GERMAN 2, FRENCH 3. Inserting or
// moving a row renumbers those after it. Names must be stored in the form fold() produces, because
// only the name being looked up is folded. Abbreviations are not unique (US, D and E each occur
// twice), so they cannot identify a row.
constexpr LanguageRow kRows[] = {
    {"AMERICAN", "US", "AMERICA", "US7ASCII", "BINARY", &kEnglish},
    {"GERMAN", "D", "GERMANY", "WE8ISO8859P1", "GERMAN", &kGerman},
    {"FRENCH", "F", "FRANCE", "WE8ISO8859P1", "FRENCH", &kFrench},
    {"CANADIAN FRENCH", "FRC", "CANADA", "WE8ISO8859P1", "WEST_EUROPEAN", &kFrench},
    {"SPANISH", "E", "SPAIN", "WE8ISO8859P1", "SPANISH", &kEnglish},
    {"ITALIAN", "I", "ITALY", "WE8ISO8859P1", "WEST_EUROPEAN", &kEnglish},
    {"DUTCH", "NL", "THE NETHERLANDS", "WE8ISO8859P1", "DUTCH", &kEnglish},
    {"SWEDISH", "S", "SWEDEN", "WE8ISO8859P1", "SWEDISH", &kEnglish},
    {"NORWEGIAN", "N", "NORWAY", "WE8ISO8859P1", "NORWEGIAN", &kEnglish},
    {"DANISH", "DK", "DENMARK", "WE8ISO8859P1", "DANISH", &kEnglish},
    {"FINNISH", "SF", "FINLAND", "WE8ISO8859P1", "FINNISH", &kEnglish},
    {"ICELANDIC", "IS", "ICELAND", "WE8ISO8859P1", "ICELANDIC", &kEnglish},
    {"GREEK", "EL", "GREECE", "EL8ISO8859P7", "GREEK", &kEnglish},
    {"PORTUGUESE", "PT", "PORTUGAL", "WE8ISO8859P1", "WEST_EUROPEAN", &kEnglish},
    {"TURKISH", "TR", "TURKEY", "WE8ISO8859P9", "TURKISH", &kEnglish},
    {"BRAZILIAN PORTUGUESE", "PTB", "BRAZIL", "WE8ISO8859P1", "WEST_EUROPEAN", &kEnglish},
    {"MEXICAN SPANISH", "ESM", "MEXICO", "WE8ISO8859P1", "WEST_EUROPEAN", &kEnglish},
    {"RUSSIAN", "RU", "CIS", "CL8ISO8859P5", "RUSSIAN", &kEnglish},
    {"POLISH", "PL", "POLAND", "EE8ISO8859P2", "POLISH", &kEnglish},
    {"HUNGARIAN", "HU", "HUNGARY", "EE8ISO8859P2", "HUNGARIAN", &kEnglish},
    {"CZECH", "CS", "CZECHOSLOVAKIA", "EE8ISO8859P2", "CZECH", &kEnglish},
    {"LITHUANIAN", "LT", "LITHUANIA", "NEE8ISO8859P4", "LITHUANIAN", &kEnglish},
    {"SLOVAK", "SK", "CZECHOSLOVAKIA", "EE8ISO8859P2", "SLOVAK", &kEnglish},
    {"ARABIC", "AR", "UNITED ARAB EMIRATES", "AR8ISO8859P6", "ARABIC", &kEnglish},
    {"THAI", "TH", "THAILAND", "TH8TISASCII", "THAI_DICTIONARY", &kEnglish},
    {"JAPANESE", "JA", "JAPAN", "JA16EUC", "BINARY", &kEnglish},
    {"KOREAN", "KO", "KOREA", "KO16KSC5601", "BINARY", &kEnglish},
    {"SIMPLIFIED CHINESE", "ZHS", "CHINA", "ZHS16CGB231280", "BINARY", &kEnglish},
    {"TRADITIONAL CHINESE", "ZHT", "TAIWAN", "ZHT32EUC", "BINARY", &kEnglish},
    {"CATALAN", "E", "CATALONIA", "WE8ISO8859P1", "CATALAN", &kEnglish},
    {"BULGARIAN", "BG", "BULGARIA", "CL8ISO8859P5", "BULGARIAN", &kEnglish},
    {"ROMANIAN", "RO", "ROMANIA", "EE8ISO8859P2", "ROMANIAN", &kEnglish},
    {"SLOVENIAN", "SL", "SLOVENIA", "EE8ISO8859P2", "SLOVENIAN", &kEnglish},
    {"HEBREW", "IW", "ISRAEL", "IW8ISO8859P8", "HEBREW", &kEnglish},
    {"EGYPTIAN", "EG", "EGYPT", "AR8ISO8859P6", "ARABIC", &kEnglish},
    {"CROATIAN", "HR", "CROATIA", "EE8ISO8859P2", "CROATIAN", &kEnglish},
    {"UKRAINIAN", "UK", "UKRAINE", "CL8ISO8859P5", "UKRAINIAN", &kEnglish},
    {"ESTONIAN", "ET", "ESTONIA", "WE8ISO8859P1", "ESTONIAN", &kEnglish},
    {"GERMAN DIN", "D", "GERMANY", "WE8ISO8859P1", "GERMAN", &kGerman},
    {"LATIN AMERICAN SPANISH", "ESA", "AMERICA", "WE8ISO8859P1", "SPANISH", &kEnglish},
    {"ENGLISH", "US", "UNITED KINGDOM", "WE8ISO8859P1", "BINARY", &kEnglish},
};

// Catches an added or lost row, but not a changed order.
static_assert(sizeof kRows / sizeof kRows[0] == 41, "the language table has 41 rows");

}  // namespace

// Compares a caller's name, which needs no terminator, with a table name, ignoring the differences
// fold() removes. A null name matches nothing; `table_name` must not be null.
bool nls_name_equal(const char* name, std::size_t length, const char* table_name) {
  // Equal lengths are required first, which keeps the loop inside both texts and stops "GERMAN"
  // from matching "GERMAN DIN".
  if (name == nullptr || std::strlen(table_name) != length) return false;
  for (std::size_t i = 0; i < length; ++i)
    if (fold(name[i]) != table_name[i]) return false;
  return true;
}

std::size_t language_count() { return sizeof kRows / sizeof kRows[0]; }

// Valid numbers are 1 to 41: 41 gives the ENGLISH row, while 0 and 42 give null.
const LanguageRow* language_at(std::uint16_t index) {
  return (index >= 1 && index <= language_count()) ? &kRows[index - 1] : nullptr;
}

// Searches from the top and returns the position plus one, so "FRENCH" at position 2 gives 3. An
// unknown name gives 0, for which language_at() returns null.
std::uint16_t language_index(const char* name, std::size_t length) {
  for (std::size_t i = 0; i < language_count(); ++i)
    if (nls_name_equal(name, length, kRows[i].name)) return static_cast<std::uint16_t>(i + 1);
  return 0;
}

}  // namespace bmx
