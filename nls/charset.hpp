// The character-set table: 101 rows of name, number and character layout,
// with the host encoding that converts each one. Sets numbered 800 and up are
// multi-byte; some of those switch between one and two bytes by shift bytes.
#pragma once
#include <cstddef>
#include <cstdint>

namespace bmx {

// How the length of a character follows from its first byte.
enum class CharLayout : std::uint8_t {
  kSingle,     // one byte each
  kEucJapan,   // 0x8E: 2 bytes, 0x8F: 3 bytes, 0xA1-0xFE: 2 bytes
  kShiftJis,   // 0x81-0x9F and 0xE0-0xFC lead 2-byte characters
  kLead81,     // 0x81-0xFE lead 2-byte characters (EUC-KR, EUC-CN, Big5, Johab)
  kEucTaiwan,  // 0x8E: 4 bytes, 0xA1-0xFE: 2 bytes
  kShifted,    // one byte, or shifted_width bytes between shift-out and shift-in
};

inline constexpr std::uint16_t kMultiByteFirstNumber = 800;

struct CharsetRow {
  std::uint16_t number;
  const char* name;
  // Encoding name of the host converter, or nullptr: the host cannot convert
  // this set (it is still copied to itself).
  const char* host_name;
  CharLayout layout;
  unsigned char shift_out;  // kShifted only
  unsigned char shift_in;
  unsigned char shifted_width;

  [[nodiscard]] bool multi_byte() const { return number >= kMultiByteFirstNumber; }
  [[nodiscard]] bool shift_based() const { return layout == CharLayout::kShifted; }
};

// Number of rows (101) and the row at `index` (0-based; nullptr past the end).
[[nodiscard]] std::size_t charset_count();
[[nodiscard]] const CharsetRow* charset_at(std::size_t index);
// Index of a row of the table (the environment stores indexes).
[[nodiscard]] std::uint16_t charset_index(const CharsetRow& row);

// Row by whole name, without regard to case of A-Z:
//   ("we8iso8859p1", 12) => the row numbered 31;  ("WE8", 3) => nullptr
[[nodiscard]] const CharsetRow* charset_by_name(const char* name, std::size_t length);
// Row by number; of two rows sharing a number the first: 1 => US7ASCII, 830 => JA16EUC.
[[nodiscard]] const CharsetRow* charset_by_number(std::uint16_t number);

// Further bytes of the character whose first byte is `first`, outside a
// shifted run (0-3); shift-based sets answer 0 here, their width in a run is
// shifted_width.
[[nodiscard]] unsigned charset_trail_bytes(const CharsetRow& row, unsigned char first);

}  // namespace bmx
