// Host file-system calls of the program, all on host paths (already mapped
// from DOS texts). Every host call goes through here, each one consulting the
// fault hook (platform/fault.hpp) first, and so does the one place that
// records the last failure for debugging. The calls that change a file or a
// directory entry (open for writing, write, rename, unlink, mkdir, attribute
// changes) tell call_scope_file_changed, so that what an API call checked of
// the file system is checked again after this process changed it; so does a
// lock taken (flock), after which another process's writes must be seen.
//
// On top of the thin wrappers: opening a file to read it whole (regular files
// only, bounded in size, never blocking), the atomic replacement of a file
// (through symbolic links, with the directory flushed) and an open that never
// follows a link, for files that workstations write.
#pragma once
#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <time.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.hpp"

namespace bmx::sys {

// The largest file of each kind that is read whole; a larger one is refused
// (20) instead of read. Profile and text configuration files, and what file
// copies read whole, are text a store can grow to; message files and
// resource modules are bounded by their own formats long before these.
inline constexpr std::uint64_t kMaxProfileBytes = std::uint64_t{512} << 20;
inline constexpr std::uint64_t kMaxCopyBytes = std::uint64_t{512} << 20;
inline constexpr std::uint64_t kMaxMessageFileBytes = std::uint64_t{64} << 20;
inline constexpr std::uint64_t kMaxModuleBytes = std::uint64_t{1} << 20;

// Owns a file descriptor: closed when it goes (errno kept), or by close().
//   UniqueFd fd(sys::open(p, O_RDONLY));  if (!fd) ...;  read(fd.get(), ...)
// What tells one content of a file from another without reading it: whether
// it is there, its device and inode, size and modification time (to the
// nanosecond). A chmod, which leaves the content, changes none of them.
struct FileIdentity {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};

