// Binary searches over data and index blocks. Entries out of order cannot
// make a search run long or leave the block; they can only make it miss.
#include "messages/data_block.hpp"

#include "messages/msb_format.hpp"

namespace bmx::msb {
namespace {

// Sets n from the block's first two bytes. Callers must see true before reading entries, because
// entry_number checks no bounds.
bool count_fits(const unsigned char* block, std::size_t size, std::size_t& n) {
  if (size < 2) return false;
  n = get16(block);
  return data_header_bytes(n) <= size;
}

std::uint16_t entry_number(const unsigned char* block, std::size_t k) { return get16(block + 2 + kEntryBytes * k); }

}  // namespace

bool find_in_data_block(const unsigned char* block, std::size_t size, std::uint16_t number, FoundText& found) {
  std::size_t n = 0;
  if (!count_fits(block, size, n)) return false;
  // The search covers the half-open range [lo, hi), so a block with no entries falls straight
  // through to false.
  std::size_t lo = 0, hi = n;
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    std::uint16_t at = entry_number(block, mid);
    if (at == number) {
      const unsigned char* entry = block + 2 + kEntryBytes * mid;
      std::size_t offset = get16(entry + 4);
      // An entry stores no length: its text ends where the next one starts, so offsets 20 and 50
      // give 30 bytes.
      std::size_t end = get16(entry + kEntryBytes + 4);  // the next entry, or the sentinel
      // An empty text (end == offset) is accepted. On failure found keeps its old contents.
      if (offset < data_header_bytes(n) || end < offset || end > size) return false;
      found.attribute = get16(entry + 2);
      found.text = block + offset;
      found.length = end - offset;
      return true;
    }
    if (at < number)
      lo = mid + 1;
    else
      hi = mid;
  }
  return false;
}

bool data_block_range(const unsigned char* block, std::size_t size, std::uint16_t& first, std::uint16_t& last,
                      std::uint16_t& count) {
  std::size_t n = 0;
  // The range 1 to 0 encloses no number, so a cached node carrying it never matches a lookup by
  // range.
  first = 1;
  last = 0;
  count = 0;
  if (!count_fits(block, size, n)) return false;
  count = static_cast<std::uint16_t>(n);
  if (n > 0) {
    first = entry_number(block, 0);
    last = entry_number(block, n - 1);
  }
  return true;
}

std::size_t first_entry_not_below(const unsigned char* entries, std::size_t count, std::uint16_t number) {
  auto key = [entries](std::size_t i) -> std::uint32_t {
    std::uint16_t v = get16(entries + 2 * i);
    // Zero becomes 65536, above even number 65535, so zero entries after the used ones keep the
    // order ascending.
    return v == 0 ? 0x10000u : v;
  };
  std::size_t lo = 0, hi = count;
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    if (key(mid) < number)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

}  // namespace bmx::msb
