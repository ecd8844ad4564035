// What the platform does with files that are not what they should be: a FIFO,
// a device or a directory where a profile or a copy's source should be, a file
// far too large, symbolic links written through (dangling ones too), a stat
// that fails, a directory flush that fails after the rename, workstation files
// opened without following links, and [Drives] entries that cannot be used.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/temp_dir.hpp"
#include "platform/call_scope.hpp"
#include "platform/fault.hpp"
#include "platform/file_copy.hpp"
#include "platform/files.hpp"
#include "platform/host.hpp"
#include "platform/ini_cache.hpp"
#include "platform/profile.hpp"
#include "platform/sysio.hpp"

namespace bmx {
namespace {

using test::read_bytes;
using test::write_bytes;
namespace fs = std::filesystem;

constexpr const char* kWin = "windows";

class BadFiles : public test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    ini_cache_enable(true);
    // A safety net only: a refused file must never block the test.
    ::alarm(20);
  }
  void TearDown() override {
    ::alarm(0);
    ini_cache_enable(true);
    TempDirTest::TearDown();
  }

  // Every name below the test directory (links not followed), sorted.
  std::vector<std::string> tree() const {
    std::vector<std::string> names;
    for (auto it = fs::recursive_directory_iterator(dir_); it != fs::recursive_directory_iterator(); ++it)
      names.push_back(fs::relative(it->path(), dir_).string());
    std::sort(names.begin(), names.end());
    return names;
  }

  static std::string get(const char* key, const std::string& file, const char* section, Status& st) {
    char buf[256] = {};
    st = profile_get(key, file.c_str(), section, buf, sizeof buf, kWin);
    return buf;
  }

  static bool is_link(const std::string& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  }
};

// A FIFO, /dev/zero behind a link and a directory, each where a profile file
// (.ini or text) or a copy's source should be: every operation is refused at
// once with a status, the thing stays what it was and nothing is written.
TEST_F(BadFiles, SpecialFilesInPlaceOfAFileAreRefusedAtOnceAndNothingIsWritten) {
  const struct {
    const char* kind;
    std::function<void(const std::string&)> make;
  } kinds[] = {
      {"FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
      {"link to /dev/zero", [](const std::string& p) { ASSERT_EQ(::symlink("/dev/zero", p.c_str()), 0); }},
      {"directory", [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0755), 0); }},
  };
  for (bool cached : {true, false}) {
    ini_cache_enable(cached);
    for (const auto& kind : kinds) {
      SCOPED_TRACE(std::string(kind.kind) + (cached ? ", cached" : ", uncached"));
      const std::string ini = path("f.ini");
      const std::string text = path("f.cfg");
      kind.make(ini);
      kind.make(text);
      write_bytes(path("dst.bin"), "old");
      const std::vector<std::string> before = tree();

      Status st = kOk;
      EXPECT_EQ(get("k", ini, "s", st), "");
      EXPECT_EQ(st, kCannotRead);
      EXPECT_NE(sys::last_error_text().find("not a regular file"), std::string::npos) << sys::last_error_text();
      EXPECT_NE(sys::last_error_text().find(ini), std::string::npos) << sys::last_error_text();
      EXPECT_EQ(get("", ini, "s", st), "");  // a key list
      EXPECT_EQ(st, kCannotRead);
      (void)get("k", text, "=", st);
      EXPECT_EQ(st, kCannotRead);
      EXPECT_EQ(profile_set("k", "v", ini.c_str(), "s", kWin), kCannotWrite);
      EXPECT_NE(profile_set("k", "v", text.c_str(), "=", kWin), kOk);
      EXPECT_EQ(profile_flush(), kOk);
      char names[64];
      EXPECT_EQ(profile_sections(ini.c_str(), names, sizeof names), kCannotRead);
      std::shared_ptr<const IniSectionList> list;
      EXPECT_EQ(profile_section_list(ini.c_str(), list), kCannotRead);
      EXPECT_EQ(file_copy(ini, path("dst.bin"), false, nullptr, nullptr, nullptr), kCannotRead);
      EXPECT_EQ(file_copy(text, path("dst.bin"), true, nullptr, nullptr, nullptr), kCannotRead);
      std::string bytes;
      EXPECT_EQ(sys::read_file(ini, bytes), kCannotRead);

      EXPECT_EQ(tree(), before) << "something was written";
      EXPECT_EQ(read_bytes(path("dst.bin")), "old");
      fs::remove_all(ini);
      fs::remove_all(text);
      ini_cache_clear();
    }
  }
}

