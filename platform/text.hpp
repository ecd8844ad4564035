// Text helpers shared by every layer: A-Z case folding, folded equality and
// hashing, the INI engine's blank set, the scaled-count parser, comma lists,
// UTF-8 validity and the host variant name.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace bmx {

// The host variant every caller of the store and the profile functions passes.
inline constexpr const char* kHostVariant = "windows";

// ---- Folding: only a-z become A-Z; every other byte stands for itself.

// 'q' => 'Q';  'Q' => 'Q';  '\xE4' => '\xE4'
[[nodiscard]] constexpr char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c; }

// The text with a-z folded:  "Lab b1" => "LAB B1".
[[nodiscard]] std::string folded(std::string_view text);

// Equality with A-Z folded:  ("Abc", "aBC") => true;  ("\xE4", "\xC4") => false.
[[nodiscard]] inline bool equal_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Names are mostly written the same way everywhere: the bytes first.
  if (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0) return true;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

// A hash of the folded text, so that texts equal_folded hash alike. FNV's
// basis and a multiply-xorshift mix over eight bytes at a time, each word
// folded before it is mixed: the INI engine hashes every name it indexes.
[[nodiscard]] inline std::size_t folded_hash(std::string_view s) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  auto fold_word = [](std::uint64_t w) {
    const std::uint64_t heptets = w & (0x7F * kOnes);
    const std::uint64_t from_a = heptets + ((0x80 - 'a') * kOnes);  // high bit: at least 'a'
    const std::uint64_t past_z = heptets + ((0x7F - 'z') * kOnes);  // high bit: above 'z'
    const std::uint64_t lower = (from_a ^ past_z) & ~w & (0x80 * kOnes);
    return w - (lower >> 2);  // 0x20 off each small letter
  };
  auto mix = [](std::uint64_t h, std::uint64_t w) {
    h ^= w;
    h *= 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
  };
  std::uint64_t h = 0xCBF29CE484222325ull ^ s.size();
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    h = mix(h, fold_word(w));
  }
  if (i < s.size()) {
    std::uint64_t w = 0;
    std::memcpy(&w, s.data() + i, s.size() - i);
    h = mix(h, fold_word(w));
  }
  return static_cast<std::size_t>(h ^ (h >> 32));
}

// Functors for unordered containers of names compared with A-Z folded.
// FoldedHash is not noexcept on purpose: the standard library then keeps each
// entry's hash code in the table, so a look-up compares codes instead of
// hashing stored names again while it walks a bucket.
struct FoldedHash {
  std::size_t operator()(std::string_view s) const { return folded_hash(s); }
};
struct FoldedEqual {
  bool operator()(std::string_view a, std::string_view b) const noexcept { return equal_folded(a, b); }
};

// ---- Blanks and counts.

// The bytes the INI engine trims around names and values: 0x09-0x0D, blank, 0x1A.
[[nodiscard]] constexpr bool is_ini_blank(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 0x09 && u <= 0x0d) || u == 0x20 || u == 0x1a;
}

// A scaled count: blanks (space, tab) around an unsigned decimal with an
// optional K/k (x1024) or M/m (x1048576) right after it; false when the text
// is not such a count or the value does not fit 32 bits. The digits may be
// absent: a text of blanks and at most a scale letter counts 0 (a caller that
// needs a digit checks for one).
//   " 12 " => 12;  "2K" => 2048;  "" => 0;  " k " => 0;  "2 K" => false;
//   "4294967295" => 4294967295;  "4194304K" => false;  "1.5" => false
[[nodiscard]] bool parse_scaled_count(std::string_view text, std::uint32_t& count);

// ---- Comma lists: cut at every comma, names not trimmed, "" no names.

// Calls `each(name)` for every name of the comma text, in order, until it returns false.
//   "a,,b" => "a", "", "b";  "" => nothing;  "," => "", ""
template <typename Each>
void for_each_comma_name(std::string_view text, Each each) {
  if (text.empty()) return;
  for (std::size_t start = 0;;) {
    const std::size_t comma = text.find(',', start);
    const std::size_t end = comma == std::string_view::npos ? text.size() : comma;
    if (!each(text.substr(start, end - start)) || comma == std::string_view::npos) return;
    start = comma + 1;
  }
}

// The names as views into `text` (replacing the vector's contents; its storage is reused).
void comma_views(std::string_view text, std::vector<std::string_view>& names);
// The names as strings:  "a,,b" => {"a", "", "b"};  "" => {}.
[[nodiscard]] std::vector<std::string> comma_split(std::string_view text);

// The names one after another, separated by single commas:  {"a", "b"} => "a,b";  {} => "".
template <typename Names>
[[nodiscard]] std::string comma_join(const Names& names) {
  std::string out;
  bool first = true;
  for (const auto& name : names) {
    if (!first) out += ',';
    first = false;
    out += name;
  }
  return out;
}

// ---- UTF-8.

// True when `bytes` is well-formed UTF-8: no overlong forms, no surrogates,
// nothing above U+10FFFF, no cut sequence.
//   "a\xC3\xA4" => true;  "\xC0\xAF" => false;  "\xED\xA0\x80" => false;  "\xE2\x82" => false
[[nodiscard]] bool valid_utf8(std::string_view bytes);

}  // namespace bmx
