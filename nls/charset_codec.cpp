// The per-set conversion data, made on first use from the host codec and kept
// for the process (single-threaded, like the rest of the program).
#include "nls/charset_codec.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "nls/host_codec.hpp"

namespace bmx {
namespace {

// Cache of conversion data, one entry per row of the character-set table.
// Invariants: an entry is filled at most once (prepared turns true and stays);
// usable is true only when the host opened the set's encoding; for a usable
// single-byte set table[b] is the common code of byte b and reverse holds each
// mapped code once with the lowest byte for it, sorted by code. Nothing
// invalidates an entry: code pages do not change while the process runs.
struct SetData {
  bool prepared = false;
  bool usable = false;
  HostCodec codec;
  std::array<std::uint16_t, 256> table{};
  std::vector<std::pair<std::uint16_t, unsigned char>> reverse;
};

SetData& set_data(const CharsetRow& row) {
  static std::vector<SetData> all(charset_count());
  SetData& data = all[charset_index(row)];
  if (data.prepared) return data;
  data.prepared = true;
  data.usable = data.codec.open(row.host_name);
  if (!data.usable || row.multi_byte()) return data;
  for (unsigned b = 0; b < 256; ++b) {
    unsigned char byte = static_cast<unsigned char>(b);
    char32_t code = 0;
    bool mapped = data.codec.decode(&byte, 1, code) && code < kNoCommonCode;
    data.table[b] = mapped ? static_cast<std::uint16_t>(code) : kNoCommonCode;
    if (mapped) data.reverse.emplace_back(static_cast<std::uint16_t>(code), byte);
  }
  std::stable_sort(data.reverse.begin(), data.reverse.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  data.reverse.erase(std::unique(data.reverse.begin(), data.reverse.end(),
                                 [](const auto& a, const auto& b) { return a.first == b.first; }),
                     data.reverse.end());
  data.codec = HostCodec();  // the table is all a single-byte set needs
  return data;
}

// In the multi-byte sets that are not shift-based the bytes below 0x80 are
// ASCII, whatever the host codec says: glibc's JOHAB reads 0x5C as the won
// sign (the glyph Korean fonts draw for it), but in texts of these sets the
// byte is the backslash of every path, so it must stay one both ways.
bool ascii_byte(const CharsetRow& row) { return row.multi_byte() && !row.shift_based(); }

}  // namespace

bool charset_convertible(const CharsetRow& row) { return set_data(row).usable; }

const std::uint16_t* charset_byte_table(const CharsetRow& row) {
  if (row.multi_byte()) return nullptr;
  SetData& data = set_data(row);
  return data.usable ? data.table.data() : nullptr;
}

bool charset_decode(const CharsetRow& row, const unsigned char* bytes, std::size_t length, bool shifted,
                    char32_t& code) {
  SetData& data = set_data(row);
  if (!data.usable || length == 0) return false;
  if (!row.multi_byte()) {
    if (length != 1 || data.table[bytes[0]] == kNoCommonCode) return false;
    code = data.table[bytes[0]];
    return true;
  }
  if (!shifted && length == 1 && bytes[0] < 0x80 && ascii_byte(row)) {
    code = bytes[0];
    return true;
  }
  if (!shifted) return data.codec.decode(bytes, length, code);
  unsigned char run[8];
  if (length + 1 > sizeof run) return false;
  run[0] = row.shift_out;
  std::copy(bytes, bytes + length, run + 1);
  return data.codec.decode(run, length + 1, code);
}

std::size_t charset_encode(const CharsetRow& row, char32_t code, unsigned char* out, bool& shifted) {
  shifted = false;
  SetData& data = set_data(row);
  if (!data.usable) return 0;
  if (!row.multi_byte()) {
    if (code >= kNoCommonCode) return 0;
    auto it = std::lower_bound(data.reverse.begin(), data.reverse.end(), static_cast<std::uint16_t>(code),
                               [](const auto& entry, std::uint16_t c) { return entry.first < c; });
    if (it == data.reverse.end() || it->first != code) return 0;
    out[0] = it->second;
    return 1;
  }
  if (code < 0x80 && ascii_byte(row)) {
    out[0] = static_cast<unsigned char>(code);
    return 1;
  }
  unsigned char bytes[16];
  std::size_t n = data.codec.encode(code, bytes, sizeof bytes);
  if (n == 0) return 0;
  if (row.shift_based() && bytes[0] == row.shift_out) {
    // From the initial state a shifted character comes as shift-out, its bytes, shift-in.
    if (n != std::size_t{row.shifted_width} + 2u || bytes[n - 1] != row.shift_in) return 0;
    shifted = true;
    std::copy(bytes + 1, bytes + 1 + row.shifted_width, out);
    return row.shifted_width;
  }
  if (n > 4) return 0;
  std::copy(bytes, bytes + n, out);
  return n;
}

}  // namespace bmx
