// The header's coded set name.
#include "messages/msb_format.hpp"

namespace bmx::msb {

std::string decode_charset_name(const unsigned char* header) {
  std::string name;
  // The bound is tested before the byte is read, so a name without a terminator ends after 50
  // bytes.
  for (std::size_t i = 0; i < kHeaderNameBytes && header[i] != 0; ++i) {
    unsigned char c = header[i];
    // Zero has ended the loop already, so 1 is the lowest code here. Code 34 takes the next
    // branch: '0' + 34 - 27 gives '7'.
    if (c <= 26)
      name += static_cast<char>('a' + c - 1);
    else if (c <= 36)
      name += static_cast<char>('0' + c - 27);
    else if (c == 37)
      name += '$';
    else if (c == 38)
      name += '_';
    else
      name += static_cast<char>(c);
  }
  return name;
}

bool encode_charset_name(std::string_view name, unsigned char* header) {
  // A 49-byte name still fits, with its terminator at offset 49, just before the version field. A
  // longer one is refused with the header untouched.
  if (name.size() >= kHeaderNameBytes) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    unsigned char code = static_cast<unsigned char>(c);
    if (c >= 'a' && c <= 'z')
      code = static_cast<unsigned char>(c - 'a' + 1);
    else if (c >= 'A' && c <= 'Z')
      code = static_cast<unsigned char>(c - 'A' + 1);
    else if (c >= '0' && c <= '9')
      code = static_cast<unsigned char>(c - '0' + 27);
    else if (c == '$')
      code = 37;
    else if (c == '_')
      code = 38;
    header[i] = code;
  }
  header[name.size()] = 0;
  return true;
}

}  // namespace bmx::msb
