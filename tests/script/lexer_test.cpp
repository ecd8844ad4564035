// The lexer, driven through a reader over real files: every step of the token
// scan, the length limit, line counting and push-back, both for files read
// from memory and for files too large for that, read through the stream.
#include <gtest/gtest.h>

#include <cerrno>
#include <span>
#include <string>
#include <string_view>

#include "engine/stream.hpp"
#include "platform/fault.hpp"
#include "script_fixture.hpp"

namespace bmx::test {
namespace {

using namespace bmx::script;

struct LexRow {
  std::string input;
  std::string tokens;  // descriptions as ScriptTest::describe writes them, end included
  unsigned line;       // reader_line after the end of input
};

const LexRow kLexRows[] = {
    {"a==b", "id:a o:== id:b end", 1},
    {"a=b", "id:a p:= id:b end", 1},
    {"<=", "o:< p:= end", 1},
    {"===", "o:== p:= end", 1},
    {"=", "p:= end", 1},
    {"!xy", "err id:y end", 1},
    {"!=", "o:!= end", 1},
    {"!", "err end", 1},
    {"!\nx", "err id:x end", 2},
    {"&&&|||^^^", "o:&& o:& o:|| o:| o:^^ o:^ end", 1},
    {"&", "o:& end", 1},
    {"a&b|c^d", "id:a o:& id:b o:| id:c o:^ id:d end", 1},
    {"+-*/<>", "o:+ o:- o:* o:/ o:< o:> end", 1},
    {"a/b", "id:a o:/ id:b end", 1},
    {"/", "err end", 1},
    {"[]{}():,;.", "p:[ p:] p:{ p:} p:( p:) p:: p:, p:; p:. end", 1},
    {"'abc'def", "'abc 'def end", 1},
    {"' x", "' id:x end", 1},
    {"'", "' end", 1},
    {"'a$b@%\"c\"", "'a$b@% s\"c\" end", 1},
    {"ab'cd", "id:ab 'cd end", 1},
    {"'q\n", "'q end", 2},
    {"12ab", "err id:b end", 1},
    {"12,", "n:12 p:, end", 1},
    {"007", "n:7 end", 1},
    {"1-2", "n:1 o:- n:2 end", 1},
    {"alpha1.2", "id:alpha1 p:. n:2 end", 1},
    {"4294967295", "n:4294967295 end", 1},
    {"4294967296", "badnum end", 1},
    {"99999999999 7", "badnum n:7 end", 1},
    {"IF True WHILE else Mark FALSE", "p:if true p:while p:else p:mark false end", 1},
    {"iffy trueish _if", "id:iffy id:trueish id:_if end", 1},
    {"_a1_B2 Z", "id:_a1_B2 id:Z end", 1},
    {"a$b", "err id:b end", 1},
    {"\"a\nb\nc\"", "s\"a\\x0Ab\\x0Ac\" end", 3},
    {"\"\"", "s\"\" end", 1},
    {"\"50%\" \"%HOME%\\x\"", "ps\"50%\" ps\"%HOME%\\\\x\" end", 1},
    {"\"abc", "err end", 1},
    {"\"a'b#c/*d\"", "s\"a'b#c/*d\" end", 1},
    {"/* x \n */b", "id:b end", 2},
    {"/***/x /* a **/y", "id:x id:y end", 1},
    {"/*/ x", "err end", 1},
    {"/**", "err end", 1},
    {"/* open\n\n", "err end", 3},
    {"# open", "end", 1},
    {"#c\r\n5", "n:5 end", 2},
    {"alpha#note\nbeta", "id:alpha id:beta end", 2},
    {" \t\r\n x\n", "id:x end", 3},
    {"12\nabc\n'q\n", "n:12 id:abc 'q end", 4},
    {"$ @ ? \\ ` ~", "err err err err err err end", 1},
    {"\x80 x \xFF", "err id:x err end", 1},
    {"x\xFFy", "err id:y end", 1},
    {std::string("\0x", 2), "err id:x end", 1},
    {std::string("ab\0cd", 5), "id:ab id:cd end", 1},
    {std::string("12\0", 3), "n:12 end", 1},
    {std::string("'a\0b c", 6), "'a id:c end", 1},
    {"", "end", 1},
};

// A line comment long enough to push a file past the size that is loaded whole.
std::string buffered_padding() { return "#" + std::string(engine::kWholeLoadLimit, 'x') + "\n"; }

class LexerTest : public ScriptTest {
 protected:
  // Reads each row's input, after `padding` of `extra_lines` lines, to the end of input.
  void check_rows(std::span<const LexRow> rows, const std::string& padding = "", unsigned extra_lines = 0) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE("row " + std::to_string(i) + ": " + escape(std::string_view(rows[i].input).substr(0, 40)));
      Reader* reader = open_bytes(padding + rows[i].input);
      ASSERT_NE(reader, nullptr);
      EXPECT_EQ(read_all(reader), rows[i].tokens);
      EXPECT_EQ(reader_line(reader), rows[i].line + extra_lines);
      reader_close(ctx_, reader);
    }
  }
};

