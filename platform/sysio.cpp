// POSIX implementation of the host file-system calls, with the fault hook
// consulted before each call and the one record of the last failure. Whole
// files (bounded opens, links, the atomic replacement) are in sysio_files.cpp.
#include "platform/sysio.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

#include "platform/call_scope.hpp"
#include "platform/fault.hpp"

namespace bmx::sys {
namespace {

// The record of the last failure, shared by all wrappers here: a new failure overwrites it, a
// success leaves it standing until clear_last_failure. Either err or what describes the failure;
// the two record_failure overloads each blank the other field.
struct LastFailure {
  std::string call;
  std::string path;
  int err = 0;
  std::string what;  // the failure in words, when it is not an errno
};
LastFailure last_failure;

// Fails the call with the injected errno, if the hook says so.
bool injected(FaultOp op, bool* short_write = nullptr) {
  // A zero result can still come with short_write set: the call is then not failed here, and
  // write_all plays out the cut itself.
  int err = fault_check(op, short_write);
  if (err == 0) return false;
  errno = err;
  return true;
}

std::string fd_text(int fd) { return "fd " + std::to_string(fd); }

// Runs a call on a path with the hook of `op` and the failure recorded.
template <typename Call>
int on_path(FaultOp op, const char* name, const std::string& path, Call call) {
  // An injected failure returns before the lambda runs, so the host is untouched and the caller
  // sees the same -1, errno and record as for a real one.
  if (injected(op)) {
    record_failure(name, path, errno);
    return -1;
  }
  int rc;
  // The lambda may run several times, so it must be repeatable from the start.
  do {
    rc = call();
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) record_failure(name, path, errno);
  return rc;
}

// Opening for writing may create or truncate the file.
bool may_change(int flags) { return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0; }


}  // namespace

// The other object gives its descriptor up before the old one here is closed, so a descriptor has
// one owner throughout.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

UniqueFd::~UniqueFd() { reset(); }

// Ownership is dropped before the close, so the destructor cannot close the same number again even
// when this close reports an error.
int UniqueFd::close() {
  if (fd_ < 0) return 0;
  return sys::close(release());
}

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) {
    // Error paths reset the descriptor first and read errno afterwards, so the close must not
    // disturb it.
    const int saved = errno;
    (void)sys::close(fd_);
    errno = saved;
  }
  fd_ = fd;
}

void record_failure(const char* call, const std::string& path, int err) {
  last_failure = LastFailure{call, path, err, {}};
}

// Only the record is written, not errno; a caller that reports through errno sets it after this
// call.
void record_failure(const char* call, const std::string& path, std::string_view what) {
  last_failure = LastFailure{call, path, 0, std::string(what)};
}

// Any later failure of another call replaces the "map" record, so this must be asked before
// further host calls can fail.
std::string last_mapping_problem() { return last_failure.call == "map" ? last_failure.what : std::string(); }

void clear_last_failure() { last_failure = LastFailure{}; }

std::string last_error_text() {
  if (last_failure.err == 0 && last_failure.what.empty()) return {};
  // The text wins over the errno. With ("open", "/s/a.ini", ENOENT) the result is "open /s/a.ini:
  // " followed by the system's message for ENOENT.
  const std::string what = last_failure.what.empty() ? std::strerror(last_failure.err) : last_failure.what;
  return last_failure.call + " " + last_failure.path + ": " + what;
}

int open(const std::string& path, int flags, mode_t mode) {
  if (injected(kFaultOpen)) {
    record_failure("open", path, errno);
    return -1;
  }
  // Announced after the hook but before the host call, so even an open that then fails counts as a
  // change. O_RDONLY alone does not count; O_RDONLY | O_CREAT does.
  if (may_change(flags)) call_scope_file_changed();
  int fd;
  do {
    // O_CLOEXEC keeps the descriptor from being inherited by a program started with exec.
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) record_failure("open", path, errno);
  return fd;
}

ssize_t read(int fd, void* buf, std::size_t n) {
  if (injected(kFaultRead)) {
    record_failure("read", fd_text(fd), errno);
    return -1;
  }
  ssize_t got;
  do {
    // Fewer than n bytes is a valid result and 0 is the end of the file, so whoever needs
    // everything loops, as read_file does.
    got = ::read(fd, buf, n);
  } while (got < 0 && errno == EINTR);
  if (got < 0) record_failure("read", fd_text(fd), errno);
  return got;
}

ssize_t pread(int fd, void* buf, std::size_t n, off_t at) {
  if (injected(kFaultRead)) {
    record_failure("pread", fd_text(fd), errno);
    return -1;
  }
  ssize_t got;
  do {
    // Reads at the given offset and leaves the descriptor's own file position where it was.
    got = ::pread(fd, buf, n, at);
  } while (got < 0 && errno == EINTR);
  if (got < 0) record_failure("pread", fd_text(fd), errno);
  return got;
}

