// profile_get / profile_set / profile_sections over WIN.INI, .ini files and
// text files; the host-variant check; translate_name; the well-known look-ups.
#include <gtest/gtest.h>

#include <string>

#include "common/temp_dir.hpp"
#include "platform/fault.hpp"
#include "platform/lookups.hpp"
#include "platform/profile.hpp"
#include "platform/translate.hpp"

namespace bmx {
namespace {

using test::escape;
using test::read_bytes;
using test::write_bytes;

// Drives the profile calls and the look-ups built on them against real files written into dir_,
// then compares status, output bytes and file bytes. The fixtures pass a raw buffer filled with
// 0xEE and keep the result in value_, so status and text are checked apart. Calls that name no
// file use WIN.INI in dir_. Changed settings are held in memory, so a test must call profile_flush
// before it compares a file's bytes.
class Profile : public test::TempDirTest {
 protected:
  // Reads through profile_get; returns the status and sets value_.
  Status get(const char* key, const char* file, const char* section, std::size_t size = 1023,
             const char* variant = "windows") {
    std::string buf(size, '\xEE');
    Status st = profile_get(key, file, section, buf.data(), size, variant, &count_);
    // Two bytes past the count are kept so that a key list's closing zeros can be compared; the
    // minimum stops at the buffer's end, as with size 7 and count 6. Single values are therefore
    // compared through c_str().
    value_ = buf.substr(0, std::min(size, count_ + 2));
    return st;
  }
  std::string value_;
  std::size_t count_ = 0;
};

TEST_F(Profile, OnlyThisHostsVariantsAreAccepted) {
  write_bytes(dir_ / "WIN.INI", "[Brimax]\nK=v\n");
  for (const char* ok : {"windows", "Windows", "WINDOWS", "Netware", "netware"}) {
    SCOPED_TRACE(ok);
    EXPECT_EQ(get("K", nullptr, nullptr, 64, ok), kOk);
  }
  for (const char* refused : {"nt", "win95", "aux", "mac", "", "windows "}) {
    SCOPED_TRACE(refused);
    // WIN.INI was read in the loop above, so the cache is emptied; otherwise a refused variant
    // could be served from memory and the armed open fault would prove nothing.
    ini_cache_clear();
    fault_arm(kFaultOpen, 1, EIO);  // any file opened would trip this
    EXPECT_EQ(get("K", nullptr, nullptr, 64, refused), kFailure);
    EXPECT_EQ(profile_set("K", "x", nullptr, nullptr, refused), kFailure);
    EXPECT_FALSE(fault_fired()) << "read a file before refusing";
    fault_disarm();
  }
  EXPECT_EQ(profile_get("K", nullptr, nullptr, nullptr, 0, nullptr), kFailure);
}

TEST_F(Profile, ExtensionDecidesBetweenIniAndTextFiles) {
  write_bytes(dir_ / "a.INI", "[Brimax]\nkey=ini\n");
  write_bytes(dir_ / "a.cfg", "key=text\n");
  write_bytes(dir_ / "a", "key=none\n");
  EXPECT_EQ(get("key", path("a.INI").c_str(), nullptr), kOk);
  EXPECT_EQ(value_.c_str(), std::string("ini"));
  EXPECT_EQ(get("key", path("a.cfg").c_str(), nullptr), kOk);
  EXPECT_EQ(value_.c_str(), std::string("text"));
  EXPECT_EQ(get("key", path("a").c_str(), nullptr), kOk);
  EXPECT_EQ(value_.c_str(), std::string("none"));
  EXPECT_EQ(get("key", (dir_.string() + "\\sub\\").c_str(), nullptr), kBadName);
  EXPECT_EQ(get("key", path("missing.cfg").c_str(), nullptr), kCannotRead);
}

TEST_F(Profile, IniReadsReportEmptyAsNotFoundAndFullKeyListsAsNoRoom) {
  write_bytes(dir_ / "s.ini", "[S]\nab=1\ncd=\n[Brimax]\nx=1\n");
  const std::string f = path("s.ini");
  EXPECT_EQ(get("cd", f.c_str(), "S"), kNotFound);
  EXPECT_EQ(get("zz", f.c_str(), "S"), kNotFound);
  EXPECT_EQ(get("x", f.c_str(), nullptr), kOk) << "null section means Brimax";
  // The key list "ab\0cd\0" is 6 bytes: size 8 leaves exactly size-2 and counts as full.
  EXPECT_EQ(get("", f.c_str(), "S", 9), kOk);
  EXPECT_EQ(count_, 6u);
  EXPECT_EQ(get("", f.c_str(), "S", 8), kNoRoom);
  // Size 7 holds the list and its closing zero exactly, 6 + 1 bytes, and the next check finds it
  // complete; kNoRoom therefore means that the list may be cut, not that it was.
  EXPECT_EQ(get("", f.c_str(), "S", 7), kNoRoom);
  EXPECT_EQ(escape(value_), escape(std::string("ab\0cd\0\0", 7)));
  EXPECT_EQ(get("", f.c_str(), "none"), kNotFound);
}

TEST_F(Profile, WinIniWritesAlwaysGoToTheBrimaxSection) {
  // A null file name selects WIN.INI, and there the section Other is ignored on a write. Reads do
  // honour the section, which is why the last look-up under Other finds nothing.
  ASSERT_EQ(profile_set("K", "v", nullptr, "Other", "windows"), kOk);
  ASSERT_EQ(profile_flush(), kOk);
  EXPECT_EQ(escape(read_bytes(dir_ / "WIN.INI")), escape("[Brimax]\r\nK=v\r\n"));
  EXPECT_EQ(get("K", "", nullptr), kOk);
  EXPECT_EQ(get("K", nullptr, "Other"), kNotFound);
}

TEST_F(Profile, WritesThatCouldNotBeReadBackAreRefused) {
  const std::string original = "[S]\r\nk=1\r\n";
  write_bytes(dir_ / "s.ini", original);
  const std::string f = path("s.ini");
  struct Row {
    const char* key;
    const char* value;
    const char* section;
  };
  // Each row would change the file's structure or come back under another name: a line break
  // starts a new line, a=b would split at its first separator, [T] would read as a header and ;c
  // as a comment, and leading blanks would be trimmed away.
  const Row rows[] = {{"k", "a\r\nx=1", "S"}, {"k\n", "1", "S"}, {"k", "1", "S\r\n[T]"}, {"a=b", "1", "S"},
                      {"[T]", "1", "S"},      {";c", "1", "S"},  {" k", "1", "S"},        {"k", "1", " S"}};
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    EXPECT_EQ(profile_set(rows[i].key, rows[i].value, f.c_str(), rows[i].section, "windows"), kMalformed);
  }
  // Flushing first matters: a bad write that was held instead of refused would reach the file only
  // here.
  ASSERT_EQ(profile_flush(), kOk);
  EXPECT_EQ(read_bytes(dir_ / "s.ini"), original);
}

TEST_F(Profile, EmptyKeyDeletesASectionAndEmptyValueAKey) {
  write_bytes(dir_ / "s.ini", "[A]\r\nx=1\r\ny=2\r\n[B]\r\nz=3\r\n");
  const std::string f = path("s.ini");
  ASSERT_EQ(profile_set("x", "", f.c_str(), "A", "windows"), kOk);
  ASSERT_EQ(profile_set("", "ignored", f.c_str(), "B", "windows"), kOk);
  ASSERT_EQ(profile_flush(), kOk);
  EXPECT_EQ(escape(read_bytes(dir_ / "s.ini")), escape("[A]\r\ny=2\r\n"));
}

TEST_F(Profile, OnlyIniFilesListTheirSectionsHeldWritesIncluded) {
  write_bytes(dir_ / "g.ini", "[One]\r\na=1\r\n[Two]\r\n");
  std::string buf(64, '\xEE');
  std::size_t count = 0;
  EXPECT_EQ(profile_sections(path("g.ini").c_str(), buf.data(), 64, &count), kOk);
  EXPECT_EQ(escape(buf.substr(0, count + 1)), escape(std::string("One\0Two\0\0", 9)));
  // No g.cfg exists, yet the status is kBadName and not kCannotRead: the extension is judged
  // before the file is looked for.
  EXPECT_EQ(profile_sections(path("g.cfg").c_str(), buf.data(), 64, &count), kBadName);
  EXPECT_EQ(profile_sections(path("none.ini").c_str(), buf.data(), 64, &count), kCannotRead);
  EXPECT_EQ(profile_sections(path("g.ini").c_str(), buf.data(), 8, &count), kNoRoom);
  // Held writes are seen.
  ASSERT_EQ(profile_set("b", "2", path("g.ini").c_str(), "Three", "windows"), kOk);
  EXPECT_EQ(profile_sections(path("g.ini").c_str(), buf.data(), 64, &count), kOk);
  EXPECT_EQ(escape(buf.substr(0, count + 1)), escape(std::string("One\0Two\0Three\0\0", 15)));
}

class Translate : public test::TempDirTest {
 protected:
  int translate(const std::string& name, std::size_t size = 255) {
    std::string buf(size + 1, '\xEE');
    int n = translate_name(error_, name.c_str(), name.size(), buf.data(), size);
    value_ = n >= 0 ? buf.substr(0, static_cast<std::size_t>(n)) : std::string();
    return n;
  }
  ErrorRecord error_;
  std::string value_;
};

TEST_F(Translate, WinIniComesBeforeTheConfigurationFile) {
  write_bytes(dir_ / "BRIMAX.INI", "[Brimax]\r\nNLS_LANG=GERMAN_GERMANY.WE8ISO8859P1\r\nOTHER=o\r\n");
  write_bytes(dir_ / "WIN.INI", "[Brimax]\r\nNLS_LANG=AMERICAN_AMERICA.US7ASCII\r\n");
  EXPECT_EQ(translate("NLS_LANG"), 25);
  EXPECT_EQ(value_, "AMERICAN_AMERICA.US7ASCII");
  EXPECT_EQ(error_.code, 0);
  EXPECT_EQ(translate("other"), 1);
  EXPECT_EQ(value_, "o");
}

TEST_F(Translate, ConfigurationFileLinesAreNormalised) {
  write_bytes(dir_ / "cfg" / "my.ini",
              "[Brimax]\r\n  BRIMAX_HOME  = C:\\BMX  \r\nA   B=\tx\ty \x1a"
              "after=ctrl-z\n" + std::string(300, 'q') + "=long\n");
  write_bytes(dir_ / "WIN.INI", "[Brimax]\r\nBMX_CONFIG=" + path("cfg/my.ini") + "\r\n");
  EXPECT_EQ(translate("brimax_home"), 7);
  EXPECT_EQ(value_, "C:\\BMX ") << "only the last blank is dropped";
  // Runs of blanks and tabs inside a name shrink to one blank and the outer ones go, so both
  // spellings become A B. In the value, tabs turn into blanks. The 0x1A byte ends the line without
  // ending the file, which is why AFTER is found below.
  EXPECT_EQ(translate("  a \t b "), 3);
  EXPECT_EQ(value_, "x y");
  EXPECT_EQ(translate("AFTER"), 6);
  EXPECT_EQ(value_, "ctrl-z");
}

TEST_F(Translate, FailuresFillTheErrorRecord) {
  write_bytes(dir_ / "BRIMAX.INI", "[Brimax]\r\nLONG=" + std::string(40, 'v') + "\r\n");
  struct Row {
    std::string name;
    std::size_t size;
    int result;
    std::int16_t code;
  };
  // Names may have 31 characters but not 32, and a value of 40 characters fits a size of 40
  // because no room is asked for a terminator. In these rows -1 means that the name is undefined,
  // while -2 covers bad arguments and lack of room.
  const Row rows[] = {
      {"", 255, -2, kTranslateNoArgument},
      {std::string(32, 'N'), 255, -2, kTranslateTooLong},
      {std::string(31, 'N'), 255, -1, kTranslateUndefined},
      {"UNDEFINED", 255, -1, kTranslateUndefined},
      {"LONG", 39, -2, kTranslateTooLong},
      {"LONG", 40, 40, 0},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    error_ = {};
    EXPECT_EQ(translate(rows[i].name, rows[i].size), rows[i].result);
    EXPECT_EQ(error_.code, rows[i].code);
    if (rows[i].code) {
      EXPECT_EQ(error_.os_error, 0);
      EXPECT_EQ(error_.detail, 9999);
    }
  }
  EXPECT_EQ(translate_name(error_, nullptr, 3, nullptr, 0), -2);
  EXPECT_EQ(error_.code, kTranslateNoArgument);
}

TEST_F(Translate, NoConfigurationFileAnywhereMeansUndefined) {
  EXPECT_EQ(translate("NLS_LANG"), -1);
  EXPECT_EQ(error_.code, kTranslateUndefined);
}

class Lookups : public test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    write_bytes(dir_ / "share" / "Brimax" / "brimax.ini",
                "[Shared Brimax]\r\nSHARED_BRIMAX_HOME=f:\\brimax\r\nCLIENTS_DIR=F:\\BRIMAX\\Clients\r\n");
    write_bytes(dir_ / "local" / "BRIMAX.INI",
                "[Brimax]\r\nBRIMAX_HOME=L:\\ORA\r\n[Shared Brimax]\r\nSHARED_BRIMAX_HOME=S:\\BRIMAX\r\n");
    // [Drives] maps the letters L and S to host directories, so the drive-letter paths in these
    // files lead into dir_; F has no entry.
    write_bytes(dir_ / "WIN.INI", "[Brimax]\r\nBMX_CONFIG=L:\\BRIMAX.INI\r\n[Drives]\r\nL=" + path("local") +
                                      "\r\nS=" + path("share") + "\r\n");
  }
};