TEST_F(LexerTest, EveryTokenOfTheTableReadsTheSameFromMemory) { check_rows(kLexRows); }

TEST_F(LexerTest, EveryTokenOfTheTableReadsTheSameThroughTheBufferedStream) { check_rows(kLexRows, buffered_padding(), 1); }

TEST_F(LexerTest, LengthLimitAndTheCharacterAfterIt) {
  const std::string a2048(kTokenMaxLength, 'a');
  const std::string a2049(kTokenMaxLength + 1, 'a');
  const std::string digits2048 = std::string(kTokenMaxLength - 1, '0') + "1";
  const LexRow rows[] = {
      {a2048, "id:" + a2048 + " end", 1},
      {a2049, "long end", 1},
      // The character after a too long identifier or number stays consumed...
      {a2049 + ",x", "long id:x end", 1},
      {a2049 + "\nx", "long id:x end", 2},
      {std::string(5000, 'b') + " c", "long id:c end", 1},
      {digits2048 + ",", "n:1 p:, end", 1},
      {digits2048 + "0", "badnum end", 1},
      {digits2048 + "0,x", "badnum id:x end", 1},
      // ...but the one after a too long atom is given back.
      {"'" + a2048 + ",", "'" + a2048 + " p:, end", 1},
      {"'" + a2049 + ",", "long p:, end", 1},
      {"\"" + a2048 + "\"", "s\"" + a2048 + "\" end", 1},
      {"\"" + a2049 + "\"x", "long id:x end", 1},
      {"\"" + a2049 + "\n\"", "long end", 2},
      {"\"" + a2049, "err end", 1},
  };
  check_rows(rows);
}

TEST_F(LexerTest, EachTokenKindCarriesItsPayload) {
  Reader* reader = open_bytes("[ + true false 'Atom 42 \"s\" \"%\" name");
  ASSERT_NE(reader, nullptr);
  const Ref bracket = reader_next(ctx_, reader);
  EXPECT_TRUE(is_punctuation(bracket, kPunctOpenBracket));
  EXPECT_FALSE(is_punctuation(bracket, kPunctCloseBracket));
  EXPECT_EQ(token_payload(reader_next(ctx_, reader)), kOpPlus);
  EXPECT_EQ(token_payload(reader_next(ctx_, reader)), engine::kTrue);
  EXPECT_EQ(token_payload(reader_next(ctx_, reader)), engine::kNull);

  // An atom token is a box of the text interned in the atom table.
  const Ref atom = reader_next(ctx_, reader);
  EXPECT_EQ(token_kind(atom), kTokenAtom);
  const Ref probe = text_make(ctx_, "ATOM");
  EXPECT_EQ(token_payload(atom), symtab_find_key(ctx_, atoms_, probe, text_hash, text_equal));
  text_free(ctx_, probe);

  // Numbers, strings and identifiers are their payload, value kind untouched.
  const Ref number = reader_next(ctx_, reader);
  EXPECT_TRUE(is_number(number));
  EXPECT_EQ(token_payload(number), number);
  EXPECT_EQ(number_value(number), 42u);
  EXPECT_EQ(value_kind(number), kValueVoid);
  const Ref plain = reader_next(ctx_, reader);
  const Ref percent = reader_next(ctx_, reader);
  EXPECT_TRUE(is_string(plain));
  EXPECT_TRUE(is_string(percent));
  EXPECT_EQ(token_kind(percent), kTokenPercentString);
  EXPECT_EQ(token_payload(plain), plain);
  const Ref name = reader_next(ctx_, reader);
  EXPECT_TRUE(is_identifier(name));
  EXPECT_EQ(namespace_intern(ctx_, reader_symbols(reader), "NAME"), name);
  EXPECT_TRUE(is_end(reader_next(ctx_, reader)));
  token_free(ctx_, number);
  token_free(ctx_, plain);
  token_free(ctx_, percent);
  token_free(ctx_, name);  // owns nothing: the name space frees it
  reader_close(ctx_, reader);
}

