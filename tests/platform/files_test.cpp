// Files on DOS path texts: existence, size, removal, moving, times, cluster
// sizes and rounding, with the statuses the host's errors map to.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "common/temp_dir.hpp"
#include "platform/fault.hpp"
#include "platform/file_copy.hpp"
#include "platform/files.hpp"
#include "platform/ini_cache.hpp"

namespace bmx {
namespace {

using test::read_bytes;
using test::TempDirTest;
using test::write_bytes;

// Each test lays out its own files under the temporary directory and then checks the outcome with
// the helpers here, which ask the host directly instead of going through the functions under test.
// Names passed to the helpers are host spellings, so they must match the file on disk, while the
// calls under test are often given another case on purpose.
class FileTest : public TempDirTest {
 protected:
  // lstat does not follow a symbolic link, so a dangling link counts as present. A failed lstat
  // for any reason, not just a missing name, gives false.
  bool exists_on_disk(const std::string& p) const {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
  }
  // The host's f_bsize is what the tests take as the cluster size. If statvfs fails, the test is
  // marked failed but the helper still returns, with 0 from the zeroed struct.
  std::uint32_t block_size() const {
    struct statvfs fs {};
    EXPECT_EQ(::statvfs(dir_.c_str(), &fs), 0);
    return static_cast<std::uint32_t>(fs.f_bsize);
  }
  // Gives a file known access and modification times with nanoseconds.
  static void set_times(const std::string& p, timespec atime, timespec mtime) {
    // utimensat takes the access time first and the modification time second.
    const timespec times[2] = {atime, mtime};
    // ASSERT_EQ returns from the enclosing function, so the helper must be void, and a failure
    // here ends the helper but not the test that called it.
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  }
  // Follows symbolic links, unlike exists_on_disk. A failure is recorded with the path and a
  // zeroed struct is returned.
  static struct stat stat_of(const std::string& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st;
  }
};

TEST_F(FileTest, ExistsAndSizeOfPresentAndMissingPaths) {
  write_bytes(path("empty.txt"), "");
  write_bytes(path("Data.BIN"), std::string(70000, 'x'));
  struct Case {
    std::string path;
    int exists;
    Status size_status;
    std::uint32_t size;
  };
  const Case cases[] = {
      {path("empty.txt"), 1, kOk, 0},
      {path("data.bin"), 1, kOk, 70000},   // components match without regard to case
      {"DATA.bin", 1, kOk, 70000},         // relative to the current directory
      {path("missing.txt"), 0, kNoSuchFile, 0},
      {path("empty.txt/x"), 0, kNoSuchFile, 0},  // a file where a directory should be
      {"Q:\\x.txt", 0, kNoSuchFile, 0},          // an unmapped drive
      {"", 0, kNoSuchFile, 0},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "row " << i << ": " << cases[i].path);
    // No row expects -1, so a call that leaves the output unset is caught.
    int exists = -1;
    // A missing file is an answer, not an error: the status is kOk in these rows and the result is
    // in the output parameter.
    EXPECT_EQ(file_exists(cases[i].path, exists), kOk);
    EXPECT_EQ(exists, cases[i].exists);
    // Starts at a value no row expects, which proves that file_size sets the size to 0 when it
    // returns kNoSuchFile.
    std::uint32_t size = 12345;
    EXPECT_EQ(file_size(cases[i].path, size), cases[i].size_status);
    EXPECT_EQ(size, cases[i].size);
  }
}

TEST_F(FileTest, ExistsReportsAccessDenied) {
  if (::geteuid() == 0) GTEST_SKIP() << "root is never denied access";
  write_bytes(path("locked/f.txt"), "x");
  // Without search permission on the directory the host refuses to look up the name inside it.
  // That must come back as kAccessDenied, since reporting "missing" would be a wrong answer about
  // a file that is there.
  ASSERT_EQ(::chmod(path("locked").c_str(), 0), 0);
  int exists = -1;
  EXPECT_EQ(file_exists(path("locked/f.txt"), exists), kAccessDenied);
  std::uint32_t size = 0;
  EXPECT_EQ(file_size(path("locked/f.txt"), size), kAccessDenied);
}

TEST_F(FileTest, RemoveTakesReadOnlyFilesAndCountsMissingAsRemoved) {
  write_bytes(path("ro.txt"), "x");
  ASSERT_EQ(::chmod(path("ro.txt").c_str(), 0444), 0);
  EXPECT_EQ(file_remove(path("RO.TXT")), kOk);
  EXPECT_FALSE(exists_on_disk(path("ro.txt")));
  // The file is already gone here, and the next two calls lack even the directory or the drive.
  // All three give kOk, so a caller cannot tell from the status whether anything was removed.
  EXPECT_EQ(file_remove(path("ro.txt")), kOk);
  EXPECT_EQ(file_remove(path("nodir/ro.txt")), kOk);
  EXPECT_EQ(file_remove("Q:\\ro.txt"), kOk);
}

TEST_F(FileTest, RemoveMapsTheHostError) {
  const struct {
    int err;
    Status status;
  } cases[] = {
      {EACCES, kCannotWrite}, {EBUSY, kCannotWrite},  {ETXTBSY, kCannotWrite},
      {EINVAL, kCannotWrite}, {EROFS, kCannotWrite},  {EIO, kCannotWrite},
      {EPERM, kAccessDenied}, {EISDIR, kFailure},     {ENOENT, kOk},
  };
  write_bytes(path("f.txt"), "keep");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "row " << i << ": errno " << cases[i].err);
    // The first removal fails with the row's errno instead of reaching the disk, which is why the
    // file keeps its bytes even in the ENOENT row that reports kOk, and why one file serves all
    // the rows.
    fault_arm(kFaultRemove, 1, cases[i].err);
    EXPECT_EQ(file_remove(path("f.txt")), cases[i].status);
    EXPECT_TRUE(fault_fired());
    EXPECT_EQ(read_bytes(path("f.txt")), "keep");
  }
}

