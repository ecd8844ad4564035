// Whole files on the host: the bounded, non-blocking open of files read
// whole, opens that never follow a link, links followed to the file they
// name, temporary files, and the one atomic replacement of a file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "platform/status.hpp"
#include "platform/sysio.hpp"

namespace bmx::sys {
namespace {

// Whether an open may write (and so create or change) the file.
bool writes(int flags) { return (flags & (O_WRONLY | O_RDWR)) != 0; }

// How many links a path may pass through before it counts as a loop.
constexpr int kMaxLinks = 40;

Status status_of_open(int err, Status other) {
  return status_from_errno(other == kCannotRead ? ErrnoUse::kOpenRead : ErrnoUse::kOpenWrite, err);
}

// The mode a replacement is created with, given the stat of the file
// replaced (nullptr when there is none): its permission bits with the owner
// write bit added; for a new file the owner's alone until it takes the
// folder's (take_folder_permissions).
mode_t mode_replacing(const struct stat* existing) {
  return existing ? (existing->st_mode & 07777) | S_IWUSR : S_IRUSR | S_IWUSR;
}

// Gives the replacement the owner and group of the file it replaces, where
// the process may (an administrator working as root must not leave the shared
// files owned by root); a process that may not give the owner gives the
// group alone where it is one of its own, else keeps its own (EPERM). Another
// failure fails the replacement. A new file takes its folder's group and
// permissions instead.
Status owner_like(int fd, const std::string& temp, const struct stat* existing) {
  if (!existing) return take_folder_permissions(fd, temp);
  if (existing->st_uid == ::geteuid() && existing->st_gid == ::getegid()) return kOk;
  if (sys::fchown(fd, existing->st_uid, existing->st_gid) == 0) return kOk;
  if (errno != EPERM) return kCannotWrite;
  if (sys::fchown(fd, static_cast<uid_t>(-1), existing->st_gid) == 0 || errno == EPERM) return kOk;
  return kCannotWrite;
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

Status take_folder_permissions(int fd, const std::string& path) {
  struct stat folder {}, made {};
  if (sys::stat(dir_of(path), folder) != 0 || sys::fstat(fd, made) != 0) return status_of_write(errno);
  if (made.st_gid != folder.st_gid && sys::fchown(fd, static_cast<uid_t>(-1), folder.st_gid) != 0 && errno != EPERM)
    return status_of_write(errno);
  // After the group: a change of group may clear a setgid bit.
  const mode_t mode = S_ISDIR(made.st_mode) ? folder.st_mode & 07777 : folder.st_mode & 0666;
  if (sys::fchmod(fd, mode) != 0) return status_of_write(errno);
  return kOk;
}

int mkdir_like_folder(const std::string& path) {
  // Only the owner can use it until it has the folder's permissions.
  if (sys::mkdir(path, S_IRWXU) != 0) return -1;
  UniqueFd fd(sys::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
  if (fd && take_folder_permissions(fd.get(), path) == kOk) return 0;
  const int saved = errno;
  fd.reset();
  // Not subject to the hook: the failure being handled is the fault.
  (void)::rmdir(path.c_str());
  errno = saved;
  return -1;
}

int open_creating(const std::string& path, int flags) {
  if ((flags & O_CREAT) == 0) return sys::open(path, flags);
  // O_EXCL never follows a link: the file a link names is made where an
  // open following it would make it.
  std::string target = path;
  if ((flags & O_NOFOLLOW) == 0 && resolve_links(path, target) != kOk) return -1;
  // Only O_EXCL tells a file made from one that was there; a file removed
  // between the two opens is made by the next round.
  for (int attempt = 0; attempt < 100; ++attempt) {
    UniqueFd fd(sys::open(target, flags | O_EXCL, S_IRUSR | S_IWUSR));
    if (fd) {
      if (take_folder_permissions(fd.get(), target) == kOk) return fd.release();
      fd.reset();  // errno kept
      discard(target);
      return -1;
    }
    if (errno != EEXIST || (flags & O_EXCL) != 0) return -1;
    const int existing = sys::open(target, flags & ~O_CREAT);
    if (existing >= 0 || !is_missing(errno)) return existing;
  }
  return -1;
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

namespace {

// The temporary file of a replacement of `target` (`existing` its lstat, or
// null for a new file): made beside it with its mode and owner (or the
// folder's), filled, flushed and closed. On failure nothing of it is left.
Status write_temp_beside(const std::string& target, const struct stat* existing, const ReplaceFill& fill,
                         const std::string& temp_extension, std::string& temp) {
  UniqueFd fd = temp_extension.empty() ? create_temp_beside(target, mode_replacing(existing), temp)
                                        : open_named_temp(target, temp_extension, mode_replacing(existing), temp);
  if (!fd) return status_of_write(errno);
  auto fail = [&](Status status) {
    fd.reset();
    discard(temp);
    temp.clear();
    return status;
  };
  if (const Status owned = owner_like(fd.get(), temp, existing); owned != kOk) return fail(owned);
  if (const Status filled = fill(fd.get(), target); filled != kOk) return fail(filled);
  if (sys::fsync(fd.get()) != 0) return fail(kCannotWrite);
  if (fd.close() != 0) return fail(kCannotWrite);
  return kOk;
}

}  // namespace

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
  std::string temp;
  const Status written = write_temp_beside(target, exists ? &st : nullptr, fill, temp_extension, temp);
  if (written != kOk) return written;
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

Status replace_own_file(const std::string& path, const ReplaceFill& fill) {
  struct stat st {};
  bool exists = false;
  if (sys::lstat(path, st) == 0) {
    exists = true;
    if (!S_ISREG(st.st_mode)) {
      record_failure("replace", path, "not a regular file of this program's own (a link is never followed)");
      errno = EINVAL;
      return kCannotWrite;
    }
  } else if (!is_missing(errno)) {
    return status_of_write(errno);
  }
  std::string temp;
  const Status written = write_temp_beside(path, exists ? &st : nullptr, fill, {}, temp);
  if (written != kOk) return written;
  // A link planted at `path` meanwhile is replaced itself: rename never follows it.
  if (sys::rename(temp, path) != 0) {
    discard(temp);
    return kCannotWrite;
  }
  if (sys::fsync_dir(dir_of(path)) != 0) return kCannotWrite;
  return kOk;
}

Status replace_own_file(const std::string& path, std::string_view content) {
  return replace_own_file(path, [content](int fd, const std::string&) {
    return sys::write_all(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()) ? kOk
                                                                                                      : kCannotWrite;
  });
}

}  // namespace bmx::sys