TEST_F(LexerTest, SharedTokensCostNoAllocationAfterFirstUse) {
  const std::string input = "[ ] { } ( ) : = , ; . if else while mark + - * / == != < > && || ^^ & | ^ "
                            "true false ! $ 'atom";
  write_bytes(dir_ / "in.RGS", input);
  std::vector<Ref> first;
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE("pass " + std::to_string(pass));
    Reader* reader = open_named("in");
    ASSERT_NE(reader, nullptr);
    const long before = engine::engine_live_objects();
    std::vector<Ref> tokens;
    for (Ref token = lex_next(ctx_, reader, atoms_); !is_end(token); token = lex_next(ctx_, reader, atoms_)) {
      ASSERT_NE(token, 0u);
      ASSERT_LE(token_kind(token), kTokenAtom);
      tokens.push_back(token);
    }
    if (pass == 1) {
      EXPECT_EQ(engine::engine_live_objects(), before);
    }
    reader_close(ctx_, reader);
    // The same text gives the same box in every pass.
    if (pass == 0) {
      first = tokens;
    } else {
      EXPECT_EQ(tokens, first);
    }
  }
}

TEST_F(LexerTest, PushedBackLineFeedCountsOnceWhenReadAgain) {
  Reader* reader = open_bytes("x\ny\n");
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(describe(reader_next(ctx_, reader)), "id:x");
  EXPECT_EQ(reader_line(reader), 1u);  // the line feed was given back
  EXPECT_EQ(describe(reader_next(ctx_, reader)), "id:y");
  EXPECT_EQ(reader_line(reader), 2u);
  EXPECT_TRUE(is_end(reader_next(ctx_, reader)));
  EXPECT_EQ(reader_line(reader), 3u);
  reader_close(ctx_, reader);
}

TEST_F(LexerTest, ReadErrorEndsTheTokenWhereItHappens) {
  // Files this large are read through the stream in chunks: the second read
  // fails while the lexer is inside the one long token of each row.
  const std::string body(70000, 'i');
  const struct {
    std::string input;
    std::string first;
  } rows[] = {
      {"\"" + body + "\"", "err"},
      {body, "long"},
      {"/*" + body + "*/", "err"},
      {"#" + body + "\nx", "end"},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    Reader* reader = open_bytes(rows[i].input);
    ASSERT_NE(reader, nullptr);
    fault_arm(kFaultRead, 2, EIO);
    const Ref first = reader_next(ctx_, reader);
    EXPECT_TRUE(fault_fired());
    fault_disarm();
    EXPECT_EQ(describe(first), rows[i].first);
    EXPECT_TRUE(read_all(reader).ends_with("end"));
    reader_close(ctx_, reader);
  }
}

TEST_F(LexerTest, AllocationFailureGivesNullOrBadNumber) {
  // Each row: one token whose making allocates; its first allocation fails.
  const struct {
    const char* input;
    const char* result;
  } rows[] = {
      {"\"text\"", "null"},
      {"'fresh", "null"},
      {"name", "null"},
      {"12", "badnum"},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    Reader* reader = open_bytes(rows[i].input);
    ASSERT_NE(reader, nullptr);
    // Warm the boxes so that the failing allocation is the payload's.
    (void)token_end(ctx_);
    (void)token_bad_number(ctx_);
    const long before = engine::engine_live_objects();
    engine::engine_fail_alloc_after(1);
    EXPECT_EQ(describe(lex_next(ctx_, reader, atoms_)), rows[i].result);
    engine::engine_fail_alloc_after(0);
    EXPECT_EQ(engine::engine_live_objects(), before);
    reader_close(ctx_, reader);
  }
}

}  // namespace
}  // namespace bmx::test