// The two mappings part on EBUSY, ETXTBSY and EINVAL, which are kCannotWrite for a write but
// kFailure for a copy of times. The other rows agree, so a change to one mapping must not be
// carried over to the other unchecked.
TEST_F(FileTest, EachErrnoOfAWriteOrATimesCopyHasItsStatus) {
  const struct {
    int err;
    Status write;
    Status times;
  } cases[] = {
      {ENOENT, kNoSuchFile, kNoSuchFile},   {ENOTDIR, kNoSuchFile, kNoSuchFile},
      {EACCES, kCannotWrite, kCannotWrite}, {EPERM, kAccessDenied, kAccessDenied},
      {EBUSY, kCannotWrite, kFailure},      {ETXTBSY, kCannotWrite, kFailure},
      {EINVAL, kCannotWrite, kFailure},     {EROFS, kCannotWrite, kCannotWrite},
      {EIO, kCannotWrite, kCannotWrite},    {ENOSPC, kFailure, kFailure},
      {EXDEV, kFailure, kFailure},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "row " << i << ": errno " << cases[i].err);
    EXPECT_EQ(status_from_errno_write(cases[i].err), cases[i].write);
    EXPECT_EQ(status_from_errno_times(cases[i].err), cases[i].times);
  }
}

// Records what a progress callback was told.
struct Progress {
  std::vector<std::uint32_t> calls;
  // Static so that it can be passed as a plain function pointer; the object to record into travels
  // in the context argument.
  static void record(void* context, std::uint32_t bytes) {
    static_cast<Progress*>(context)->calls.push_back(bytes);
  }
};

TEST_F(FileTest, MoveRenamesAndReportsTheClusterRoundedCount) {
  write_bytes(path("a.ini"), "source");
  write_bytes(path("b.ini"), "old destination");
  ASSERT_EQ(::chmod(path("b.ini").c_str(), 0444), 0);
  Progress progress;
  // The count of 1000 is deliberately not the size of the 6-byte source, which shows that the
  // reported figure comes from the argument. With 4096-byte clusters it is (1000 + 4095) / 4096 *
  // 4096 = 4096, told in a single call.
  EXPECT_EQ(file_move(path("A.INI"), path("b.ini"), 1000, Progress::record, nullptr, &progress),
            kOk);
  EXPECT_FALSE(exists_on_disk(path("a.ini")));
  EXPECT_EQ(read_bytes(path("b.ini")), "source");
  const std::uint32_t cluster = block_size();
  EXPECT_EQ(progress.calls, (std::vector<std::uint32_t>{(1000 + cluster - 1) / cluster * cluster}));
  // Without callbacks, as every caller but the copy fallback moves.
  EXPECT_EQ(file_move(path("b.ini"), path("c.ini"), 0, nullptr, nullptr, nullptr), kOk);
  EXPECT_EQ(read_bytes(path("c.ini")), "source");
}

