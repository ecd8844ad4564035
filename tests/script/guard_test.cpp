// The context guard: with a null or a closed context every operation of the
// script front end gives its empty result and leaves its arguments alone.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "script_fixture.hpp"

namespace bmx::test {
namespace {

using namespace bmx::script;

// Passes a null context and then a closed one to a table of script operations, while the objects
// handed to them belong to the live ctx_. Each row reports whether its result was the empty one,
// and the loop around it compares the count of live engine objects before and after. The same
// objects serve all rows of both rounds, so a call that freed or changed one would upset later
// rows or the checks after the loop. A second test does without bad contexts and passes null
// references, immediates and null readers instead.
class GuardTest : public ScriptTest {
 protected:
  // The base class must run first, since it makes ctx_, atoms_ and names_, which the objects below
  // are built in.
  void SetUp() override {
    ScriptTest::SetUp();
    closed_ = engine::context_create("closed");
    ASSERT_NE(closed_, nullptr);
    // Closed but not yet destroyed: the pointer has to stay valid while the rows use it, and
    // TearDown destroys it.
    engine::context_close(closed_);
    // Marked as a number token, not left a bare number, so token_free in the table gets a
    // reference that does own something.
    number_ = token_number(ctx_, number_make(ctx_, 42));
    text_ = text_make(ctx_, "text");
    name_ = namespace_intern(ctx_, names_, "name");
    reader_ = open_bytes("a b c");
    ASSERT_NE(reader_, nullptr);
  }
  void TearDown() override {
    // The reader goes before the base class frees the tables it reads into. The closed context
    // must also be gone by then, because the base TearDown compares the live object count with the
    // one taken at the start.
    reader_close(ctx_, reader_);
    number_free(ctx_, number_);
    text_free(ctx_, text_);
    engine::context_destroy(closed_);
    ScriptTest::TearDown();
  }

