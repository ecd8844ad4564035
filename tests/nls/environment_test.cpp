// environment_from_text: the NLS_LANG syntax, the defaults a missing or
// unknown part takes, and what follows from the language and territory.
#include "nls/environment.hpp"

#include <gtest/gtest.h>

#include "nls_test_util.hpp"

namespace bmx {
namespace {

using test::charset_of;
using test::env_of;
using test::language_of;
using test::sort_of;
using test::territory_of;

// Each part falls back separately. An unknown language gives AMERICAN but leaves a valid territory
// beside it in place, while a missing or unknown territory or set is taken from the language
// found.
TEST(NlsLang, PartsAreFoundAndFallBackToTheirDefaults) {
  struct Case {
    const char* text;
    const char* language;
    const char* territory;
    // The default set follows the language, not the territory: "KLINGON_FRANCE" ends with
    // US7ASCII, the set of AMERICAN, although FRENCH alone gives WE8ISO8859P1.
    const char* charset;
  } cases[] = {
      {"", "AMERICAN", "AMERICA", "US7ASCII"},
      {"american_america.we8iso8859p1", "AMERICAN", "AMERICA", "WE8ISO8859P1"},
      {"GERMAN _ AUSTRIA .", "GERMAN", "AUSTRIA", "WE8ISO8859P1"},
      {"FRENCH", "FRENCH", "FRANCE", "WE8ISO8859P1"},
      {"KLINGON_FRANCE", "AMERICAN", "FRANCE", "US7ASCII"},
      {"_FRANCE", "AMERICAN", "FRANCE", "US7ASCII"},
      {".WE8PC850", "AMERICAN", "AMERICA", "WE8PC850"},
      {"GERMAN.", "GERMAN", "GERMANY", "WE8ISO8859P1"},
      {"GERMAN_NARNIA.NOSUCHSET", "GERMAN", "GERMANY", "WE8ISO8859P1"},
      {"JAPANESE", "JAPANESE", "JAPAN", "JA16EUC"},
      {"ENGLISH", "ENGLISH", "UNITED KINGDOM", "WE8ISO8859P1"},
      {"\tdutch\t_ the netherlands\t.\tWE8ISO8859P9 ", "DUTCH", "THE NETHERLANDS", "WE8ISO8859P9"},
      {"GERMAN DIN_SWITZERLAND", "GERMAN DIN", "SWITZERLAND", "WE8ISO8859P1"},
      {"GERMAN  DIN", "AMERICAN", "AMERICA", "US7ASCII"},                    // inner blanks are part of the name
      {"FRENCH.US7ASCII_X", "FRENCH", "FRANCE", "WE8ISO8859P1"},             // "_" inside the set part: no territory
      {"FRENCH_CANADA_X", "FRENCH", "FRANCE", "WE8ISO8859P1"},               // territory "CANADA_X"
      {"ITALIAN_ITALY.WE8ISO8859P1.X", "ITALIAN", "ITALY", "WE8ISO8859P1"},  // set "WE8ISO8859P1.X"
      {"._.", "AMERICAN", "AMERICA", "US7ASCII"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << i << ": " << cases[i].text);
    LanguageEnvironment env = env_of(cases[i].text);
    EXPECT_EQ(language_of(env), cases[i].language);
    EXPECT_EQ(territory_of(env), cases[i].territory);
    EXPECT_EQ(charset_of(env), cases[i].charset);
  }
}

TEST(NlsLang, LanguageSetsDateLanguageSortAndTheAmericanFlags) {
  LanguageEnvironment american = env_of("");
  // The whole flag word is compared, so an unexpected extra bit, such as an override flag, fails
  // here too.
  EXPECT_EQ(american.flags, kNlsSingleByte | kNlsLanguageAmerican | kNlsDateLanguageAmerican);
  EXPECT_EQ(sort_of(american), "BINARY");

  // The American territory must not bring back the AMERICAN flags. Date language and sort come
  // from the language part alone.
  LanguageEnvironment german = env_of("GERMAN_AMERICA");
  EXPECT_EQ(german.date_language, german.language);
  EXPECT_EQ(sort_of(german), "GERMAN");
  EXPECT_EQ(german.flags, kNlsSingleByte) << "no AMERICAN flags, no override flags";

  LanguageEnvironment japanese = env_of("JAPANESE");
  // JA16EUC has characters of more than one byte, so the single-byte flag must be clear although
  // no set was named in the text.
  EXPECT_EQ(japanese.flags & kNlsSingleByte, 0u);
  EXPECT_EQ(japanese.charset_data, test::set_named("JA16EUC"));

  // In this set 0x0E opens a double-byte run and 0x0F closes it. The environment carries both
  // bytes.
  LanguageEnvironment ebcdic = env_of("JAPANESE_JAPAN.JA16EBCDIC930");
  EXPECT_EQ(ebcdic.shift[0], 0x0E);
  EXPECT_EQ(ebcdic.shift[1], 0x0F);
  EXPECT_EQ(ebcdic.shift[2], 2);
}

TEST(NlsLang, TerritoryGivesSeparatorsCurrencyAndDateFormatInTheEnvironmentsSet) {
  // No territory is given, so these values belong to GERMANY, which the language selects.
  LanguageEnvironment german = env_of("GERMAN");
  EXPECT_EQ(german.decimal, ',');
  EXPECT_EQ(german.group, '.');
  EXPECT_STREQ(german.currency, "DM");
  EXPECT_STREQ(german.currency_converted, "DM");
  EXPECT_STREQ(german.date_format, "DD.MM.YY");
  // Until an override names another territory, the ISO currency follows the environment's own.
  EXPECT_EQ(german.iso_currency_territory, german.territory);

  // The pound sign is written in ISO 8859-1; a 7-bit environment cannot hold it.
  LanguageEnvironment english = env_of("ENGLISH");
  EXPECT_STREQ(english.currency, "\xA3");
  EXPECT_STREQ(english.currency_converted, "\xA3");
  // Naming the set changes the converted text but not the territory, so the pound sign is looked
  // up as before and then becomes "?".
  EXPECT_STREQ(env_of("ENGLISH.US7ASCII").currency_converted, "?");
  // In EBCDIC the separators are other bytes.
  LanguageEnvironment ebcdic = env_of("AMERICAN_AMERICA.WE8EBCDIC37");
  // The plain field keeps the ASCII byte and the converted field holds the EBCDIC one: "." is 0x2E
  // in the first and 0x4B in the second.
  EXPECT_EQ(ebcdic.decimal, '.');
  EXPECT_EQ(static_cast<unsigned char>(ebcdic.decimal_converted), 0x4B);
  EXPECT_EQ(static_cast<unsigned char>(ebcdic.group_converted), 0x6B);
  EXPECT_STREQ(ebcdic.currency_converted, "\x5B");
  // The yen sign is stored in EUC; in a Japanese environment it stays two bytes.
  EXPECT_STREQ(env_of("JAPANESE").currency_converted, "\xA1\xEF");
  // The two bytes of the yen sign are one character, so they give one "?" and not two.
  EXPECT_STREQ(env_of("JAPANESE_JAPAN.US7ASCII").currency_converted, "?");
}

TEST(NlsLang, ArbitraryBytesNeverFailTheBuild) {
  std::string text;
  // 37 is odd and so shares no factor with 256: any 256 successive values of i give every byte
  // value once. The 600 bytes therefore include NUL, "_", "." and all bytes from 0x80 up.
  for (int i = 0; i < 600; ++i) text += static_cast<char>(i * 37 % 256);
  // The cuts cover no text, a single NUL byte (i is 0), a text of 255 bytes and the full 600.
  for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{255}, text.size()}) {
    SCOPED_TRACE(cut);
    LanguageEnvironment env;
    EXPECT_EQ(environment_from_text(text.data(), cut, env), kOk);
    EXPECT_NE(env.charset_data, nullptr);
  }
  // A null pointer is accepted together with a length of zero and gives the same language as an
  // empty text.
  LanguageEnvironment env;
  EXPECT_EQ(environment_from_text(nullptr, 0, env), kOk);
  EXPECT_EQ(language_of(env), "AMERICAN");
}

}  // namespace
}  // namespace bmx
