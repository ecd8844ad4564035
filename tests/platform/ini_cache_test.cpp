// The cache of parsed profile files: when it parses, when it reads afresh,
// where held writes go and when, what a failing write-back leaves behind, and
// the uncached mode.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/temp_dir.hpp"
#include "platform/call_scope.hpp"
#include "platform/fault.hpp"
#include "platform/ini_cache.hpp"

namespace bmx {
namespace {

using test::escape;
using test::read_bytes;
using test::TempDirTest;
using test::write_bytes;

class IniCache : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    ini_cache_enable(true);
  }
  void TearDown() override {
    ini_cache_enable(true);
    TempDirTest::TearDown();
  }

  static std::string get(const std::string& file, const char* section, const char* key) {
    char buffer[256];
    const std::size_t n = ini_get_string(file, section, key, "-", buffer, sizeof buffer);
    return std::string(buffer, n);
  }

  static ino_t inode(const std::string& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
  }

  static void set_mtime(const std::string& file, long sec, long nsec) {
    const timespec times[2] = {{sec, nsec}, {sec, nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  }

  // Names in the test directory: shows a temporary file left behind.
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(IniCache, UnchangedFileIsNotParsedAgain) {
  const std::string file = path("a.ini");
  write_bytes(file, "[s]\r\nk=1\r\nj=2\r\n[t]\r\n");
  const std::size_t before = ini_cache_parse_count();
  EXPECT_EQ(get(file, "s", "k"), "1");
  EXPECT_EQ(get(file, "S", "j"), "2");
  EXPECT_EQ(get(file, "s", nullptr), std::string("k\0j\0", 4));
  EXPECT_EQ(get(file, nullptr, nullptr), std::string("s\0t\0", 4));
  EXPECT_EQ(get(file, "t", "missing"), "-");
  EXPECT_EQ(ini_cache_parse_count(), before + 1);
}

// Each way another process can change the file changes one part of the
// identity: the size, only the modification time, or only the inode.
TEST_F(IniCache, FileChangedElsewhereIsReadAfresh) {
  enum class Change { kSize, kMtimeOnly, kInodeOnly };
  const Change rows[] = {Change::kSize, Change::kMtimeOnly, Change::kInodeOnly};
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    const std::string file = path("c" + std::to_string(i) + ".ini");
    write_bytes(file, "[s]\r\nk=old\r\n");
    set_mtime(file, 1000000000, 5);
    EXPECT_EQ(get(file, "s", "k"), "old");
    const std::size_t parsed = ini_cache_parse_count();
    switch (rows[i]) {
      case Change::kSize:
        write_bytes(file, "[s]\r\nk=longer\r\n");
        set_mtime(file, 1000000000, 5);
        break;
      case Change::kMtimeOnly:  // same inode, same size
        write_bytes(file, "[s]\r\nk=new\r\n");
        set_mtime(file, 1000000000, 6);
        break;
      case Change::kInodeOnly: {  // same size and time, renamed over the file
        const std::string other = path("other.ini");
        write_bytes(other, "[s]\r\nk=new\r\n");
        set_mtime(other, 1000000000, 5);
        ASSERT_EQ(::rename(other.c_str(), file.c_str()), 0);
        break;
      }
    }
    EXPECT_EQ(get(file, "s", "k"), rows[i] == Change::kSize ? "longer" : "new");
    EXPECT_EQ(ini_cache_parse_count(), parsed + 1);
  }
}

TEST_F(IniCache, RemovedFileReadsAsEmptyAndACreatedOneIsSeen) {
  const std::string file = path("gone.ini");
  EXPECT_EQ(get(file, "s", "k"), "-");
  write_bytes(file, "[s]\r\nk=1\r\n");
  EXPECT_EQ(get(file, "s", "k"), "1");
  std::filesystem::remove(file);
  EXPECT_EQ(get(file, "s", "k"), "-");
  EXPECT_EQ(get(file, nullptr, nullptr), "");
}

TEST_F(IniCache, HeldWritesAreReadBackAndLandOnFlush) {
  const std::string file = path("h.ini");
  const std::string before = "; settings\r\n[s]\r\nk=1\r\n";
  write_bytes(file, before);
  EXPECT_EQ(ini_write_string(file, "s", "k", "2"), kOk);
  EXPECT_EQ(ini_write_string(file, "t", "n", "3"), kOk);
  EXPECT_EQ(escape(read_bytes(file)), escape(before));
  EXPECT_EQ(get(file, "s", "k"), "2");
  EXPECT_EQ(get(file, nullptr, nullptr), std::string("s\0t\0", 4));

  EXPECT_EQ(ini_flush(file), kOk);
  EXPECT_EQ(escape(read_bytes(file)), escape("; settings\r\n[s]\r\nk=2\r\n[t]\r\nn=3\r\n"));
  // The flushed file is known: reading it does not parse it again, and a
  // second flush has nothing to write.
  const std::size_t parsed = ini_cache_parse_count();
  const ino_t written = inode(file);
  EXPECT_EQ(get(file, "t", "n"), "3");
  EXPECT_EQ(ini_flush(file), kOk);
  EXPECT_EQ(ini_cache_parse_count(), parsed);
  EXPECT_EQ(inode(file), written);
}

// Fails each step of the write-back in turn (create the temporary file, write,
// fsync, rename; a short write too) until no step is left to fail.
TEST_F(IniCache, FlushFailingAtAnyStepLeavesTheFileAsItWas) {
  const std::string file = path("f.ini");
  const std::string before = "[s]\r\nk=1\r\n";
  const std::string after = "[s]\r\nk=2\r\n";
  write_bytes(file, before);
  int failures = 0;
  for (bool short_write : {false, true}) {
    SCOPED_TRACE(short_write ? "short write" : "failing call");
    ASSERT_EQ(read_bytes(file), before);
    const ino_t original = inode(file);
    EXPECT_EQ(ini_write_string(file, "s", "k", "2"), kOk);
    for (long nth = 1;; ++nth) {
      SCOPED_TRACE(testing::Message() << "step " << nth);
      // The steps that come before the rename; the checks around them (stat,
      // attributes) and the directory flush after it are shown below.
      fault_arm(short_write ? kFaultWrite : kFaultFileData, nth, EIO,
                short_write);
      const Status st = ini_flush(file);
      const bool fired = fault_fired();
      fault_disarm();
      if (!fired) {
        EXPECT_EQ(st, kOk);
        break;
      }
      ++failures;
      EXPECT_EQ(st, kCannotWrite);
      EXPECT_EQ(escape(read_bytes(file)), escape(before));
      EXPECT_EQ(inode(file), original);
      EXPECT_EQ(listing(), std::vector<std::string>{"f.ini"}) << "temporary file left behind";
      EXPECT_EQ(get(file, "s", "k"), "2") << "the write is still held";
    }
    EXPECT_EQ(escape(read_bytes(file)), escape(after));
    EXPECT_EQ(ini_write_string(file, "s", "k", "1"), kOk);
    EXPECT_EQ(ini_flush(file), kOk);
  }
  EXPECT_EQ(failures, 5);  // open of the temporary file, write, fsync, rename; short write
}

TEST_F(IniCache, FailedFlushKeepsWritesForALaterOne) {
  const std::string file = path("r.ini");
  const std::string before = "[s]\r\nk=1\r\n";
  write_bytes(file, before);
  EXPECT_EQ(ini_write_string(file, "s", "k", "2"), kOk);
  fault_arm(kFaultRename, 1, EIO);
  EXPECT_EQ(ini_flush(file), kCannotWrite);
  EXPECT_EQ(escape(read_bytes(file)), escape(before));
  EXPECT_EQ(ini_write_string(file, "s", "j", "3"), kOk);
  EXPECT_EQ(ini_flush(file), kOk);
  EXPECT_EQ(escape(read_bytes(file)), escape("[s]\r\nk=2\r\nj=3\r\n"));
}

TEST_F(IniCache, FlushAllWritesEveryHeldFileAndReportsAFailure) {
  const std::string a = path("a.ini");
  const std::string b = path("b.ini");
  EXPECT_EQ(ini_write_string(a, "s", "k", "a"), kOk);
  EXPECT_EQ(ini_write_string(b, "s", "k", "b"), kOk);
  fault_arm(kFaultRename, 1, EIO);
  EXPECT_EQ(ini_flush_all(), kCannotWrite);
  // One of the two was written; the other is still held.
  EXPECT_EQ(std::filesystem::exists(a) + std::filesystem::exists(b), 1);
  EXPECT_EQ(ini_flush_all(), kOk);
  EXPECT_EQ(read_bytes(a), "[s]\r\nk=a\r\n");
  EXPECT_EQ(read_bytes(b), "[s]\r\nk=b\r\n");
}

TEST_F(IniCache, ReleaseWritesBackAndForgetsTheFile) {
  const std::string file = path("rel.ini");
  write_bytes(file, "[s]\r\nk=1\r\n");
  EXPECT_EQ(ini_write_string(file, "s", "k", "2"), kOk);
  EXPECT_EQ(ini_release(file), kOk);
  EXPECT_EQ(read_bytes(file), "[s]\r\nk=2\r\n");
  // Forgotten: the next read parses though the file is as it was written.
  const std::size_t parsed = ini_cache_parse_count();
  EXPECT_EQ(get(file, "s", "k"), "2");
  EXPECT_EQ(ini_cache_parse_count(), parsed + 1);
}

TEST_F(IniCache, ReleaseThatCannotWriteKeepsTheWrites) {
  const std::string file = path("rel.ini");
  write_bytes(file, "[s]\r\nk=1\r\n");
  EXPECT_EQ(ini_write_string(file, "s", "k", "2"), kOk);
  fault_arm(kFaultRename, 1, EIO);
  EXPECT_EQ(ini_release(file), kCannotWrite);
  EXPECT_EQ(get(file, "s", "k"), "2");
  EXPECT_EQ(ini_release(file), kOk);
  EXPECT_EQ(read_bytes(file), "[s]\r\nk=2\r\n");
}

// Held writes win over a change made meanwhile: there is no merge.
TEST_F(IniCache, HeldWritesAreKeptWhenTheFileChangesElsewhere) {
  const std::string file = path("x.ini");
  write_bytes(file, "[s]\r\nk=1\r\n");
  EXPECT_EQ(ini_write_string(file, "s", "k", "2"), kOk);
  write_bytes(file, "[s]\r\nk=outside\r\nother=1\r\n");
  EXPECT_EQ(get(file, "s", "k"), "2");
  EXPECT_EQ(get(file, "s", "other"), "-");
  EXPECT_EQ(ini_flush(file), kOk);
  EXPECT_EQ(read_bytes(file), "[s]\r\nk=2\r\n");
}

TEST_F(IniCache, UncachedReadsParseEveryTimeAndWritesGoStraightToTheFile) {
  const std::string file = path("u.ini");
  write_bytes(file, "[s]\r\nk=1\r\n");
  ini_cache_enable(false);
  EXPECT_FALSE(ini_cache_enabled());
  const std::size_t parsed = ini_cache_parse_count();
  EXPECT_EQ(get(file, "s", "k"), "1");
  EXPECT_EQ(get(file, "s", "k"), "1");
  EXPECT_EQ(ini_cache_parse_count(), parsed + 2);

  EXPECT_EQ(ini_write_string(file, "s", "k", "2"), kOk);
  EXPECT_EQ(read_bytes(file), "[s]\r\nk=2\r\n");
  EXPECT_EQ(ini_write_string(file, "s", nullptr, nullptr), kOk);
  EXPECT_EQ(read_bytes(file), "");

  // A write that cannot be made is not held for later.
  write_bytes(file, "[s]\r\nk=1\r\n");
  fault_arm(kFaultRename, 1, EIO);
  EXPECT_NE(ini_write_string(file, "s", "k", "3"), kOk);
  EXPECT_EQ(read_bytes(file), "[s]\r\nk=1\r\n");
  EXPECT_EQ(get(file, "s", "k"), "1");
  EXPECT_EQ(ini_flush_all(), kOk);
  EXPECT_EQ(read_bytes(file), "[s]\r\nk=1\r\n");
}

TEST_F(IniCache, TurningTheCacheOffWritesWhatIsHeld) {
  const std::string file = path("off.ini");
  write_bytes(file, "[s]\r\nk=1\r\n");
  EXPECT_EQ(ini_write_string(file, "s", "k", "2"), kOk);
  ini_cache_enable(false);
  EXPECT_EQ(read_bytes(file), "[s]\r\nk=2\r\n");
}

// What could not be written when the cache was turned off stays held: it is
// read back, and written before the next write to that file.
TEST_F(IniCache, WritesHeldWhenTheCacheWentOffAreNotLost) {
  const std::string file = path("held.ini");
  write_bytes(file, "[s]\r\nk=1\r\n");
  EXPECT_EQ(ini_write_string(file, "s", "k", "2"), kOk);
  fault_arm(kFaultRename, 1, EIO);
  ini_cache_enable(false);
  EXPECT_EQ(read_bytes(file), "[s]\r\nk=1\r\n");
  EXPECT_EQ(get(file, "s", "k"), "2");
  EXPECT_EQ(ini_write_string(file, "s", "j", "3"), kOk);
  EXPECT_EQ(read_bytes(file), "[s]\r\nk=2\r\nj=3\r\n");
}

// A file that exists but cannot be read (here: its open fails) is not replaced
// by an empty file holding only the new key.
TEST_F(IniCache, WriteToAFileThatCannotBeReadIsRefused) {
  write_bytes(path("s.ini"), "[s]\r\nk=1\r\nother=2\r\n");
  fault_arm(kFaultOpen, 1, EIO);
  EXPECT_NE(ini_write_string(path("s.ini"), "s", "k", "changed"), kOk);
  ASSERT_TRUE(fault_fired());
  fault_disarm();
  EXPECT_EQ(ini_flush_all(), kOk);
  EXPECT_EQ(read_bytes(path("s.ini")), "[s]\r\nk=1\r\nother=2\r\n");
  EXPECT_EQ(ini_write_string(path("s.ini"), "s", "k", "changed"), kOk);
}

TEST_F(IniCache, WriteIsRefusedWhenTheFileCannotBeWritten) {
  write_bytes(path("ro.ini"), "[s]\r\nk=1\r\n");
  ASSERT_EQ(::chmod(path("ro.ini").c_str(), 0444), 0);
  std::filesystem::create_directory(path("sub.ini"));
  std::filesystem::create_directory(path("closed"));
  ASSERT_EQ(::chmod(path("closed").c_str(), 0555), 0);
  struct Row {
    std::string file;
    bool needs_non_root;  // root may write in any directory
  };
  const Row rows[] = {
      {path("missing/a.ini"), false},  // no such directory
      {path("ro.ini"), false},         // read-only: no owner write bit
      {path("sub.ini"), false},        // a directory
      {path("closed/a.ini"), true},    // directory not writable
  };
  for (bool cached : {true, false}) {
    ini_cache_enable(cached);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
      SCOPED_TRACE(testing::Message() << "row " << i << (cached ? " cached" : " uncached"));
      if (rows[i].needs_non_root && ::geteuid() == 0) continue;
      const std::string before = get(rows[i].file, "s", "k");
      EXPECT_NE(ini_write_string(rows[i].file, "s", "k", "2"), kOk);
      EXPECT_NE(ini_write_string(rows[i].file, "s", "k", nullptr), kOk);
      EXPECT_EQ(get(rows[i].file, "s", "k"), before) << "nothing held";
      EXPECT_EQ(ini_flush_all(), kOk);
    }
  }
  EXPECT_EQ(read_bytes(path("ro.ini")), "[s]\r\nk=1\r\n");
  EXPECT_FALSE(std::filesystem::exists(path("missing")));
}

TEST_F(IniCache, HeldWritesReachTheDiskAtNormalExit) {
  const std::string file = path("exit.ini");
  EXPECT_EXIT(
      {
        if (ini_write_string(file, "s", "k", "held") == kOk) std::exit(0);
        std::exit(1);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(read_bytes(file), "[s]\r\nk=held\r\n");
}

// A file of `sections` client-like sections, `tag` in every value.
std::string store_like(int sections, const std::string& tag) {
  std::string text;
  for (int i = 0; i < sections; ++i)
    text += "[C" + std::to_string(i) + "]\r\nOS=" + tag + "\r\nNUMCONFL=1\r\nCONFL1=" + tag + "\r\n";
  return text;
}

// Runs `n` calls that touch no file, as the other operations of a save do.
void idle_calls(int n) {
  for (int i = 0; i < n; ++i) CallScope call;
}

// Past the budget (1.25 times the largest file), a file no call read lately
// loses its parse; reading it again parses it once more and answers the same.
TEST_F(IniCache, AnIdleFileLosesItsParseAndReadsTheSameAfterwards) {
  const std::string live = path("live.ini"), work = path("work.ini");
  write_bytes(live, store_like(400, "live"));
  write_bytes(work, store_like(400, "work"));
  {
    CallScope call;
    EXPECT_EQ(get(live, "C7", "OS"), "live");
  }
  idle_calls(8);
  {
    CallScope call;
    EXPECT_EQ(get(work, "C7", "OS"), "work");
  }
  const std::size_t parsed = ini_cache_parse_count();
  {
    CallScope call;
    EXPECT_EQ(get(live, "C399", "CONFL1"), "live");
    EXPECT_EQ(get(live, "C0", "OS"), "live");
  }
  EXPECT_EQ(ini_cache_parse_count(), parsed + 1) << "parsed again, once";
}

// Files read in turn by the calls keep their parse, whatever their size: the
// budget never makes a file be parsed over and over.
TEST_F(IniCache, FilesReadInTurnKeepTheirParse) {
  const std::string a = path("a.ini"), b = path("b.ini");
  write_bytes(a, store_like(400, "a"));
  write_bytes(b, store_like(400, "b"));
  const std::size_t before = ini_cache_parse_count();
  for (int round = 0; round < 10; ++round) {
    CallScope call;
    EXPECT_EQ(get(a, "C1", "OS"), "a");
    CallScope same_call;
    EXPECT_EQ(get(b, "C1", "OS"), "b");
  }
  for (int round = 0; round < 10; ++round) {
    {
      CallScope call;
      EXPECT_EQ(get(a, "C2", "OS"), "a");
    }
    CallScope call;
    EXPECT_EQ(get(b, "C2", "OS"), "b");
  }
  EXPECT_EQ(ini_cache_parse_count(), before + 2);
}

// Held writes are never dropped to make room: they reach the file on flush.
TEST_F(IniCache, HeldWritesAreKeptWhateverTheBudget) {
  const std::string held = path("held.ini"), other = path("other.ini");
  write_bytes(held, store_like(400, "old"));
  write_bytes(other, store_like(800, "other"));
  {
    CallScope call;
    ASSERT_EQ(ini_write_string(held, "C5", "OS", "new"), kOk);
  }
  idle_calls(8);
  {
    CallScope call;
    EXPECT_EQ(get(other, "C5", "OS"), "other");
  }
  {
    CallScope call;
    EXPECT_EQ(get(held, "C5", "OS"), "new");
  }
  ASSERT_EQ(ini_flush_all(), kOk);
  std::string want = store_like(400, "old");
  const std::string before = "[C5]\r\nOS=old", after = "[C5]\r\nOS=new";
  want.replace(want.find(before), before.size(), after);
  EXPECT_TRUE(read_bytes(held) == want) << "only C5's OS changed";
}

// The listing follows the file: held writes (written back first), a change
// by another process at the next call; its version moves only with the names.
TEST_F(IniCache, SectionListingFollowsWritesAndChangesElsewhere) {
  const std::string file = path("g.ini");
  write_bytes(file, "[a]\r\nk=1\r\n[b]\r\n");
  std::shared_ptr<const IniSectionList> first, again;
  {
    CallScope call;
    ASSERT_EQ(ini_section_list(file, first), kOk);
    EXPECT_EQ(first->names, std::string("a\0b\0", 4));
    ASSERT_EQ(ini_section_list(file, again), kOk);
    EXPECT_EQ(again->version, first->version) << "nothing changed";
    ASSERT_EQ(ini_write_string(file, "c", "k", "2"), kOk);
    ASSERT_EQ(ini_section_list(file, again), kOk);
    EXPECT_EQ(again->names, std::string("a\0b\0c\0", 6));
    EXPECT_NE(again->version, first->version);
    EXPECT_EQ(read_bytes(file), "[a]\r\nk=1\r\n[b]\r\n[c]\r\nk=2\r\n") << "written back before the listing";
  }
  write_bytes(file, "[x]\r\n");
  {
    CallScope call;
    ASSERT_EQ(ini_section_list(file, again), kOk);
    EXPECT_EQ(again->names, std::string("x\0", 2));
  }
  std::filesystem::remove(file);
  CallScope call;
  EXPECT_EQ(ini_section_list(file, again), kNoSuchFile);
}

// The listing keeps the rules of a file read as text where they differ from
// the parse the reads use: "[a]b]" lists "a" and is read as section "a]b";
// a header with blanks inside lists them; "[x" with no "]" lists "x".
TEST_F(IniCache, SectionListingNamesSectionsAsTheLookUpFindsThem) {
  const std::string file = path("odd.ini");
  write_bytes(file, "[a]b]\r\nk=1\r\n[ spaced ]\r\n[x\r\n");
  for (bool cached : {true, false}) {
    SCOPED_TRACE(cached ? "cached" : "uncached");
    ini_cache_enable(cached);
    CallScope call;
    EXPECT_EQ(get(file, "a]b", "k"), "1");
    std::shared_ptr<const IniSectionList> list;
    ASSERT_EQ(ini_section_list(file, list), kOk);
    EXPECT_EQ(list->names, std::string("a]b\0spaced\0", 11));
  }
}

// One table of header lines through both readers: whatever the listing names,
// a look-up of that name finds (its key), and the listing names what the
// look-up finds, lines of any length included.
TEST_F(IniCache, ListingAndLookUpAgreeOnEveryHeader) {
  struct Row {
    std::string header;
    const char* listed;  // nullptr: no section
  };
  const std::string long_name(1500, 'N');
  const Row rows[] = {
      {"[Lab]", "Lab"},          {"[Lab]B]", "Lab]B"},         {"[ Lab ]", "Lab"},
      {"\t[Lab]\t", "Lab"},      {"  [Lab] trailing", "Lab"},  {"[\"Beta\"]", "\"Beta\""},
      {"['Gamma']", "'Gamma'"},  {"[[x]", "[x"},              {"[a=b]", "a=b"},
      {"[;c]", ";c"},            {"[open", nullptr},          {"x [Lab]", nullptr},
      {"[]", nullptr},           {"[ \t ]", nullptr},          {"[" + long_name + "]", long_name.c_str()},
  };
  for (bool cached : {true, false}) {
    ini_cache_enable(cached);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
      SCOPED_TRACE(testing::Message() << (cached ? "cached" : "uncached") << " row " << i);
      const std::string file = path("t" + std::to_string(i) + ".ini");
      write_bytes(file, "k0=v0\r\n" + rows[i].header + "\r\nk=v\r\n[After]\r\nz=" + std::string(3000, 'z') + "\r\n");
      CallScope call;
      std::shared_ptr<const IniSectionList> list;
      ASSERT_EQ(ini_section_list(file, list), kOk);
      const std::string want = (rows[i].listed ? std::string(rows[i].listed) + '\0' : std::string()) + "After" + '\0';
      EXPECT_EQ(list->names, want);
      if (rows[i].listed) {
        EXPECT_EQ(get(file, rows[i].listed, "k"), "v") << "the listed name is found";
      }
      EXPECT_EQ(get(file, "After", "z").size(), 255u) << "a long line ends nothing";
    }
  }
  ini_cache_enable(true);
}

}  // namespace
}  // namespace bmx
