// apply_nls_setting: which values each override takes, what it changes, and
// that a refused value changes nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "nls/environment.hpp"
#include "nls_test_util.hpp"

namespace bmx {
namespace {

using test::env_of;

// The value goes over as pointer and length, so an empty string is a real value of length zero.
bool apply(LanguageEnvironment& env, const std::string& value, NlsSetting setting) {
  return apply_nls_setting(env, value.data(), value.size(), setting);
}

// A currency may not be empty or start with a digit, a sign or an angle bracket. The separators
// must be two different characters outside that same group. Names must match in full: "UNITED"
// does not select UNITED KINGDOM.
TEST(NlsOverride, RefusedValuesLeaveTheEnvironmentUnchanged) {
  struct Case {
    NlsSetting setting;
    std::string value;
  } cases[] = {
      {NlsSetting::kCurrency, ""},
      {NlsSetting::kCurrency, "+EUR"},
      {NlsSetting::kCurrency, "-"},
      {NlsSetting::kCurrency, ">x"},
      {NlsSetting::kCurrency, "<x"},
      {NlsSetting::kCurrency, "9DM"},
      {NlsSetting::kIsoCurrency, "NARNIA"},
      {NlsSetting::kIsoCurrency, "UNITED"},
      {NlsSetting::kDateLanguage, "KLINGON"},
      {NlsSetting::kDateFormat, ""},
      {NlsSetting::kNumericCharacters, ",,"},
      {NlsSetting::kNumericCharacters, "1."},
      {NlsSetting::kNumericCharacters, ".5"},
      {NlsSetting::kNumericCharacters, ","},
      {NlsSetting::kNumericCharacters, "+."},
      {NlsSetting::kNumericCharacters, ".>"},
      {NlsSetting::kNumericCharacters, ""},
      {NlsSetting::kSort, "NOSUCHSORT"},
      {NlsSetting::kSort, "GERMAN_"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << i << ": \"" << cases[i].value << "\"");
    LanguageEnvironment env = env_of("GERMAN");
    // Comparing with a full copy catches a value that is stored in part before it is refused, for
    // example a decimal character kept although the group character is wrong. Each row starts from
    // a new environment, so one failure does not spread to the next.
    const LanguageEnvironment before = env;
    EXPECT_FALSE(apply(env, cases[i].value, cases[i].setting));
    EXPECT_TRUE(env == before);
  }
}

TEST(NlsOverride, CurrencyIsCutToTenBytesAndTakenInTheEnvironmentsSet) {
  LanguageEnvironment env = env_of("ENGLISH");
  // The tenth byte is the blank after "and", and it is kept: the cut goes by length and does not
  // trim.
  ASSERT_TRUE(apply(env, "EURO\xA4 and more", NlsSetting::kCurrency));
  EXPECT_STREQ(env.currency, "EURO\xA4 and ");
  // The user's text is taken to be in the environment's set already, so both fields hold the same
  // bytes and currency_charset names that set.
  EXPECT_STREQ(env.currency_converted, "EURO\xA4 and ");
  EXPECT_EQ(env.currency_charset, env.charset);
  EXPECT_NE(env.flags & kNlsCurrencyOverride, 0u);

  // Cut in a multi-byte set: whole characters only (five two-byte ones fit, the sixth does not).
  LanguageEnvironment japanese = env_of("JAPANESE");
  ASSERT_TRUE(apply(japanese, "\xB1\xDF\xB1\xDF\xB1\xDF\xB1\xDF\xB1\xDFX", NlsSetting::kCurrency));
  EXPECT_EQ(std::strlen(japanese.currency), 10u);
  // "A" and four pairs make nine bytes. The tenth would be the lead byte of the fifth pair, so the
  // result is nine bytes long and not ten.
  ASSERT_TRUE(apply(japanese, "A\xB1\xDF\xB1\xDF\xB1\xDF\xB1\xDF\xB1\xDF", NlsSetting::kCurrency));
  EXPECT_STREQ(japanese.currency, "A\xB1\xDF\xB1\xDF\xB1\xDF\xB1\xDF") << "no half character at the end";
}

TEST(NlsOverride, NumericCharactersSetDecimalAndGroup) {
  LanguageEnvironment env = env_of("");
  ASSERT_TRUE(apply(env, ",.", NlsSetting::kNumericCharacters));
  EXPECT_EQ(env.decimal, ',');
  EXPECT_EQ(env.group, '.');
  EXPECT_EQ(env.decimal_converted, ',');
  EXPECT_EQ(env.group_converted, '.');
  EXPECT_NE(env.flags & kNlsNumericOverride, 0u);
  // The first two characters count and the rest is ignored. A leading blank is a valid separator
  // here, whereas blanks around a name are dropped.
  ASSERT_TRUE(apply(env, " ,and more", NlsSetting::kNumericCharacters));
  EXPECT_EQ(env.decimal, ' ');
  EXPECT_EQ(env.group, ',');

  // A separator is one byte: a two-byte first character of a multi-byte set is refused.
  LanguageEnvironment japanese = env_of("JAPANESE");
  EXPECT_FALSE(apply(japanese, "\xA1\xA4.", NlsSetting::kNumericCharacters));
  // The same environment takes two one-byte characters, so the refusal above was due to the value
  // and not to the multi-byte set.
  EXPECT_TRUE(apply(japanese, ",.", NlsSetting::kNumericCharacters));
}

TEST(NlsOverride, NamesSelectTheirRows) {
  LanguageEnvironment env = env_of("");
  // Names match without regard to case. The language itself and its AMERICAN flag stay, since this
  // override moves the date language alone.
  ASSERT_TRUE(apply(env, "german", NlsSetting::kDateLanguage));
  EXPECT_EQ(test::language_of(env), "AMERICAN");
  EXPECT_STREQ(language_at(env.date_language)->name, "GERMAN");
  EXPECT_EQ(env.flags & kNlsDateLanguageAmerican, 0u);
  EXPECT_NE(env.flags & kNlsLanguageAmerican, 0u);
  // The flag follows the current date language in both directions: it was cleared by GERMAN and
  // has to be set again here.
  ASSERT_TRUE(apply(env, " AMERICAN ", NlsSetting::kDateLanguage));
  EXPECT_NE(env.flags & kNlsDateLanguageAmerican, 0u);

  ASSERT_TRUE(apply(env, "Switzerland", NlsSetting::kIsoCurrency));
  EXPECT_STREQ(territory_at(env.iso_currency_territory)->name, "SWITZERLAND");
  EXPECT_EQ(test::territory_of(env), "AMERICA");

  ASSERT_TRUE(apply(env, "xgerman_din", NlsSetting::kSort));
  EXPECT_EQ(test::sort_of(env), "XGERMAN_DIN");
  EXPECT_NE(env.flags & kNlsSortOverride, 0u);
}

TEST(NlsOverride, DateFormatTakesAnyTextCutToThirtyBytes) {
  LanguageEnvironment env = env_of("GERMAN");
  // A leading "+" is refused for a currency but accepted here. Of the date formats tried in these
  // tests, the empty one is refused.
  ASSERT_TRUE(apply(env, "+YYYY-MM-DD", NlsSetting::kDateFormat));
  EXPECT_STREQ(env.date_format, "+YYYY-MM-DD");
  // 40 bytes go in and 30 stay. Reading the field as a C string also relies on a terminator after
  // the thirtieth byte.
  ASSERT_TRUE(apply(env, std::string(40, 'Y'), NlsSetting::kDateFormat));
  EXPECT_EQ(std::string(env.date_format), std::string(30, 'Y'));
  EXPECT_NE(env.flags & kNlsDateFormatOverride, 0u);
}

}  // namespace
}  // namespace bmx
