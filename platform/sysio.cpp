// POSIX implementation of the host file-system calls, with the fault hook
// consulted before each call, the bounded non-blocking open of files read
// whole, and the one atomic replacement of a file.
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

struct LastFailure {
  std::string call;
  std::string path;
  int err = 0;
  std::string what;  // the failure in words, when it is not an errno
};
LastFailure last_failure;

// How many links a path may pass through before it counts as a loop.
constexpr int kMaxLinks = 40;

// Fails the call with the injected errno, if the hook says so.
bool injected(FaultOp op, bool* short_write = nullptr) {
  int err = fault_check(op, short_write);
  if (err == 0) return false;
  errno = err;
  return true;
}

std::string fd_text(int fd) { return "fd " + std::to_string(fd); }

// Runs a call on a path with the hook of `op` and the failure recorded.
template <typename Call>
int on_path(FaultOp op, const char* name, const std::string& path, Call call) {
  if (injected(op)) {
    record_failure(name, path, errno);
    return -1;
  }
  int rc;
  do {
    rc = call();
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) record_failure(name, path, errno);
  return rc;
}

// Opening for writing may create or truncate the file.
bool may_change(int flags) { return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0; }

bool writes(int flags) { return (flags & (O_WRONLY | O_RDWR)) != 0; }

mode_t current_umask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

Status status_of_open(int err, Status other) {
  return status_from_errno(other == kCannotRead ? ErrnoUse::kOpenRead : ErrnoUse::kOpenWrite, err);
}

// The mode a replacement gets, given the stat of the file replaced (nullptr
// when there is none): its permission bits with the owner write bit added,
// or 0666 less the umask for a new file.
mode_t mode_replacing(const struct stat* existing) {
  return existing ? (existing->st_mode & 07777) | S_IWUSR : 0666 & ~current_umask();
}

// Gives the replacement the owner and group of the file it replaces, where
// the process may (an administrator working as root must not leave the shared
// files owned by root); a process that may not keeps its own (EPERM). Another
// failure fails the replacement.
bool owner_like(int fd, const struct stat* existing) {
  if (!existing || (existing->st_uid == ::geteuid() && existing->st_gid == ::getegid())) return true;
  return sys::fchown(fd, existing->st_uid, existing->st_gid) == 0 || errno == EPERM;
}

// Removes a temporary file after a failure, keeping errno: not subject to the
// hook (the failure being handled is the fault).
void discard(const std::string& temp) {
  const int saved = errno;
  (void)::unlink(temp.c_str());
  errno = saved;
}

// Follows links at the end of `path`: `target` gets the file, `st` its lstat
// and `exists` whether there is one. -1 with errno on a failure.
int follow(const std::string& path, std::string& target, struct stat& st, bool& exists) {
  std::string current = path;
  for (int depth = 0; depth <= kMaxLinks; ++depth) {
    if (sys::lstat(current, st) != 0) {
      if (!is_missing(errno)) return -1;
      target = current;
      exists = false;
      return 0;
    }
    if (!S_ISLNK(st.st_mode)) {
      target = current;
      exists = true;
      return 0;
    }
    std::string text;
    if (sys::readlink(current, text) != 0) return -1;
    if (text.empty()) {
      errno = ENOENT;
      record_failure("readlink", current, errno);
      return -1;
    }
    if (text[0] != '/') {
      const std::string::size_type slash = current.rfind('/');
      if (slash != std::string::npos) text = current.substr(0, slash + 1) + text;
    }
    current = std::move(text);
  }
  errno = ELOOP;
  record_failure("readlink", path, errno);
  return -1;
}

Status status_of_write(int err) { return status_from_errno(ErrnoUse::kReplace, err); }

// The temporary file named `stem.<ext>` beside `target`, created or emptied;
// never through a link, and only a regular file.
UniqueFd open_named_temp(const std::string& target, const std::string& extension, mode_t mode, std::string& temp) {
  const std::string::size_type slash = target.rfind('/');
  const std::string::size_type start = slash == std::string::npos ? 0 : slash + 1;
  const std::string::size_type dot = target.rfind('.');
  temp = (dot != std::string::npos && dot > start ? target.substr(0, dot) : target) + "." + extension;
  UniqueFd fd(sys::open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK, mode));
  if (!fd) return fd;
  struct stat st {};
  if (sys::fstat(fd.get(), st) != 0) {
    fd.reset();
    discard(temp);
    return fd;
  }
  if (!S_ISREG(st.st_mode)) {
    // Something else holds the name (a device): it is left alone.
    record_failure("open", temp, "not a regular file");
    fd.reset();
    errno = EINVAL;
    return fd;
  }
  if (sys::fchmod(fd.get(), mode) != 0) {
    fd.reset();
    discard(temp);
  }
  return fd;
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