off_t lseek(int fd, off_t at, int whence) {
  if (injected(kFaultSeek)) {
    record_failure("lseek", fd_text(fd), errno);
    return -1;
  }
  const off_t rc = ::lseek(fd, at, whence);
  if (rc < 0) record_failure("lseek", fd_text(fd), errno);
  return rc;
}

ssize_t write_all(int fd, const void* buf, std::size_t n) {
  bool cut = false;
  if (injected(kFaultWrite, &cut)) {
    record_failure("write", fd_text(fd), errno);
    return -1;
  }
  if (cut) {
    // A full disk: part of the data goes out, then the device refuses more.
    std::size_t part = n / 2;
    // With n = 10, 5 bytes are written and 5 is returned with ENOSPC; with n = 1 nothing is
    // written and the result is 0, not -1. The inner call consults the hook again.
    ssize_t wrote = part ? write_all(fd, buf, part) : 0;
    // Set after the inner write, which may have changed errno or left it alone.
    errno = ENOSPC;
    record_failure("write", fd_text(fd), ENOSPC);
    return wrote;
  }
  call_scope_file_changed();
  const char* p = static_cast<const char*>(buf);
  std::size_t done = 0;
  // The host may accept only part of the data, so each round continues at p + done. With n = 0 no
  // write is made and the result is 0.
  while (done < n) {
    ssize_t w = ::write(fd, p + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      record_failure("write", fd_text(fd), errno);
      // If 4096 of 10000 bytes went out before the error, the result is 4096 with errno set. A
      // caller must therefore compare the result with n, not just test for -1.
      return done ? static_cast<ssize_t>(done) : -1;
    }
    done += static_cast<std::size_t>(w);
  }
  return static_cast<ssize_t>(done);
}

// prepare_replacement relies on this result before the rename, so that the new name does not point
// to data that failed to reach the disk.
int fsync(int fd) {
  if (injected(kFaultFlush)) {
    record_failure("fsync", fd_text(fd), errno);
    return -1;
  }
  int rc = ::fsync(fd);
  if (rc != 0) record_failure("fsync", fd_text(fd), errno);
  return rc;
}

int close(int fd) {
  // The hook is not consulted, and EINTR is not retried: Linux has freed the number by then, and a
  // second close could hit a descriptor opened since.
  const int rc = ::close(fd);
  if (rc != 0) record_failure("close", fd_text(fd), errno);
  return rc;
}

int rename(const std::string& from, const std::string& to) {
  if (injected(kFaultRename)) {
    record_failure("rename", from, errno);
    return -1;
  }
  call_scope_file_changed();
  // An existing `to` is replaced in one step. The record names only `from`.
  int rc = ::rename(from.c_str(), to.c_str());
  if (rc != 0) record_failure("rename", from, errno);
  return rc;
}

int link_following(const std::string& from, const std::string& to) {
  if (injected(kFaultWrite)) {
    record_failure("link", from, errno);
    return -1;
  }
  call_scope_file_changed();
  // Unlike rename, this fails with EEXIST when `to` already exists. Without the flag, Linux would
  // link the symbolic link itself.
  int rc = ::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW);
  if (rc != 0) record_failure("link", from, errno);
  return rc;
}

int unlink(const std::string& path) {
  if (injected(kFaultRemove)) {
    record_failure("unlink", path, errno);
    return -1;
  }
  call_scope_file_changed();
  // Removes a symbolic link itself, not the file it points to.
  int rc = ::unlink(path.c_str());
  if (rc != 0) record_failure("unlink", path, errno);
  return rc;
}

int stat(const std::string& path, struct stat& st) {
  return on_path(kFaultStat, "stat", path, [&] { return ::stat(path.c_str(), &st); });
}

int lstat(const std::string& path, struct stat& st) {
  return on_path(kFaultStat, "lstat", path, [&] { return ::lstat(path.c_str(), &st); });
}

int fstat(int fd, struct stat& st) {
  return on_path(kFaultStat, "fstat", fd_text(fd), [&] { return ::fstat(fd, &st); });
}

int access(const std::string& path, int mode) {
  return on_path(kFaultStat, "access", path, [&] { return ::access(path.c_str(), mode); });
}

int statvfs(const std::string& path, struct statvfs& st) {
  return on_path(kFaultStat, "statvfs", path, [&] { return ::statvfs(path.c_str(), &st); });
}

