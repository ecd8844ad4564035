// Printable form of buffer bytes.
#include "cli/escape.hpp"

#include <cstdio>

namespace bmx::cli {

// Turns arbitrary bytes into printable ASCII, one byte at a time; reading them as unsigned char
// keeps 0x80 and above from comparing as negative.
std::string escape_bytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    if (c == 0) {
      out += "\\0";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c > 0x7e) {
      // Four characters and the terminator.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace bmx::cli
