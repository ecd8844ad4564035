// The file copy service: replacing and appending, read-only destinations, the
// halving transfer buffer, both callbacks, the times given, and a fault at
// every step of the copy leaving the destination exactly as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/temp_dir.hpp"
#include "platform/fault.hpp"
#include "platform/file_copy.hpp"

namespace bmx {
namespace {

using test::read_bytes;
using test::TempDirTest;
using test::write_bytes;

// Bytes that a text-mode copy would alter: CR LF, a lone CR, NUL, Ctrl-Z, high bytes.
std::string awkward_bytes(std::size_t size) {
  static const char pattern[] = "line\r\nCR\rNUL\0Z\x1a\xff\x80";
  std::string out;
  out.reserve(size);
  for (std::size_t i = 0; out.size() < size; ++i) out += pattern[i % (sizeof pattern - 1)];
  return out;
}

// What the callbacks were told, and when the cancel callback says stop.
struct Callbacks {
  std::vector<std::uint32_t> progress;
  int cancel_calls = 0;
  int stop_at = 0;  // the cancel call (1-based) that returns `stop_status`; 0: never
  Status stop_status = 0;

  static void on_progress(void* context, std::uint32_t bytes) {
    static_cast<Callbacks*>(context)->progress.push_back(bytes);
  }
  static Status on_cancel(void* context) {
    auto* self = static_cast<Callbacks*>(context);
    return ++self->cancel_calls == self->stop_at ? self->stop_status : kOk;
  }
};

class FileCopyTest : public TempDirTest {
 protected:
  std::string src() const { return path("src.bin"); }
  std::string dst() const { return path("dst.bin"); }
  std::set<std::string> entries() const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) names.insert(e.path().filename());
    return names;
  }
  std::uint32_t block_size() const {
    struct statvfs fs {};
    EXPECT_EQ(::statvfs(dir_.c_str(), &fs), 0);
    return static_cast<std::uint32_t>(fs.f_bsize);
  }
  static struct stat stat_of(const std::string& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st;
  }
  static void set_times(const std::string& p, timespec atime, timespec mtime) {
    const timespec times[2] = {atime, mtime};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  }
};

TEST_F(FileCopyTest, ReplacesOrAppendsAndCarriesTheSourceTimes) {
  const std::string big = awkward_bytes(100000);
  const struct {
    bool append;
    std::optional<std::string> before;  // nullopt: no destination yet
    std::string source;
    std::string expected;
  } cases[] = {
      {false, "old bytes", "new", "new"},
      {false, std::nullopt, "new", "new"},
      {false, "old bytes", "", ""},  // an empty source empties the destination
      {false, "old bytes", big, big},
      {true, "old bytes", "new", "old bytesnew"},
      {true, std::nullopt, "new", "new"},  // appending creates a missing destination
      {true, "old bytes", "", "old bytes"},
      {true, big, big, big + big},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "row " << i << (cases[i].append ? " append" : " replace"));
    std::filesystem::remove(dst());
    if (cases[i].before) write_bytes(dst(), *cases[i].before);
    write_bytes(src(), cases[i].source);
    set_times(src(), {1000000000, 111111111}, {1200000000, 222222222});
    // An existing name matches in any case; a new one keeps its spelling.
    const std::string destination = cases[i].before ? path("Dst.Bin") : dst();
    EXPECT_EQ(file_copy(path("SRC.BIN"), destination, cases[i].append, nullptr, nullptr, nullptr),
              kOk);
    EXPECT_EQ(read_bytes(dst()), cases[i].expected);
    const struct stat st = stat_of(dst());
    EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 222222222);
    EXPECT_EQ(entries(), (std::set<std::string>{"src.bin", "dst.bin"}));
  }
}

TEST_F(FileCopyTest, ReadOnlyDestinationIsReplacedOrAppendedTo) {
  for (bool append : {false, true}) {
    SCOPED_TRACE(append ? "append" : "replace");
    write_bytes(dst(), "old");
    ASSERT_EQ(::chmod(dst().c_str(), 0444), 0);
    write_bytes(src(), "new");
    EXPECT_EQ(file_copy(src(), dst(), append, nullptr, nullptr, nullptr), kOk);
    EXPECT_EQ(read_bytes(dst()), append ? "oldnew" : "new");
    // Its read-only attribute is cleared; the other permission bits stay.
    EXPECT_EQ(stat_of(dst()).st_mode & 07777, 0644u);
  }
}

