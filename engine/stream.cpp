// Engine file streams over host file descriptors. A file of at most 65 533
// bytes opened with load whole is read into memory in one go and closed at
// once; anything else stays open behind a small buffered reader of our own
// that gives the same text-mode view (CR LF reads as LF, also when the pair
// straddles two buffer fills) and one character of push-back. A lone CR is
// kept, and Ctrl-Z is an ordinary byte.
#include "engine/stream.hpp"

#include <fcntl.h>

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "engine/context.hpp"
#include "platform/files.hpp"
#include "platform/host.hpp"
#include "platform/ini_cache.hpp"
#include "platform/paths.hpp"
#include "platform/sysio.hpp"

namespace bmx::engine {

namespace {
constexpr std::size_t kReadBufferSize = 16384;
}  // namespace

struct FileStream {
  sys::UniqueFd fd;  // nothing open for an empty path, or contents loaded in memory
  std::string path;  // the DOS path text composed of the four parts

  // In-memory contents: [0, end) with the cursor on the next byte.
  std::vector<char> buffer;
  std::size_t end = 0;
  std::size_t cursor = 0;
  bool in_memory = false;
  bool writing = false;

  // Buffered reader over fd.
  std::vector<char> io;
  std::size_t io_pos = 0;
  std::size_t io_len = 0;
  int pushed = -1;  // the pushed-back character, -1 when none
  bool at_eof = false;
  bool error = false;
};

namespace {

// The stream record with its path text; null when memory is exhausted.
std::unique_ptr<FileStream> new_stream(const char* directory, const char* subdirectory,
                                       const char* name, const char* extension) {
  if (engine_alloc_should_fail()) return nullptr;
  try {
    auto s = std::make_unique<FileStream>();
    s->path = path_compose(directory, subdirectory, name, extension);
    return s;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

bool allocate(std::vector<char>& v, std::size_t size) {
  if (engine_alloc_should_fail()) return false;
  try {
    v.resize(size);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Text-mode view of the bytes in place: every CR LF becomes LF. Returns the new length.
std::size_t translate_crlf(char* bytes, std::size_t n) {
  std::size_t out = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (bytes[i] == '\r' && i + 1 < n && bytes[i + 1] == '\n') continue;
    bytes[out++] = bytes[i];
  }
  return out;
}

// Reads up to n bytes, going on after short reads; -1 on a read error.
long read_fully(int fd, char* bytes, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = sys::read(fd, bytes + got, n - got);
    if (r < 0) return -1;
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return static_cast<long>(got);
}

// Refills the read buffer when it is used up. False at the end of the file
// or on a read error (which sets the error flag).
bool fill(FileStream& s) {
  if (s.io_pos < s.io_len) return true;
  if (s.at_eof || s.error) return false;
  const ssize_t r = sys::read(s.fd.get(), s.io.data(), s.io.size());
  if (r < 0) {
    s.error = true;
    return false;
  }
  s.io_pos = 0;
  s.io_len = static_cast<std::size_t>(r);
  if (r == 0) {
    s.at_eof = true;
    return false;
  }
  return true;
}

// The next character of the buffered reader in text mode: 0, 1 or 29.
Status buffered_get(FileStream& s, char& out) {
  if (s.pushed >= 0) {
    out = static_cast<char>(s.pushed);
    s.pushed = -1;
    return kOk;
  }
  if (!fill(s)) return s.error ? kFailure : kStreamEnd;
  char c = s.io[s.io_pos++];
  if (c == '\r' && fill(s) && s.io[s.io_pos] == '\n') {
    ++s.io_pos;
    c = '\n';
  }
  out = c;
  return kOk;
}

// Opens a host file to read: a regular file only, without blocking on a FIFO
// or a device. 20 for one that is refused or cannot be read, else 29.
Status open_for_reading(const std::string& host, sys::UniqueFd& fd) {
  struct stat st {};
  const Status opened = sys::open_regular(host, sys::kMaxProfileBytes, fd, st);
  if (opened == kOk) return kOk;
  return opened == kCannotRead ? kCannotRead : kFailure;
}

Status load_whole_file(FileStream& s, const std::string& host, std::uint32_t size) {
  if (size > 0 && !allocate(s.buffer, size)) return kNoMemory;
  sys::UniqueFd fd;
  if (const Status st = open_for_reading(host, fd); st != kOk) return st;
  const long got = size > 0 ? read_fully(fd.get(), s.buffer.data(), size) : 0;
  if (got < 0) return kFailure;
  s.end = size > 0 ? translate_crlf(s.buffer.data(), static_cast<std::size_t>(got)) : 0;
  s.cursor = 0;
  s.in_memory = true;
  return kOk;
}

}  // namespace

Status stream_open_read(const char* directory, const char* subdirectory, const char* name,
                        const char* extension, bool load_whole, FileStream*& out) {
  out = nullptr;
  std::unique_ptr<FileStream> s = new_stream(directory, subdirectory, name, extension);
  if (!s) return kNoMemory;

  // The path is mapped once: the mapping may read directories to match case.
  const std::string host = host_path(s->path);
  std::uint32_t size = 0;
  if (load_whole) {
    const Status st = host_file_size(host, size);
    if (st != kOk) return st;
  }
  if (!s->path.empty()) {
    // Held profile writes of this file are read too; a file they could not be
    // written to is not what the profile reads give, and is not read.
    if (const Status flushed = ini_flush(host); flushed != kOk) return flushed;
    if (load_whole && size <= kWholeLoadLimit) {
      const Status st = load_whole_file(*s, host, size);
      if (st != kOk) return st;
    } else {
      if (!allocate(s->io, kReadBufferSize)) return kNoMemory;
      if (const Status st = open_for_reading(host, s->fd); st != kOk) return st;
    }
  }
  out = s.release();
  return kOk;
}

Status stream_open_write(const char* directory, const char* subdirectory, const char* name,
                         const char* extension, FileStream*& out) {
  out = nullptr;
  std::unique_ptr<FileStream> s = new_stream(directory, subdirectory, name, extension);
  if (!s) return kNoMemory;
  s->writing = true;
  if (!s->path.empty()) {
    const std::string host = host_path(s->path);
    // A held profile write must not land on the new file later: when it
    // cannot be written back now, it is still held, and the file is not made.
    if (const Status released = ini_release(host); released != kOk) return released;
    // Without blocking on a FIFO; only a regular file is written. A file
    // this makes has its folder's permissions and group.
    s->fd.reset(sys::open_creating(host, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK));
    if (!s->fd) return kFailure;
    struct stat st {};
    if (sys::fstat(s->fd.get(), st) != 0) return kFailure;
    if (!S_ISREG(st.st_mode)) {
      sys::record_failure("open", host, "not a regular file");
      return kFailure;
    }
  }
  out = s.release();
  return kOk;
}

void stream_close(FileStream* stream) {
  // The descriptor goes with the record. Nothing is written through a stream
  // (a write stream only makes the empty file), so a failed close loses nothing.
  delete stream;
}

Status stream_get(FileStream* stream, char& out) {
  if (stream == nullptr || stream->writing) return kFailure;
  if (stream->in_memory) {
    if (stream->cursor >= stream->end) return kStreamEnd;
    out = stream->buffer[stream->cursor++];
    return kOk;
  }
  if (!stream->fd) return kFailure;
  return buffered_get(*stream, out);
}

Status stream_unget(FileStream* stream, char c) {
  if (stream == nullptr || stream->writing) return kFailure;
  if (stream->in_memory) {
    if (stream->cursor == 0) return kFailure;
    stream->buffer[--stream->cursor] = c;
    return kOk;
  }
  if (!stream->fd || stream->pushed >= 0) return kFailure;
  stream->pushed = static_cast<unsigned char>(c);
  return kOk;
}

const std::string& stream_path(const FileStream* stream) {
  static const std::string kNone;
  return stream != nullptr ? stream->path : kNone;
}

bool stream_in_memory(const FileStream* stream) { return stream != nullptr && stream->in_memory; }

}  // namespace bmx::engine