UniqueFd::~UniqueFd() { reset(); }

int UniqueFd::close() {
  if (fd_ < 0) return 0;
  return sys::close(release());
}

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) {
    const int saved = errno;
    (void)sys::close(fd_);
    errno = saved;
  }
  fd_ = fd;
}

void record_failure(const char* call, const std::string& path, int err) {
  last_failure = LastFailure{call, path, err, {}};
}

void record_failure(const char* call, const std::string& path, std::string_view what) {
  last_failure = LastFailure{call, path, 0, std::string(what)};
}

std::string last_mapping_problem() { return last_failure.call == "map" ? last_failure.what : std::string(); }

void clear_last_failure() { last_failure = LastFailure{}; }

std::string last_error_text() {
  if (last_failure.err == 0 && last_failure.what.empty()) return {};
  const std::string what = last_failure.what.empty() ? std::strerror(last_failure.err) : last_failure.what;
  return last_failure.call + " " + last_failure.path + ": " + what;
}

int open(const std::string& path, int flags, mode_t mode) {
  if (injected(kFaultOpen)) {
    record_failure("open", path, errno);
    return -1;
  }
  if (may_change(flags)) call_scope_file_changed();
  int fd;
  do {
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
    ssize_t wrote = part ? write_all(fd, buf, part) : 0;
    errno = ENOSPC;
    record_failure("write", fd_text(fd), ENOSPC);
    return wrote;
  }
  call_scope_file_changed();
  const char* p = static_cast<const char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    ssize_t w = ::write(fd, p + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      record_failure("write", fd_text(fd), errno);
      return done ? static_cast<ssize_t>(done) : -1;
    }
    done += static_cast<std::size_t>(w);
  }
  return static_cast<ssize_t>(done);
}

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
  int rc = ::rename(from.c_str(), to.c_str());
  if (rc != 0) record_failure("rename", from, errno);
  return rc;
}

int unlink(const std::string& path) {
  if (injected(kFaultRemove)) {
    record_failure("unlink", path, errno);
    return -1;
  }
  call_scope_file_changed();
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
  const int rc = on_path(kFaultStat, "readlink", path, [&] {
    n = ::readlink(path.c_str(), buf, sizeof buf);
    return n < 0 ? -1 : 0;
  });
  if (rc != 0) return rc;
  if (static_cast<std::size_t>(n) >= sizeof buf) {
    errno = ENAMETOOLONG;
    record_failure("readlink", path, errno);
    return -1;
  }
  target.assign(buf, static_cast<std::size_t>(n));
  return 0;
}

int mkdir(const std::string& path, mode_t mode) {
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
  return on_path(kFaultLock, "flock", fd_text(fd), [&] { return ::flock(fd, op); });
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
    errno = 0;
    const dirent* e = ::readdir(d);
    if (!e) {
      if (errno != 0) {
        record_failure("readdir", name, errno);
        rc = -1;
      }
      break;
    }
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
      fd.reset(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    } while (!fd && errno == EINTR);
    if (!fd) return -1;
    int rc = ::fsync(fd.get());
    if (rc != 0 && errno == EINVAL) rc = 0;  // the file system cannot flush a directory
    return rc;  // the descriptor is closed with errno kept
  });
}

