// nls_item: the fixed list of 66 items, their conversion into the
// environment's set, and how much of a text fits the caller's buffer.
#include <gtest/gtest.h>

#include <string>

#include "nls/environment.hpp"
#include "nls_test_util.hpp"

namespace bmx {
namespace {

using test::env_of;
using test::item;

// Several items share a text here, such as 48 with 58 and 52 with 60. This table cannot tell them
// apart; a changed date language separates 52 from 60 in a later test.
TEST(NlsItem, AmericanItemsAreTheInstallersTexts) {
  LanguageEnvironment env = env_of("");
  struct Case {
    int item;
    const char* text;
  } cases[] = {
      {0, "sunday"},    {6, "saturday"}, {7, "sun"},      {13, "sat"},       {14, "january"},   {25, "december"},
      {26, "jan"},      {37, "dec"},     {38, "yes"},     {39, "no"},        {40, "am"},        {41, "pm"},
      {42, "ad"},       {43, "bc"},      {44, "USD"},     {48, "DD-MON-YY"}, {52, "AMERICAN"},  {53, "US"},
      {54, "US7ASCII"}, {55, "."},       {56, ","},       {57, "$"},         {58, "DD-MON-YY"}, {59, "AMERICA"},
      {60, "AMERICAN"}, {61, "BINARY"},  {62, "AMERICA"}, {65, "US"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].item);
    EXPECT_EQ(item(env, cases[i].item), cases[i].text);
  }
  // The table above skips some numbers, so this loop visits the whole list. An item without a text
  // would look just like a number past the end.
  for (int n = 0; n < kNlsItemCount; ++n) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(item(env, n).empty()) << "every item of the list has a text";
  }
}

TEST(NlsItem, ItemsPastTheListAreEmpty) {
  LanguageEnvironment env = env_of("GERMAN");
  // The last item is 65, so 66 is the first number outside the list, and -1 checks the lower
  // bound.
  for (int n : {-1, 66, 67, 1000}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(item(env, n), "");
  }
  // Item 53 has a text in every environment built from NLS_LANG here, so the empty result comes
  // from the environment and not from the number.
  EXPECT_EQ(item(LanguageEnvironment{}, 53), "") << "an environment never built";
}

// The abbreviation has to come from the language's row and cannot be cut from its name: ENGLISH
// gives "US" and CATALAN gives "E".
TEST(NlsItem, LanguageAbbreviationNamesMessageFilesAndTheResourceModule) {
  struct Case {
    const char* nls_lang;
    const char* abbreviation;
  } cases[] = {
      {"", "US"},
      {"GERMAN", "D"},
      {"JAPANESE", "JA"},
      {"CANADIAN FRENCH", "FRC"},
      {"ENGLISH", "US"},
      {"CATALAN", "E"},
      {"SIMPLIFIED CHINESE_CHINA.ZHS16CGB231280", "ZHS"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    LanguageEnvironment env = env_of(cases[i].nls_lang);
    EXPECT_EQ(item(env, kNlsItemLanguageAbbreviation), cases[i].abbreviation);
    EXPECT_STREQ(nls_language_code(env), cases[i].abbreviation);
  }
  // The item follows the environment's set; the file code never does.
  LanguageEnvironment ebcdic = env_of("AMERICAN_AMERICA.WE8EBCDIC500");
  // These are the letters U and S in EBCDIC. A file name built from them would not match, which is
  // why the code below stays in ASCII.
  EXPECT_EQ(item(ebcdic, kNlsItemLanguageAbbreviation), "\xE4\xE2");
  EXPECT_STREQ(nls_language_code(ebcdic), "US");
}

TEST(NlsItem, TextsAreConvertedIntoTheEnvironmentsSet) {
  // Months start at item 14, so 16 is March. Its a-umlaut is 0xE4 in ISO 8859-1 and has no 7-bit
  // byte, hence the "?" in the next line.
  EXPECT_EQ(item(env_of("GERMAN"), 16), "m\xE4rz");
  EXPECT_EQ(item(env_of("GERMAN_GERMANY.US7ASCII"), 16), "m?rz");
  EXPECT_EQ(item(env_of("FRENCH_FRANCE.WE8PC850"), 15), "f\x82vrier");
  EXPECT_EQ(item(env_of("GERMAN_GERMANY.D8EBCDIC273"), 14), "\x91\x81\x95\xA4\x81\x99");  // "januar"
  // Yes and no follow the language, names of days and months the date language.
  LanguageEnvironment env = env_of("GERMAN");
  std::string date_language = "FRENCH";
  // The checks below mean nothing if the override was refused, so the test stops here in that
  // case.
  ASSERT_TRUE(apply_nls_setting(env, date_language.data(), date_language.size(), NlsSetting::kDateLanguage));
  EXPECT_EQ(item(env, 0), "dimanche");
  EXPECT_EQ(item(env, 38), "ja");
  EXPECT_EQ(item(env, 60), "FRENCH");
  EXPECT_EQ(item(env, 52), "GERMAN");
}

TEST(NlsItem, BufferGetsWholeCharactersAndATerminator) {
  LanguageEnvironment env = env_of("");
  struct Case {
    // The size includes the terminator: 7 bytes hold the six letters of "sunday" and a NUL, while
    // 6 bytes leave room for "sunda". The result counts the bytes stored without the terminator,
    // not the length the full text would need.
    std::size_t size;
    const char* text;
  } cases[] = {{0, ""}, {1, ""}, {2, "s"}, {6, "sunda"}, {7, "sunday"}, {8, "sunday"}, {64, "sunday"}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].size);
    // Two bytes more than the size passed on, so that a write past the end lands on sentinels that
    // are still inside the string.
    std::string buffer(cases[i].size + 2, '\x7F');
    std::size_t n = nls_item(env, 0, buffer.data(), cases[i].size);
    EXPECT_EQ(buffer.substr(0, n), cases[i].text);
    // With size 0 there is no room even for the terminator, and the buffer must stay untouched
    // from its first byte.
    if (cases[i].size > 0) {
      EXPECT_EQ(buffer[n], '\0');
    }
    EXPECT_EQ(buffer.substr(n + (cases[i].size > 0 ? 1 : 0)).find_first_not_of('\x7F'), std::string::npos)
        << "nothing written past the terminator";
  }
  // The two-byte yen sign fits only whole.
  LanguageEnvironment japanese = env_of("JAPANESE");
  // Two bytes for the sign and one for the terminator make three. With a size of 2 one byte of
  // text would fit, but it would be half a character.
  EXPECT_EQ(item(japanese, 63, 2), "");
  EXPECT_EQ(item(japanese, 63, 3), "\xA1\xEF");
}

}  // namespace
}  // namespace bmx
