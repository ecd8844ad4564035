// message_file_name: directory, translated places and their defaults, the
// cut facility and language, "<language>", and the 256-character limit.
#include "messages/file_name.hpp"

#include <gtest/gtest.h>

#include "msb_fixture.hpp"

namespace bmx {
namespace {

using test::write_bytes;

// Adds nothing to MsbTest; its temporary directory also serves as the Windows directory, so the
// WIN.INI written there is the one these tests read.
class MessageFileName : public test::MsbTest {};

TEST_F(MessageFileName, ComposesDirectoryFacilityAndLanguage) {
  struct Case {
    // These lines go under the section header, joined by newlines. An empty string sets nothing,
    // so the built-in \BMXWIN and DBS show in the path.
    const char* win_ini;  // [Brimax] lines
    const char* facility;
    // At most three characters reach the name: JAPANESE gives JAP, and <LANGUAGE> gives <LA
    // because only the lower-case form turns into "*".
    const char* language;
    // Null makes the WIN.INI places decide, while "" is a directory of its own and gives a bare
    // file name. A backslash is added unless the part before it is empty or ends in a colon or
    // backslash.
    const char* directory;
    const char* path;
  } cases[] = {
      {"", "bxn", "US", ".", ".\\bxnUS.MSB"},
      {"", "bxn", "US", "..\\dbs", "..\\dbs\\bxnUS.MSB"},
      {"", "bxn", "US", "C:\\MSG\\", "C:\\MSG\\bxnUS.MSB"},
      {"", "bxn", "US", "C:", "C:bxnUS.MSB"},
      {"", "bxn", "US", "", "bxnUS.MSB"},
      {"", "facility", "JAPANESE", "/srv/m", "/srv/m\\facilJAP.MSB"},
      {"", "bxn", "<language>", ".", ".\\bxn*.MSB"},
      {"", "bxn", "<LANGUAGE>", ".", ".\\bxn<LA.MSB"},
      {"", "", "", ".", ".\\.MSB"},
      // No directory: the product's translation, then UTILITY_MSG, then home and dbs.
      {"BMXINST=C:\\BMX\\MESG\nUTILITY_MSG=D:\\U", "bxn", "D", nullptr, "C:\\BMX\\MESG\\bxnD.MSB"},
      {"UTILITY_MSG=D:\\U\nBRIMAX_HOME=E:\\H", "bxn", "D", nullptr, "D:\\U\\bxnD.MSB"},
      {"BRIMAX_HOME=E:\\H\nBRIMAX_DBS=DATA", "bxn", "D", nullptr, "E:\\H\\DATA\\bxnD.MSB"},
      {"BRIMAX_HOME=E:\nBRIMAX_DBS=DATA\\", "bxn", "D", nullptr, "E:DATA\\bxnD.MSB"},
      {"BRIMAX_HOME=E:\\H\\", "bxn", "D", nullptr, "E:\\H\\DBS\\bxnD.MSB"},
      {"BRIMAX_DBS=D:", "bxn", "D", nullptr, "\\BMXWIN\\D:bxnD.MSB"},
      {"", "bxn", "US", nullptr, "\\BMXWIN\\DBS\\bxnUS.MSB"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    write_bytes(dir_ / "WIN.INI", std::string("[Brimax]\n") + cases[i].win_ini + "\n");
    // Each case rewrites the same WIN.INI, so cached settings of the case before must go first.
    ini_cache_clear();
    std::string path = "untouched";
    ErrorRecord error;
    ASSERT_EQ(message_file_name("BMXINST", cases[i].facility, cases[i].language, cases[i].directory, path, error), kOk);
    EXPECT_EQ(path, cases[i].path);
  }
}

TEST_F(MessageFileName, APathOf256CharactersOrMoreFails) {
  // ".MSB" and "bxnUS" add 9 characters to the directory and its backslash.
  std::string fits(245, 'd');
  std::string path;
  ErrorRecord error;
  // 245 + 1 + 9 = 255 characters, the longest path accepted; one more "d" makes 256 and fails.
  ASSERT_EQ(message_file_name("BMXINST", "bxn", "US", fits.c_str(), path, error), kOk);
  EXPECT_EQ(path.size(), 255u);
  std::string too_long(246, 'd');
  // Set again because the successful call filled it; a failed call must leave the caller's string
  // alone.
  path = "untouched";
  EXPECT_EQ(message_file_name("BMXINST", "bxn", "US", too_long.c_str(), path, error), kFailure);
  EXPECT_EQ(path, "untouched");
  EXPECT_EQ(error.code, 9299);
  EXPECT_EQ(error.detail, 999);
}

}  // namespace
}  // namespace bmx