TEST_F(FileCopyTest, MissingSourceLeavesReadOnlyDestinationUntouched) {
  write_bytes(dst(), "old");
  ASSERT_EQ(::chmod(dst().c_str(), 0444), 0);
  for (bool append : {false, true}) {
    SCOPED_TRACE(append ? "append" : "replace");
    EXPECT_EQ(file_copy(path("missing.bin"), dst(), append, nullptr, nullptr, nullptr), kNoSuchFile);
    EXPECT_EQ(file_copy("Q:\\src.bin", dst(), append, nullptr, nullptr, nullptr), kNoSuchFile);
    EXPECT_EQ(read_bytes(dst()), "old");
    EXPECT_EQ(stat_of(dst()).st_mode & 07777, 0444u);
  }
}

TEST_F(FileCopyTest, DestinationThatCannotBeCreatedGives21) {
  write_bytes(src(), "new");
  for (bool append : {false, true}) {
    SCOPED_TRACE(append ? "append" : "replace");
    EXPECT_EQ(file_copy(src(), path("nodir/dst.bin"), append, nullptr, nullptr, nullptr),
              kCannotWrite);
    EXPECT_EQ(file_copy(src(), "Q:\\dst.bin", append, nullptr, nullptr, nullptr), kCannotWrite);
    EXPECT_EQ(entries(), std::set<std::string>{"src.bin"});
  }
}

// Copying a file onto itself keeps its bytes (a copy that truncated the
// destination first would lose them).
TEST_F(FileCopyTest, CopyOntoItselfKeepsTheBytes) {
  write_bytes(src(), "same");
  EXPECT_EQ(file_copy(src(), path("SRC.bin"), false, nullptr, nullptr, nullptr), kOk);
  EXPECT_EQ(read_bytes(src()), "same");
}

TEST_F(FileCopyTest, ReplacementKeepsTheDestinationsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another owner";
  write_bytes(dst(), "old");
  ASSERT_EQ(::chown(dst().c_str(), 4321, 4322), 0);
  write_bytes(src(), "new");
  EXPECT_EQ(file_copy(src(), dst(), false, nullptr, nullptr, nullptr), kOk);
  EXPECT_EQ(stat_of(dst()).st_uid, 4321u);
  EXPECT_EQ(stat_of(dst()).st_gid, 4322u);
}

// The passes a source is read in, as the progress callback sees them, then the
// final call with the difference to the cluster-rounded size.
TEST_F(FileCopyTest, ProgressSeesEachPassThenTheClusterRounding) {
  const std::uint32_t c = block_size();
  const struct {
    std::uint32_t size;
    std::vector<std::uint32_t> passes;
  } cases[] = {
      {0, {0}},
      {1000, {1000}},
      {49152, {49152, 0}},  // one full pass and one empty pass
      {49153, {49152, 1}},
      {3 * 49152 + 7, {49152, 49152, 49152, 7}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "row " << i << ": " << cases[i].size << " bytes");
    const std::string bytes = awkward_bytes(cases[i].size);
    write_bytes(src(), bytes);
    Callbacks seen;
    EXPECT_EQ(file_copy(src(), dst(), false, Callbacks::on_progress, Callbacks::on_cancel, &seen),
              kOk);
    std::vector<std::uint32_t> expected = cases[i].passes;
    const std::uint32_t size = cases[i].size;
    expected.push_back((size + c - 1) / c * c - size);
    EXPECT_EQ(seen.progress, expected);
    EXPECT_EQ(seen.cancel_calls, static_cast<int>(cases[i].passes.size()));
    EXPECT_EQ(read_bytes(dst()), bytes);
  }
}