TEST_F(FileTest, MoveThatCannotHappenLeavesBothFiles) {
  write_bytes(path("src.txt"), "source");
  write_bytes(path("dst.txt"), "destination");
  write_bytes(path("dir/inside.txt"), "x");
  const struct {
    std::string source;
    std::string destination;
    Status status;
  } cases[] = {
      {path("missing.txt"), path("dst.txt"), kNoSuchFile},
      {"Q:\\src.txt", path("dst.txt"), kNoSuchFile},
      {path("src.txt"), path("nodir/dst.txt"), kNoSuchFile},
      {path("src.txt"), "Q:\\dst.txt", kNoSuchFile},
      {path("src.txt"), path("dir"), kFailure},  // a directory is no file to remove
  };
  // The rows share the same files, so the contents are checked after each one. In the first two
  // rows the source cannot be found, and the destination must not have been removed before that is
  // noticed.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "row " << i << ": " << cases[i].destination);
    EXPECT_EQ(file_move(cases[i].source, cases[i].destination, 0, nullptr, nullptr, nullptr),
              cases[i].status);
    EXPECT_EQ(read_bytes(path("src.txt")), "source");
    EXPECT_EQ(read_bytes(path("dst.txt")), "destination");
    EXPECT_EQ(read_bytes(path("dir/inside.txt")), "x");
    EXPECT_FALSE(exists_on_disk(path("nodir")));
  }
}

TEST_F(FileTest, MoveAcrossDevicesCopiesThenRemovesTheSource) {
  write_bytes(path("src.txt"), "moved bytes");
  write_bytes(path("dst.txt"), "old");
  set_times(path("src.txt"), {1000000000, 123456789}, {1200000000, 987654321});
  // Only the first rename is made to fail. The copy that takes over finishes with a rename of its
  // own, which has to go through.
  fault_arm(kFaultRename, 1, EXDEV);
  Progress progress;
  EXPECT_EQ(file_move(path("src.txt"), path("dst.txt"), 11, Progress::record, nullptr, &progress),
            kOk);
  EXPECT_TRUE(fault_fired());
  EXPECT_FALSE(exists_on_disk(path("src.txt")));
  EXPECT_EQ(read_bytes(path("dst.txt")), "moved bytes");
  // Comparing nanoseconds shows that the fallback copy carries the full source time, as a plain
  // rename would, and not one cut to whole seconds.
  EXPECT_EQ(stat_of(path("dst.txt")).st_mtim.tv_nsec, 987654321);
  // The copy's passes, then its rounding to whole clusters.
  EXPECT_EQ(progress.calls, (std::vector<std::uint32_t>{11, block_size() - 11}));
}

// The destination is not removed ahead of a copy across devices, so a copy
// that fails loses neither file.
TEST_F(FileTest, MoveAcrossDevicesThatFailsKeepsTheDestination) {
  write_bytes(path("src.txt"), "source");
  write_bytes(path("dst.txt"), "destination");
  fault_arm(kFaultRename, 1, EXDEV);
  // The transfer buffer is halved from 49152 bytes down to 384 at the smallest, so a limit of 100
  // refuses every size tried and the copy ends with kNoMemory.
  fault_set_alloc_limit(100);  // no transfer buffer
  EXPECT_EQ(file_move(path("src.txt"), path("dst.txt"), 0, nullptr, nullptr, nullptr), kNoMemory);
  EXPECT_EQ(read_bytes(path("src.txt")), "source");
  EXPECT_EQ(read_bytes(path("dst.txt")), "destination");
}

TEST_F(FileTest, MoveAcrossDevicesReturnsTheCancelResult) {
  write_bytes(path("src.txt"), "source");
  write_bytes(path("dst.txt"), "destination");
  fault_arm(kFaultRename, 1, EXDEV);
  auto cancel = [](void*) -> Status { return 42; };
  // The callback's 42 must come out of file_move unchanged. The source may be removed only after a
  // complete copy, so a cancelled one leaves both files.
  EXPECT_EQ(file_move(path("src.txt"), path("dst.txt"), 0, nullptr, cancel, nullptr), 42);
  EXPECT_EQ(read_bytes(path("src.txt")), "source");
  EXPECT_EQ(read_bytes(path("dst.txt")), "destination");
}

