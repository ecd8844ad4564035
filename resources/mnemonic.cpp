// Mnemonics of captions: the '&' mark, the UTF-8 character after it and its
// case folding.
#include "resources/mnemonic.hpp"

namespace bmx::res {
namespace {

// The UTF-8 character at `at` (0 for a malformed or cut-off sequence).
char32_t decode_at(std::string_view s, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return lead;
  int length = 0;
  char32_t c = 0;
  if ((lead & 0xE0) == 0xC0) length = 2, c = lead & 0x1F;
  else if ((lead & 0xF0) == 0xE0) length = 3, c = lead & 0x0F;
  else if ((lead & 0xF8) == 0xF0) length = 4, c = lead & 0x07;
  else return 0;
  if (at + length > s.size()) return 0;
  for (int i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  return c;
}

}  // namespace

char32_t fold_mnemonic(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 0x20;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;  // Latin-1 capitals, not the multiplication sign
  return c;
}

char32_t mnemonic_of(std::string_view caption) {
  for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    if (caption[i + 1] == '&') {
      ++i;  // a literal '&'
      continue;
    }
    return fold_mnemonic(decode_at(caption, i + 1));
  }
  return 0;
}

}  // namespace bmx::res