// A copy onto a FIFO or a directory is refused as well: the replacement never
// takes the place of something that is not a regular file.
TEST_F(BadFiles, AReplacementNeverTakesThePlaceOfASpecialFile) {
  write_bytes(path("src.bin"), "new");
  ASSERT_EQ(::mkfifo(path("fifo.bin").c_str(), 0644), 0);
  ASSERT_EQ(::mkdir(path("dir.bin").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("/dev/null", path("null.bin").c_str()), 0);
  const std::vector<std::string> before = tree();
  for (const char* name : {"fifo.bin", "dir.bin", "null.bin"}) {
    SCOPED_TRACE(name);
    for (bool append : {false, true})
      EXPECT_EQ(file_copy(path("src.bin"), path(name), append, nullptr, nullptr, nullptr), kCannotWrite);
    EXPECT_EQ(sys::replace_file(path(name), "x"), kCannotWrite);
  }
  EXPECT_EQ(tree(), before);
}

// Sparse files just past each bound: refused from their size, never read.
TEST_F(BadFiles, AFileLargerThanItsKindCanBeIsRefusedUnread) {
  const auto sparse = [this](const char* name, std::uint64_t size) {
    write_bytes(path(name), "[s]\r\nk=v\r\n");
    ASSERT_EQ(::truncate(path(name).c_str(), static_cast<off_t>(size)), 0);
  };
  sparse("big.ini", sys::kMaxProfileBytes + 1);
  sparse("big.cfg", sys::kMaxProfileBytes + 1);
  sparse("fits.ini", 4096);
  Status st = kOk;
  EXPECT_EQ(get("k", path("fits.ini"), "s", st), "v");
  EXPECT_EQ(get("k", path("big.ini"), "s", st), "");
  EXPECT_EQ(st, kCannotRead);
  EXPECT_NE(sys::last_error_text().find("larger than"), std::string::npos) << sys::last_error_text();
  (void)get("k", path("big.cfg"), "=", st);
  EXPECT_EQ(st, kCannotRead);
  EXPECT_EQ(profile_set("k", "w", path("big.ini").c_str(), "s", kWin), kCannotWrite);
  EXPECT_EQ(profile_flush(), kOk);
  EXPECT_EQ(fs::file_size(path("big.ini")), sys::kMaxProfileBytes + 1);
  EXPECT_EQ(file_copy(path("big.ini"), path("copy.ini"), false, nullptr, nullptr, nullptr), kCannotRead);
  EXPECT_FALSE(fs::exists(path("copy.ini")));
  std::string bytes;
  EXPECT_EQ(sys::read_file(path("fits.ini"), bytes, 4095), kCannotRead);
  EXPECT_EQ(sys::read_file(path("fits.ini"), bytes, 4096), kOk);
}

// Each way the platform replaces a file, written through a chain of links
// (relative texts, relative to each link's own directory): the links stay
// links, the final target holds the new content, and no temporary file is
// left in either directory.
TEST_F(BadFiles, AWriteThroughSymbolicLinksReplacesTheTargetAndKeepsTheLinks) {
  const std::string target = path("real/a.ini");
  const std::string first = path("sub/l.ini");  // -> ../real/a.ini
  const std::string second = path("m.ini");     // -> sub/l.ini
  const std::string old = "[s]\r\nk=1\r\n";
  write_bytes(path("src.bin"), "[t]\r\nn=2\r\n");
  const struct {
    const char* name;
    std::function<Status()> write;
    std::string want;
  } writers[] = {
      {"profile_set",
       [&] {
         const Status st = profile_set("k", "2", second.c_str(), "s", kWin);
         return st != kOk ? st : profile_flush();
       },
       "[s]\r\nk=2\r\n"},
      {"text profile_set",
       [&] {
         // The text form of the same file: its own temporary .x1z beside the target.
         ini_cache_clear();
         const std::string text_link = path("m.cfg");
         fs::remove(text_link);
         fs::create_symlink("real/a.ini", text_link);
         return profile_set("x", "y", text_link.c_str(), "=", kWin);
       },
       old + "x=y\r\n"},
      {"file_copy", [&] { return file_copy(path("src.bin"), second, false, nullptr, nullptr, nullptr); },
       "[t]\r\nn=2\r\n"},
      {"file_copy append", [&] { return file_copy(path("src.bin"), second, true, nullptr, nullptr, nullptr); },
       old + "[t]\r\nn=2\r\n"},
      {"replace_file", [&] { return sys::replace_file(second, "new"); }, "new"},
  };
  for (const auto& w : writers) {
    SCOPED_TRACE(w.name);
    ini_cache_clear();
    fs::remove_all(path("real"));
    fs::remove_all(path("sub"));
    fs::remove(second);
    write_bytes(target, old);
    fs::create_directories(path("sub"));
    fs::create_symlink("../real/a.ini", first);
    fs::create_symlink("sub/l.ini", second);
    ASSERT_TRUE(fs::is_regular_file(target));

    ASSERT_EQ(w.write(), kOk);
    EXPECT_TRUE(is_link(first));
    EXPECT_TRUE(is_link(second));
    EXPECT_EQ(fs::read_symlink(first), "../real/a.ini");
    EXPECT_EQ(fs::read_symlink(second), "sub/l.ini");
    EXPECT_EQ(read_bytes(target), w.want);
    EXPECT_EQ(fs::directory_iterator(path("real"))->path().filename(), "a.ini");
    EXPECT_EQ(std::distance(fs::directory_iterator(path("real")), fs::directory_iterator()), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(path("sub")), fs::directory_iterator()), 1);
    fs::remove(path("m.cfg"));
  }
}

