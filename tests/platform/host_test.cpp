// Host mapping of DOS path texts: drive table, separators, case-insensitive
// resolution of each component.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace bmx