  [[nodiscard]] bool same_as(const FileIdentity& o) const {
    return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec;
  }
  [[nodiscard]] static FileIdentity of(const struct stat& st) {
    return FileIdentity{true, st.st_dev, st.st_ino, st.st_size, st.st_mtim};
  }
};

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();
  [[nodiscard]] int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  [[nodiscard]] int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now: the result of close (0 when nothing was open).
  [[nodiscard]] int close();
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Thin wrappers: same contract as the POSIX calls (result -1 and errno on
// failure), EINTR retried where the call may be interrupted, the failure
// recorded. Fault operations: open kFaultOpen; read, pread kFaultRead; lseek kFaultSeek;
// write kFaultWrite; fsync kFaultFlush; rename kFaultRename; unlink, rmdir
// kFaultRemove; stat, lstat, fstat, access, statvfs, readlink kFaultStat;
// mkdir, make_temp_dir and directory listings kFaultDir; chmod, fchmod, fchown, utimens,
// futimens kFaultAttr; flock kFaultLock; fsync_dir kFaultSyncDir.
[[nodiscard]] int open(const std::string& path, int flags, mode_t mode = 0666);
[[nodiscard]] ssize_t read(int fd, void* buf, std::size_t n);
[[nodiscard]] ssize_t pread(int fd, void* buf, std::size_t n, off_t at);
[[nodiscard]] off_t lseek(int fd, off_t at, int whence);
// Writes all n bytes unless an error (or an injected short write) stops it;
// returns the number written, or -1 with errno when nothing could be written.
[[nodiscard]] ssize_t write_all(int fd, const void* buf, std::size_t n);
[[nodiscard]] int fsync(int fd);
int close(int fd);
[[nodiscard]] int rename(const std::string& from, const std::string& to);
// A second name `to` for the file `from` names, a symbolic link at the end
// of `from` followed (linkat with AT_SYMLINK_FOLLOW; fault op kFaultWrite).
[[nodiscard]] int link_following(const std::string& from, const std::string& to);
[[nodiscard]] int unlink(const std::string& path);
[[nodiscard]] int stat(const std::string& path, struct stat& st);
[[nodiscard]] int lstat(const std::string& path, struct stat& st);
[[nodiscard]] int fstat(int fd, struct stat& st);
[[nodiscard]] int access(const std::string& path, int mode);
[[nodiscard]] int statvfs(const std::string& path, struct statvfs& st);
// The text of a symbolic link: 0, or -1 with errno (EINVAL: not a link).
[[nodiscard]] int readlink(const std::string& path, std::string& target);
[[nodiscard]] int mkdir(const std::string& path, mode_t mode);
[[nodiscard]] int rmdir(const std::string& path);
// mkdtemp: `templ` ends in "XXXXXX", replaced by the name made.
[[nodiscard]] int make_temp_dir(std::string& templ);
[[nodiscard]] int chmod(const std::string& path, mode_t mode);
[[nodiscard]] int fchmod(int fd, mode_t mode);
[[nodiscard]] int fchown(int fd, uid_t uid, gid_t gid);
// times[0] access, times[1] modification, as utimensat/futimens take them.
[[nodiscard]] int utimens(const std::string& path, const struct timespec times[2]);
[[nodiscard]] int futimens(int fd, const struct timespec times[2]);
// flock with LOCK_EX, LOCK_SH, LOCK_UN (| LOCK_NB); an interrupted wait is
// resumed. A lock taken starts a new call epoch (call_scope.hpp).
[[nodiscard]] int flock(int fd, int op);
// Calls `visit` with each name of directory `dir` ("." and ".." included)
// until it returns false: 0, or -1 with errno when the directory cannot be
// opened or read.
[[nodiscard]] int list_dir(const std::string& dir, const std::function<bool(const char* name)>& visit);

// Flushes the directory entry list of `dir` (after a rename into it): 0, or
// -1 with errno. A file system that cannot flush a directory (EINVAL) counts
// as flushed.
[[nodiscard]] int fsync_dir(const std::string& dir);

// The directory of a path: "/a/b" => "/a", "/b" => "/", "b" => ".".
[[nodiscard]] std::string dir_of(const std::string& path);

// Whether a failed call's errno means the file is not there (ENOENT, or
// ENOTDIR for a parent that is not a directory); every other errno is a failure.
[[nodiscard]] constexpr bool is_missing(int err) { return err == ENOENT || err == ENOTDIR; }

// Opens a file that is to be read: without blocking (a FIFO or a device
// answers at once), refusing whatever is not a regular file and a file of
// more than `bound` bytes. `st` gets the open file's status. Statuses: 0; 22
// missing; 27 denied; 20 any other failure, and a file that is not regular
// ("not a regular file") or too large (both recorded with the path; errno
// EINVAL and EFBIG for them, else the failing call's).
//   regular 10-byte file, bound 512 MiB => 0      FIFO, /dev/zero, a directory => 20
[[nodiscard]] Status open_regular(const std::string& path, std::uint64_t bound, UniqueFd& fd, struct stat& st);

// Reads a whole regular file of at most `bound` bytes (open_regular's statuses
// and errno; 20 also for a read failure and for a file that grew past the
// bound, errno EFBIG).
[[nodiscard]] Status read_file(const std::string& path, std::string& out, std::uint64_t bound = kMaxProfileBytes);

// Opens a file that workstations write, never through a symbolic link: 0 with
// the descriptor, or 22 missing (without O_CREAT), 27 denied, and for a
// symbolic link, a file that is not regular or any other failure 21 when
// `flags` write, else 20 (recorded with the path).
//   ("newclnts.INI", O_RDWR | O_APPEND | O_CREAT) => 0    a link to it => 21
[[nodiscard]] Status open_nofollow_regular(const std::string& path, int flags, mode_t mode, UniqueFd& fd);

// The file a path names once symbolic links at its end are followed: a
// relative link text is relative to the link's directory. A dangling link
// gives the path it points to (which does not exist). 0; 27 denied; 21 a
// loop of links or another failure.
//   "/s/a.ini" -> "real/a.ini"  => "/s/real/a.ini"      a regular file => itself
[[nodiscard]] Status resolve_links(const std::string& path, std::string& target);

// What the program creates in the store takes the permissions and group of
// the folder it is made in, so that every account of the folder's group that
// may write the store can go on saving whatever umask the first one had: a
// file gets the folder's read and write bits (folder mode & 0666, no execute
// bits), a folder the folder's mode bits (& 07777, a setgid bit kept), and
// both the folder's group. A caller that may not give that group (EPERM: not
// one of its groups) goes on without: a setgid folder gave it already.
//
// take_folder_permissions gives them to the file or folder just created at
// `path`, open as `fd` (right after an open with O_CREAT | O_EXCL, or a
// mkdir). Statuses: 0; 27 denied; 21 any other failure (the stat of the
// folder, fchown, fchmod).
//   folder 02775 group staff, umask 077: new file => 0664 staff, new folder => 02775 staff
//   folder 0755:                        new file => 0644
[[nodiscard]] Status take_folder_permissions(int fd, const std::string& path);

// mkdir of `path` with the permissions and group of the folder it is in
// (take_folder_permissions): 0, or -1 with errno as mkdir gives it (EEXIST
// when the name is taken). When the permissions cannot be given, the new
// folder is removed again and the call fails.
[[nodiscard]] int mkdir_like_folder(const std::string& path);

// Opens `path` with `flags`, which may hold O_CREAT: a file this call creates
// (O_CREAT | O_EXCL, then take_folder_permissions) has the folder's
// permissions and group; an existing one is opened as it is, without O_CREAT
// (and O_EXCL in `flags` fails on it with EEXIST). -1 with errno on a
// failure; a file created and then not given the folder's permissions is
// removed again.
[[nodiscard]] int open_creating(const std::string& path, int flags);

// Creates a uniquely named temporary file beside `target` (same directory),
// opened for writing with `mode`; returns its descriptor (none, errno set, on
// a failure) and its path.
[[nodiscard]] UniqueFd create_temp_beside(const std::string& target, mode_t mode, std::string& temp_path);

// Writes the bytes of a replacement into the open temporary file `fd`;
// `target` is the file being replaced (links followed). Any non-zero status
// stops the replacement with that status.
using ReplaceFill = std::function<Status(int fd, const std::string& target)>;

// The one atomic replacement of a file: links at the end of `path` are
// followed (the link stays, its target is replaced; a dangling link's target
// is created), an existing target must be a regular file, a temporary file
// beside the target (the target's stem with extension `temp_extension` when
// given: "/s/a.cfg", "x1z" => "/s/a.x1z"; else a unique name) gets the
// target's mode and owner (a new target: the folder's permissions and group,
// take_folder_permissions), `fill` writes it, it is flushed,
// renamed over the target, and the directory is flushed. A failure at any
// step leaves the target as it was (none is created) and removes the
// temporary file; a failing directory flush after the rename is a failure
// too (21). Statuses: 0; 21; 27 denied; or what `fill` returned.
[[nodiscard]] Status replace_atomically(const std::string& path, const ReplaceFill& fill,
                                        const std::string& temp_extension = {});

// replace_atomically in two halves, for a caller that prepares several files
// before it renames any (the store's commit of both live files):
// prepare_replacement does every step up to the rename (the temporary file
// written and flushed; on failure nothing is left), finish_replacement renames
// it over the target and flushes the directory, discard_replacement removes
// a prepared file that is not to be used.
struct PreparedReplacement {
  std::string target;  // the file replaced (links followed)
  std::string temp;    // the prepared temporary file beside it
};
[[nodiscard]] Status prepare_replacement(const std::string& path, const ReplaceFill& fill,
                                         PreparedReplacement& prepared, const std::string& temp_extension = {});
[[nodiscard]] Status finish_replacement(const PreparedReplacement& prepared);
void discard_replacement(const PreparedReplacement& prepared);

// Replaces `path` atomically with `content` (replace_atomically). An existing
// file keeps its mode and owner; a new one gets the folder's permissions and
// group. Statuses: 0, 21, 27.
[[nodiscard]] Status replace_file(const std::string& path, std::string_view content);

// The replacement of a file of the program's own (the commit marker, the
// history's files): never through a link. An existing `path` must be a
// regular file (a link or anything else: 21, left alone); the temporary file
// beside it is renamed over the name itself, so a link planted meanwhile is
// replaced, never followed. Mode and owner as replace_atomically gives them.
[[nodiscard]] Status replace_own_file(const std::string& path, const ReplaceFill& fill);
[[nodiscard]] Status replace_own_file(const std::string& path, std::string_view content);

// Records the last failing host call (call name, path, errno or a text of
// its own). One place to set a breakpoint; `last_error_text` describes it.
//   ("open", "/s/a.ini", "not a regular file") => "open /s/a.ini: not a regular file"
void record_failure(const char* call, const std::string& path, int err);
void record_failure(const char* call, const std::string& path, std::string_view what);
[[nodiscard]] std::string last_error_text();
// When the last failure was a DOS path that could not be mapped to the host
// (a bad [Drives] entry), what was wrong with it; else empty.
//   "drive S: maps to /srv/gone, which does not exist"
[[nodiscard]] std::string last_mapping_problem();
// Forgets the last failure (at the start of a command).
void clear_last_failure();

}  // namespace bmx::sys
