// Printable form of buffer bytes for the command line's "buffer" lines.
#pragma once
#include <string>
#include <string_view>

namespace bmx::cli {

// A zero byte is written \0, a backslash \\, and every byte outside 0x20-0x7E \xHH.
[[nodiscard]] std::string escape_bytes(std::string_view bytes);

}  // namespace bmx::cli
