// message_lookup: a message by number through the cache or the file, its text
// converted into the user's set, or one of the three fallback texts.
#include <charconv>
#include <cstring>

#include "messages/cache_nodes.hpp"
#include "messages/data_block.hpp"
#include "messages/message_handle.hpp"

namespace bmx {
namespace {

using msb::NodeHeader;

constexpr std::size_t kMaxText = kMessageTextBuffer - 1;  // 121

// The cached node of `list` whose range holds m, moved to the front; 0 when none.
std::uint32_t find_enclosing(const MessageCache& c, std::uint32_t& list, std::uint16_t m) {
  for (std::uint32_t node = list; node != 0; node = msb::node_next(c, node)) {
    NodeHeader h = msb::node_header(c, node);
    if (h.first <= m && m <= h.last) {
      msb::move_to_front(c, list, node);
      return node;
    }
  }
  return 0;
}

// Index block `ordinal` (from 1) when it is cached; 0 when not.
std::uint32_t find_ordinal(const MessageCache& c, std::uint32_t list, std::uint16_t ordinal) {
  for (std::uint32_t node = list; node != 0; node = msb::node_next(c, node))
    if (msb::node_header(c, node).ordinal == ordinal) return node;
  return 0;
}

// A slot for a new block: a free one, else the least recently used; unlinked.
std::uint32_t take_slot(const MessageCache& c, std::uint32_t& free_list, std::uint32_t& used_list) {
  std::uint32_t node = msb::pop_front(c, free_list);
  return node != 0 ? node : msb::pop_back(c, used_list);
}

// A slot holding `block` as read from the file, taken as take_slot does and
// not yet on a list; 0 after a read failure, which puts the slot back cleared
// on the free list.
std::uint32_t read_into_slot(MessageHandle& h, std::uint32_t& free_list, std::uint32_t& used_list,
                             std::uint32_t block) {
  MessageCache& c = h.cache;
  std::uint32_t node = take_slot(c, free_list, used_list);
  if (msb::read_counted(h, block, msb::node_block(c, node))) return node;
  msb::set_node_header(c, node, NodeHeader{});
  msb::push_front(c, free_list, node);
  return 0;
}

// The data block (from 1) that holds m if the file has it; 0 when it does not
// or a block cannot be read.
std::uint32_t locate_data_block(MessageHandle& h, std::uint16_t m) {
  MessageCache& c = h.cache;
  std::uint32_t node = find_enclosing(c, c.index_list, m);
  const unsigned char* entries = nullptr;
  std::uint32_t index = 0;  // index block from 0
  std::uint32_t count = 0;
  if (node != 0) {
    NodeHeader nh = msb::node_header(c, node);
    index = nh.ordinal - 1u;
    count = nh.count;
    entries = msb::node_block(c, node);
  } else {
    if (c.all_index) return 0;
    const unsigned char* top = c.top_index != 0 ? c.area + c.top_index : nullptr;
    if (top == nullptr) {
      if (!msb::read_counted(h, 2, h.scratch)) return 0;
      top = h.scratch;
    }
    index = static_cast<std::uint32_t>(msb::first_entry_not_below(top, h.index_blocks, m));
    if (index >= h.index_blocks) return 0;
    NodeHeader wanted = msb::index_node_header(h, top, index);
    count = wanted.count;
    // A block already cached under another range is used as it is, not read twice.
    std::uint32_t slot = find_ordinal(c, c.index_list, wanted.ordinal);
    if (slot != 0) {
      msb::move_to_front(c, c.index_list, slot);
    } else if (c.index_slots > 0) {
      slot = read_into_slot(h, c.index_free, c.index_list, 3 + index);
      if (slot == 0) return 0;
      msb::set_node_header(c, slot, wanted);
      msb::push_front(c, c.index_list, slot);
    }
    if (slot != 0) {
      entries = msb::node_block(c, slot);
    } else {
      if (!msb::read_counted(h, 3 + index, h.scratch)) return 0;
      entries = h.scratch;
    }
  }
  std::uint32_t j = static_cast<std::uint32_t>(msb::first_entry_not_below(entries, count, m));
  if (j >= count) return 0;
  return index * msb::kIndexEntries + j + 1;
}

// Stores one message as a one-message block in a single-message slot.
void cache_single(MessageHandle& h, std::uint16_t m, const msb::FoundText& found, std::uint16_t ordinal) {
  MessageCache& c = h.cache;
  std::uint32_t node = take_slot(c, c.data_free, c.data_list);
  if (node == 0) return;
  unsigned char* block = msb::node_block(c, node);
  std::size_t length = std::min<std::size_t>(found.length, kMessageTextBuffer);
  std::size_t text_at = msb::data_header_bytes(1);
  std::memmove(block + text_at, found.text, length);
  msb::put16(block, 1);
  msb::put16(block + 2, m);
  msb::put16(block + 4, found.attribute);
  msb::put16(block + 6, static_cast<std::uint32_t>(text_at));
  msb::put16(block + 8, 0);
  msb::put16(block + 10, 0);
  msb::put16(block + 12, static_cast<std::uint32_t>(text_at + length));
  msb::set_node_header(c, node, NodeHeader{m, m, 1, ordinal});
  msb::push_front(c, c.data_list, node);
}

// Finds m on file (mode 2) and caches what the cache keeps. The found text
// points into the cache or the scratch block, valid until the next read.
bool find_on_file(MessageHandle& h, std::uint16_t m, msb::FoundText& found) {
  MessageCache& c = h.cache;
  std::uint32_t ordinal = locate_data_block(h, m);
  if (ordinal == 0) return false;
  std::uint32_t block_number = h.index_blocks + 2 + ordinal;
  if (c.data_kind == SlotKind::kBlock) {
    // Already cached (m lies in a gap of its range): m is not in the file.
    if (find_ordinal(c, c.data_list, static_cast<std::uint16_t>(ordinal)) != 0) return false;
    std::uint32_t node = read_into_slot(h, c.data_free, c.data_list, block_number);
    if (node == 0) return false;
    unsigned char* block = msb::node_block(c, node);
    msb::set_node_header(c, node, msb::data_node_header(block, ordinal));
    msb::push_front(c, c.data_list, node);
    return msb::find_in_data_block(block, msb::kBlockSize, m, found);
  }
  if (!msb::read_counted(h, block_number, h.scratch) || !msb::find_in_data_block(h.scratch, msb::kBlockSize, m, found))
    return false;
  if (c.data_kind == SlotKind::kSingle) {
    cache_single(h, m, found, static_cast<std::uint16_t>(ordinal));
    // The cached copy is the text now; the scratch block may be reused.
    std::uint32_t node = c.data_list;
    return msb::find_in_data_block(msb::node_block(c, node), kSingleBlockBytes, m, found);
  }
  return true;
}

// Mode 3 with ordered slots: the data block whose range holds m, by binary
// search over the slots (which hold the blocks in file order); 0 when none does.
std::uint32_t find_loaded(const MessageHandle& h, std::uint16_t m) {
  const MessageCache& c = h.cache;
  std::uint32_t lo = 0, hi = h.data_blocks;
  while (lo < hi) {
    std::uint32_t mid = lo + (hi - lo) / 2;
    std::uint32_t node = c.data_base + mid * kBlockSlotBytes;
    NodeHeader nh = msb::node_header(c, node);
    if (m < nh.first)
      hi = mid;
    else if (m > nh.last)
      lo = mid + 1;
    else
      return node;
  }
  return 0;
}

bool find(MessageHandle& h, std::uint16_t m, msb::FoundText& found) {
  MessageCache& c = h.cache;
  if (h.mode == kMessageModeLoaded && c.ordered) {
    std::uint32_t node = find_loaded(h, m);
    return node != 0 && msb::find_in_data_block(msb::node_block(c, node), msb::kBlockSize, m, found);
  }
  if (c.data_kind != SlotKind::kNone) {
    std::uint32_t node = find_enclosing(c, c.data_list, m);
    if (node != 0) {
      std::size_t size = c.data_kind == SlotKind::kBlock ? msb::kBlockSize : kSingleBlockBytes;
      return msb::find_in_data_block(msb::node_block(c, node), size, m, found);
    }
  }
  if (h.mode == kMessageModeLoaded) return false;  // the file is closed: what is cached is all
  return find_on_file(h, m, found);
}

// Appends `text` to out[0..n) without passing `limit`.
void append(char* out, std::size_t& n, std::size_t limit, const char* text, std::size_t length) {
  std::size_t take = std::min(length, limit - n);
  std::memcpy(out + n, text, take);
  n += take;
}

void fallback(MessageHandle& h, int number) {
  const char* tmpl;
  if (h.mode == kMessageModeNoFile)
    tmpl = "Message %3 not found; No message file for product=%1, facility=%2";
  else if (h.mode == kMessageModeFile || h.mode == kMessageModeLoaded)
    tmpl = "Message %3 not found;  product=%1; facility=%2\n";
  else
    tmpl = "message %3 not found; message handle not initialized\n";
  char out[kMaxText];
  std::size_t n = 0;
  for (const char* p = tmpl; *p != 0 && n < kMaxText; ++p) {
    if (*p != '%') {
      out[n++] = *p;
      continue;
    }
    if (p[1] == 0) break;
    char what = *++p;
    if (what == '1') {
      append(out, n, kMaxText, h.product.data(), h.product.size());
    } else if (what == '2') {
      append(out, n, kMaxText, h.facility.data(), h.facility.size());
    } else if (what == '3') {
      char digits[16];
      auto r = std::to_chars(digits, digits + sizeof digits, number);
      append(out, n, kMaxText, digits, static_cast<std::size_t>(r.ptr - digits));
    }  // "%" and any other character gives nothing
  }
  std::size_t written = charset_convert(h.text, h.user_set, kMaxText, out, h.ascii_set, n, h.conversion);
  h.text[written] = 0;
}

}  // namespace

const char* message_lookup(MessageHandle& h, int number, char* buffer, std::size_t size) {
  msb::FoundText found;
  bool hit = (h.mode == kMessageModeFile || h.mode == kMessageModeLoaded) && number >= 1 && number <= 0xFFFF &&
             find(h, static_cast<std::uint16_t>(number), found);
  if (hit) {
    h.status = kMessageFound;
    h.attribute = found.attribute;
    std::size_t written = charset_convert(h.text, h.user_set, kMaxText, reinterpret_cast<const char*>(found.text),
                                          h.file_set, found.length, h.conversion);
    h.text[written] = 0;
  } else {
    h.status = kMessageNotFound;
    h.attribute = 0;
    fallback(h, number);
  }
  // A zero-sized buffer gets nothing: there is no last byte to terminate.
  if (buffer != nullptr && size > 0) {
    std::size_t room = std::min(size, kMessageTextBuffer) - 1;
    std::size_t n = strnlen(h.text, room);
    std::memcpy(buffer, h.text, n);
    buffer[n] = 0;
  }
  return h.text;
}

}  // namespace bmx
