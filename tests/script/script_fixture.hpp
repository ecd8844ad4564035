// Shared fixture of the script tests: a temporary directory, an open context,
// the atom table and name space a registry reader uses, and helpers that write
// a file, open a reader on it and describe the tokens it gives. TearDown frees
// the tables and the context and checks that no engine object is left alive,
// so every test also checks that it released what it owns.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/temp_dir.hpp"
#include "engine/context.hpp"
#include "engine/exhaust.hpp"
#include "script/lexer.hpp"
#include "script/reader.hpp"
#include "script/symtab.hpp"
#include "script/values.hpp"

namespace bmx::test {

using engine::Context;
using engine::Ref;

class ScriptTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    engine::engine_fail_alloc_after(0);
    live_at_start_ = engine::engine_live_objects();
    ctx_ = engine::context_create("test");
    ASSERT_NE(ctx_, nullptr);
    atoms_ = script::symtab_create(ctx_, script::kAtomTableBuckets);
    names_ = script::namespace_create(ctx_, 0, script::kReaderNamespaceBuckets);
    ASSERT_NE(atoms_, 0u);
    ASSERT_NE(names_, 0u);
  }

  void TearDown() override {
    engine::engine_fail_alloc_after(0);
    script::symtab_free(ctx_, atoms_, script::text_free);
    script::namespace_free(ctx_, names_, script::text_free, script::value_release);
    engine::context_destroy(ctx_);
    EXPECT_EQ(engine::engine_live_objects(), live_at_start_) << "engine objects left alive";
    TempDirTest::TearDown();
  }

  // Writes `bytes` as the file "in.RGS" of the temporary directory and opens a reader on it.
  script::Reader* open_bytes(std::string_view bytes) {
    write_bytes(dir_ / "in.RGS", bytes);
    return open_named("in");
  }

  // A reader on <temporary directory>\<name>.RGS.
  script::Reader* open_named(const char* name) {
    const Ref dir = script::text_make(ctx_, dir_.c_str());
    const Ref base = script::text_make(ctx_, name);
    script::Reader* reader = script::reader_open(ctx_, atoms_, names_, dir, 0, base, "RGS");
    script::text_free(ctx_, dir);
    script::text_free(ctx_, base);
    return reader;
  }

  std::string chars(Ref text) {
    const char* c = script::text_chars(ctx_, text);
    return c != nullptr ? std::string(c) : std::string("(null)");
  }

  // One token as text: end err long badnum unget, p:[ o:== true false,
  // 'atom, n:12, s"text", ps"text" (with "%"), id:name; "null" for 0.
  std::string describe(Ref token) {
    static const char* const kPunct[] = {"[", "]", "{", "}", "(", ")", ":", "=",
                                         ",", ";", ".", "if", "else", "while", "mark"};
    static const char* const kOp[] = {"+",  "-",  "*",  "/",  "==", "!=", "<",
                                      ">",  "&&", "||", "^^", "&",  "|",  "^"};
    const Ref payload = script::token_payload(token);
    switch (script::token_kind(token)) {
      case script::kTokenEnd: return "end";
      case script::kTokenLexicalError: return "err";
      case script::kTokenTooLong: return "long";
      case script::kTokenBadNumber: return "badnum";
      case script::kTokenPushbackFailed: return "unget";
      case script::kTokenPunctuation: return payload < 15 ? std::string("p:") + kPunct[payload] : "p:?";
      case script::kTokenOperator: return payload < 14 ? std::string("o:") + kOp[payload] : "o:?";
      case script::kTokenBoolean: return payload == 1 ? "true" : payload == 0 ? "false" : "bool?";
      case script::kTokenAtom: return "'" + escape(chars(payload));
      case script::kTokenNumber: return "n:" + std::to_string(script::number_value(token));
      case script::kTokenString: return "s\"" + escape(chars(token)) + "\"";
      case script::kTokenPercentString: return "ps\"" + escape(chars(token)) + "\"";
      case script::kTokenIdentifier: return "id:" + chars(token);
      default: return token == 0 ? "null" : "kind?";
    }
  }

  // Reads up to the first end of input (or a null token, or `limit` tokens),
  // freeing what each token owns, and returns the descriptions joined by blanks.
  std::string read_all(script::Reader* reader, int limit = 100000) {
    std::string out;
    for (int i = 0; i < limit; ++i) {
      const Ref token = script::reader_next(ctx_, reader);
      if (!out.empty()) out += ' ';
      out += describe(token);
      const bool last = token == 0 || script::is_end(token);
      script::token_free(ctx_, token);
      if (last) break;
    }
    return out;
  }

  // Runs `make` with the 1st, 2nd, ... engine allocation failing until it gets
  // through with none failing (exhaust_each_allocation). While one fails, make
  // must give 0 and leave no engine object behind; the successful result goes to `undo`.
  template <class Make, class Undo>
  void exhaust(Make make, Undo undo) {
    decltype(make()) made{};
    exhaust_each_allocation([&] { return !(made = make()); }, [&] { undo(made); });
  }

  long live_at_start_ = 0;
  Context* ctx_ = nullptr;
  Ref atoms_ = 0;
  Ref names_ = 0;
};

}  // namespace bmx::test
