// The message handle: one open message file of a product's facility, its
// block cache in a caller-given memory area, and the lookup of a message by
// number with the fallback texts. Every lookup answers in the handle's own
// 122-byte text buffer, which stays valid until the next lookup.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "messages/msb_format.hpp"
#include "nls/charset_convert.hpp"
#include "nls/environment.hpp"
#include "platform/translate.hpp"

namespace bmx {

enum MessageMode : int {
  kMessageModeNone = 0,    // not initialised
  kMessageModeNoFile = 1,  // no message file: every lookup gives the fallback
  kMessageModeFile = 2,    // file open
  kMessageModeLoaded = 3,  // every data block in the cache, the file closed
};

// Status of the last lookup.
inline constexpr int kMessageFound = 0;
inline constexpr int kMessageNoFile = 1;
inline constexpr int kMessageNotFound = 2;

inline constexpr std::size_t kMessageTextBuffer = 122;  // the longest text is 121 bytes and a terminator
inline constexpr std::uint32_t kCacheHeaderBytes = 26;
inline constexpr std::uint32_t kNodeHeaderBytes = 12;
inline constexpr std::uint32_t kBlockSlotBytes = kNodeHeaderBytes + 512;                 // 524
inline constexpr std::uint32_t kSingleBlockBytes = 2 + 2 * 6 + 122;                      // count, entry, sentinel, text
inline constexpr std::uint32_t kSingleSlotBytes = kNodeHeaderBytes + kSingleBlockBytes;  // 148

enum class SlotKind : std::uint8_t { kNone, kBlock, kSingle };

// The cache in its memory area. Nodes are addressed by their offset in the
// area (0 is the header, so it means "none"); each node is a 12-byte header
// (first and last message number, entry count, ordinal, next link) and a block.
// See cache_nodes.hpp for the invariants.
struct MessageCache {
  unsigned char* area = nullptr;
  std::uint32_t size = 0;
  SlotKind data_kind = SlotKind::kNone;
  bool all_index = false;        // every index block is cached
  std::uint32_t top_index = 0;   // offset of the copy of the top-level index, 0 when none
  std::uint32_t index_free = 0;  // list heads
  std::uint32_t index_list = 0;  // most recently used first
  std::uint32_t data_free = 0;
  std::uint32_t data_list = 0;  // most recently used first
  std::uint32_t data_base = 0;  // offset of the first data slot (the slots follow each other)
  bool ordered = false;         // mode 3: the slots' ranges rise strictly, block after block
  std::uint32_t index_slots = 0;
  std::uint32_t data_slots = 0;
};

struct MessageHandle {
  int mode = kMessageModeNone;
  int fd = -1;
  std::uint32_t index_blocks = 0;  // L
  std::uint32_t data_blocks = 0;   // D
  const CharsetRow* user_set = nullptr;
  const CharsetRow* ascii_set = nullptr;
  const CharsetRow* file_set = nullptr;  // nullptr when the header names no known set
  std::string product;
  std::string facility;
  int status = kMessageNotFound;  // of the last lookup
  std::uint16_t attribute = 0;    // of the last message found
  ErrorRecord error;              // the last failure of the open
  MessageCache cache;
  ConversionState conversion;
  std::uint32_t blocks_read = 0;  // blocks read from the file since the open
  char text[kMessageTextBuffer] = {};
  unsigned char scratch[msb::kBlockSize] = {};
};

// Opens the message file of `facility` of `product` for the environment's
// language (file name as message_file_name, or `path` when given), else the
// AMERICAN one. Found: mode 2, status 0, and `cache_size` is the area the cache
// wants (D x 524 + 26). Not found: mode 1, status 1, cache_size 0. A file is
// taken only when its version is 1 or 2 and its header's L and D agree with
// each other and with the file's size.
void message_handle_open(MessageHandle& handle, const char* directory, const char* product, const char* facility,
                         const LanguageEnvironment& environment, const char* path, std::uint32_t& cache_size);

// Gives the handle its cache area (owned by the caller, which keeps it alive
// and unmoved until the handle is closed). Ignored unless the handle is in
// mode 2 and the area holds at least the 26-byte header. With `preload`, data blocks
// are read in at once; when all of them fit, the handle goes to mode 3 and the
// file is closed.
void message_cache_attach(MessageHandle& handle, unsigned char* area, std::size_t size, bool preload);

// Looks message `number` up and answers with the handle's text buffer: the
// text converted into the user's set and cut to 121 bytes (status 0), or a
// fallback text (status 2; this is also every answer in modes 0 and 1). With a caller buffer of `size` bytes, the text
// is also copied there, at most min(size, 122) - 1 bytes and a terminator.
//   mode 1, 1234 => "Message 1234 not found; No message file for product=BMXINST, facility=bxn"
const char* message_lookup(MessageHandle& handle, int number, char* buffer = nullptr, std::size_t size = 0);

// Closes the file (mode 2), drops the cache and clears the handle.
void message_handle_close(MessageHandle& handle);

}  // namespace bmx
