// The name tables: their sizes, the fixed names and numbers, that every
// default a language names exists, and whole-name matching without case.
#include "nls/tables.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <map>
#include <string>

#include "nls/charset.hpp"
#include "nls/charset_codec.hpp"
#include "nls_test_util.hpp"

namespace bmx {
namespace {

using test::set_named;

// These tests reach the rows of the name tables in two ways, by position through the _at functions
// and by text through the _index functions, and check that both lead to the same data. The small
// helpers measure a C string and pass its length on, since the lookups take text with an explicit
// length. Languages are numbered from 1 and a failed lookup gives 0, while territories and sorts
// are numbered from 0 and a failed lookup gives kNoIndex. The character set tests walk the whole
// table and compare each row with the width in its name and with the host's conversions.
std::uint16_t language_named(const char* name) { return language_index(name, std::strlen(name)); }
std::uint16_t territory_named(const char* name) { return territory_index(name, std::strlen(name)); }

TEST(NlsTables, HoldTheirFixedNumberOfRows) {
  EXPECT_EQ(language_count(), 41u);
  EXPECT_EQ(territory_count(), 61u);
  EXPECT_EQ(charset_count(), 101u);
  EXPECT_EQ(sort_count(), 49u);
  EXPECT_EQ(language_at(0), nullptr) << "languages count from 1";
  EXPECT_STREQ(language_at(1)->name, "AMERICAN");
  // The count itself is a valid language index, so 41 is the last row and 42 the first past the
  // end; with 61 territories, counted from 0, the last is 60 and 61 already gives null.
  EXPECT_STREQ(language_at(41)->name, "ENGLISH");
  EXPECT_EQ(language_at(42), nullptr);
  EXPECT_STREQ(territory_at(0)->name, "AMERICA");
  EXPECT_STREQ(territory_at(60)->name, "TAIWAN");
  EXPECT_EQ(territory_at(61), nullptr);
  EXPECT_STREQ(charset_at(0)->name, "US7ASCII");
  EXPECT_STREQ(charset_at(100)->name, "ZHT16CCDC");
  EXPECT_STREQ(sort_at(0)->name, "BINARY");
  EXPECT_STREQ(sort_at(48)->name, "ASCII7");
  EXPECT_EQ(sort_at(49), nullptr);
}

TEST(NlsTables, EveryLanguageDefaultIsARowOfItsTable) {
  // Starts at 1 and includes the count: index 0 gives a null row, which the next lines would
  // dereference.
  for (std::uint16_t i = 1; i <= language_count(); ++i) {
    const LanguageRow* row = language_at(i);
    SCOPED_TRACE(row->name);
    EXPECT_NE(territory_named(row->territory), kNoIndex) << row->territory;
    EXPECT_NE(set_named(row->charset), nullptr) << row->charset;
    EXPECT_NE(sort_index(row->sort, std::strlen(row->sort)), kNoIndex) << row->sort;
    // ASSERT rather than EXPECT, because the next check reads through this pointer.
    ASSERT_NE(row->texts, nullptr);
    EXPECT_NE(set_named(row->texts->charset), nullptr);
  }
  for (std::uint16_t i = 0; i < territory_count(); ++i) {
    const TerritoryRow* row = territory_at(i);
    SCOPED_TRACE(row->name);
    EXPECT_NE(set_named(row->charset), nullptr);
    // The limits are in characters without the terminating zero, so a buffer for a currency needs
    // 11 bytes and one for a default date format 31.
    EXPECT_LE(std::strlen(row->currency), 10u);
    EXPECT_LE(std::strlen(row->default_date_format), 30u);
    EXPECT_EQ(std::strlen(row->iso_currency), 3u);
  }
}

TEST(NlsTables, LanguageRowsCarryTheirAbbreviationsAndDefaults) {
  struct Row {
    const char* language;
    const char* abbreviation;
    const char* territory;
    const char* charset;
    const char* sort;
  } rows[] = {
      {"AMERICAN", "US", "AMERICA", "US7ASCII", "BINARY"},
      {"GERMAN", "D", "GERMANY", "WE8ISO8859P1", "GERMAN"},
      {"JAPANESE", "JA", "JAPAN", "JA16EUC", "BINARY"},
      {"CATALAN", "E", "CATALONIA", "WE8ISO8859P1", "CATALAN"},
      {"TRADITIONAL CHINESE", "ZHT", "TAIWAN", "ZHT32EUC", "BINARY"},
      {"ENGLISH", "US", "UNITED KINGDOM", "WE8ISO8859P1", "BINARY"},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    // An unknown name gives index 0, for which language_at returns null, so the ASSERT below also
    // catches a name missing from the table.
    const LanguageRow* row = language_at(language_named(rows[i].language));
    ASSERT_NE(row, nullptr);
    // Abbreviations are not unique: AMERICAN and ENGLISH both have US, so a row is identified by
    // its name.
    EXPECT_STREQ(row->abbreviation, rows[i].abbreviation);
    EXPECT_STREQ(row->territory, rows[i].territory);
    EXPECT_STREQ(row->charset, rows[i].charset);
    EXPECT_STREQ(row->sort, rows[i].sort);
  }
}

TEST(NlsTables, TheTwoDefiningTerritoryRowsAreAsTheInstallerHasThem) {
  const TerritoryRow* uk = territory_at(territory_named("UNITED KINGDOM"));
  ASSERT_NE(uk, nullptr);
  EXPECT_EQ(uk->decimal, '.');
  EXPECT_EQ(uk->group, ',');
  EXPECT_STREQ(uk->iso_currency, "GBP");
  EXPECT_STREQ(uk->long_format, "%a %b %m %H:%M:%S %Y");
  EXPECT_STREQ(uk->date_format, "%d-%m-%y");
  EXPECT_STREQ(uk->time_format, "%H:%M:%S");
  // The default formats use letter patterns instead of % conversions and are separate data: the
  // time here has dots, HH24.MI.SS, though time_format above has colons.
  EXPECT_STREQ(uk->default_date_format, "DD-Mon-YY");
  EXPECT_STREQ(uk->default_time_format, "HH24.MI.SS");
  const TerritoryRow* de = territory_at(territory_named("GERMANY"));
  ASSERT_NE(de, nullptr);
  EXPECT_EQ(de->decimal, ',');
  EXPECT_EQ(de->group, '.');
  EXPECT_STREQ(de->iso_currency, "DEM");
  EXPECT_STREQ(de->currency, "DM");
  EXPECT_STREQ(de->long_format, "%A %d.%B %Y %H:%M:%S");
  EXPECT_STREQ(de->date_format, "%A %d.%B %Y");
  EXPECT_STREQ(de->time_format, "%H:%M:%S");
  EXPECT_STREQ(de->default_date_format, "DD.MM.YY");
  EXPECT_STREQ(de->default_time_format, "HH24:MI:SS");
}

// Bits per character from a name: the digits after the leading letters.
int name_bits(const char* name) {
  const char* p = name;
  while (*p != 0 && !std::isdigit(static_cast<unsigned char>(*p))) ++p;
  // atoi stops at the first character that is not a digit, so WE8ISO8859P1 gives 8, not 88591, and
  // JA16EUC gives 16. A name without digits leaves p at the terminator and gives 0.
  return std::atoi(p);
}

TEST(CharsetTable, NumbersAreFixedUniqueAndMultiByteFrom800) {
  EXPECT_EQ(set_named("US7ASCII")->number, 1);
  EXPECT_EQ(set_named("WE8ISO8859P1")->number, 31);
  EXPECT_EQ(set_named("JA16EUC")->number, 830);
  EXPECT_EQ(set_named("AR8MSAWIN")->number, set_named("AR8MSWIN1256")->number);
  // Compares addresses, so both lookups must return the very same row, not just equal contents.
  EXPECT_EQ(charset_by_number(830), set_named("JA16EUC"));
  EXPECT_EQ(charset_by_number(set_named("AR8MSAWIN")->number), set_named("AR8MSWIN1256")) << "the first row wins";
  EXPECT_EQ(charset_by_number(0), nullptr);
  EXPECT_EQ(charset_by_number(799), nullptr);

  std::map<std::uint16_t, std::string> seen;
  for (std::size_t i = 0; i < charset_count(); ++i) {
    const CharsetRow* row = charset_at(i);
    SCOPED_TRACE(row->name);
    int bits = name_bits(row->name);
    EXPECT_EQ(row->multi_byte(), bits == 16 || bits == 32);
    EXPECT_EQ(charset_index(*row), i);
    // This name shares its number with AR8MSWIN1256, as checked above, and would otherwise be
    // reported as a duplicate.
    if (std::strcmp(row->name, "AR8MSAWIN") != 0) {
      // On a duplicate, emplace keeps the earlier entry and returns it, so the message can name
      // the set that already has the number.
      auto [it, fresh] = seen.emplace(row->number, row->name);
      EXPECT_TRUE(fresh) << "number " << row->number << " also used by " << it->second;
    }
    if (row->shift_based()) {
      EXPECT_TRUE(row->multi_byte());
      EXPECT_EQ(row->shifted_width, 2);
    }
  }
}

TEST(CharsetTable, EveryHostEncodingNamedIsKnownToTheHost) {
  for (std::size_t i = 0; i < charset_count(); ++i) {
    const CharsetRow* row = charset_at(i);
    SCOPED_TRACE(row->name);
    EXPECT_EQ(charset_convertible(*row), row->host_name != nullptr);
    if (row->host_name != nullptr && !row->multi_byte()) {
      // Sets of 7 bits define no byte from 0x80 on.
      const std::uint16_t* table = charset_byte_table(*row);
      ASSERT_NE(table, nullptr);
      if (name_bits(row->name) == 7) {
        // 0xE4 stands as a sample for the upper half; kNoCommonCode marks a byte the set does not
        // define.
        EXPECT_EQ(table[0xE4], kNoCommonCode);
      }
    }
  }
  EXPECT_EQ(charset_byte_table(*set_named("WE8ISO8859P1"))[0xE4], 0x00E4);
  // In EBCDIC the letter A is byte 0xC1, which shows that the table really translates and does not
  // just pass bytes through.
  EXPECT_EQ(charset_byte_table(*set_named("WE8EBCDIC37"))[0xC1], u'A');
  EXPECT_EQ(charset_byte_table(*set_named("JA16EUC")), nullptr) << "multi-byte sets have no byte table";
}

TEST(NlsTables, NamesMatchWholeWithoutRegardToCase) {
  struct Case {
    const char* name;
    bool found;
  } cases[] = {
      {"we8iso8859p1", true},   {"We8Iso8859P1", true}, {"WE8ISO8859", false}, {"WE8ISO8859P1 ", false}, {"", false},
      {"WE8ISO8859P1X", false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(set_named(cases[i].name) != nullptr, cases[i].found);
  }
  // GERMAN is a prefix of this name but a row of its own, 2, so a lookup that stopped at the first
  // matching prefix would fail here.
  EXPECT_EQ(language_named("german din"), 39);
  EXPECT_EQ(language_named("GERMAN"), 2);
  // Spaces count as they stand: two between the words match no row.
  EXPECT_EQ(language_named("GERMAN  DIN"), 0);
  EXPECT_EQ(territory_named("the netherlands"), 7);
  EXPECT_EQ(sort_index("thai_dictionary", 15), 36);
  EXPECT_EQ(sort_index("THAI", 4), kNoIndex);
}

}  // namespace
}  // namespace bmx
