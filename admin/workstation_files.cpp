// Files of the clients directory that workstations can write: the shape of
// what is at a path, and opening and reading such a file without following a
// link or blocking on something that is not a regular file.
#include "admin/workstation_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/call_scope.hpp"
#include "platform/sysio.hpp"

namespace bmx::admin {
namespace {

// The shape a status gives; `st` came from lstat or fstat.
FileShape shape_of(const struct stat& st, bool check_size) {
  FileShape shape;
  shape.present = true;
  if (S_ISLNK(st.st_mode)) {
    shape.refusal = FileRefusal::kLink;
    shape.what = "a symbolic link";
  } else if (!S_ISREG(st.st_mode)) {
    shape.refusal = FileRefusal::kNotRegular;
    shape.what = S_ISFIFO(st.st_mode)  ? "a FIFO"
                 : S_ISDIR(st.st_mode) ? "a directory"
                 : S_ISSOCK(st.st_mode) ? "a socket"
                                        : "a device";
  } else if (st.st_nlink > 1) {
    // A second name elsewhere makes it someone else's file as much as a symbolic link would.
    shape.refusal = FileRefusal::kHardLinked;
    shape.what = "a file with " + std::to_string(static_cast<unsigned long long>(st.st_nlink)) +
                 " names (hard links)";
  } else if (check_size && st.st_size > kWorkstationFileLimit) {
    shape.refusal = FileRefusal::kTooLarge;
    shape.what = "larger than 64 MiB (" + std::to_string(static_cast<long long>(st.st_size)) + " bytes)";
  }
  return shape;
}

}  // namespace

Status workstation_file_shape(const std::string& host, FileShape& shape) {
  // Inside one API call what is at a path is looked at once, as the profile
  // cache identifies a file once: the listing of every configuration's
  // clients asks for newclnts.INI's shape each time. A change this process
  // makes starts a new epoch; another process's is seen by the next call.
  struct Memo {
    std::uint64_t epoch = 0;
    std::string host;
    FileShape shape;
  };
  static Memo memo;
  const std::uint64_t epoch = call_scope_epoch();
  if (epoch != 0 && memo.epoch == epoch && memo.host == host) {
    shape = memo.shape;
    return kOk;
  }
  shape = FileShape{};
  struct stat st {};
  if (sys::lstat(host, st) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) return kCannotRead;
  } else {
    shape = shape_of(st, true);
  }
  memo = Memo{epoch, host, shape};
  return kOk;
}

Status workstation_file_open(const std::string& host, int flags, bool check_size, sys::UniqueFd& fd,
                             FileShape& shape) {
  shape = FileShape{};
  const Status failed = (flags & O_ACCMODE) == O_RDONLY ? kCannotRead : kCannotWrite;
  // A file this makes (newclnts.INI, newclnts.BAD) has the folder's permissions and group.
  fd.reset(sys::open_creating(host, flags | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) {
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) return kNoSuchFile;
    // O_NOFOLLOW refuses a link with ELOOP; a directory opened for writing
    // gives EISDIR, a FIFO without a reader or a socket ENXIO: say what is
    // there rather than how the open failed.
    if (err == ELOOP || err == EISDIR || err == ENXIO) {
      struct stat st {};
      if (sys::lstat(host, st) == 0) {
        shape = shape_of(st, check_size);
        if (shape.refusal != FileRefusal::kNone) return kOk;
      }
    }
    shape = FileShape{};
    return failed;
  }
  struct stat st {};
  if (sys::fstat(fd.get(), st) != 0) {
    fd.reset();
    return failed;
  }
  shape = shape_of(st, check_size);
  if (shape.refusal != FileRefusal::kNone) fd.reset();
  return kOk;
}

Status workstation_file_read(int fd, std::string& bytes) {
  bytes.clear();
  if (sys::lseek(fd, 0, SEEK_SET) != 0) return kCannotRead;
  char buf[65536];
  for (;;) {
    const ssize_t got = sys::read(fd, buf, sizeof buf);
    if (got < 0) return kCannotRead;
    if (got == 0) return kOk;
    if (bytes.size() + static_cast<std::size_t>(got) > static_cast<std::size_t>(kWorkstationFileLimit))
      return kCannotRead;
    bytes.append(buf, static_cast<std::size_t>(got));
  }
}

}  // namespace bmx::admin
