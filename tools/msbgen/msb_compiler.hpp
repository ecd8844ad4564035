// The message compiler: a message source in, the image of a .MSB file out.
//
// Source: UTF-8 text (a leading byte-order mark is skipped), one item a line. Blank lines and lines whose first
// non-blank character is "#" are skipped. One header line names the set the
// texts are written in, before the first message:
//     charset WE8ISO8859P1
// then one message a line, number (1-32767, rising), attribute (0-65535) and
// the text in double quotes, separated by blanks or a comma:
//     2601, 0, "The shared home cannot be determined."
// In a text, \" \\ \n \t stand for themselves and \xHH for one byte of the
// target set as it is; every other character is converted from UTF-8 into
// the target set. A text never holds a zero byte (\x00 is refused, as a
// lookup would end the text there). A "#" after the closing quote starts a comment.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.hpp"

namespace bmx::msbgen {

struct SourceError {
  int line = 0;  // from 1; 0 for the source as a whole
  std::string text;
};

struct Options {
  // At most this many messages in one data block (0: as many as fit). Lets
  // tests and benchmarks shape a file with many blocks.
  std::size_t max_per_block = 0;
};

// Compiles `source`; 0 with the file image in `image`, or 7 with every error
// found (in line order) in `errors`.
[[nodiscard]] Status compile(std::string_view source, const Options& options, std::string& image,
                             std::vector<SourceError>& errors);

}  // namespace bmx::msbgen