int readlink(const std::string& path, std::string& target) {
  target.clear();
  char buf[4096];
  ssize_t n = 0;
  // The length is kept in n, outside the lambda, because on_path passes on only an int result.
  const int rc = on_path(kFaultStat, "readlink", path, [&] {
    n = ::readlink(path.c_str(), buf, sizeof buf);
    return n < 0 ? -1 : 0;
  });
  if (rc != 0) return rc;
  // The host cuts a long text silently, so a full buffer is taken as too long: 4095 bytes are
  // accepted, 4096 give ENAMETOOLONG.
  if (static_cast<std::size_t>(n) >= sizeof buf) {
    errno = ENAMETOOLONG;
    record_failure("readlink", path, errno);
    return -1;
  }
  target.assign(buf, static_cast<std::size_t>(n));
  return 0;
}

int mkdir(const std::string& path, mode_t mode) {
  // Announced before the hook is asked, so an injected failure also causes a recheck.
  call_scope_file_changed();
  return on_path(kFaultDir, "mkdir", path, [&] { return ::mkdir(path.c_str(), mode); });
}

int rmdir(const std::string& path) {
  if (injected(kFaultRemove)) {
    record_failure("rmdir", path, errno);
    return -1;
  }
  call_scope_file_changed();
  const int rc = ::rmdir(path.c_str());
  if (rc != 0) record_failure("rmdir", path, errno);
  return rc;
}

int make_temp_dir(std::string& templ) {
  call_scope_file_changed();
  // The name is written into the caller's string in place, which is why templ is not const.
  return on_path(kFaultDir, "mkdtemp", templ, [&] { return ::mkdtemp(templ.data()) ? 0 : -1; });
}

int chmod(const std::string& path, mode_t mode) {
  call_scope_file_changed();
  return on_path(kFaultAttr, "chmod", path, [&] { return ::chmod(path.c_str(), mode); });
}

int fchmod(int fd, mode_t mode) {
  call_scope_file_changed();
  return on_path(kFaultAttr, "fchmod", fd_text(fd), [&] { return ::fchmod(fd, mode); });
}

int fchown(int fd, uid_t uid, gid_t gid) {
  call_scope_file_changed();
  // A refused change is recorded even when the caller accepts it, as owner_like does with EPERM.
  return on_path(kFaultAttr, "fchown", fd_text(fd), [&] { return ::fchown(fd, uid, gid); });
}

int utimens(const std::string& path, const struct timespec times[2]) {
  call_scope_file_changed();
  return on_path(kFaultAttr, "utimensat", path, [&] { return ::utimensat(AT_FDCWD, path.c_str(), times, 0); });
}

int futimens(int fd, const struct timespec times[2]) {
  call_scope_file_changed();
  return on_path(kFaultAttr, "futimens", fd_text(fd), [&] { return ::futimens(fd, times); });
}

int flock(int fd, int op) {
  // With LOCK_NB, a lock held elsewhere returns -1 with EWOULDBLOCK and is recorded like any
  // failure.
  const int rc = on_path(kFaultLock, "flock", fd_text(fd), [&] { return ::flock(fd, op); });
  // A lock just taken may end a wait during which its holder changed files:
  // what was checked of them before is checked again.
  if (rc == 0 && (op & (LOCK_EX | LOCK_SH)) != 0) call_scope_file_changed();
  return rc;
}

int list_dir(const std::string& dir, const std::function<bool(const char* name)>& visit) {
  const std::string name = dir.empty() ? std::string(".") : dir;
  DIR* d = nullptr;
  if (on_path(kFaultDir, "opendir", name, [&] {
        d = ::opendir(name.c_str());
        return d ? 0 : -1;
      }) != 0)
    return -1;
  int rc = 0;
  for (;;) {
    // readdir returns null both at the end and on an error; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    const dirent* e = ::readdir(d);
    if (!e) {
      if (errno != 0) {
        record_failure("readdir", name, errno);
        rc = -1;
      }
      break;
    }
    // A visitor that stops early still gives 0. The name belongs to the directory stream, so a
    // visitor that keeps it must copy it.
    if (!visit(e->d_name)) break;
  }
  const int saved = errno;
  ::closedir(d);
  errno = saved;
  return rc;
}

int fsync_dir(const std::string& dir) {
  return on_path(kFaultSyncDir, "fsync", dir, [&] {
    UniqueFd fd;
    do {
      // The host's open is called directly, so only kFaultSyncDir applies and a failed open is
      // recorded as "fsync".
      fd.reset(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    } while (!fd && errno == EINTR);
    if (!fd) return -1;
    int rc = ::fsync(fd.get());
    if (rc != 0 && errno == EINVAL) rc = 0;  // the file system cannot flush a directory
    return rc;  // the descriptor is closed with errno kept
  });
}

// Works on the text alone: a trailing slash is not skipped, so "/a/b/" gives "/a/b", and an empty
// path gives ".".
std::string dir_of(const std::string& path) {
  const std::string::size_type slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace bmx::sys
