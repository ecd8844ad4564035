// The nodes of the message cache and the lists that hold them.
//
// Invariants of the cache (MessageCache in its area):
//  1. Every node lies wholly inside the area, after the 26-byte header; its
//     offset is never 0, and a link of 0 ends a list.
//  2. Each index slot is on exactly one of index_free and index_list; each
//     data slot on exactly one of data_free and data_list. The used lists run
//     from the most to the least recently used node.
//  3. A node on index_list holds index block `ordinal` (from 1) of the file;
//     its first and last numbers are the range the top-level index gives that
//     block, its count the entries it holds (256, fewer for the last block).
//  4. A node on data_list holds data block `ordinal` (from 1) as read from the
//     file (block slots), or one message of it as a one-message block (single
//     slots); first and last are the block's first and last message numbers.
//     A block whose count does not fit it is kept with an empty range.
//  5. In mode 3 (every data block preloaded) data slot i, at data_base +
//     i x 524, holds data block i + 1: preload fills the free list, which runs
//     in address order. When `ordered` says each slot's range is non-empty and
//     lies above the one before, lookups find a block by binary search over the
//     slots; otherwise (a damaged file) they search data_list one by one.
//  6. The cache changes only through message_cache_attach (which lays it out),
//     message_lookup (which fills and reorders slots) and the handle's close,
//     which drops it; a read failure while laying it out drops it too. Nothing
//     else invalidates it: the file is never rewritten under an open handle.
#pragma once
#include <cstdint>

#include "messages/block_file.hpp"
#include "messages/data_block.hpp"
#include "messages/message_handle.hpp"
#include "messages/msb_format.hpp"

namespace bmx::msb {

struct NodeHeader {
  std::uint16_t first = 1;
  std::uint16_t last = 0;
  std::uint16_t count = 0;
  std::uint16_t ordinal = 0;
};

inline unsigned char* node_bytes(const MessageCache& c, std::uint32_t node) { return c.area + node; }
inline unsigned char* node_block(const MessageCache& c, std::uint32_t node) { return c.area + node + kNodeHeaderBytes; }

inline NodeHeader node_header(const MessageCache& c, std::uint32_t node) {
  const unsigned char* p = node_bytes(c, node);
  return {get16(p), get16(p + 2), get16(p + 4), get16(p + 6)};
}
inline void set_node_header(const MessageCache& c, std::uint32_t node, const NodeHeader& h) {
  unsigned char* p = node_bytes(c, node);
  put16(p, h.first);
  put16(p + 2, h.last);
  put16(p + 4, h.count);
  put16(p + 6, h.ordinal);
}
inline std::uint32_t node_next(const MessageCache& c, std::uint32_t node) { return get32(node_bytes(c, node) + 8); }
inline void set_node_next(const MessageCache& c, std::uint32_t node, std::uint32_t next) {
  put32(node_bytes(c, node) + 8, next);
}

inline void push_front(const MessageCache& c, std::uint32_t& head, std::uint32_t node) {
  set_node_next(c, node, head);
  head = node;
}

// Takes the first node of a list; 0 when it is empty.
inline std::uint32_t pop_front(const MessageCache& c, std::uint32_t& head) {
  std::uint32_t node = head;
  if (node != 0) head = node_next(c, node);
  return node;
}

// Unlinks `node` from the list; false when it is not on it.
inline bool unlink(const MessageCache& c, std::uint32_t& head, std::uint32_t node) {
  if (head == node) {
    head = node_next(c, node);
    return true;
  }
  for (std::uint32_t at = head; at != 0; at = node_next(c, at)) {
    if (node_next(c, at) == node) {
      set_node_next(c, at, node_next(c, node));
      return true;
    }
  }
  return false;
}

// Takes the last (least recently used) node of a list; 0 when it is empty.
inline std::uint32_t pop_back(const MessageCache& c, std::uint32_t& head) {
  std::uint32_t at = head;
  if (at == 0) return 0;
  while (node_next(c, at) != 0) at = node_next(c, at);
  unlink(c, head, at);
  return at;
}

// Entries held by index block i (from 0): 256, or what is left for the last one.
inline std::uint32_t index_entries(const MessageHandle& h, std::uint32_t i) {
  return i + 1 < h.index_blocks ? kIndexEntries : h.data_blocks - (h.index_blocks - 1) * kIndexEntries;
}

inline void move_to_front(const MessageCache& c, std::uint32_t& head, std::uint32_t node) {
  if (head == node) return;
  unlink(c, head, node);
  push_front(c, head, node);
}

// The header of index block i (from 0): the range the top-level index `top`
// gives it, its entries and its ordinal.
inline NodeHeader index_node_header(const MessageHandle& h, const unsigned char* top, std::uint32_t i) {
  std::uint16_t first = i == 0 ? 1 : static_cast<std::uint16_t>(get16(top + 2 * (i - 1)) + 1);
  return {first, get16(top + 2 * i), static_cast<std::uint16_t>(index_entries(h, i)),
          static_cast<std::uint16_t>(i + 1)};
}

// The header of data block `ordinal` (from 1) as read into `block`: its range
// and count, empty when the count does not fit the block.
inline NodeHeader data_node_header(const unsigned char* block, std::uint32_t ordinal) {
  NodeHeader header;
  (void)data_block_range(block, kBlockSize, header.first, header.last, header.count);
  header.ordinal = static_cast<std::uint16_t>(ordinal);
  return header;
}

// Reads block `block` (from 1) of the handle's file into `out` and counts it;
// false when the file is closed or the read fails.
inline bool read_counted(MessageHandle& h, std::uint32_t block, unsigned char* out) {
  if (h.fd < 0 || !read_block(h.fd, block, out)) return false;
  ++h.blocks_read;
  return true;
}

}  // namespace bmx::msb
