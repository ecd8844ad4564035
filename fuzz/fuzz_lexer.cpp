// libFuzzer target of the lexer: writes the bytes to a file, reads it through a
// reader to the end of input and checks what must hold for any input: every
// token has a kind, each token but the end consumes input, texts stay within
// the token limit, the end repeats, every line feed is counted exactly once,
// and once everything is freed no engine object is left alive.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/context.hpp"
#include "script/lexer.hpp"
#include "script/reader.hpp"
#include "script/symtab.hpp"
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

std::string g_dir;

void remove_dir() {
  std::remove((g_dir + "/in.RGS").c_str());
  rmdir(g_dir.c_str());
}

// One directory for the whole run, removed at exit.
const std::string& work_dir() {
  if (g_dir.empty()) {
    char tmpl[] = "/tmp/fuzz_lexer.XXXXXX";
    check(mkdtemp(tmpl) != nullptr, "mkdtemp");
    g_dir = tmpl;
    std::atexit(remove_dir);
  }
  return g_dir;
}

void write_input(const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen((work_dir() + "/in.RGS").c_str(), "wb");
  check(f != nullptr, "cannot write the input file");
  if (size > 0) check(std::fwrite(data, 1, size, f) == size, "short write");
  std::fclose(f);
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
  write_input(data, size);
  const long live_at_start = bmx::engine::engine_live_objects();

  Context* context = bmx::engine::context_create("fuzz");
  check(context != nullptr, "context");
  const Ref atoms = script::symtab_create(context, script::kAtomTableBuckets);
  const Ref names = script::namespace_create(context, 0, script::kReaderNamespaceBuckets);
  const Ref dir = script::text_make(context, work_dir().c_str());
  const Ref base = script::text_make(context, "in");
  script::Reader* reader = script::reader_open(context, atoms, names, dir, 0, base, "RGS");
  check(reader != nullptr, "reader_open");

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

  script::reader_close(context, reader);
  script::text_free(context, dir);
  script::text_free(context, base);
  script::symtab_free(context, atoms, script::text_free);
  script::namespace_free(context, names, script::text_free, script::value_release);
  bmx::engine::context_destroy(context);
  check(bmx::engine::engine_live_objects() == live_at_start, "engine objects left alive");
  return 0;
}