TEST_F(FileTest, CopyTimesGivesAccessAndModificationTimesWithNanoseconds) {
  write_bytes(path("src.txt"), "s");
  write_bytes(path("dst.txt"), "d");
  set_times(path("src.txt"), {1000000000, 123456789}, {1200000000, 987654321});
  // The destination comes first and the source second, the reverse of file_move and file_copy.
  EXPECT_EQ(file_copy_times(path("DST.txt"), path("src.TXT")), kOk);
  const struct stat st = stat_of(path("dst.txt"));
  EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
  EXPECT_EQ(st.st_atim.tv_nsec, 123456789);
  EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 987654321);

  EXPECT_EQ(file_copy_times(path("dst.txt"), path("missing.txt")), kNoSuchFile);
  EXPECT_EQ(file_copy_times(path("missing.txt"), path("src.txt")), kNoSuchFile);
  EXPECT_EQ(file_copy_times(path("dst.txt"), "Q:\\src.txt"), kNoSuchFile);
  // The failed calls above must not have touched the times already given.
  EXPECT_EQ(stat_of(path("dst.txt")).st_mtim.tv_sec, 1200000000);
}

// Profile writes held in memory are on disk before a file operation acts on
// the path, and a removed, moved or replaced file leaves no held writes behind.
TEST_F(FileTest, OperationsSeeHeldProfileWrites) {
  const std::string a = path("a.ini"), b = path("b.ini"), c = path("c.ini");
  ASSERT_EQ(ini_write_string(a, "S", "k", "v1"), kOk);
  // Guards the premise: if the write went straight to disk, the checks below would pass without
  // proving any write-back.
  ASSERT_FALSE(exists_on_disk(a)) << "the write is expected to be held";
  int exists = 0;
  EXPECT_EQ(file_exists(a, exists), kOk);
  EXPECT_EQ(exists, 1);

  ASSERT_EQ(ini_write_string(a, "S", "k", "v2"), kOk);
  std::uint32_t size = 0;
  EXPECT_EQ(file_size(a, size), kOk);
  // The size must count the held v2 write, so it is compared with the bytes found on disk after
  // the call.
  EXPECT_EQ(size, read_bytes(a).size());
  EXPECT_NE(read_bytes(a).find("k=v2"), std::string::npos);

  // The held v3 belongs to the source path, so it has to reach the disk before the rename for b to
  // contain it.
  ASSERT_EQ(ini_write_string(a, "S", "k", "v3"), kOk);
  EXPECT_EQ(file_move(a, b, 0, nullptr, nullptr, nullptr), kOk);
  EXPECT_NE(read_bytes(b).find("k=v3"), std::string::npos);

  // If this held write outlived the removal, the later flush would bring b.ini back.
  ASSERT_EQ(ini_write_string(b, "S", "k", "v4"), kOk);
  EXPECT_EQ(file_remove(b), kOk);

  // Held for a path that the copy then replaces. Left in the cache, it would overwrite k=copied at
  // the next flush.
  ASSERT_EQ(ini_write_string(c, "S", "k", "held"), kOk);
  write_bytes(path("new.ini"), "[S]\r\nk=copied\r\n");
  EXPECT_EQ(file_copy(path("new.ini"), c, false, nullptr, nullptr, nullptr), kOk);

  // Forces out whatever is still held, so that a stale write left by the move, the removal or the
  // copy would show in the checks that follow.
  EXPECT_EQ(ini_flush_all(), kOk);
  EXPECT_FALSE(exists_on_disk(a));
  EXPECT_FALSE(exists_on_disk(b));
  EXPECT_EQ(read_bytes(c), "[S]\r\nk=copied\r\n");
  char value[16];
  // Reads through the cache, which must not answer with the old "held" value. The result 6 is the
  // length of "copied" without its terminating NUL.
  EXPECT_EQ(ini_get_string(c, "S", "k", "", value, sizeof value), 6u);
  EXPECT_STREQ(value, "copied");
}

