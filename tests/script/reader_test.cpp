// The reader over registry files: opening, the end of input that repeats,
// giving tokens back, an entry as tokens whatever its layout, payloads that
// outlive the reader, and reading under exhausted memory.
#include <gtest/gtest.h>

#include <string>

#include "script_fixture.hpp"

namespace bmx::test {
namespace {

using namespace bmx::script;

// Opens readers on small registry files and checks the tokens, the line count and who owns what a
// token carries. Most tests go through the fixture's open_bytes and read_all, while those about
// push-back and ownership call reader_next themselves to compare the references. The last test
// builds its own context and tables and repeats the whole path from opening to cleanup, with a
// later allocation failing in each round.
class ReaderTest : public ScriptTest {};

const char kEntry[] =
    "12 alpha base \"alpha.prd\" \"1.2.0.3\" \"Alpha Utilities\" 2048 \"03/06/97 06:53:09 PM\" "
    "[beta, gamma] \"\" true false";
// What read_all gives for kEntry: 16 tokens and the end. The memory test counts on that number.
const char kEntryTokens[] =
    "n:12 id:alpha id:base s\"alpha.prd\" s\"1.2.0.3\" s\"Alpha Utilities\" n:2048 "
    "s\"03/06/97 06:53:09 PM\" p:[ id:beta p:, id:gamma p:] s\"\" true false end";

// open_named makes two texts for the path and frees them whether or not the open succeeds, so the
// count must come back to where it was.
TEST_F(ReaderTest, OpenOfAMissingFileGivesNullAndLeavesNothing) {
  const long before = engine::engine_live_objects();
  EXPECT_EQ(open_named("missing"), nullptr);
  EXPECT_EQ(engine::engine_live_objects(), before);
  // Closing a null reader is allowed, and the memory test below relies on it after a failed open.
  reader_close(ctx_, nullptr);
}

TEST_F(ReaderTest, EndOfInputComesAgainOnEveryCall) {
  Reader* reader = open_bytes("");
  ASSERT_NE(reader, nullptr);
  const Ref end = reader_next(ctx_, reader);
  EXPECT_TRUE(is_end(end));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(reader_next(ctx_, reader), end);
  // Giving back the end token must not bring up anything else: the next read yields the same
  // reference again.
  reader_unread(ctx_, reader);
  EXPECT_EQ(reader_next(ctx_, reader), end);
  EXPECT_EQ(reader_line(reader), 1u);
  reader_close(ctx_, reader);
}

// Tokens given back come again as the same references, at least two deep, and without a new scan
// of the text.
TEST_F(ReaderTest, UnreadGivesBackTheLastTokensInOrder) {
  Reader* reader = open_bytes("a\nb\n");
  ASSERT_NE(reader, nullptr);
  const Ref a = reader_next(ctx_, reader);
  reader_unread(ctx_, reader);
  EXPECT_EQ(reader_next(ctx_, reader), a);
  EXPECT_EQ(reader_line(reader), 1u);
  const Ref b = reader_next(ctx_, reader);
  EXPECT_EQ(reader_line(reader), 2u);
  reader_unread(ctx_, reader);
  reader_unread(ctx_, reader);
  EXPECT_EQ(reader_next(ctx_, reader), a);
  EXPECT_EQ(reader_next(ctx_, reader), b);
  EXPECT_EQ(reader_line(reader), 2u);  // nothing was read again
  EXPECT_EQ(describe(a) + " " + describe(b), "id:a id:b");
  EXPECT_TRUE(is_end(reader_next(ctx_, reader)));
  EXPECT_EQ(reader_line(reader), 3u);
  reader_close(ctx_, reader);
}

TEST_F(ReaderTest, AnEntryReadsTheSameWhateverItsLayout) {
  const struct {
    const char* text;
    // Expected line at the end of input, 1 plus the line feeds. The second row has 14, two of them
    // inside the block comment, which gives 15; its \r\n counts once and the closing comment adds
    // none.
    unsigned line;
  } rows[] = {
      {kEntry, 1},
      {"# alpha\n12\n  alpha /* the product */ base\n\"alpha.prd\"\t\"1.2.0.3\"\r\n\"Alpha Utilities\"\n"
       "2048 # size\n\"03/06/97 06:53:09 PM\" /* a\n comment\n over lines */ [\n beta ,\n gamma\n ]\n"
       "\"\" true\nfalse\n# done",
       15},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    Reader* reader = open_bytes(rows[i].text);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(read_all(reader), kEntryTokens);
    EXPECT_EQ(reader_line(reader), rows[i].line);
    reader_close(ctx_, reader);
  }
}

// Words such as Mark and TRUE are keywords in any case and at any position: the reader does not
// turn them into identifiers because an entry has its name there.
TEST_F(ReaderTest, KeywordsWhereANameIsDue) {
  Reader* reader = open_bytes("12 Mark TRUE \"f\"");
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(read_all(reader), "n:12 p:mark true s\"f\" end");
  reader_close(ctx_, reader);
}

TEST_F(ReaderTest, PayloadsOutliveTheReaderAndNamesBelongToItsNameSpace) {
  Reader* reader = open_bytes("12 Alpha \"text\" alpha");
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader_symbols(reader), names_);
  // For numbers and strings the payload is the token itself, so keeping it means taking over its
  // release, done below with number_free and text_free.
  const Ref number = token_payload(reader_next(ctx_, reader));
  const Ref name = token_payload(reader_next(ctx_, reader));
  const Ref text = token_payload(reader_next(ctx_, reader));
  EXPECT_EQ(token_payload(reader_next(ctx_, reader)), name);  // one text per name, any case
  reader_close(ctx_, reader);

