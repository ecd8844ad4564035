// POSIX implementation of the host file-system calls, with the fault hook
// consulted before each call it can fail.
#include "platform/sysio.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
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
};
LastFailure last_failure;

// Fails the call with the injected errno, if the hook says so.
bool injected(FaultOp op, bool* short_write = nullptr) {
  int err = fault_check(op, short_write);
  if (err == 0) return false;
  errno = err;
  return true;
}

// Opening for writing may create or truncate the file.
bool may_change(int flags) { return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0; }

mode_t current_umask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// replacement_mode and keep_owner, given the stat of the file replaced
// (nullptr when there is none).
mode_t mode_replacing(const struct stat* existing) {
  return existing ? (existing->st_mode & 07777) | S_IWUSR : 0666 & ~current_umask();
}

void owner_like(int fd, const struct stat* existing) {
  if (!existing) return;
  [[maybe_unused]] const int refused = ::fchown(fd, existing->st_uid, existing->st_gid);
}

}  // namespace

void record_failure(const char* call, const std::string& path, int err) {
  last_failure = LastFailure{call, path, err};
}

std::string last_error_text() {
  if (last_failure.err == 0) return {};
  return last_failure.call + " " + last_failure.path + ": " + std::strerror(last_failure.err);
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
    record_failure("read", "fd " + std::to_string(fd), errno);
    return -1;
  }
  ssize_t got;
  do {
    got = ::read(fd, buf, n);
  } while (got < 0 && errno == EINTR);
  if (got < 0) record_failure("read", "fd " + std::to_string(fd), errno);
  return got;
}

ssize_t write_all(int fd, const void* buf, std::size_t n) {
  bool cut = false;
  if (injected(kFaultWrite, &cut)) {
    record_failure("write", "fd " + std::to_string(fd), errno);
    return -1;
  }
  if (cut) {
    // A full disk: part of the data goes out, then the device refuses more.
    std::size_t part = n / 2;
    ssize_t wrote = part ? write_all(fd, buf, part) : 0;
    errno = ENOSPC;
    record_failure("write", "fd " + std::to_string(fd), ENOSPC);
    return wrote;
  }
  call_scope_file_changed();
  const char* p = static_cast<const char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    ssize_t w = ::write(fd, p + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      record_failure("write", "fd " + std::to_string(fd), errno);
      return done ? static_cast<ssize_t>(done) : -1;
    }
    done += static_cast<std::size_t>(w);
  }
  return static_cast<ssize_t>(done);
}

int fsync(int fd) {
  if (injected(kFaultFlush)) {
    record_failure("fsync", "fd " + std::to_string(fd), errno);
    return -1;
  }
  int rc = ::fsync(fd);
  if (rc != 0) record_failure("fsync", "fd " + std::to_string(fd), errno);
  return rc;
}

int close(int fd) { return ::close(fd); }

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

Status read_file(const std::string& path, std::string& out) {
  out.clear();
  int fd = sys::open(path, O_RDONLY);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return kNoSuchFile;
    if (errno == EACCES || errno == EPERM) return kAccessDenied;
    return kCannotRead;
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char chunk[65536];
  for (;;) {
    ssize_t got = sys::read(fd, chunk, sizeof chunk);
    if (got < 0) {
      sys::close(fd);
      out.clear();
      return kCannotRead;
    }
    if (got == 0) break;
    out.append(chunk, static_cast<std::size_t>(got));
  }
  sys::close(fd);
  return kOk;
}

int create_temp_beside(const std::string& target, mode_t mode, std::string& temp_path) {
  static std::mt19937_64 rng{std::random_device{}()};
  std::string::size_type slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? std::string{} : target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%012llx.tmp",
                  static_cast<unsigned long long>(rng() & 0xffffffffffffULL));
    temp_path = dir + "." + base + suffix;
    int fd = sys::open(temp_path, O_WRONLY | O_CREAT | O_EXCL, mode);
    if (fd >= 0) {
      // The umask must not narrow the mode the caller asked for.
      (void)::fchmod(fd, mode);
      return fd;
    }
    if (errno != EEXIST) break;
  }
  temp_path.clear();
  return -1;
}

void keep_owner(int fd, const std::string& path) {
  struct stat st {};
  owner_like(fd, ::stat(path.c_str(), &st) == 0 ? &st : nullptr);
}

mode_t replacement_mode(const std::string& path) {
  struct stat st {};
  return mode_replacing(::stat(path.c_str(), &st) == 0 ? &st : nullptr);
}

Status replace_file(const std::string& path, std::string_view content) {
  // One stat of the file replaced gives both its mode and its owner.
  struct stat st {};
  const struct stat* existing = ::stat(path.c_str(), &st) == 0 ? &st : nullptr;
  std::string temp;
  int fd = create_temp_beside(path, mode_replacing(existing), temp);
  if (fd < 0) return (errno == EACCES || errno == EPERM) ? kAccessDenied : kCannotWrite;
  owner_like(fd, existing);
  bool ok = sys::write_all(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  ok = ok && sys::fsync(fd) == 0;
  ok = (sys::close(fd) == 0) && ok;
  ok = ok && sys::rename(temp, path) == 0;
  if (!ok) {
    int saved = errno;
    (void)::unlink(temp.c_str());
    errno = saved;
    return kCannotWrite;
  }
  return kOk;
}

int stat(const std::string& path, struct stat& out) {
  int rc = ::stat(path.c_str(), &out);
  if (rc != 0) record_failure("stat", path, errno);
  return rc;
}

int lstat(const std::string& path, struct stat& out) {
  int rc = ::lstat(path.c_str(), &out);
  if (rc != 0) record_failure("lstat", path, errno);
  return rc;
}

int readlink(const std::string& path, std::string& target) {
  char buf[4096];
  ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
  if (n < 0 || static_cast<std::size_t>(n) == sizeof buf) {
    if (n >= 0) errno = ENAMETOOLONG;
    record_failure("readlink", path, errno);
    return -1;
  }
  target.assign(buf, static_cast<std::size_t>(n));
  return 0;
}

int flock(int fd, int operation) {
  int rc;
  do {
    rc = ::flock(fd, operation);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0 && errno != EWOULDBLOCK) record_failure("flock", "fd " + std::to_string(fd), errno);
  return rc;
}

int list_directory(const std::string& dir, std::vector<std::string>& names) {
  names.clear();
  DIR* d = ::opendir(dir.c_str());
  if (!d) {
    record_failure("opendir", dir, errno);
    return -1;
  }
  errno = 0;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
    errno = 0;
  }
  const int err = errno;
  ::closedir(d);
  if (err != 0) {
    record_failure("readdir", dir, err);
    errno = err;
    return -1;
  }
  return 0;
}

}  // namespace bmx::sys
