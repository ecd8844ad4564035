// message_handle_open and message_handle_close: finding, checking and
// opening the message file of the user's language or, failing that, the
// AMERICAN one.
#include <cstring>

#include "messages/block_file.hpp"
#include "messages/file_name.hpp"
#include "messages/message_handle.hpp"

namespace bmx {
namespace {

constexpr const char* kAmerican = "AMERICAN_AMERICA.US7ASCII";

// The header's L and D describe a file of this shape: at least one index and
// one data block, one index entry per data block (the last index block holds
// D - (L - 1) x 256 of them), a top-level index that fits its block, and every
// block inside the file. A header that says otherwise is not a message file.
bool shape_is_sound(std::uint32_t index_blocks, std::uint32_t data_blocks, std::uint64_t file_size) {
  if (index_blocks == 0 || index_blocks > msb::kMaxIndexBlocks || data_blocks == 0) return false;
  std::uint64_t l = index_blocks, d = data_blocks;
  if (d <= (l - 1) * msb::kIndexEntries || d > l * msb::kIndexEntries) return false;
  return file_size >= (2 + l + d) * msb::kBlockSize;
}

// Tries one file; on success the handle holds it open with L, D and its set.
bool try_file(MessageHandle& h, const char* directory, const char* language, const char* path) {
  std::string name;
  if (path != nullptr) {
    name = path;
  } else if (message_file_name(h.product.c_str(), h.facility.c_str(), language, directory, name, h.error) != kOk) {
    return false;
  }
  int fd = msb::open_file(name, h.error);
  if (fd < 0) return false;
  unsigned char header[msb::kHeaderBytes];
  std::uint64_t size = 0;
  bool ok = msb::read_header(fd, header, h.error) && msb::file_bytes(fd, size);
  if (ok) {
    std::uint32_t version = msb::get32(header + msb::kVersionOffset);
    std::uint32_t l = msb::get32(header + msb::kIndexBlocksOffset);
    std::uint32_t d = msb::get32(header + msb::kDataBlocksOffset);
    ok = (version == 1 || version == 2) && shape_is_sound(l, d, size);
    if (ok) {
      std::string set = msb::decode_charset_name(header);
      h.file_set = charset_by_name(set.data(), set.size());
      h.index_blocks = l;
      h.data_blocks = d;
    }
  }
  if (!ok) {
    msb::close_file(fd, h.error);
    return false;
  }
  h.fd = fd;
  return true;
}

}  // namespace

void message_handle_open(MessageHandle& handle, const char* directory, const char* product, const char* facility,
                         const LanguageEnvironment& environment, const char* path, std::uint32_t& cache_size) {
  message_handle_close(handle);  // a handle still holding a file gives it back first
  MessageHandle& h = handle;
  h.product = product != nullptr ? product : "";
  h.facility = facility != nullptr ? facility : "";
  h.user_set = environment.charset_data;
  h.ascii_set = charset_by_name("US7ASCII", 8);
  cache_size = 0;

  LanguageEnvironment american;
  if (environment_from_text(kAmerican, std::strlen(kAmerican), american) != kOk) american = environment;
  const char* code = nls_language_code(environment);
  const char* american_code = nls_language_code(american);
  bool found = try_file(h, directory, code, path);
  // The AMERICAN file is the second choice; the same file is not tried twice.
  if (!found && std::strcmp(code, american_code) != 0) found = try_file(h, directory, american_code, path);
  if (!found) {
    h.mode = kMessageModeNoFile;
    h.status = kMessageNoFile;
    h.file_set = american.charset_data;
    return;
  }
  h.mode = kMessageModeFile;
  h.status = kMessageFound;
  cache_size = h.data_blocks * kBlockSlotBytes + kCacheHeaderBytes;
}

void message_handle_close(MessageHandle& handle) {
  if (handle.fd >= 0) {
    ErrorRecord ignored;
    msb::close_file(handle.fd, ignored);
  }
  handle = MessageHandle();
}

}  // namespace bmx
