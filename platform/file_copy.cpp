// The file copy service. The result is written to a temporary file beside the
// destination (its old bytes first when appending, then the source), given the
// source's times, flushed and renamed over the destination
// (sys::replace_atomically): the destination is either exactly as it was or
// holds the complete result, whatever step fails.
#include "platform/file_copy.hpp"

#include <sys/stat.h>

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
// it does not exist yet; `target` is the destination with links followed).
// 21 when they cannot be read or written.
Status copy_old_bytes(const std::string& target, int temp, const Buffer& buffer) {
  sys::UniqueFd old;
  struct stat st {};
  const Status opened = sys::open_regular(target, sys::kMaxCopyBytes, old, st);
  if (opened == kNoSuchFile) return kOk;
  if (opened != kOk) return kCannotWrite;
  for (;;) {
    const ssize_t got = read_pass(old.get(), buffer);
    if (got < 0 || !write_exactly(temp, buffer, got)) return kCannotWrite;
    if (static_cast<std::size_t>(got) < buffer.size) return kOk;
  }
}

}  // namespace

Status file_copy(const std::string& source, const std::string& destination, bool append,
                 ProgressFn progress, CancelFn cancel, void* context) {
  const Buffer buffer = allocate_buffer();
  if (!buffer.data) {
    errno = ENOMEM;
    return kNoMemory;
  }
  std::string from, to;
  if (const Status mapped = host_path_status(source, from); mapped != kOk) return mapped;
  if (const Status mapped = host_path_status(destination, to); mapped != kOk) return mapped;
  if (from.empty()) {
    errno = ENOENT;
    return kNoSuchFile;
  }
  // The copy must see the source's held profile writes.
  if (ini_flush(from) != kOk) return kCannotRead;

  // The destination is not touched when the source cannot be read.
  sys::UniqueFd source_fd;
  struct stat source_st {};
  const Status opened = sys::open_regular(from, sys::kMaxCopyBytes, source_fd, source_st);
  if (opened != kOk) return opened == kNoSuchFile ? kNoSuchFile : kCannotRead;
  if (to.empty()) {
    errno = ENOENT;
    return kCannotWrite;
  }
  // Appending needs the destination's held writes in the file, and held writes
  // that outlived a replacement would later be written back over it.
  if (ini_release(to) != kOk) return kCannotWrite;

  std::uint32_t byte_count = 0;
  Status own = kOk;  // what the copy itself failed with, as opposed to the replacement around it
  auto fill = [&](int temp, const std::string& target) -> Status {
    if (append) {
      if ((own = copy_old_bytes(target, temp, buffer)) != kOk) return own;
    }
    for (;;) {
      const ssize_t got = read_pass(source_fd.get(), buffer);
      if (got < 0) return own = kCannotRead;
      if (!write_exactly(temp, buffer, got)) return own = kCannotWrite;
      const auto pass = static_cast<std::uint32_t>(got);
      if (progress) progress(context, pass);
      byte_count += pass;
      if (cancel) {
        if ((own = cancel(context)) != kOk) return own;
      }
      if (static_cast<std::size_t>(got) < buffer.size) break;
    }
    // The source's times as they stand after the read, given before the
    // rename so that the destination never shows the time of the copy.
    struct stat times {};
    if (sys::fstat(source_fd.get(), times) != 0) return own = status_from_errno_times(errno);
    const struct timespec stamps[2] = {times.st_atim, times.st_mtim};
    if (sys::futimens(temp, stamps) != 0) return own = status_from_errno_times(errno);
    return kOk;
  };
  const Status replaced = sys::replace_atomically(to, fill);
  if (replaced != kOk) return own != kOk ? own : kCannotWrite;

  if (progress) progress(context, round_to_clusters(destination, byte_count) - byte_count);
  return kOk;
}

}  // namespace bmx