// A link whose target does not exist: writing creates the target (the link
// stays); a write that fails creates nothing at all.
TEST_F(BadFiles, ADanglingLinkGetsItsTargetOnlyFromAWriteThatSucceeds) {
  write_bytes(path("src.bin"), "bytes");
  fs::create_directories(path("real"));
  const struct {
    const char* name;
    const char* link;
    std::function<Status(const std::string&)> write;
  } writers[] = {
      {"profile_set", "d.ini",
       [](const std::string& l) {
         const Status st = profile_set("k", "v", l.c_str(), "s", kWin);
         return st != kOk ? st : profile_flush();
       }},
      {"text profile_set", "d.cfg", [](const std::string& l) { return profile_set("k", "v", l.c_str(), "=", kWin); }},
      {"file_copy", "d.bin",
       [this](const std::string& l) { return file_copy(path("src.bin"), l, false, nullptr, nullptr, nullptr); }},
      {"file_copy append", "e.bin",
       [this](const std::string& l) { return file_copy(path("src.bin"), l, true, nullptr, nullptr, nullptr); }},
  };
  for (const auto& w : writers) {
    SCOPED_TRACE(w.name);
    const std::string link = path(w.link);
    const std::string target = path("real/new");
    fs::create_symlink("real/new", link);
    for (unsigned op : {kFaultWrite, kFaultFlush, kFaultRename}) {
      ini_cache_clear();
      fault_arm(op, 1, EIO);
      EXPECT_NE(w.write(link), kOk);
      EXPECT_TRUE(fault_fired());
      fault_disarm();
      ini_cache_clear();  // the held write that could not be written back
      EXPECT_FALSE(fs::exists(fs::symlink_status(target))) << "op " << op;
      EXPECT_TRUE(fs::is_empty(path("real"))) << "op " << op;
    }
    ASSERT_EQ(w.write(link), kOk);
    EXPECT_TRUE(is_link(link));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
    EXPECT_FALSE(read_bytes(target).empty());
    fs::remove(target);
    fs::remove(link);
  }
}

