// Files and folders the program creates take the permissions and group of the
// folder they are made in, whatever the umask: a new replacement, a file
// created by descriptor, a file opened with O_CREAT and a new folder (and what
// is made in that). An existing file keeps its own; a failing attribute change
// leaves nothing made; an account that may not give the folder's group still
// creates.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/other_account.hpp"
#include "common/scoped_restore.hpp"
#include "common/temp_dir.hpp"
#include "platform/fault.hpp"
#include "platform/sysio.hpp"

namespace bmx {
namespace {

namespace fs = std::filesystem;
using test::read_bytes;
using test::write_bytes;

// A group no account of the test process is in.
constexpr gid_t kSharedGroup = 4242;

struct stat stat_of(const std::string& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st;
}

// Each way the program makes something in a folder: 0 when it did.
struct Maker {
  const char* name;
  bool folder;
  std::function<int(const std::string& path)> make;
};
const std::vector<Maker> kMakers = {
    {"a new replacement", false,
     [](const std::string& p) { return sys::replace_file(p, "[a]\r\nk=v\r\n") == kOk ? 0 : -1; }},
    // As the store makes its lock: the caller removes what it made on a failure.
    {"O_CREAT | O_EXCL, then take_folder_permissions", false,
     [](const std::string& p) {
       sys::UniqueFd fd(sys::open(p, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666));
       if (!fd) return -1;
       if (sys::take_folder_permissions(fd.get(), p) == kOk) return 0;
       fd.reset();
       (void)::unlink(p.c_str());
       return -1;
     }},
    {"open_creating", false,
     [](const std::string& p) {
       sys::UniqueFd fd(sys::open_creating(p, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW));
       return fd ? 0 : -1;
     }},
    {"mkdir_like_folder", true, [](const std::string& p) { return sys::mkdir_like_folder(p); }},
};

class FolderPermissions : public test::TempDirTest {
 protected:
  const test::ScopedRestore umask_{[old = ::umask(022)] { ::umask(old); }};

