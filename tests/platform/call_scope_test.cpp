// What one administration API call may keep of the file system: a file
// another process changes is read afresh by the next call; a change this
// process makes (a write-back, a copy, a removal) is seen at once; host paths
// and the drive table follow what changed between calls.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "common/temp_dir.hpp"
#include "platform/call_scope.hpp"
#include "platform/file_copy.hpp"
#include "platform/files.hpp"
#include "platform/host.hpp"
#include "platform/ini_cache.hpp"
#include "platform/profile.hpp"

namespace bmx {
namespace {

using test::read_bytes;
using test::write_bytes;

class CallScopeTest : public test::TempDirTest {
 protected:
  // The value of a key through profile_get, "-" when it is not there.
  static std::string get(const std::string& file, const char* section, const char* key) {
    char buf[256];
    return profile_get(key, file.c_str(), section, buf, sizeof buf, "windows") == kOk ? std::string(buf) : "-";
  }
  // Gives the file a modification time of its own, so that a change of the
  // same size shows whatever the file system's clock granularity.
  static void set_mtime(const std::string& file, long sec) {
    const timespec times[2] = {{sec, 0}, {sec, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  }
};

TEST_F(CallScopeTest, EachOutermostCallHasAnEpochOfItsOwn) {
  EXPECT_EQ(call_scope_epoch(), 0u);
  std::uint64_t first = 0;
  {
    CallScope call;
    first = call_scope_epoch();
    EXPECT_NE(first, 0u);
    {
      CallScope nested;
      EXPECT_EQ(call_scope_epoch(), first) << "a nested call is part of the outer one";
    }
    EXPECT_EQ(call_scope_epoch(), first);
    call_scope_file_changed();
    EXPECT_NE(call_scope_epoch(), first) << "an own change starts a new epoch";
  }
  EXPECT_EQ(call_scope_epoch(), 0u);
  CallScope next;
  EXPECT_NE(call_scope_epoch(), first);
}

// Each way another process can change the file between two calls: in place
// with another size, in place with the same size (only the time differs),
// replaced by a rename, removed.
TEST_F(CallScopeTest, AChangeByAnotherProcessIsSeenByTheNextCall) {
  enum class Change { kLonger, kSameSize, kRenamedOver, kRemoved };
  const Change rows[] = {Change::kLonger, Change::kSameSize, Change::kRenamedOver, Change::kRemoved};
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    std::string name = "f";
    name += std::to_string(i);
    const std::string file = path(name + ".ini");
    write_bytes(file, "[s]\r\nk=old\r\n");
    set_mtime(file, 1000000000);
    {
      CallScope call;
      EXPECT_EQ(get(file, "s", "k"), "old");
    }
    switch (rows[i]) {
      case Change::kLonger: write_bytes(file, "[s]\r\nk=longer\r\n"); break;
      case Change::kSameSize:
        write_bytes(file, "[s]\r\nk=new\r\n");
        set_mtime(file, 1000000001);
        break;
      case Change::kRenamedOver:
        write_bytes(path("other.ini"), "[s]\r\nk=new\r\n");
        std::filesystem::rename(path("other.ini"), file);
        break;
      case Change::kRemoved: std::filesystem::remove(file); break;
    }
    CallScope call;
    const char* expected = rows[i] == Change::kLonger ? "longer" : rows[i] == Change::kRemoved ? "-" : "new";
    EXPECT_EQ(get(file, "s", "k"), expected);
  }
}

// Within one call the file is taken as the call first found it, so that the
// reads of one operation agree with each other.
TEST_F(CallScopeTest, WithinACallTheFileIsAsTheCallFirstFoundIt) {
  const std::string file = path("a.ini");
  write_bytes(file, "[s]\r\nk=old\r\nj=1\r\n");
  CallScope call;
  EXPECT_EQ(get(file, "s", "k"), "old");
  write_bytes(file, "[s]\r\nk=changed elsewhere\r\n");
  EXPECT_EQ(get(file, "s", "j"), "1");
  EXPECT_EQ(get(file, "s", "k"), "old");
}

// This process's own file operations move the epoch on: what they did is
// read within the same call.
TEST_F(CallScopeTest, ThisProcessesFileOperationsAreSeenWithinTheCall) {
  const std::string file = path("a.ini");
  write_bytes(file, "[s]\r\nk=old\r\n");
  write_bytes(path("b.ini"), "[s]\r\nk=copied\r\n");
  CallScope call;
  EXPECT_EQ(get(file, "s", "k"), "old");
  ASSERT_EQ(file_copy(path("b.ini"), file, false, nullptr, nullptr, nullptr), kOk);
  EXPECT_EQ(get(file, "s", "k"), "copied");
  ASSERT_EQ(profile_set("k", "written", file.c_str(), "s", "windows"), kOk);
  ASSERT_EQ(profile_flush(), kOk);
  EXPECT_EQ(read_bytes(file), "[s]\r\nk=written\r\n");
  EXPECT_EQ(get(file, "s", "k"), "written");
  ASSERT_EQ(file_remove(file), kOk);
  EXPECT_EQ(get(file, "s", "k"), "-");
}

// A spelling resolved in one call is used again by the next only while it
// still holds: the file renamed to another case is found under its new name,
// and a spelling that matches exactly, once it exists, wins.
TEST_F(CallScopeTest, HostPathsFollowRenamesAndExactSpellingsBetweenCalls) {
  write_bytes(dir_ / "Share" / "BmxInst" / "Groups.INI", "[s]\r\nk=first\r\n");
  const std::string dos = dir_.string() + "\\share\\BMXINST\\groups.ini";
  {
    CallScope call;
    EXPECT_EQ(host_path(dos), (dir_ / "Share" / "BmxInst" / "Groups.INI").string());
    EXPECT_EQ(get(dos, "s", "k"), "first");
  }
  std::filesystem::rename(dir_ / "Share" / "BmxInst" / "Groups.INI", dir_ / "Share" / "BmxInst" / "GROUPS.ini");
  {
    CallScope call;
    EXPECT_EQ(host_path(dos), (dir_ / "Share" / "BmxInst" / "GROUPS.ini").string());
    EXPECT_EQ(get(dos, "s", "k"), "first");
  }
  write_bytes(dir_ / "share" / "BMXINST" / "groups.ini", "[s]\r\nk=exact\r\n");
  {
    CallScope call;
    EXPECT_EQ(host_path(dos), (dir_ / "share" / "BMXINST" / "groups.ini").string());
    EXPECT_EQ(get(dos, "s", "k"), "exact");
  }
}

// Drive letters map through WIN.INI [Drives]: a table changed by another
// process is used by the next call, one written by this process at once.
TEST_F(CallScopeTest, TheDriveTableIsReadAgainWhenWinIniChanges) {
  for (const char* d : {"one", "two", "three"}) write_bytes(dir_ / d / "f.ini", std::string("[s]\r\nk=") + d + "\r\n");
  write_bytes(dir_ / "WIN.INI", "[Drives]\r\nF=" + path("one") + "\r\n");
  {
    CallScope call;
    EXPECT_EQ(host_path("F:\\f.ini"), path("one") + "/f.ini");
    EXPECT_EQ(get("F:\\f.ini", "s", "k"), "one");
  }
  write_bytes(dir_ / "WIN.INI", "[Drives]\r\nF=" + path("two") + "\r\n");
  CallScope call;
  EXPECT_EQ(host_path("F:\\f.ini"), path("two") + "/f.ini");
  EXPECT_EQ(get("F:\\f.ini", "s", "k"), "two");
  ASSERT_EQ(profile_set("F", path("three").c_str(), path("WIN.INI").c_str(), "Drives", "windows"), kOk);
  EXPECT_EQ(host_path("F:\\f.ini"), path("three") + "/f.ini");
  EXPECT_EQ(get("F:\\f.ini", "s", "k"), "three");
}

// Outside every call nothing is kept: each access looks at the file system.
TEST_F(CallScopeTest, OutsideACallEveryAccessLooksAgain) {
  const std::string file = path("a.ini");
  write_bytes(file, "[s]\r\nk=old\r\n");
  EXPECT_EQ(get(file, "s", "k"), "old");
  write_bytes(file, "[s]\r\nk=changed\r\n");
  EXPECT_EQ(get(file, "s", "k"), "changed");
  std::filesystem::rename(file, path("A.INI"));
  EXPECT_EQ(host_path(file), path("A.INI"));
}

}  // namespace
}  // namespace bmx
