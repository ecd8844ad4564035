// Host mapping of DOS path texts: drive table, separators, case-insensitive
// resolution of each component; the user a save is recorded under.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "common/other_account.hpp"
#include "common/temp_dir.hpp"
#include "platform/call_scope.hpp"
#include "platform/host.hpp"
#include "platform/sysio.hpp"

namespace bmx {
namespace {

using test::TempDirTest;
using test::write_bytes;

class HostMapping : public TempDirTest {};

TEST_F(HostMapping, ComponentsResolveWithoutRegardToCase) {
  write_bytes(dir_ / "Share" / "BmxInst" / "Groups.INI", "x");
  const std::string base = dir_.string();
  EXPECT_EQ(host_path(base + "/share/BMXINST/groups.ini"), base + "/Share/BmxInst/Groups.INI");
  EXPECT_EQ(host_path(base + "\\SHARE\\bmxinst\\GROUPS.INI"), base + "/Share/BmxInst/Groups.INI");
  // A missing component keeps its spelling, and so does everything after it.
  EXPECT_EQ(host_path(base + "/share/Missing/groups.ini"), base + "/Share/Missing/groups.ini");
  // An exact spelling wins over a case-insensitive one.
  write_bytes(dir_ / "Share" / "bmxinst" / "x", "y");
  EXPECT_EQ(host_path(base + "/Share/bmxinst/x"), base + "/Share/bmxinst/x");
}

// Inside one call the directories a walk met are reused by the next paths
// under them: each answer is the one a call-free mapping gives, and this
// process's own rename of a directory makes the walk look again.
TEST_F(HostMapping, PathsUnderADirectoryResolvedInACallMapAsOutsideOne) {
  write_bytes(dir_ / "Share" / "BmxInst" / "Groups.INI", "x");
  write_bytes(dir_ / "Share" / "BmxInst" / "clients.INI", "x");
  const std::string base = dir_.string();
  const std::vector<std::string> texts = {
      base + "/share/bmxinst/groups.ini",   base + "/SHARE/BMXINST/CLIENTS.ini", base + "/share/bmxinst/store.LCK",
      base + "/share/bmxinst/",             base + "/share/other/groups.ini",   base + "/share/bmxinst/groups.ini/x",
      base + "/share/bmxinst/../BmxInst/groups.ini"};
  std::vector<std::string> outside;
  for (const std::string& t : texts) outside.push_back(host_path(t));
  EXPECT_EQ(outside[2], base + "/Share/BmxInst/store.LCK") << "a missing file in a directory found in another case";
  {
    CallScope call;
    for (int round = 0; round < 2; ++round)
      for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(host_path(texts[i]), outside[i]) << texts[i];
    ASSERT_EQ(sys::rename(base + "/Share/BmxInst", base + "/Share/Store"), 0);
    EXPECT_EQ(host_path(base + "/share/bmxinst/store.LCK"), base + "/Share/bmxinst/store.LCK");
    EXPECT_EQ(host_path(base + "/share/STORE/groups.ini"), base + "/Share/Store/Groups.INI");
  }
}

TEST_F(HostMapping, DrivesComeFromWinIniAndZIsRoot) {
  write_bytes(dir_ / "srv" / "Brimax" / "Brimax.INI", "x");
  write_bytes(dir_ / "WIN.INI", "[Drives]\r\nF=" + (dir_ / "srv").string() + "\r\n");
  EXPECT_EQ(host_path("F:\\BRIMAX\\brimax.ini"), (dir_ / "srv" / "Brimax" / "Brimax.INI").string());
  EXPECT_EQ(host_path("f:/brimax"), (dir_ / "srv" / "Brimax").string());
  EXPECT_EQ(host_path("Z:\\tmp"), "/tmp");
  EXPECT_EQ(host_path("\\tmp"), "/tmp");
  EXPECT_EQ(host_path("G:\\x"), "");  // no mapping: callers see a missing file
  // Z: can be remapped too.
  write_bytes(dir_ / "WIN.INI", "[drives]\nz=" + (dir_ / "srv").string() + "\n");
  EXPECT_EQ(host_path("Z:\\brimax"), (dir_ / "srv" / "Brimax").string());
}

TEST_F(HostMapping, RelativeTextsStayRelativeToTheCurrentDirectory) {
  write_bytes(dir_ / "Sub" / "File.txt", "x");
  EXPECT_EQ(host_path("sub\\file.TXT"), "Sub/File.txt");
  EXPECT_EQ(host_path("nothing"), "nothing");
  EXPECT_EQ(host_path(""), "");
}

TEST_F(HostMapping, WinIniIsFoundInAnyCase) {
  EXPECT_EQ(host_win_ini(), (dir_ / "WIN.INI").string());
  write_bytes(dir_ / "win.ini", "");
  EXPECT_EQ(host_win_ini(), (dir_ / "win.ini").string());
}

// The user database's name of a uid (the test's own look-up), empty for none.
std::string name_of(uid_t uid) {
  char buf[4096];
  passwd pw{}, *found = nullptr;
  return ::getpwuid_r(uid, &pw, buf, sizeof buf, &found) == 0 && found != nullptr ? found->pw_name : "";
}

class InvokingUser : public TempDirTest {};

// The login uid decides where a session has one; else the effective user.
// A uid no account has stands for a login whose account is gone.
TEST_F(InvokingUser, TheInvokingUserIsTheLoginWhereThereIsOneElseTheEffectiveUser) {
  const std::string effective = name_of(::geteuid());
  ASSERT_FALSE(effective.empty()) << "the test's own user has a name";
  uid_t nameless = 4242;
  while (!name_of(nameless).empty()) ++nameless;
  const struct {
    const char* file;  // the loginuid file's text; nullptr: no such file
    std::string user;
  } rows[] = {
      {nullptr, effective},
      {"4294967295", effective},  // a process outside any login session
      {"", effective},
      {"12ab", effective},
      {"-1", effective},
      {"99999999999", effective},
      {"0", "root"},
      {"0\n", "root"},
      {"00", "root"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file ? std::string("\"") + row.file + "\"" : "no file");
    const std::string file = path("loginuid");
    std::filesystem::remove(file);
    if (row.file) write_bytes(file, row.file);
    EXPECT_EQ(host_invoking_user(file), row.user);
  }
  write_bytes(path("loginuid"), std::to_string(nameless));
  EXPECT_EQ(host_invoking_user(path("loginuid")), effective);
}

// Under sudo the effective user is root and the login someone else; an
// effective user without a name is recorded by its number.
TEST_F(InvokingUser, TheLoginBehindAnotherEffectiveUserAndANumberForAUserWithoutAName) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can act as another account";
  uid_t nameless = 4243;
  while (!name_of(nameless).empty()) ++nameless;
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  write_bytes(path("root-login"), "0");
  const test::AccountRun run = test::run_as_account(nameless, nameless, [&](std::string& report) {
    report = host_invoking_user(path("root-login")) + "|" + host_invoking_user(path("no-login"));
    return 0;
  });
  ASSERT_EQ(run.exit_code, 0) << run.report;
  EXPECT_EQ(run.report, "root|" + std::to_string(nameless));
}

}  // namespace
}  // namespace bmx
