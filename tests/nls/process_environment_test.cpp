// language_environment: the settings come from translate_name (WIN.INI
// [Brimax], then the configuration file), and the first result stays for the
// whole process.
#include <gtest/gtest.h>

#include "common/temp_dir.hpp"
#include "nls/environment.hpp"
#include "nls_test_util.hpp"

namespace bmx {
namespace {

using test::write_bytes;

// The environment is kept for the whole process, and tests may share one process. Without
// forgetting it around each test, the first test's settings would answer all later ones.
class ProcessEnvironment : public test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    language_environment_forget();
  }
  // The reverse order of SetUp: the stored result is dropped while the directory it was read from
  // is still set up.
  void TearDown() override {
    language_environment_forget();
    TempDirTest::TearDown();
  }
  LanguageEnvironment get() {
    LanguageEnvironment env;
    EXPECT_EQ(language_environment(env), kOk);
    return env;
  }
};

TEST_F(ProcessEnvironment, UndefinedSettingsGiveAmerican) {
  // No settings file has been written at this point, so each part takes its default.
  LanguageEnvironment env = get();
  EXPECT_EQ(test::language_of(env), "AMERICAN");
  EXPECT_EQ(test::territory_of(env), "AMERICA");
  EXPECT_EQ(test::charset_of(env), "US7ASCII");
}

TEST_F(ProcessEnvironment, NlsLangAndOverridesAreReadFromWinIni) {
  // The overrides differ from what GERMAN and AUSTRIA give by themselves, so one that is not
  // applied shows up below. The refused currency stands among valid settings and must not stop
  // those after it.
  write_bytes(dir_ / "WIN.INI",
              "[Brimax]\nNLS_LANG=german_austria.we8pc850\nNLS_NUMERIC_CHARACTERS=.'\nNLS_SORT=XGERMAN\n"
              "NLS_CURRENCY=+refused\nNLS_DATE_LANGUAGE=FRENCH\nNLS_ISO_CURRENCY=GERMANY\n"
              "NLS_DATE_FORMAT=YYYY-MM-DD\n");
  LanguageEnvironment env = get();
  EXPECT_EQ(test::language_of(env), "GERMAN");
  EXPECT_EQ(test::territory_of(env), "AUSTRIA");
  EXPECT_EQ(test::charset_of(env), "WE8PC850");
  EXPECT_EQ(env.decimal, '.');
  EXPECT_EQ(env.group, '\'');
  EXPECT_EQ(test::sort_of(env), "XGERMAN");
  EXPECT_STREQ(env.currency, "S") << "the refused currency leaves the territory's";
  EXPECT_STREQ(language_at(env.date_language)->name, "FRENCH");
  EXPECT_STREQ(territory_at(env.iso_currency_territory)->name, "GERMANY");
  EXPECT_STREQ(env.date_format, "YYYY-MM-DD");
  // One mask checks two things: the refused currency left no override flag, and the language is no
  // longer American.
  EXPECT_EQ(env.flags & (kNlsCurrencyOverride | kNlsLanguageAmerican), 0u);
  EXPECT_NE(env.flags & kNlsSortOverride, 0u);
}

TEST_F(ProcessEnvironment, TheConfigurationFileAlsoDefinesTheSettings) {
  // The blanks around "=" and the carriage return must not become part of the value, or the name
  // would not be found.
  write_bytes(dir_ / "BRIMAX.INI", "NLS_LANG = JAPANESE\r\n");
  EXPECT_EQ(test::language_of(get()), "JAPANESE");
}

TEST_F(ProcessEnvironment, LaterChangesAreNotSeenByThisProcess) {
  write_bytes(dir_ / "WIN.INI", "[Brimax]\nNLS_LANG=FRENCH\n");
  EXPECT_EQ(test::language_of(get()), "FRENCH");
  write_bytes(dir_ / "WIN.INI", "[Brimax]\nNLS_LANG=GERMAN\nNLS_SORT=XGERMAN\n");
  // Clearing the cached file contents leaves the stored environment as the one source of the old
  // answer. Otherwise a stale copy of WIN.INI could make this test pass.
  ini_cache_clear();
  LanguageEnvironment again = get();
  EXPECT_EQ(test::language_of(again), "FRENCH");
  // The sort is still the one derived from FRENCH: a setting added later is not merged into the
  // stored result either.
  EXPECT_EQ(test::sort_of(again), "FRENCH");
}

}  // namespace
}  // namespace bmx
