// Test hook: makes the N-th host call of a chosen kind fail with a chosen
// error (every host call of the program goes through platform/sysio, which
// asks the hook), so tests can show what a failing disk does to the files
// (nothing in the program arms it). Counting starts when the hook is armed.
// The same place counts every host call by kind, for tests and benchmarks
// that bound how often the file system is consulted.
#pragma once
#include <cstddef>

namespace bmx {

enum FaultOp : unsigned {
  kFaultOpen = 1u << 0,    // open of any mode, creation of a temporary file included
  kFaultRead = 1u << 1,    // read, pread
  kFaultWrite = 1u << 2,
  kFaultFlush = 1u << 3,   // fsync of a file
  kFaultRename = 1u << 4,
  kFaultRemove = 1u << 5,  // unlink, rmdir
  kFaultStat = 1u << 6,    // stat, lstat, fstat, access, statvfs, readlink
  kFaultDir = 1u << 7,     // opening and reading a directory, mkdir, mkdtemp
  kFaultAttr = 1u << 8,    // chmod, fchmod, fchown, utimens, futimens
  kFaultLock = 1u << 9,    // flock
  kFaultSyncDir = 1u << 10,  // flushing a directory after a rename into it (its open and fsync)
  kFaultSeek = 1u << 11,   // lseek
  kFaultAny = (1u << 12) - 1,
  // What reads and writes files: open, read, write, fsync, rename, unlink.
  kFaultFileData = kFaultOpen | kFaultRead | kFaultWrite | kFaultFlush | kFaultRename | kFaultRemove,
};

// Arms the hook: the nth (1-based) operation among those in `ops` fails with
// errno `error`. With `short_write`, a failing write instead writes half of
// what was asked (at least one byte less) and reports that count, as a full
// disk does. The hook fires once, then disarms itself.
void fault_arm(unsigned ops, long nth, int error, bool short_write = false);
void fault_disarm();
// True once the armed fault has fired.
[[nodiscard]] bool fault_fired();

// Largest transfer-buffer allocation that succeeds (0: no limit); lets a test
// exercise the halving buffer of file_copy.
void fault_set_alloc_limit(std::size_t bytes);
[[nodiscard]] std::size_t fault_alloc_limit();

// How many host calls of the kinds in `ops` were made since the program
// started or the last host_calls_reset (armed or not, injected failures
// included).  host_calls_reset(); stat twice => host_calls(kFaultStat) == 2
[[nodiscard]] unsigned long host_calls(unsigned ops);
void host_calls_reset();

// Called by sysio before each operation of kind `op`: returns 0 to go on, or
// the errno to fail with. `short_write` is set when a write should be cut short.
[[nodiscard]] int fault_check(FaultOp op, bool* short_write = nullptr);

}  // namespace bmx