std::string dir_of(const std::string& path) {
  const std::string::size_type slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

Status open_regular(const std::string& path, std::uint64_t bound, UniqueFd& fd, struct stat& st) {
  fd.reset(sys::open(path, O_RDONLY | O_NONBLOCK));
  if (!fd) return status_of_open(errno, kCannotRead);
  if (sys::fstat(fd.get(), st) != 0) {
    fd.reset();
    return kCannotRead;
  }
  if (!S_ISREG(st.st_mode)) {
    fd.reset();
    record_failure("open", path, "not a regular file");
    errno = EINVAL;
    return kCannotRead;
  }
  if (static_cast<std::uint64_t>(st.st_size) > bound) {
    fd.reset();
    record_failure("open", path, "larger than " + std::to_string(bound) + " bytes");
    errno = EFBIG;
    return kCannotRead;
  }
  // O_NONBLOCK does not change reads of a regular file: it stays.
  return kOk;
}

Status read_file(const std::string& path, std::string& out, std::uint64_t bound) {
  out.clear();
  UniqueFd fd;
  struct stat st {};
  if (const Status status = open_regular(path, bound, fd, st); status != kOk) return status;
  if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char chunk[65536];
  for (;;) {
    ssize_t got = sys::read(fd.get(), chunk, sizeof chunk);
    if (got < 0) {
      out.clear();
      return kCannotRead;
    }
    if (got == 0) break;
    out.append(chunk, static_cast<std::size_t>(got));
    if (out.size() > bound) {
      // It grew while being read.
      out.clear();
      record_failure("read", path, "larger than " + std::to_string(bound) + " bytes");
      errno = EFBIG;
      return kCannotRead;
    }
  }
  return kOk;
}

Status open_nofollow_regular(const std::string& path, int flags, mode_t mode, UniqueFd& fd) {
  const Status other = writes(flags) ? kCannotWrite : kCannotRead;
  fd.reset(sys::open(path, flags | O_NOFOLLOW | O_NONBLOCK, mode));
  if (!fd) {
    if (errno == ELOOP) {
      record_failure("open", path, "a symbolic link");
      return other;
    }
    return status_of_open(errno, other);
  }
  struct stat st {};
  if (sys::fstat(fd.get(), st) != 0) {
    fd.reset();
    return other;
  }
  if (!S_ISREG(st.st_mode)) {
    fd.reset();
    record_failure("open", path, "not a regular file");
    return other;
  }
  return kOk;
}

Status resolve_links(const std::string& path, std::string& target) {
  struct stat st {};
  bool exists = false;
  if (follow(path, target, st, exists) != 0) return status_of_write(errno);
  return kOk;
}

UniqueFd create_temp_beside(const std::string& target, mode_t mode, std::string& temp_path) {
  static std::mt19937_64 rng{std::random_device{}()};
  std::string::size_type slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? std::string{} : target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%012llx.tmp",
                  static_cast<unsigned long long>(rng() & 0xffffffffffffULL));
    temp_path = dir + "." + base + suffix;
    UniqueFd fd(sys::open(temp_path, O_WRONLY | O_CREAT | O_EXCL, mode));
    if (fd) {
      // The umask must not narrow the mode the caller asked for.
      if (sys::fchmod(fd.get(), mode) == 0) return fd;
      fd.reset();  // errno kept
      discard(temp_path);
      break;
    }
    if (errno != EEXIST) break;
  }
  temp_path.clear();
  return UniqueFd();
}

Status prepare_replacement(const std::string& path, const ReplaceFill& fill, PreparedReplacement& prepared,
                           const std::string& temp_extension) {
  prepared = PreparedReplacement{};
  // One lstat of the file replaced gives both its mode and its owner.
  std::string target;
  struct stat st {};
  bool exists = false;
  if (follow(path, target, st, exists) != 0) return status_of_write(errno);
  if (exists && !S_ISREG(st.st_mode)) {
    record_failure("replace", target, "not a regular file");
    errno = EINVAL;
    return kCannotWrite;
  }
  const struct stat* existing = exists ? &st : nullptr;
  std::string temp;
  UniqueFd fd = temp_extension.empty() ? create_temp_beside(target, mode_replacing(existing), temp)
                                        : open_named_temp(target, temp_extension, mode_replacing(existing), temp);
  if (!fd) return status_of_write(errno);
  auto fail = [&](Status status) {
    fd.reset();
    discard(temp);
    return status;
  };
  if (!owner_like(fd.get(), existing)) return fail(kCannotWrite);
  if (const Status filled = fill(fd.get(), target); filled != kOk) return fail(filled);
  if (sys::fsync(fd.get()) != 0) return fail(kCannotWrite);
  if (fd.close() != 0) return fail(kCannotWrite);
  prepared = PreparedReplacement{std::move(target), std::move(temp)};
  return kOk;
}

Status finish_replacement(const PreparedReplacement& prepared) {
  if (sys::rename(prepared.temp, prepared.target) != 0) return kCannotWrite;
  // The rename is durable only once the directory is.
  if (sys::fsync_dir(dir_of(prepared.target)) != 0) return kCannotWrite;
  return kOk;
}

void discard_replacement(const PreparedReplacement& prepared) {
  if (!prepared.temp.empty()) discard(prepared.temp);
}

Status replace_atomically(const std::string& path, const ReplaceFill& fill, const std::string& temp_extension) {
  PreparedReplacement prepared;
  Status st = prepare_replacement(path, fill, prepared, temp_extension);
  if (st != kOk) return st;
  if (sys::rename(prepared.temp, prepared.target) != 0) {
    discard_replacement(prepared);
    return kCannotWrite;
  }
  // The rename is durable only once the directory is.
  if (sys::fsync_dir(dir_of(prepared.target)) != 0) return kCannotWrite;
  return kOk;
}

Status replace_file(const std::string& path, std::string_view content) {
  return replace_atomically(path, [content](int fd, const std::string&) {
    return sys::write_all(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size())
               ? kOk
               : kCannotWrite;
  });
}

}  // namespace bmx::sys