TEST_F(Lookups, ClientsDirectoryReplacesTheRecordedSharedHome) {
  std::string out;
  ASSERT_EQ(config_file_path(out), kOk);
  EXPECT_EQ(out, "L:\\BRIMAX.INI");
  ASSERT_EQ(shared_home(out), kOk);
  EXPECT_EQ(out, "S:\\BRIMAX");
  ASSERT_EQ(shared_config_file(out), kOk);
  EXPECT_EQ(out, "S:\\BRIMAX\\Brimax.INI");
  // The shared file records CLIENTS_DIR under its own idea of the home, f:\brimax. That prefix,
  // compared without case, gives way to the shared home from the local file: F:\BRIMAX\Clients
  // becomes S:\BRIMAX\Clients.
  ASSERT_EQ(clients_directory(out), kOk);
  EXPECT_EQ(out, "S:\\BRIMAX\\Clients");
  ASSERT_EQ(new_clients_file(out), kOk);
  EXPECT_EQ(out, "S:\\BRIMAX\\Clients\\newclnts.INI");
  ASSERT_EQ(installer_home(out), kOk);
  EXPECT_EQ(out, "L:\\ORA");
}

TEST_F(Lookups, MissingSettingsGiveTheirStatusAndEmptyOutput) {
  // Replacing WIN.INI drops both BMX_CONFIG and the drive letters set up by the fixture; the stale
  // text shows that a failed look-up clears its output.
  write_bytes(dir_ / "WIN.INI", "[Brimax]\r\n");
  std::string out = "stale";
  EXPECT_EQ(shared_home(out), kNotFound);
  EXPECT_EQ(out, "");
  out = "stale";
  EXPECT_EQ(new_clients_file(out), kNotFound);
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace bmx
