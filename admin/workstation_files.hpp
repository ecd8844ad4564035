// Files of the clients directory that workstations can write (newclnts.INI,
// the merge's claim newclnts.CLM, the merge's keep-aside file newclnts.BAD):
// looked at without following a link, opened without following one and
// without blocking, and used only when they are plain regular files of a sane
// size with one name. A link there could point anywhere (a hard link to any
// file of the same file system too); a FIFO would hang a reader.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "platform/status.hpp"
#include "platform/sysio.hpp"

namespace bmx::admin {

// The largest such file that is read: 64 MiB (half a million registrations).
inline constexpr std::int64_t kWorkstationFileLimit = std::int64_t{64} << 20;

enum class FileRefusal {
  kNone,
  kLink,        // a symbolic link
  kNotRegular,  // a FIFO, directory, socket or device
  kHardLinked,  // a regular file with more than one name
  kTooLarge,    // larger than kWorkstationFileLimit
};

// What was found at a path: nothing, or a file and whether it is refused.
struct FileShape {
  bool present = false;
  FileRefusal refusal = FileRefusal::kNone;
  std::string what;  // for a refusal: "a symbolic link", "a FIFO", "larger than 64 MiB (70000000 bytes)", ...
};

// Looks at `host` without following a link (lstat). 0 with present false when
// there is nothing (ENOENT, ENOTDIR); 20 when lstat fails otherwise.
//   a symbolic link          => present, kLink, "a symbolic link"
//   a FIFO                   => present, kNotRegular, "a FIFO"
//   a file with a second hard link => present, kHardLinked, "a file with 2 names (hard links)"
//   a regular file of 65 MiB => present, kTooLarge
//   a regular file of 1 KiB  => present, kNone
[[nodiscard]] Status workstation_file_shape(const std::string& host, FileShape& shape);

// Opens `host` with `flags` plus O_NOFOLLOW | O_NONBLOCK (| O_CLOEXEC) and
// checks the open file (fstat): a regular file, and with `check_size` not
// larger than the limit. 0 with fd >= 0 on success; 0 with fd -1 and a
// refusal in `shape` for a link or another kind of file (nothing of it read
// or written); 22 with fd -1 when missing; 20 (opened for reading only) or
// 21 for any other failure. The caller closes the fd.
[[nodiscard]] Status workstation_file_open(const std::string& host, int flags, bool check_size, sys::UniqueFd& fd,
                                           FileShape& shape);

// Reads the whole of the open file from offset 0, at most the limit (a file
// that grew past it is 20).
[[nodiscard]] Status workstation_file_read(int fd, std::string& bytes);

}  // namespace bmx::admin
