// libFuzzer target of the lexer: writes the bytes to a file, reads it through a
// reader to the end of input and checks what must hold for any input: every
// token has a kind, each token but the end consumes input, texts stay within
// the token limit, the end repeats, every line feed is counted exactly once,
// and once everything is freed no engine object is left alive.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/context.hpp"
#include "fuzz/reader_session.hpp"
#include "script/lexer.hpp"
#include "script/reader.hpp"
#include "script/values.hpp"

namespace {

using bmx::engine::Context;
using bmx::engine::Ref;
namespace script = bmx::script;

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz_lexer: %s\n", what);
  std::abort();
}

const std::string& work_dir() {
  const std::string& dir = bmx::fuzz::scratch_dir("/tmp/fuzz_lexer.XXXXXX");
  check(!dir.empty(), "mkdtemp");
  return dir;
}

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

void check_token(Context* context, Ref token) {
  const unsigned kind = script::token_kind(token);
  check(kind >= script::kTokenEnd && kind <= script::kTokenIdentifier, "token without a kind");
  const Ref payload = script::token_payload(token);
  switch (kind) {
    case script::kTokenPunctuation:
      check(payload <= script::kPunctMark, "punctuation code");
      break;
    case script::kTokenOperator:
      check(payload <= script::kOpBitXor, "operator code");
      break;
    case script::kTokenBoolean:
      check(payload <= 1, "boolean payload");
      break;
    case script::kTokenAtom:
    case script::kTokenString:
    case script::kTokenPercentString: {
      const char* chars = script::text_chars(context, payload);
      check(chars != nullptr && std::strlen(chars) <= script::kTokenMaxLength, "text too long");
      break;
    }
    case script::kTokenIdentifier: {
      const char* chars = script::text_chars(context, payload);
      check(chars != nullptr && std::strlen(chars) <= script::kTokenMaxLength, "name too long");
      for (const char* p = chars; *p != '\0'; ++p) check(is_name_char(*p), "name character");
      check(!(*chars >= '0' && *chars <= '9'), "name starts with a digit");
      break;
    }
    default:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  check(bmx::fuzz::write_file(work_dir() + "/in.RGS", data, size), "cannot write the input file");
  const long live_at_start = bmx::engine::engine_live_objects();

  bmx::fuzz::ReaderSession session;
  check(session.create("fuzz", work_dir(), "in"), "context");
  check(session.open("RGS"), "reader_open");
  Context* context = session.ctx;
  script::Reader* reader = session.reader;

  // Every token but the end consumes at least one character.
  const size_t bound = size + 1;
  size_t count = 0;
  Ref end = 0;
  while (end == 0) {
    check(++count <= bound, "more tokens than input");
    const Ref token = script::reader_next(context, reader);
    check(token != 0, "null token");
    check_token(context, token);
    if (script::is_end(token)) end = token;
    script::token_free(context, token);
  }
  check(script::reader_next(context, reader) == end, "the end does not repeat");
  script::reader_unread(context, reader);
  check(script::reader_next(context, reader) == end, "the end given back");

  size_t line_feeds = 0;
  for (size_t i = 0; i < size; ++i) line_feeds += data[i] == '\n';
  check(script::reader_line(reader) == static_cast<std::uint16_t>(1 + line_feeds), "line count");

  session.close();
  check(bmx::engine::engine_live_objects() == live_at_start, "engine objects left alive");
  return 0;
}
