// The text helpers that are not inline: folded copies, the scaled-count
// parser, comma splitting and UTF-8 validity.
#include "platform/text.hpp"

namespace bmx {
namespace {

// Stateless conversions and checks on text the caller owns. The two comma splitters share one walk
// and differ in what they hand back: views that last only as long as the caller's bytes, or
// strings with their own copy. The count parser and the UTF-8 check move one index forward and
// return false at the first misfit.
bool is_count_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string folded(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = fold(c);
  return out;
}

bool parse_scaled_count(std::string_view text, std::uint32_t& count) {
  constexpr std::uint64_t kLimit = 0xFFFFFFFFull;
  std::size_t i = 0;
  while (i < text.size() && is_count_blank(text[i])) ++i;
  std::uint64_t value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
    // Checking after each digit keeps value within 32 bits, so neither the next times ten nor the
    // scaling below can wrap 64 bits.
    if (value > kLimit) return false;
    ++i;
  }
  if (i < text.size() && (text[i] == 'K' || text[i] == 'k')) {
    value *= 1024;
    ++i;
  } else if (i < text.size() && (text[i] == 'M' || text[i] == 'm')) {
    value *= 1048576;
    ++i;
  }
  if (value > kLimit) return false;
  while (i < text.size() && is_count_blank(text[i])) ++i;
  // Leftovers such as the "M" of "2KM" fail here, before count is written.
  if (i != text.size()) return false;
  count = static_cast<std::uint32_t>(value);
  return true;
}

void comma_views(std::string_view text, std::vector<std::string_view>& names) {
  names.clear();
  for_each_comma_name(text, [&](std::string_view name) {
    names.push_back(name);
    return true;
  });
}

std::vector<std::string> comma_split(std::string_view text) {
  std::vector<std::string> names;
  for_each_comma_name(text, [&](std::string_view name) {
    names.emplace_back(name);
    return true;
  });
  return names;
}

bool valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    int extra = 0;
    std::uint32_t code = 0;
    // C0 and C1 could only lead overlong forms of codes below 0x80, so two-byte sequences need no
    // range check later.
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      code = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      code = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      code = c & 0x07u;
    } else {
      return false;
    }
    // The last continuation byte must exist before the loop reads it.
    if (i + static_cast<std::size_t>(extra) >= bytes.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      const auto d = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
      if ((d & 0xC0u) != 0x80u) return false;
      code = (code << 6) | (d & 0x3Fu);
    }
    // ED A0 80 gives 0xD, 0x360, then 0xD800, a surrogate.
    if ((extra == 2 && code < 0x800) || (extra == 3 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += static_cast<std::size_t>(extra) + 1;
  }
  return true;
}

}  // namespace bmx