// A removal, move or copy of times that cannot first write back the path's
// held writes does not happen, so the writes are not lost (and a later
// write-back cannot give the file other times than the ones copied).
TEST_F(FileTest, HeldWritesThatCannotBeWrittenBackStopTheOperation) {
  const std::string a = path("a.ini");
  write_bytes(path("src.txt"), "x");
  for (int op = 0; op < 4; ++op) {
    SCOPED_TRACE(testing::Message() << "operation " << op);
    // The operation number is the value written, so the last check of a pass cannot be satisfied
    // by a value from an earlier pass.
    ASSERT_EQ(ini_write_string(a, "S", "k", std::to_string(op).c_str()), kOk);
    fault_arm(kFaultOpen, 1, EIO);  // the write-back's temporary file
    // The held path is in turn the file removed, the source moved, the destination of a move and
    // the file given new times. In operation 2 the source other.ini does not exist, yet the status
    // is kCannotWrite and not kNoSuchFile, so the write-back failure takes precedence.
    const Status status = op == 0   ? file_remove(a)
                          : op == 1 ? file_move(a, path("b.ini"), 0, nullptr, nullptr, nullptr)
                          : op == 2 ? file_move(path("other.ini"), a, 0, nullptr, nullptr, nullptr)
                                    : file_copy_times(a, path("src.txt"));
    EXPECT_TRUE(fault_fired());
    EXPECT_EQ(status, kCannotWrite);
    EXPECT_FALSE(exists_on_disk(path("b.ini")));
    // The fault hit a single open, so this flush can succeed, and it finds the write still held
    // after the refused operation.
    EXPECT_EQ(ini_flush(a), kOk);
    EXPECT_NE(read_bytes(a).find("k=" + std::to_string(op)), std::string::npos);
  }
}

TEST_F(FileTest, ClusterSizeIsTheBlockSizeOfTheNearestExistingDirectory) {
  write_bytes(path("srv/f.ini"), "x");
  // F: is mapped to a directory that exists and G: to one that does not, which separates a drive
  // without a mapping (kInvalid) from a mapped drive whose root is missing (kNoSuchFile). The
  // search for an existing directory does not climb above the drive's root: the parent of G:'s
  // root exists, yet the row fails.
  write_bytes(path("WIN.INI"), "[Drives]\nF=" + path("srv") + "\nG=" + path("unmounted") + "\n");
  struct statvfs root {};
  ASSERT_EQ(::statvfs("/", &root), 0);
  const struct {
    std::string path;
    Status status;
    std::uint32_t bytes;
  } cases[] = {
      {path("srv/f.ini"), kOk, block_size()},
      {path("srv/not/yet/there.ini"), kOk, block_size()},
      {"f.ini", kOk, block_size()},  // no drive: the current directory
      {"F:\\F.INI", kOk, block_size()},
      {"f:\\new\\x.ini", kOk, block_size()},
      {"Z:\\", kOk, static_cast<std::uint32_t>(root.f_bsize)},
      {"Q:\\x.ini", kInvalid, 0},      // no such drive
      {"G:\\x.ini", kNoSuchFile, 0},   // a drive whose root is missing
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "row " << i << ": " << cases[i].path);
    // On failure the output must be set to 0, not left at this value.
    std::uint32_t bytes = 12345;
    EXPECT_EQ(cluster_size(cases[i].path, bytes), cases[i].status);
    EXPECT_EQ(bytes, cases[i].bytes);
  }
}

TEST_F(FileTest, RoundToClustersRoundsUpToWholeClusters) {
  const std::uint32_t c = block_size();
  const std::string in_dir = path("x.ini");
  const struct {
    std::string path;
    std::uint32_t count;
    std::uint32_t expected;
  } cases[] = {
      {in_dir, 0, 0},          {in_dir, 1, c},         {in_dir, c - 1, c},
      {in_dir, c, c},          {in_dir, c + 1, 2 * c}, {in_dir, 0xFFFFFFFFu, 0xFFFFFFFFu},
      {"Q:\\x.ini", 1, 1},  // cluster size unknown: unchanged
  };
  // With 4096-byte clusters, 1 and 4095 give 4096, and 4097 gives 8192. The count 0xFFFFFFFF has
  // no 32-bit multiple above it: adding 4095 would wrap to 4094 and round to 0, so it is expected
  // back unchanged.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "row " << i << ": " << cases[i].count);
    EXPECT_EQ(round_to_clusters(cases[i].path, cases[i].count), cases[i].expected);
  }
}

}  // namespace
}  // namespace bmx