TEST_F(FileCopyTest, CancelStopsAfterItsPassWithItsStatus) {
  write_bytes(src(), awkward_bytes(3 * 49152 + 5));
  for (bool append : {false, true}) {
    SCOPED_TRACE(append ? "append" : "replace");
    write_bytes(dst(), "old");
    Callbacks seen;
    seen.stop_at = 2;
    seen.stop_status = 42;
    EXPECT_EQ(file_copy(src(), dst(), append, Callbacks::on_progress, Callbacks::on_cancel, &seen),
              42);
    EXPECT_EQ(seen.progress, (std::vector<std::uint32_t>{49152, 49152}));
    EXPECT_EQ(read_bytes(dst()), "old");
    EXPECT_EQ(entries(), (std::set<std::string>{"src.bin", "dst.bin"}));
  }
}

TEST_F(FileCopyTest, BufferHalvesWhileAllocationFails) {
  const std::string bytes = awkward_bytes(2000);
  write_bytes(src(), bytes);
  const struct {
    std::size_t limit;
    std::uint32_t buffer;  // 0: no buffer at all
  } cases[] = {
      {0, 49152},  {49152, 49152}, {49151, 24576}, {6143, 3072},
      {1000, 768}, {767, 384},     {384, 384},     {383, 0},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "row " << i << ": limit " << cases[i].limit);
    write_bytes(dst(), "old");
    fault_set_alloc_limit(cases[i].limit);
    Callbacks seen;
    const Status status = file_copy(src(), dst(), false, Callbacks::on_progress, nullptr, &seen);
    const std::uint32_t b = cases[i].buffer;
    if (b == 0) {
      EXPECT_EQ(status, kNoMemory);
      EXPECT_TRUE(seen.progress.empty());
      EXPECT_EQ(read_bytes(dst()), "old");
      continue;
    }
    EXPECT_EQ(status, kOk);
    ASSERT_FALSE(seen.progress.empty());
    seen.progress.pop_back();  // the cluster rounding
    std::vector<std::uint32_t> passes(2000 / b, b);
    passes.push_back(2000 % b);
    EXPECT_EQ(seen.progress, passes);
    EXPECT_EQ(read_bytes(dst()), bytes);
  }
}

// Fails the n-th operation of one kind, for n = 1, 2, ... until the copy no
// longer reaches it: every failure must leave the destination (bytes and mode)
// as it was and no temporary file behind; the first unfailed copy succeeds.
TEST_F(FileCopyTest, FaultAtEveryStepLeavesTheDestinationAsItWas) {
  const std::string source = awkward_bytes(2 * 49152 + 100);
  const std::string before = awkward_bytes(1000);
  const struct {
    const char* name;
    unsigned op;
    int err;
    bool short_write;
  } faults[] = {
      {"open", kFaultOpen, EACCES, false},   {"read", kFaultRead, EIO, false},
      {"write", kFaultWrite, ENOSPC, false}, {"short write", kFaultWrite, ENOSPC, true},
      {"flush", kFaultFlush, EIO, false},    {"rename", kFaultRename, EBUSY, false},
  };
  write_bytes(src(), source);
  for (bool append : {false, true}) {
    for (const auto& fault : faults) {
      write_bytes(dst(), before);
      ASSERT_EQ(::chmod(dst().c_str(), 0440), 0);
      long n = 1;
      for (;; ++n) {
        SCOPED_TRACE(testing::Message() << (append ? "append, " : "replace, ") << fault.name
                                        << " #" << n);
        fault_arm(fault.op, n, fault.err, fault.short_write);
        const Status status = file_copy(src(), dst(), append, nullptr, nullptr, nullptr);
        const bool fired = fault_fired();
        fault_disarm();
        if (!fired) {
          EXPECT_EQ(status, kOk);
          EXPECT_EQ(read_bytes(dst()), append ? before + source : source);
          break;
        }
        EXPECT_TRUE(status == kCannotRead || status == kCannotWrite || status == kNoSuchFile)
            << "status " << status;
        EXPECT_EQ(read_bytes(dst()), before);
        EXPECT_EQ(stat_of(dst()).st_mode & 07777, 0440u);
        EXPECT_EQ(entries(), (std::set<std::string>{"src.bin", "dst.bin"}));
        if (::testing::Test::HasFailure()) return;
      }
      EXPECT_GT(n, 1) << fault.name << ": the fault never fired";
    }
  }
}

}  // namespace
}  // namespace bmx
