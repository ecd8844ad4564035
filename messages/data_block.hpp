// Searching the blocks of a message file, which are untrusted bytes: every
// count, offset and length is checked against the block before it is used.
#pragma once
#include <cstddef>
#include <cstdint>

namespace bmx::msb {

struct FoundText {
  std::uint16_t attribute = 0;
  const unsigned char* text = nullptr;
  std::size_t length = 0;
};

// Finds message `number` in a data block of `size` bytes (a file block, or a
// cached one-message block). False when it is not there, or when its count,
// entry or text would reach outside the block.
[[nodiscard]] bool find_in_data_block(const unsigned char* block, std::size_t size, std::uint16_t number,
                                      FoundText& found);

// The first and last message numbers of a data block and its count; false
// (and an empty range) when the count does not fit the block.
[[nodiscard]] bool data_block_range(const unsigned char* block, std::size_t size, std::uint16_t& first,
                                    std::uint16_t& last, std::uint16_t& count);

// Position of the first of `count` 16-bit entries that is not below `number`,
// a zero entry counting as above every number; `count` when there is none.
//   entries {10, 20, 0}, number 15 => 1;  number 25 => 2;  entries {10}, 11 => 1
[[nodiscard]] std::size_t first_entry_not_below(const unsigned char* entries, std::size_t count, std::uint16_t number);

}  // namespace bmx::msb