  // The folder `name` in the test directory with `mode` and `gid`.
  std::string folder(const char* name, mode_t mode, gid_t gid) const {
    const std::string p = path(name);
    EXPECT_EQ(::mkdir(p.c_str(), 0700), 0);
    EXPECT_EQ(::chown(p.c_str(), static_cast<uid_t>(-1), gid), 0);
    EXPECT_EQ(::chmod(p.c_str(), mode), 0);
    return p;
  }
};

TEST_F(FolderPermissions, WhatIsMadeTakesTheFoldersModeAndGroupWhateverTheUmask) {
  const bool root = ::geteuid() == 0;
  const struct {
    const char* name;
    mode_t folder_mode;
    bool shared_group;  // the folder's group is one the process is not in (root only)
    mode_t umask;
    mode_t file_mode, folder_made_mode;
  } rows[] = {
      {"setgid, group-writable, another group", 02775, true, 022, 0664, 02775},
      {"setgid, group-writable, another group, umask 077", 02775, true, 077, 0664, 02775},
      // Without setgid the group comes from fchown alone.
      {"group-writable, another group", 0775, true, 022, 0664, 0775},
      {"0755 of the process's group", 0755, false, 022, 0644, 0755},
      {"0700, umask 0", 0700, false, 0, 0600, 0700},
      // No execute bits for a file, whatever the folder has.
      {"0777, umask 077", 0777, false, 077, 0666, 0777},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.shared_group && !root) continue;  // only root can give a folder a group it is not in
    const gid_t gid = row.shared_group ? kSharedGroup : ::getegid();
    const std::string dir = folder("f", row.folder_mode, gid);
    ::umask(row.umask);
    for (const Maker& m : kMakers) {
      SCOPED_TRACE(m.name);
      const std::string made = dir + "/made";
      ASSERT_EQ(m.make(made), 0) << sys::last_error_text();
      const struct stat st = stat_of(made);
      EXPECT_EQ(st.st_mode & 07777, m.folder ? row.folder_made_mode : row.file_mode);
      EXPECT_EQ(st.st_gid, gid);
      if (m.folder) {
        // What is made in the new folder is alike (the history's generations).
        ASSERT_EQ(sys::replace_file(made + "/inner.ini", "x"), kOk);
        EXPECT_EQ(stat_of(made + "/inner.ini").st_mode & 07777, row.file_mode);
        EXPECT_EQ(stat_of(made + "/inner.ini").st_gid, gid);
        fs::remove_all(made);
      } else {
        fs::remove(made);
      }
    }
    ::umask(022);
    fs::remove_all(dir);
  }
}

TEST_F(FolderPermissions, AnExistingFileKeepsItsModeAndOwner) {
  const bool root = ::geteuid() == 0;
  const std::string dir = folder("f", 02775, root ? kSharedGroup : ::getegid());
  const std::string file = dir + "/live.ini";
  write_bytes(file, "old");
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  const uid_t uid = root ? 4321 : ::geteuid();
  const gid_t gid = root ? 4322 : ::getegid();
  if (root) {
    ASSERT_EQ(::chown(file.c_str(), uid, gid), 0);
  }

  ASSERT_EQ(sys::replace_file(file, "new"), kOk);
  EXPECT_EQ(read_bytes(file), "new");
  EXPECT_EQ(stat_of(file).st_mode & 07777, 0640u);
  EXPECT_EQ(stat_of(file).st_uid, uid);
  EXPECT_EQ(stat_of(file).st_gid, gid);

  // An open that may create leaves a file that is there as it is.
  sys::UniqueFd fd(sys::open_creating(file, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW));
  ASSERT_TRUE(fd);
  EXPECT_EQ(stat_of(file).st_mode & 07777, 0640u);
  EXPECT_EQ(stat_of(file).st_gid, gid);
  // O_EXCL asked for by the caller still fails on it.
  EXPECT_EQ(sys::open_creating(file, O_WRONLY | O_CREAT | O_EXCL), -1);
  EXPECT_EQ(errno, EEXIST);
}

// A file made through a dangling link is the link's target, made with the
// permissions of the target's folder.
TEST_F(FolderPermissions, AnOpenFollowingALinkMakesItsTarget) {
  const std::string dir = folder("f", 0750, ::getegid());
  ASSERT_EQ(::symlink((dir + "/target").c_str(), path("link").c_str()), 0);
  sys::UniqueFd fd(sys::open_creating(path("link"), O_WRONLY | O_CREAT | O_TRUNC));
  ASSERT_TRUE(fd) << sys::last_error_text();
  EXPECT_EQ(stat_of(dir + "/target").st_mode & 07777, 0640u);
  EXPECT_TRUE(fs::is_symlink(path("link")));
}

// Each attribute change that fails (the group, the mode) fails the creation
// and leaves nothing of it.
TEST_F(FolderPermissions, AFailingAttributeChangeLeavesNothingMade) {
  const std::string dir = folder("f", 02775, ::geteuid() == 0 ? kSharedGroup : ::getegid());
  for (const Maker& m : kMakers) {
    for (long n = 1;; ++n) {
      SCOPED_TRACE(std::string(m.name) + ", attribute change " + std::to_string(n));
      fault_arm(kFaultAttr, n, EIO);
      const int made = m.make(dir + "/made");
      const bool fired = fault_fired();
      fault_disarm();
      if (!fired) {
        EXPECT_EQ(made, 0);
        EXPECT_GT(n, 1) << "the creation changes attributes";
        fs::remove_all(dir + "/made");
        break;
      }
      EXPECT_NE(made, 0);
      EXPECT_FALSE(fs::exists(fs::symlink_status(dir + "/made")));
      EXPECT_TRUE(fs::is_empty(dir));
    }
  }
}

// A replacement by another account of the file's group, whose own group is
// another: it cannot give the file its owner, but gives it its group again.
TEST_F(FolderPermissions, AReplacementByAnotherAccountOfTheGroupKeepsTheFilesGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can act as another account";
  const std::string dir = folder("f", 0775, kSharedGroup);
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  const std::string file = dir + "/live.ini";
  write_bytes(file, "old");
  ASSERT_EQ(::chmod(file.c_str(), 0664), 0);
  ASSERT_EQ(::chown(file.c_str(), 0, kSharedGroup), 0);
  const test::AccountRun run = test::run_as_account(
      4243, 4244,
      [&](std::string& report) {
        if (sys::replace_file(file, "new") == kOk) return 0;
        report = sys::last_error_text();
        return 1;
      },
      {kSharedGroup});
  ASSERT_EQ(run.exit_code, 0) << run.report;
  EXPECT_EQ(read_bytes(file), "new");
  EXPECT_EQ(stat_of(file).st_mode & 07777, 0664u);
  EXPECT_EQ(stat_of(file).st_gid, kSharedGroup);
  EXPECT_EQ(stat_of(file).st_uid, 4243u);
}

// An account that is not in the folder's group cannot give that group
// (EPERM): what it makes still gets the folder's mode, and its own group.
TEST_F(FolderPermissions, AnAccountThatMayNotGiveTheGroupStillCreates) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can act as another account";
  const std::string dir = folder("f", 0777, kSharedGroup);
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  const uid_t other_uid = 4243;
  const gid_t other_gid = 4244;
  for (const Maker& m : kMakers) {
    SCOPED_TRACE(m.name);
    const std::string made = dir + "/made";
    const test::AccountRun run = test::run_as_account(other_uid, other_gid, [&](std::string& report) {
      if (m.make(made) != 0) {
        report = sys::last_error_text();
        return 1;
      }
      return 0;
    });
    ASSERT_EQ(run.exit_code, 0) << run.report;
    const struct stat st = stat_of(made);
    EXPECT_EQ(st.st_mode & 07777, m.folder ? 0777u : 0666u);
    EXPECT_EQ(st.st_gid, other_gid);
    EXPECT_EQ(st.st_uid, other_uid);
    fs::remove_all(made);
  }
}

}  // namespace
}  // namespace bmx