// After the rename, the directory is flushed; when that fails the write is
// reported as failed (the new content is in place, but may not survive a crash).
TEST_F(BadFiles, AFailingDirectoryFlushAfterTheRenameFailsTheWrite) {
  write_bytes(path("src.bin"), "new");
  const struct {
    const char* name;
    std::function<Status()> write;
  } writers[] = {
      {"replace_file", [this] { return sys::replace_file(path("a.ini"), "new"); }},
      {"profile write-back",
       [this] {
         EXPECT_EQ(profile_set("k", "new", path("a.ini").c_str(), "s", kWin), kOk);
         return ini_flush(path("a.ini"));
       }},
      {"text profile_set", [this] { return profile_set("k", "new", path("a.cfg").c_str(), "=", kWin); }},
      {"file_copy", [this] { return file_copy(path("src.bin"), path("a.ini"), false, nullptr, nullptr, nullptr); }},
  };
  for (const auto& w : writers) {
    SCOPED_TRACE(w.name);
    ini_cache_clear();
    write_bytes(path("a.ini"), "[s]\r\nk=old\r\n");
    write_bytes(path("a.cfg"), "k=old\r\n");
    fault_arm(kFaultSyncDir, 1, EIO);
    EXPECT_EQ(w.write(), kCannotWrite);
    EXPECT_TRUE(fault_fired()) << "no directory flush";
    fault_disarm();
    EXPECT_EQ(tree(), (std::vector<std::string>{"a.cfg", "a.ini", "src.bin"})) << "temporary file left";
  }
}

// A stat that fails (EIO) at each point in turn of a read, a write with its
// write-back, a listing and a copy, inside an API call and outside: the
// operation fails with a status or gives the right answer, and the file is
// never replaced by something holding less.
TEST_F(BadFiles, AFailingStatNeverLetsAFileBeReplacedByLess) {
  const std::string file = path("g.ini");
  const std::string old = "[a]\r\nk=1\r\n[b]\r\nk=2\r\n[c]\r\nk=3\r\n";
  const std::string changed = "[a]\r\nk=1\r\n[b]\r\nk=2\r\nn=9\r\n[c]\r\nk=3\r\n";
  const struct {
    const char* name;
    std::function<Status()> run;
  } ops[] = {
      {"profile_get",
       [&] {
         Status st = kOk;
         const std::string value = get("k", file, "b", st);
         EXPECT_TRUE(st != kOk || value == "2") << value;
         return st;
       }},
      {"profile_set",
       [&] {
         const Status st = profile_set("n", "9", file.c_str(), "b", kWin);
         return st != kOk ? st : profile_flush();
       }},
      {"section listing",
       [&] {
         std::shared_ptr<const IniSectionList> list;
         const Status st = profile_section_list(file.c_str(), list);
         EXPECT_TRUE(st != kOk || list->names == std::string("a\0b\0c\0", 6));
         return st;
       }},
      {"file_copy", [&] { return file_copy(path("src.ini"), file, false, nullptr, nullptr, nullptr); }},
  };
  for (bool in_call : {false, true}) {
    for (const auto& op : ops) {
      long n = 1;
      for (;; ++n) {
        SCOPED_TRACE(std::string(op.name) + (in_call ? " in a call" : "") + ", stat #" + std::to_string(n));
        ini_cache_clear();
        write_bytes(file, old);
        write_bytes(path("src.ini"), changed);
        Status st = kOk;
        fault_arm(kFaultStat, n, EIO);
        {
          std::optional<CallScope> call;
          if (in_call) call.emplace();
          st = op.run();
          // A second read in the same call, as the store makes many.
          if (st == kOk && op.name == std::string("profile_get")) st = op.run();
        }
        const bool fired = fault_fired();
        fault_disarm();
        (void)profile_flush();  // whatever is still held goes to the file now
        const std::string now = read_bytes(file);
        EXPECT_TRUE(now == old || now == changed) << test::escape(now);
        if (!fired) {
          EXPECT_EQ(st, kOk);
          break;
        }
        if (st != kOk) {
          EXPECT_TRUE(st == kCannotRead || st == kCannotWrite) << st;
        }
      }
      EXPECT_GT(n, 1) << op.name << ": no stat";
    }
  }
}