  EXPECT_EQ(number_value(number), 12u);
  EXPECT_EQ(chars(text), "text");
  // The spelling met first is the one kept, although "alpha" was read later.
  EXPECT_EQ(chars(name), "Alpha");
  EXPECT_EQ(namespace_intern(ctx_, names_, "ALPHA"), name);
  number_free(ctx_, number);
  text_free(ctx_, text);
  // The name is freed with the name space in TearDown.
}

TEST_F(ReaderTest, ExhaustedMemoryWhileOpeningAndReading) {
  // The second atom differs from the first in case alone, so the rounds also cover interning a
  // text that is already in the table.
  write_bytes(dir_ / "in.RGS", std::string(kEntry) + " 'atom 'ATOM");
  // Each round fails one allocation somewhere in making the tables, opening and
  // reading; a round reads up to the first null token. Once everything is
  // freed, the context destroyed included, no engine object may remain.
  for (long n = 1; n < 10000; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
    const long before = engine::engine_live_objects();
    // Made before the failure is armed, so n counts from the first table onwards and the context
    // itself is there in every round.
    Context* context = engine::context_create("round");
    engine::engine_fail_alloc_after(n);
    // Results are not checked on purpose: after a failure the 0 is passed on, and the later calls
    // have to cope with it.
    const Ref atoms = symtab_create(context, kAtomTableBuckets);
    const Ref names = namespace_create(context, 0, kReaderNamespaceBuckets);
    const Ref dir = text_make(context, dir_.c_str());
    const Ref base = text_make(context, "in");
    Reader* reader = reader_open(context, atoms, names, dir, 0, base, "RGS");
    int tokens = 0;
    for (Ref token = reader_next(context, reader); token != 0; token = reader_next(context, reader)) {
      ++tokens;
      // Read before token_free, after which the token may no longer be looked at.
      const bool end = is_end(token);
      token_free(context, token);
      if (end) break;
    }
    // Tells a full run from a failed one better than the tokens do: a number whose allocation
    // fails gives a bad number token, not null, and reading goes on.
    const bool fired = engine::engine_fail_alloc_fired();
    engine::engine_fail_alloc_after(0);
    // Cleanup runs with no failure armed and may get null for whatever was not made. The reader
    // goes first, then the tables, and the context they live in last.
    reader_close(context, reader);
    text_free(context, dir);
    text_free(context, base);
    symtab_free(context, atoms, text_free);
    namespace_free(context, names, text_free, value_release);
    engine::context_destroy(context);
    EXPECT_EQ(engine::engine_live_objects(), before);
    // No failure fired, so n is beyond the last allocation of the run and all of them have been
    // tried.
    if (!fired) {
      EXPECT_EQ(tokens, 19);  // the entry's 16, two atoms and the end
      break;
    }
    // Stops at the first bad round, as the following ones would likely repeat the same report.
    ASSERT_FALSE(HasFailure());
  }
}

}  // namespace
}  // namespace bmx::test
