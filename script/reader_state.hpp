// The reader's record, shared by the reader and the lexer: the stream, the
// token queue, the two tables names are interned in, the line number and the
// buffer holding the text of the token being read.
#pragma once
#include <cstdint>

#include "engine/stream.hpp"
#include "script/lexer.hpp"

namespace bmx::script {

struct Reader {
  engine::FileStream* stream = nullptr;
  Ref queue = 0;
  Ref atoms = 0;
  Ref symbols = 0;
  std::uint16_t line = 1;
  char buffer[kTokenBufferSize] = {};
};

}  // namespace bmx::script
