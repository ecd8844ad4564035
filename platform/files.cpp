// Files on DOS path texts: existence, size, removal, moving, copying times and
// cluster sizes. Each operation maps its texts with host_path, brings the
// profile cache in step with the file first, and reports the system error as
// a platform status by the mapping of that operation.
#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdint>
#include <limits>

#include "platform/file_copy.hpp"
#include "platform/host.hpp"
#include "platform/ini_cache.hpp"
#include "platform/sysio.hpp"

namespace bmx {
namespace {

bool missing(int err) { return sys::is_missing(err); }

bool has_drive_letter(const std::string& path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// The directory a path's parent is, for walking up to an existing ancestor;
// empty when there is none above.
std::string parent_of(const std::string& host) {
  if (host.empty() || host == "/" || host == ".") return {};
  const std::string::size_type slash = host.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return host.substr(0, slash);
}

// Forwards file_copy's callbacks to the caller's, noting whether the cancel
// callback stopped the copy (no system error lies behind that failure).
struct CopyRelay {
  ProgressFn progress = nullptr;
  CancelFn cancel = nullptr;
  void* context = nullptr;
  bool cancelled = false;
};

void relay_progress(void* relay, std::uint32_t bytes) {
  auto* r = static_cast<CopyRelay*>(relay);
  r->progress(r->context, bytes);
}

Status relay_cancel(void* relay) {
  auto* r = static_cast<CopyRelay*>(relay);
  const Status status = r->cancel(r->context);
  if (status != kOk) r->cancelled = true;
  return status;
}

// Copies source onto destination in replace mode with the caller's callbacks;
// `err` gets the errno of the failing host call.
Status copy_for_move(const std::string& source, const std::string& destination, CopyRelay& relay,
                     int& err) {
  relay.cancelled = false;
  errno = 0;
  const Status status = file_copy(source, destination, false,
                                  relay.progress ? relay_progress : nullptr,
                                  relay.cancel ? relay_cancel : nullptr, &relay);
  err = errno;
  return status;
}

}  // namespace

Status file_exists(const std::string& path, int& exists) {
  exists = 0;
  std::string host;
  if (const Status mapped = host_path_status(path, host); mapped != kOk) return mapped;
  if (host.empty()) return kOk;
  // A held write may be all there is of a new file. When it cannot be written
  // back the answer is what the disk holds: the writes stay held, and the
  // failure shows where they are written.
  (void)ini_flush(host);
  struct stat st {};
  if (sys::stat(host, st) == 0) {
    exists = 1;
    return kOk;
  }
  if (missing(errno)) return kOk;
  return status_from_errno_query(errno);
}

Status file_size(const std::string& path, std::uint32_t& size) {
  size = 0;
  std::string host;
  if (const Status mapped = host_path_status(path, host); mapped != kOk) return mapped;
  return host_file_size(host, size);
}

Status host_file_size(const std::string& host, std::uint32_t& size) {
  size = 0;
  if (host.empty()) return kNoSuchFile;
  (void)ini_flush(host);  // as file_exists: the size on disk when held writes cannot land
  struct stat st {};
  if (sys::stat(host, st) != 0) return status_from_errno_query(errno);
  // A size the 32-bit count cannot hold is reported, not cut short.
  if (static_cast<std::uintmax_t>(st.st_size) > std::numeric_limits<std::uint32_t>::max())
    return kFailure;
  size = static_cast<std::uint32_t>(st.st_size);
  return kOk;
}

Status file_remove(const std::string& path) {
  std::string host;
  if (const Status mapped = host_path_status(path, host); mapped != kOk) return mapped;
  if (host.empty()) return kOk;  // an unmapped drive holds no file: nothing to remove
  // Held writes that cannot be written back would bring the file back later.
  if (ini_release(host) != kOk) return kCannotWrite;
  struct stat st {};
  if (sys::lstat(host, st) != 0) return missing(errno) ? kOk : status_from_errno_write(errno);
  if (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0 && sys::chmod(host, (st.st_mode & 07777) | S_IWUSR) != 0)
    return status_from_errno_write(errno);
  if (sys::unlink(host) == 0) return kOk;
  if (missing(errno)) return kOk;
  return status_from_errno_write(errno);
}

Status file_move(const std::string& source, const std::string& destination,
                 std::uint32_t byte_count, ProgressFn progress, CancelFn cancel, void* context) {
  std::string from, to;
  if (const Status mapped = host_path_status(source, from); mapped != kOk) return mapped;
  if (const Status mapped = host_path_status(destination, to); mapped != kOk) return mapped;
  if (from.empty()) return kNoSuchFile;
  // Held writes of the source travel with it; the destination's must not
  // outlive it, to be written back over the moved file later.
  if (ini_release(from) != kOk || (!to.empty() && ini_release(to) != kOk)) return kCannotWrite;
  struct stat st {};
  if (sys::lstat(from, st) != 0) return status_from_errno_move(errno);
  if (to.empty()) return kNoSuchFile;  // an unmapped drive: the destination's directory is missing

  auto renamed = [&] {
    if (sys::rename(from, to) != 0) return false;
    if (progress) progress(context, round_to_clusters(destination, byte_count));
    return true;
  };
  CopyRelay relay{progress, cancel, context};
  int err = 0;

  if (renamed()) return kOk;
  // Removing the destination cannot make a rename across devices work, and the
  // copy below replaces it atomically: keeping it means a failed copy loses nothing.
  if (errno != EXDEV) {
    if (file_remove(destination) != kOk) return status_from_errno_move(errno);
    if (renamed()) return kOk;
    if (errno != EXDEV) {
      const Status copied = copy_for_move(source, destination, relay, err);
      // A source that cannot be removed after the copy makes the move a
      // failure, as across devices below.
      if (copied == kOk) return file_remove(source);
      // A cancel or a missing buffer leaves no system error to map.
      if (relay.cancelled || copied == kNoMemory) return copied;
      return status_from_errno_move(err);
    }
  }
  // Across devices the copy's own status tells what failed.
  const Status copied = copy_for_move(source, destination, relay, err);
  if (copied != kOk) return copied;
  return file_remove(source);
}

Status file_copy_times(const std::string& destination, const std::string& source) {
  std::string from, to;
  if (const Status mapped = host_path_status(source, from); mapped != kOk) return mapped;
  if (const Status mapped = host_path_status(destination, to); mapped != kOk) return mapped;
  if (from.empty() || to.empty()) return kNoSuchFile;
  // Held writes land first: a later write-back would give the file new times,
  // so when they cannot be written now the times are not copied.
  if (ini_flush(from) != kOk || ini_flush(to) != kOk) return kCannotWrite;
  struct stat st {};
  if (sys::stat(from, st) != 0) return status_from_errno_times(errno);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (sys::utimens(to, times) != 0) return status_from_errno_times(errno);
  return kOk;
}

Status cluster_size(const std::string& path, std::uint32_t& bytes) {
  bytes = 0;
  struct statvfs fs {};
  if (has_drive_letter(path)) {
    std::string root;
    if (const Status drive = host_drive(path[0], root); drive != kOk) return drive;
    if (root.empty()) return kInvalid;
    if (sys::statvfs(root, fs) != 0) return status_from_errno_query(errno);
  }
  // The mapped path need not exist yet: its nearest existing ancestor is on the
  // same file system. A text without a drive maps under the current directory.
  std::string probe = host_path(path);
  if (probe.empty()) probe.assign(1, '.');  // (a literal here trips a false -Wrestrict in GCC 12)
  while (sys::statvfs(probe, fs) != 0) {
    std::string parent = parent_of(probe);
    if (!missing(errno) || parent.empty()) return status_from_errno_query(errno);
    probe = std::move(parent);
  }
  if (fs.f_bsize == 0 || fs.f_bsize > std::numeric_limits<std::uint32_t>::max()) return kFailure;
  bytes = static_cast<std::uint32_t>(fs.f_bsize);
  return kOk;
}

std::uint32_t round_to_clusters(const std::string& path, std::uint32_t count) {
  std::uint32_t cluster = 0;
  if (cluster_size(path, cluster) != kOk || cluster == 0 || count % cluster == 0) return count;
  const std::uint64_t rounded = (static_cast<std::uint64_t>(count) / cluster + 1) * cluster;
  // A count in the last cluster below 4 GiB cannot be rounded up in 32 bits: kept as it is.
  if (rounded > std::numeric_limits<std::uint32_t>::max()) return count;
  return static_cast<std::uint32_t>(rounded);
}

}  // namespace bmx
