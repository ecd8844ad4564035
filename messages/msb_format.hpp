// The block message-file format (.MSB): 512-byte blocks numbered from 1, all
// integers little-endian. Block 1 is the header, block 2 the top-level index
// of L entries, blocks 3 to L + 2 the index blocks of 256 entries, and blocks
// L + 3 to L + D + 2 the data blocks. A data block is a 16-bit count n, n + 1
// entries (number, attribute, text offset; the last a sentinel marking the
// end of the last text) and the texts, not terminated.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace bmx::msb {

inline constexpr std::size_t kBlockSize = 512;
inline constexpr std::size_t kHeaderBytes = 236;     // what a reader reads of block 1
inline constexpr std::size_t kHeaderNameBytes = 50;  // the set's name, before the version
inline constexpr std::size_t kVersionOffset = 50;
inline constexpr std::size_t kIndexBlocksOffset = 62;  // L
inline constexpr std::size_t kDataBlocksOffset = 66;   // D
inline constexpr std::uint32_t kIndexEntries = 256;    // per index block
inline constexpr std::uint32_t kMaxIndexBlocks = 256;  // the top-level index is one block
inline constexpr std::size_t kEntryBytes = 6;          // number, attribute, offset
inline constexpr std::uint16_t kMaxMessageNumber = 32767;
inline constexpr std::uint32_t kVersion = 2;  // the version msbgen writes (readers take 1 or 2)

// Bytes before the texts of a data block holding n messages (count and n + 1 entries).
[[nodiscard]] constexpr std::size_t data_header_bytes(std::size_t n) { return 2 + kEntryBytes * (n + 1); }

[[nodiscard]] inline std::uint16_t get16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
[[nodiscard]] inline std::uint32_t get32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline void put16(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
inline void put32(unsigned char* p, std::uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}

// The header's set name: bytes up to the first zero (at most 50), where 1-26
// stand for a-z, 27-36 for 0-9, 37 for "$" and 38 for "_".
//   {21, 19, 34, 1, 19, 3, 9, 9, 0} => "us7ascii"
[[nodiscard]] std::string decode_charset_name(const unsigned char* header);
// Writes `name` coded that way (letters in either case, digits, "$", "_";
// other bytes as they are) and a terminator; false when it needs more than 49 bytes.
[[nodiscard]] bool encode_charset_name(std::string_view name, unsigned char* header);

}  // namespace bmx::msb
