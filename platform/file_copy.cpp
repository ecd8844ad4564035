// The file copy service. The result is written to a temporary file beside the
// destination (its old bytes first when appending, then the source), given the
// source's times, flushed and renamed over the destination: the destination is
// either exactly as it was or holds the complete result, whatever step fails.
#include "platform/file_copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "platform/fault.hpp"
#include "platform/host.hpp"
#include "platform/ini_cache.hpp"
#include "platform/sysio.hpp"

namespace bmx {
namespace {

constexpr std::size_t kLargestBuffer = 49152;
constexpr std::size_t kSmallestBuffer = 384;

struct Buffer {
  std::unique_ptr<char[]> data;
  std::size_t size = 0;
};

// The largest of 49152, 24576, ..., 384 bytes that can be had; empty if none.
Buffer allocate_buffer() {
  const std::size_t limit = fault_alloc_limit();
  for (std::size_t size = kLargestBuffer; size >= kSmallestBuffer; size /= 2) {
    if (limit != 0 && size > limit) continue;
    std::unique_ptr<char[]> data(new (std::nothrow) char[size]);
    if (data) return {std::move(data), size};
  }
  return {};
}

// One copy's open files. Whatever is still open is closed, and the temporary
// file removed unless it became the destination; errno is kept for the caller.
struct CopyState {
  int source = -1;
  int temp = -1;
  std::string temp_path;

  CopyState() = default;
  CopyState(const CopyState&) = delete;
  CopyState& operator=(const CopyState&) = delete;
  ~CopyState() {
    const int saved = errno;
    if (source >= 0) sys::close(source);
    if (temp >= 0) sys::close(temp);
    if (!temp_path.empty()) ::unlink(temp_path.c_str());
    errno = saved;
  }
};

// Reads until the buffer is full or the file ends, as a stdio read does:
// the count read, or -1 on a read error.
ssize_t read_pass(int fd, const Buffer& buffer) {
  std::size_t got = 0;
  while (got < buffer.size) {
    const ssize_t n = sys::read(fd, buffer.data.get() + got, buffer.size - got);
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

bool write_exactly(int fd, const Buffer& buffer, ssize_t count) {
  return count == 0 || sys::write_all(fd, buffer.data.get(), static_cast<std::size_t>(count)) == count;
}

// Appending: the temporary file starts with the destination's bytes (none if
// it does not exist yet). 21 when they cannot be read or written.
Status copy_old_bytes(const std::string& destination, int temp, const Buffer& buffer) {
  const int old = sys::open(destination, O_RDONLY);
  if (old < 0) return errno == ENOENT ? kOk : kCannotWrite;
  Status status = kOk;
  for (;;) {
    const ssize_t got = read_pass(old, buffer);
    if (got < 0 || !write_exactly(temp, buffer, got)) {
      status = kCannotWrite;
      break;
    }
    if (static_cast<std::size_t>(got) < buffer.size) break;
  }
  const int saved = errno;
  sys::close(old);
  errno = saved;
  return status;
}


}  // namespace

Status file_copy(const std::string& source, const std::string& destination, bool append,
                 ProgressFn progress, CancelFn cancel, void* context) {
  const Buffer buffer = allocate_buffer();
  if (!buffer.data) {
    errno = ENOMEM;
    return kNoMemory;
  }
  const std::string from = host_path(source);
  const std::string to = host_path(destination);
  if (from.empty()) {
    errno = ENOENT;
    return kNoSuchFile;
  }
  // The copy must see the source's held profile writes.
  if (ini_flush(from) != kOk) return kCannotRead;

  CopyState state;
  state.source = sys::open(from, O_RDONLY);
  if (state.source < 0) return kNoSuchFile;  // the destination is not touched
  if (to.empty()) {
    errno = ENOENT;
    return kCannotWrite;
  }
  // Appending needs the destination's held writes in the file, and held writes
  // that outlived a replacement would later be written back over it.
  if (ini_release(to) != kOk) return kCannotWrite;
  state.temp = sys::create_temp_beside(to, sys::replacement_mode(to), state.temp_path);
  if (state.temp < 0) return kCannotWrite;
  sys::keep_owner(state.temp, to);
  if (append) {
    if (const Status status = copy_old_bytes(to, state.temp, buffer); status != kOk) return status;
  }

  std::uint32_t byte_count = 0;
  for (;;) {
    const ssize_t got = read_pass(state.source, buffer);
    if (got < 0) return kCannotRead;
    if (!write_exactly(state.temp, buffer, got)) return kCannotWrite;
    const auto pass = static_cast<std::uint32_t>(got);
    if (progress) progress(context, pass);
    byte_count += pass;
    if (cancel) {
      if (const Status status = cancel(context); status != kOk) return status;
    }
    if (static_cast<std::size_t>(got) < buffer.size) break;
  }

  // The source's times as they stand after the read, given before the rename
  // so that the destination never shows the time of the copy.
  struct stat times {};
  if (::fstat(state.source, &times) != 0) return status_from_errno_times(errno);
  const struct timespec stamps[2] = {times.st_atim, times.st_mtim};
  if (::futimens(state.temp, stamps) != 0) {
    sys::record_failure("futimens", state.temp_path, errno);
    return status_from_errno_times(errno);
  }
  if (sys::fsync(state.temp) != 0) return kCannotWrite;
  const int temp = state.temp;
  state.temp = -1;
  if (sys::close(temp) != 0) return kCannotWrite;
  if (sys::rename(state.temp_path, to) != 0) return kCannotWrite;
  state.temp_path.clear();  // it is the destination now

  if (progress) progress(context, round_to_clusters(destination, byte_count) - byte_count);
  return kOk;
}

}  // namespace bmx