  Context* closed_ = nullptr;
  Ref number_ = 0;
  Ref text_ = 0;
  // Owned by names_, which is why TearDown has no call that frees it.
  Ref name_ = 0;
  Reader* reader_ = nullptr;
};

// Operations without a result return true from their row, so for them the proof lies in the
// unchanged object count and in the checks after the loop.
TEST_F(GuardTest, EveryOperationGivesItsEmptyResult) {
  using Call = std::function<bool(Context*)>;  // true when the result is the empty one
  const struct {
    const char* name;
    Call call;
  } rows[] = {
      {"make_value", [&](Context* c) { return make_value(c, kValueBoolean, 1) == 0; }},
      {"make_value marker", [&](Context* c) { return make_value(c, kValueFailure, 0) == 0; }},
      {"value_release", [&](Context* c) { value_release(c, make_value(ctx_, kValueNumber, number_)); return true; }},
      {"number_make", [&](Context* c) { return number_make(c, 1) == 0; }},
      {"number_parse", [&](Context* c) { return number_parse(c, "12") == 0; }},
      {"number_format", [&](Context* c) {
         // Filled beforehand so that any write shows: even a lone terminator would turn "x" into
         // an empty string and fail the comparison.
         char out[kNumberFormatSize] = "x";
         return number_format(c, number_, out) == 0 && std::strcmp(out, "x") == 0 &&
                number_format(c, 0, out) == 0 && std::strcmp(out, "x") == 0;
       }},
      {"number_free", [&](Context* c) { number_free(c, number_); return true; }},
      {"text_make", [&](Context* c) { return text_make(c, "x") == 0; }},
      {"text_chars", [&](Context* c) { return text_chars(c, text_) == nullptr; }},
      {"text_format", [&](Context* c) {
         // As with the number buffer, the old content must survive, both for a real text and for
         // the null reference.
         std::string out = "x";
         return text_format(c, text_, out) == 0 && text_format(c, 0, out) == 0 && out == "x";
       }},
      {"text_free", [&](Context* c) { text_free(c, text_); return true; }},
      {"text_hash", [&](Context* c) { return text_hash(c, text_, 57) == 0; }},
      {"text_equal", [&](Context* c) { return !text_equal(c, text_, text_) && !text_equal(c, 0, 0); }},
      {"symtab_create", [&](Context* c) { return symtab_create(c, 7) == 0; }},
      {"symtab_free", [&](Context* c) { symtab_free(c, atoms_, text_free); return true; }},
      {"symtab_find_key", [&](Context* c) {
         // The inner call uses ctx_ to get the real table, and name_ is in it. A lookup that
         // ignored the state of c would therefore find an entry and give a result other than 0.
         return symtab_find_key(c, namespace_names(ctx_, names_), name_, text_hash, text_equal) == 0;
       }},
      {"symtab_intern", [&](Context* c) {
         return symtab_intern(c, atoms_, text_, text_hash, text_equal, text_free) == 0;
       }},
      {"symtab_bucket_count", [&](Context* c) { return symtab_bucket_count(c, atoms_) == 0; }},
      {"symtab_size", [&](Context* c) { return symtab_size(c, namespace_names(ctx_, names_)) == 0; }},
      {"namespace_create", [&](Context* c) { return namespace_create(c, 0, 7) == 0; }},
      {"namespace_intern", [&](Context* c) { return namespace_intern(c, names_, "name") == 0; }},
      {"namespace_close", [&](Context* c) {
         // Asked through ctx_, because namespace_closed gives false for a bad context whatever the
         // state of the name space, which would prove nothing here.
         namespace_close(c, names_, text_free, value_release);
         return !namespace_closed(ctx_, names_);
       }},
      {"namespace_free", [&](Context* c) { namespace_free(c, names_, text_free, value_release); return true; }},
      {"namespace_closed", [&](Context* c) { return !namespace_closed(c, names_); }},
      {"namespace_names", [&](Context* c) { return namespace_names(c, names_) == 0; }},
      {"namespace_bindings", [&](Context* c) { return namespace_bindings(c, names_) == 0; }},
      {"namespace_values", [&](Context* c) { return namespace_values(c, names_) == 0; }},
      {"namespace_enclosing", [&](Context* c) { return namespace_enclosing(c, names_) == 0; }},
      {"atom_intern", [&](Context* c) { return atom_intern(c, atoms_, "x") == 0; }},
      {"token_end", [&](Context* c) { return token_end(c) == 0; }},
      {"token_lexical_error", [&](Context* c) { return token_lexical_error(c) == 0; }},
      {"token_too_long", [&](Context* c) { return token_too_long(c) == 0; }},
      {"token_bad_number", [&](Context* c) { return token_bad_number(c) == 0; }},
      {"token_pushback_failed", [&](Context* c) { return token_pushback_failed(c) == 0; }},
      {"token_punctuation", [&](Context* c) { return token_punctuation(c, kPunctComma) == 0; }},
      {"token_operator", [&](Context* c) { return token_operator(c, kOpPlus) == 0; }},
      {"token_boolean", [&](Context* c) { return token_boolean(c, 1) == 0; }},
      {"token_atom", [&](Context* c) { return token_atom(c, text_) == 0; }},
      {"token_number", [&](Context* c) {
         // A text is passed on purpose: number_ already went through token_number in SetUp, so
         // marking it a second time might leave its header as it was and hide the change.
         const std::uint32_t header = engine::object_header(text_);
         return token_number(c, text_) == 0 && engine::object_header(text_) == header;
       }},
      {"token_string", [&](Context* c) {
         // The reverse of the row above: number_ carries the number kind, so turning it into a
         // string token would show in the header.
         const std::uint32_t header = engine::object_header(number_);
         return token_string(c, number_) == 0 && engine::object_header(number_) == header;
       }},
      {"token_percent_string", [&](Context* c) { return token_percent_string(c, text_) == 0; }},
      {"token_identifier", [&](Context* c) { return token_identifier(c, name_) == 0; }},
      {"token_free", [&](Context* c) { token_free(c, number_); return true; }},
      {"lex_next", [&](Context* c) { return lex_next(c, reader_, atoms_) == 0; }},
      {"reader_open", [&](Context* c) {
         // Both texts are made and freed with ctx_, which keeps the object count level. The file
         // in.RGS exists since SetUp, so a null reader can come from the bad context but not from
         // a missing file.
         const Ref dir = text_make(ctx_, dir_.c_str());
         const Ref base = text_make(ctx_, "in");
         Reader* r = reader_open(c, atoms_, names_, dir, 0, base, "RGS");
         text_free(ctx_, dir);
         text_free(ctx_, base);
         return r == nullptr;
       }},
      {"reader_next", [&](Context* c) { return reader_next(c, reader_) == 0; }},
      {"reader_unread", [&](Context* c) { reader_unread(c, reader_); return true; }},
      {"reader_close", [&](Context* c) { reader_close(c, reader_); return true; }},
  };
  // The cast gives both elements the type Context*, without which the list in braces has no common
  // type to deduce.
  for (Context* bad : {static_cast<Context*>(nullptr), closed_}) {
    for (std::size_t i = 0; i < std::size(rows); ++i) {
      SCOPED_TRACE(std::string(bad == nullptr ? "null" : "closed") + " context, row " + std::to_string(i) +
                   ": " + rows[i].name);
      // Taken anew for each row, so a leak or an unwanted release is reported under the row that
      // caused it.
      const long before = engine::engine_live_objects();
      EXPECT_TRUE(rows[i].call(bad));
      EXPECT_EQ(engine::engine_live_objects(), before);
    }
  }
  // Everything the calls were given is still intact and in use.
  EXPECT_EQ(number_value(number_), 42u);
  // text_ was offered to text_free, symtab_intern and several token makers, and still reads as
  // before.
  EXPECT_EQ(chars(text_), "text");
  // Finding name_ again under another case shows that the table was neither emptied nor closed by
  // the namespace rows.
  EXPECT_EQ(namespace_intern(ctx_, names_, "NAME"), name_);
  // The full input is still ahead: lex_next and reader_next consumed nothing, reader_unread moved
  // nothing and reader_close left the reader open in both rounds.
  EXPECT_EQ(read_all(reader_), "id:a id:b id:c end");
  EXPECT_EQ(reader_line(reader_), 1u);
}

// A reference of 0 or 1 points to no object, so the accessors must answer from the value alone,
// without reading a header.
TEST_F(GuardTest, NullAndImmediatesHaveNoKindOrOwner) {
  for (Ref v : {Ref{0}, Ref{1}}) {
    SCOPED_TRACE(std::to_string(v));
    EXPECT_EQ(value_kind(v), kValueVoid);
    EXPECT_EQ(value_payload(v), v);
    EXPECT_EQ(token_kind(v), kTokenNone);
    EXPECT_EQ(token_payload(v), v);
    EXPECT_FALSE(is_end(v) || is_boolean(v) || is_number(v) || is_string(v) || is_identifier(v));
    // The code asked for equals the payload: token_payload(0) is 0, the payload of "[", and 1 is
    // that of "]". A test that compared payloads without the kind would wrongly say yes.
    EXPECT_FALSE(is_punctuation(v, static_cast<unsigned>(v)));
    // Must free nothing, as neither value owns an object.
    token_free(ctx_, v);
  }
  EXPECT_EQ(reader_symbols(nullptr), 0u);
  EXPECT_EQ(reader_line(nullptr), 0u);
  // Here the context is good and the reader is null. The result 0 is also what ends the loops in
  // read_all and in the reader's memory test, so a failed open needs no check before reading.
  EXPECT_EQ(reader_next(ctx_, nullptr), 0u);
  reader_unread(ctx_, nullptr);
  EXPECT_EQ(lex_next(ctx_, nullptr, atoms_), 0u);
}

}  // namespace
}  // namespace bmx::test
