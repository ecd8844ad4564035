// message_cache_attach: lays out the cache in the caller's area. In order of
// preference: every data block (preload, then the file is closed); every
// index block and data-block slots in what is left; a copy of the top-level
// index and index slots; one-message slots; no slots at all.
#include <algorithm>
#include <cstring>
#include <limits>

#include "messages/block_file.hpp"
#include "messages/cache_nodes.hpp"
#include "messages/message_handle.hpp"

namespace bmx {
namespace {

using msb::NodeHeader;

std::uint32_t round4(std::uint32_t n) { return (n + 3) & ~3u; }

// Cuts `count` slots of `slot_bytes` from `free_at` and links them on `list`,
// the lowest address first.
void make_slots(MessageCache& c, std::uint32_t& free_at, std::uint32_t count, std::uint32_t slot_bytes,
                std::uint32_t& list) {
  for (std::uint32_t k = count; k > 0; --k) {
    std::uint32_t node = free_at + (k - 1) * slot_bytes;
    msb::set_node_header(c, node, NodeHeader{});
    msb::push_front(c, list, node);
  }
  free_at += count * slot_bytes;
}

// Places every index block in its own slot, the last one only as large as its
// entries need, and reads them all in. False on a read failure.
bool load_all_index_blocks(MessageHandle& h, std::uint32_t& free_at, const unsigned char* top) {
  MessageCache& c = h.cache;
  for (std::uint32_t i = 0; i < h.index_blocks; ++i) {
    std::uint32_t node = free_at;
    NodeHeader header = msb::index_node_header(h, top, i);
    std::uint32_t entry_bytes = 2u * header.count;
    free_at += i + 1 < h.index_blocks ? kBlockSlotBytes : round4(kNodeHeaderBytes + entry_bytes);
    if (!msb::read_counted(h, 3 + i, h.scratch)) return false;
    std::memcpy(msb::node_block(c, node), h.scratch, entry_bytes);
    msb::set_node_header(c, node, header);
    msb::push_front(c, c.index_list, node);
  }
  c.index_slots = h.index_blocks;
  return true;
}

// Reads data blocks 1, 2, ... into the free slots; false on a read failure.
bool preload_data_blocks(MessageHandle& h) {
  MessageCache& c = h.cache;
  c.ordered = true;
  std::uint32_t previous_last = 0;
  for (std::uint32_t k = 1; k <= h.data_blocks && c.data_free != 0; ++k) {
    std::uint32_t node = msb::pop_front(c, c.data_free);
    unsigned char* block = msb::node_block(c, node);
    if (!msb::read_counted(h, h.index_blocks + 2 + k, block)) return false;
    NodeHeader header = msb::data_node_header(block, k);
    msb::set_node_header(c, node, header);
    msb::push_front(c, c.data_list, node);
    if (header.count == 0 || header.first > header.last || header.first <= previous_last) c.ordered = false;
    previous_last = header.last;
  }
  return true;
}

}  // namespace

void message_cache_attach(MessageHandle& h, unsigned char* area, std::size_t size, bool preload) {
  // An area of 25 bytes or less cannot even hold the cache header: unusable.
  if (h.mode != kMessageModeFile || area == nullptr || size < kCacheHeaderBytes) return;
  h.cache = MessageCache{};
  MessageCache& c = h.cache;
  c.area = area;
  c.size = static_cast<std::uint32_t>(std::min<std::size_t>(size, std::numeric_limits<std::uint32_t>::max()));
  std::uint32_t room = c.size - kCacheHeaderBytes;
  std::uint32_t free_at = kCacheHeaderBytes;
  const std::uint32_t l = h.index_blocks;
  const std::uint32_t d = h.data_blocks;
  SlotKind kind = SlotKind::kBlock;

  bool index_caching = true;
  if (preload && d * kBlockSlotBytes <= room) {
    index_caching = false;  // every data block will be in memory
  } else if (l * 2 > room) {
    kind = SlotKind::kSingle;
    preload = false;
    index_caching = false;
  }
  if (index_caching) {
    unsigned char top[msb::kBlockSize];
    if (!msb::read_counted(h, 2, top)) {
      h.cache = MessageCache{};
      return;
    }
    std::uint32_t all_index_room =
        (l - 1) * kBlockSlotBytes + round4(kNodeHeaderBytes + 2 * msb::index_entries(h, l - 1));
    if (all_index_room > room) {
      c.top_index = free_at;
      std::memcpy(area + free_at, top, 2 * l);
      free_at += 2 * l;
      room -= 2 * l;
      std::uint32_t n = room / kBlockSlotBytes;
      make_slots(c, free_at, n, kBlockSlotBytes, c.index_free);
      c.index_slots = n;
      room -= n * kBlockSlotBytes;
    } else {
      c.all_index = true;
      if (!load_all_index_blocks(h, free_at, top)) {
        h.cache = MessageCache{};
        return;
      }
      room -= all_index_room;
    }
  }

  std::uint32_t slot = kind == SlotKind::kBlock ? kBlockSlotBytes : kSingleSlotBytes;
  std::uint32_t n = room / slot;
  if (n == 0 && kind == SlotKind::kBlock) {
    kind = SlotKind::kSingle;
    slot = kSingleSlotBytes;
    n = room / slot;
  }
  if (n == 0) kind = SlotKind::kNone;
  c.data_base = free_at;
  make_slots(c, free_at, n, slot, c.data_free);
  c.data_slots = n;
  c.data_kind = kind;

  if (preload && kind == SlotKind::kBlock) {
    if (!preload_data_blocks(h)) {
      h.cache = MessageCache{};
      return;
    }
    if (c.data_slots >= d) {
      ErrorRecord ignored;
      msb::close_file(h.fd, ignored);
      h.fd = -1;
      h.mode = kMessageModeLoaded;
    }
  }
}

}  // namespace bmx