// A path spelled in another case is found by listing its directory; a
// listing that fails is a failure of the operation (20), never a missing file
// (another case of the name may well be there).
TEST_F(BadFiles, ACaseSearchThatCannotListItsDirectoryFails) {
  write_bytes(path("Store/Groups.INI"), "[Office]\r\nk=v\r\n");
  write_bytes(path("WIN.INI"), "");  // found without a listing
  for (bool in_call : {false, true}) {
    SCOPED_TRACE(in_call ? "in a call" : "outside calls");
    // A spelling not resolved before (a resolved one is kept while it exists).
    const std::string spelled = path(in_call ? "STORE/GROUPS.ini" : "store/groups.ini");
    ini_cache_clear();
    std::optional<CallScope> call;
    if (in_call) call.emplace();
    fault_arm(kFaultDir, 1, EIO);
    std::string host = "?";
    EXPECT_EQ(host_path_status(spelled, host), kCannotRead);
    EXPECT_EQ(host, "");
    fault_disarm();
    for (long n : {1L, 2L}) {
      SCOPED_TRACE(n);
      call.reset();
      if (in_call) call.emplace();
      fault_arm(kFaultDir, n, EIO);  // the first or the second directory on the way
      Status st = kOk;
      (void)get("k", spelled, "Office", st);
      EXPECT_EQ(st, kCannotRead) << sys::last_error_text();
      EXPECT_TRUE(fault_fired());
      call.reset();
      if (in_call) call.emplace();
      fault_arm(kFaultDir, n, EIO);
      EXPECT_EQ(profile_set("k", "w", spelled.c_str(), "Office", kWin), kCannotRead);
      EXPECT_TRUE(fault_fired());
      fault_disarm();
    }
    // A call keeps what it found, failures too; the next one looks again.
    call.reset();
    if (in_call) call.emplace();
    Status st = kOk;
    EXPECT_EQ(get("k", spelled, "Office", st), "v");
    EXPECT_EQ(st, kOk);
  }
  EXPECT_EQ(read_bytes(path("Store/Groups.INI")), "[Office]\r\nk=v\r\n");
  EXPECT_EQ(tree(), (std::vector<std::string>{"Store", "Store/Groups.INI", "WIN.INI"}));
}

// WIN.INI spelled in another case is found by listing the Windows directory:
// when that fails, WIN.INI cannot be read (20) and no drive can be mapped
// (23), rather than WIN.INI and its drive table reading as missing.
TEST_F(BadFiles, AWindowsDirectoryThatCannotBeListedMapsNoDrive) {
  write_bytes(path("win.ini"), "[Brimax]\r\nK=v\r\n[Drives]\r\nS=" + path("") + "\r\n");
  write_bytes(path("x.ini"), "[s]\r\nk=v\r\n");
  fault_arm(kFaultDir, 1, EIO);
  Status st = kOk;
  (void)get("K", "", nullptr, st);
  EXPECT_EQ(st, kCannotRead);
  EXPECT_TRUE(fault_fired());
  fault_arm(kFaultDir, 1, EIO);
  std::string host = "?";
  EXPECT_EQ(host_path_status("S:\\x.ini", host), kBadName);
  EXPECT_NE(sys::last_error_text().find("drive S: cannot be mapped"), std::string::npos) << sys::last_error_text();
  fault_disarm();
  EXPECT_EQ(get("K", "", nullptr, st), "v");
  EXPECT_EQ(get("k", "S:\\x.ini", "s", st), "v");
}

