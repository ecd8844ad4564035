// Message files through the platform's host I/O (so the fault hook reaches
// every call): a regular file of at most sys::kMaxMessageFileBytes, read in blocks.
#include "messages/block_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host.hpp"
#include "platform/sysio.hpp"

namespace bmx::msb {
namespace {

void record(ErrorRecord& error, std::int16_t code, int os_error, std::int16_t detail) {
  error.code = code;
  error.os_error = static_cast<std::int16_t>(os_error);
  error.detail = detail;
}

// Reads up to n bytes, going on after short reads; the count read, or -1.
ssize_t read_fully(int fd, unsigned char* out, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = sys::read(fd, out + got, n - got);
    if (r < 0) return -1;
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

}  // namespace

int open_file(const std::string& dos_path, ErrorRecord& error) {
  std::string host = host_path(dos_path);
  // A regular file only, opened without waiting on a FIFO or a device.
  sys::UniqueFd fd;
  struct stat st {};
  if (host.empty() || sys::open_regular(host, sys::kMaxMessageFileBytes, fd, st) != kOk) {
    int err = host.empty() ? ENOENT : errno;
    record(error, kErrorOpen, err, (err == EMFILE || err == ENFILE) ? 1082 : 1070);
    return -1;
  }
  return fd.release();
}

bool read_header(int fd, unsigned char* header, ErrorRecord& error) {
  if (sys::lseek(fd, 0, SEEK_SET) != 0) {
    record(error, kErrorRead, errno, 1066);
    return false;
  }
  ssize_t got = read_fully(fd, header, kHeaderBytes);
  if (got < 0) {
    record(error, kErrorRead, errno, 1067);
    return false;
  }
  if (static_cast<std::size_t>(got) < kHeaderBytes) {
    record(error, kErrorRead, 0, 1068);
    return false;
  }
  return true;
}

bool file_bytes(int fd, std::uint64_t& size) {
  struct stat st {};
  if (sys::fstat(fd, st) != 0 || !S_ISREG(st.st_mode)) return false;
  size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

bool read_block(int fd, std::uint32_t block, unsigned char* out) {
  if (block == 0) return false;
  off_t at = static_cast<off_t>(block - 1) * static_cast<off_t>(kBlockSize);
  if (sys::lseek(fd, at, SEEK_SET) != at) return false;
  return read_fully(fd, out, kBlockSize) == static_cast<ssize_t>(kBlockSize);
}

void close_file(int fd, ErrorRecord& error) {
  if (fd >= 0 && sys::close(fd) != 0) record(error, kErrorClose, errno, 1071);
}

}  // namespace bmx::msb