// The open for files that workstations write: never through a link, regular
// files only.
TEST_F(BadFiles, AnOpenThatFollowsNoLinkRefusesLinksAndSpecialFiles) {
  write_bytes(path("reg.INI"), "x");
  fs::create_symlink("reg.INI", path("link.INI"));
  ASSERT_EQ(::mkfifo(path("fifo.INI").c_str(), 0644), 0);
  fs::create_directories(path("dir.INI"));
  const int append = O_RDWR | O_APPEND | O_CREAT;
  const struct {
    const char* name;
    int flags;
    Status want;
  } rows[] = {
      {"reg.INI", append, kOk},         {"reg.INI", O_RDONLY, kOk},
      {"new.INI", append, kOk},         {"missing.INI", O_RDONLY, kNoSuchFile},
      {"link.INI", append, kCannotWrite}, {"link.INI", O_RDONLY, kCannotRead},
      {"fifo.INI", append, kCannotWrite}, {"fifo.INI", O_RDONLY, kCannotRead},
      {"dir.INI", append, kCannotWrite},  {"dir.INI", O_RDONLY, kCannotRead},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.name) + " flags " + std::to_string(r.flags));
    sys::UniqueFd fd;
    EXPECT_EQ(sys::open_nofollow_regular(path(r.name), r.flags, 0644, fd), r.want);
    EXPECT_EQ(static_cast<bool>(fd), r.want == kOk);
  }
  EXPECT_EQ(read_bytes(path("reg.INI")), "x");
  EXPECT_TRUE(is_link(path("link.INI")));
}

// [Drives] entries that cannot be used: a path that does not exist, a file, a
// relative path, an empty value. A text on such a drive maps to nothing with
// 23 (never a missing file, which would list as empty), the problem names the
// letter and the path, and drive_problems lists every one.
TEST_F(BadFiles, ABadDriveEntryIsAnErrorNamingTheLetterAndThePath) {
  write_bytes(path("share/x.ini"), "[s]\r\nk=v\r\n");
  write_bytes(path("plain"), "");
  write_bytes(path("WIN.INI"), "[Drives]\r\nS=" + path("gone") + "\r\nT=" + path("plain") +
                                   "\r\nU=share\r\nV=\r\nW=" + path("share") + "\r\n");
  const std::vector<std::string> want = {
      "drive S: maps to " + path("gone") + ", which does not exist",
      "drive T: maps to " + path("plain") + ", which is not a directory",
      "drive U: maps to share, which is a relative path",
      "drive V: maps to nothing (its [Drives] value is empty)",
  };
  for (bool in_call : {false, true}) {
    SCOPED_TRACE(in_call ? "in a call" : "outside calls");
    std::optional<CallScope> call;
    if (in_call) call.emplace();
    EXPECT_EQ(drive_problems(), want);
    for (int i = 0; i < 4; ++i) {
      const std::string dos = std::string(1, static_cast<char>('S' + i)) + ":\\x.ini";
      SCOPED_TRACE(dos);
      std::string host = "?";
      EXPECT_EQ(host_path_status(dos, host), kBadName);
      EXPECT_EQ(host, "");
      EXPECT_NE(sys::last_error_text().find(want[static_cast<std::size_t>(i)]), std::string::npos)
          << sys::last_error_text();
      Status st = kOk;
      (void)get("k", dos, "s", st);
      EXPECT_EQ(st, kBadName);
      EXPECT_EQ(profile_set("k", "w", dos.c_str(), "s", kWin), kBadName);
      char names[64];
      EXPECT_EQ(profile_sections(dos.c_str(), names, sizeof names), kBadName);
      int exists = 0;
      EXPECT_EQ(file_exists(dos, exists), kBadName);
      EXPECT_EQ(file_copy(path("share/x.ini"), dos, false, nullptr, nullptr, nullptr), kBadName);
    }
    Status st = kOk;
    EXPECT_EQ(get("k", "W:\\x.ini", "s", st), "v");
    EXPECT_EQ(host_drive_problem('w'), "");
  }
  // Once the directory is there, the next call maps the drive.
  fs::create_directories(path("gone"));
  CallScope call;
  std::string host;
  EXPECT_EQ(host_path_status("S:\\x.ini", host), kOk);
  EXPECT_EQ(host, path("gone") + "/x.ini");
  EXPECT_EQ(drive_problems().size(), 3u);
}

}  // namespace
}  // namespace bmx
