// Value kinds, numbers and texts: kinds and their names, the shared boxes,
// release by kind, numerals, formatting with the null markers, texts and
// their hash and equality, and the constructors under exhausted memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/lists.hpp"
#include "script_fixture.hpp"

namespace bmx::test {
namespace {

using namespace bmx::script;

class ValuesTest : public ScriptTest {};

TEST_F(ValuesTest, EachTagHasItsNameAndExactlyItsOwnTest) {
  using Test = bool (*)(Ref);
  // The position is the tag: row i must describe tag i, because the loop below uses the tag as
  // index for both the name and the test.
  const struct {
    const char* name;
    Test test;
  } kinds[] = {
      {"VOID", value_is_void},         {"FAILURE", value_is_failure},   {"BOOLEAN", value_is_boolean},
      {"ATOM", value_is_atom},         {"NUMBER", value_is_number},     {"VOLUMEMAP", value_is_volume_map},
      {"STRING", value_is_string},     {"OPTIONAL", value_is_optional}, {"ANY", value_is_any},
      {"SIGNAL", value_is_signal},     {"GROUP", value_is_group},       {"PRODUCT", value_is_product},
      {"REGISTRY", value_is_registry}, {"LIST", value_is_list},
  };
  // A plain object tagged in place with every tag 0-15.
  const Ref object = engine::object_alloc(ctx_, 8, "test");
  for (unsigned tag = 0; tag < 16; ++tag) {
    SCOPED_TRACE("tag " + std::to_string(tag));
    ASSERT_EQ(engine::set_value_tag(ctx_, object, tag, false), object);
    EXPECT_EQ(value_kind(object), tag);
    // A known text in the buffer shows whether kind_name wrote to it. Tags 14 and 15 have no name:
    // the result is 0 and the buffer stays as it was.
    char name[kKindNameSize] = "unchanged";
    if (tag < 14) {
      EXPECT_EQ(kind_name(object, name), std::strlen(kinds[tag].name));
      EXPECT_STREQ(name, kinds[tag].name);
      for (unsigned other = 0; other < 14; ++other) EXPECT_EQ(kinds[other].test(object), other == tag) << other;
    } else {
      EXPECT_EQ(kind_name(object, name), 0u);
      EXPECT_STREQ(name, "unchanged");
    }
    EXPECT_EQ(value_is_numeric(object), tag == kValueNumber || tag == kValueVolumeMap);
  }
  engine::object_free(ctx_, object);

  char name[kKindNameSize];
  // The null reference reads as VOID, with the name written out as for a real value, so a caller
  // can ask for the name without a null check.
  EXPECT_EQ(kind_name(0, name), 4u);
  EXPECT_STREQ(name, "VOID");
  EXPECT_TRUE(value_is_void(1));
}

TEST_F(ValuesTest, MarkersAndBooleansAreSharedBoxesPerContext) {
  for (unsigned kind : {kValueFailure, kValueOptional, kValueAny}) {
    SCOPED_TRACE("kind " + std::to_string(kind));
    const Ref box = make_value(ctx_, kind, 12345);  // the object is ignored
    ASSERT_NE(box, 0u);
    EXPECT_EQ(make_value(ctx_, kind, 0), box);
    EXPECT_EQ(value_kind(box), kind);
    EXPECT_EQ(value_payload(box), 0u);
  }
  const Ref yes = make_value(ctx_, kValueBoolean, 1);
  EXPECT_EQ(make_value(ctx_, kValueBoolean, 1), yes);
  const Ref no = make_value(ctx_, kValueBoolean, 0);
  EXPECT_NE(no, yes);
  EXPECT_EQ(value_payload(yes), 1u);
  EXPECT_EQ(value_payload(no), 0u);
  EXPECT_TRUE(value_is_boolean(no));

  // The shared boxes belong to one context. The same request in a second context gives another
  // reference, so boxes can be compared by reference only within their own context.
  Context* other = engine::context_create("other");
  ASSERT_NE(other, nullptr);
  EXPECT_NE(make_value(other, kValueBoolean, 1), yes);
  EXPECT_NE(make_value(other, kValueFailure, 0), make_value(ctx_, kValueFailure, 0));
  engine::context_destroy(other);

  // Tags run from 0 to 15, so 16 is the first kind to be refused.
  EXPECT_EQ(make_value(ctx_, 16, 1), 0u);
}

TEST_F(ValuesTest, AtomsAreBoxedOtherKindsTaggedInPlace) {
  const Ref text = text_make(ctx_, "alpha");
  EXPECT_EQ(value_kind(text), kValueVoid);  // a fresh text is VOID

  // The atom is a separate box with the text as its payload. Asking again for the same text
  // returns the same box, so atoms of one text can be compared by reference.
  const Ref atom = make_value(ctx_, kValueAtom, text);
  EXPECT_NE(atom, text);
  EXPECT_EQ(value_payload(atom), text);
  EXPECT_EQ(make_value(ctx_, kValueAtom, text), atom);
  EXPECT_EQ(value_kind(text), kValueVoid);  // boxing leaves the text alone

  // Tagging in place keeps the reference and changes the kind from VOID to STRING; the payload is
  // then the object itself, not something inside it.
  EXPECT_EQ(make_value(ctx_, kValueString, text), text);
  EXPECT_TRUE(value_is_string(text));
  EXPECT_EQ(value_payload(text), text);

  // A token kind written later keeps the value tag, and the other way round.
  EXPECT_EQ(token_string(ctx_, text), text);
  EXPECT_EQ(value_kind(text), kValueString);
  EXPECT_EQ(token_kind(text), kTokenString);
  text_free(ctx_, text);
}

int g_records_released = 0;
// Counts without freeing, so the test still owns the record and has to free it itself.
void count_record(Context*, Ref) { ++g_records_released; }

TEST_F(ValuesTest, ReleaseFreesWhatEachKindOwns) {
  g_records_released = 0;
  value_set_registry_release(count_record);
  const long before = engine::engine_live_objects();

  value_release(ctx_, make_value(ctx_, kValueNumber, number_make(ctx_, 7)));
  value_release(ctx_, make_value(ctx_, kValueString, text_make(ctx_, "s")));
  // LIST: only the first cell goes; the rest of the list and the heads stay.
  const Ref end = engine::list_new(ctx_);
  const Ref rest = engine::list_cons(ctx_, 5, end);
  const Ref head = number_make(ctx_, 9);
  // Four objects have been added by now: end, rest, the number and the new first cell. Releasing
  // the LIST value frees that cell alone, which leaves before + 3.
  value_release(ctx_, make_value(ctx_, kValueList, engine::list_cons(ctx_, head, rest)));
  EXPECT_EQ(engine::engine_live_objects(), before + 3);
  number_free(ctx_, head);
  // Frees both rest and end. The head 5 is a bare number and not an object, hence free_nothing.
  engine::list_free(ctx_, rest, true, engine::free_nothing);
  EXPECT_EQ(engine::engine_live_objects(), before);

  const Ref record = engine::object_alloc(ctx_, 8, "registry");
  value_release(ctx_, make_value(ctx_, kValueRegistry, record));
  EXPECT_EQ(g_records_released, 1);
  engine::object_free(ctx_, record);
  // The routine is installed without naming a context, so it is taken out again here; otherwise a
  // later release of a REGISTRY value could still end up in this test's counter.
  value_set_registry_release(nullptr);

  // Kinds that own nothing: the text inside the atom box survives.
  const Ref text = text_make(ctx_, "kept");
  for (unsigned kind : {kValueAtom, kValueBoolean, kValueFailure, kValueOptional, kValueAny}) {
    const Ref value = make_value(ctx_, kind, kind == kValueAtom ? text : 1);
    // Counted after make_value, since the first request for a shared box may allocate it. The
    // release must then leave that box alone, as later requests return it again.
    const long boxed = engine::engine_live_objects();
    value_release(ctx_, value);
    EXPECT_EQ(engine::engine_live_objects(), boxed) << kind;
  }
  EXPECT_EQ(chars(text), "kept");
  // The text still has the kind VOID, because boxing it as an atom did not tag it, so this release
  // must not free it.
  value_release(ctx_, text);  // VOID: nothing
  EXPECT_EQ(chars(text), "kept");
  text_free(ctx_, text);
}

TEST_F(ValuesTest, NumeralsWithKOrMScaleAndBlanksParseAndOverflowIsRefused) {
  // K multiplies by 1024 and M by 1048576, and the result must stay below 2^32: 4194303K is
  // 4294966272 and passes, while 4194304K is exactly 4294967296 and is refused. Missing digits
  // count as 0, even before a bare K or M. Blanks may surround a numeral but not split it.
  const struct {
    const char* text;
    bool numeral;
    std::uint32_t value;
  } rows[] = {
      {"12", true, 12},
      {" 10K ", true, 10240},
      {"2m", true, 2097152},
      {"3M", true, 3145728},
      {"1k", true, 1024},
      {"\t7\t", true, 7},
      {"0012", true, 12},
      {"", true, 0},
      {"   ", true, 0},
      {"K", true, 0},
      {" m ", true, 0},
      {"4294967295", true, 4294967295u},
      {"4194303K", true, 4294966272u},
      {"4095M", true, 4293918720u},
      {"4294967296", false, 0},
      {"99999999999", false, 0},
      {"4194304K", false, 0},
      {"4096M", false, 0},
      {"1 2", false, 0},
      {"1.5", false, 0},
      {"-1", false, 0},
      {"+1", false, 0},
      {"10KB", false, 0},
      {"10 K", false, 0},
      {"10KK", false, 0},
      {"x", false, 0},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE("row " + std::to_string(i) + ": \"" + rows[i].text + "\"");
    const Ref number = number_parse(ctx_, rows[i].text);
    // The reference, not the value, tells whether the text is a numeral: "" yields a real number
    // object holding 0, "x" yields the null reference. Refused rows then hand 0 to number_free,
    // which accepts it.
    EXPECT_EQ(number != 0, rows[i].numeral);
    if (number != 0) {
      EXPECT_EQ(number_value(number), rows[i].value);
    }
    number_free(ctx_, number);
  }
  EXPECT_EQ(number_parse(ctx_, nullptr), 0u);
}

TEST_F(ValuesTest, NumbersAndTextsFormatWithinTheirSizeAndNullShowsAMarker) {
  const struct {
    std::uint32_t value;
    const char* digits;
  } rows[] = {{0, "0"}, {7, "7"}, {10, "10"}, {2048, "2048"}, {4294967295u, "4294967295"}};
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    const Ref number = number_make(ctx_, rows[i].value);
    // One byte more than the formatter may use. 4294967295 has ten digits and fills the 11
    // characters together with its terminator, so the extra '#' would reveal a write past the end.
    char out[kNumberFormatSize + 1];
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(number_format(ctx_, number, out), std::strlen(rows[i].digits));
    EXPECT_STREQ(out, rows[i].digits);
    EXPECT_EQ(out[kNumberFormatSize], '#');  // never beyond the 11 characters
    number_free(ctx_, number);
  }
  char out[kNumberFormatSize];
  // The returned length leaves out the terminator. number_value gives 0 for a null number as well,
  // so the marker is what tells it from a real zero.
  EXPECT_EQ(number_format(ctx_, 0, out), 6u);
  EXPECT_STREQ(out, "%NMVD%");
  EXPECT_EQ(number_value(0), 0u);

  std::string text_out;
  EXPECT_EQ(text_format(ctx_, 0, text_out), 6u);
  EXPECT_EQ(text_out, "%SGVD%");
  const Ref text = text_make(ctx_, "Mixed Case %X%");
  EXPECT_EQ(text_format(ctx_, text, text_out), 14u);
  EXPECT_EQ(text_out, "Mixed Case %X%");
  text_free(ctx_, text);
}

TEST_F(ValuesTest, TextsCopyTheirCharactersAndFreeEverything) {
  const long before = engine::engine_live_objects();
  char source[] = "Abc";
  const Ref text = text_make(ctx_, source);
  // Changed after the text was made: the text still reads "Abc", so a caller may reuse its buffer
  // at once.
  source[0] = 'X';
  EXPECT_EQ(chars(text), "Abc");
  EXPECT_NE(text_chars(ctx_, text), source);
  EXPECT_EQ(engine::engine_live_objects(), before + 2);  // the record and its character block
  text_free(ctx_, text);
  EXPECT_EQ(engine::engine_live_objects(), before);

  // An empty text still has a character block, holding just the terminator, whereas the characters
  // of the null reference are nullptr.
  const Ref empty = text_make(ctx_, "");
  ASSERT_NE(text_chars(ctx_, empty), nullptr);
  EXPECT_STREQ(text_chars(ctx_, empty), "");
  text_free(ctx_, empty);

  EXPECT_EQ(text_chars(ctx_, 0), nullptr);
  EXPECT_EQ(text_make(ctx_, nullptr), 0u);
  text_free(ctx_, 0);
  number_free(ctx_, 0);

  // The character block is one object: 65 530 characters and the terminator fit, one more does not.
  const std::string largest(65530, 'c');
  const Ref big = text_make(ctx_, largest.c_str());
  EXPECT_EQ(chars(big), largest);
  text_free(ctx_, big);
  EXPECT_EQ(text_make(ctx_, (largest + "c").c_str()), 0u);
  // The refused text leaves nothing behind, not even a record without characters.
  EXPECT_EQ(engine::engine_live_objects(), before);
}

TEST_F(ValuesTest, TextHashFoldsAToZAndWrapsAtSixteenBits) {
  // Each folded code is shifted left by its position modulo 16, cut to 16 bits and added to a
  // 16-bit sum, which is then taken modulo the bucket count. In the row of 17 letters the first 16
  // terms come to 65441; q at position 16 is shifted by 0 and adds 113, and 65554 wraps to 18.
  const struct {
    const char* text;
    std::uint16_t buckets;
    std::uint16_t bucket;
  } rows[] = {
      {"", 57, 0},
      {"a", 57, 97 % 57},
      {"A", 7, 97 % 7},
      {"ab", 65535, 293},  // 97 + (98 << 1)
      {"AB", 65535, 293},
      {"abcdefghijklmnopq", 65535, 18},   // shifts wrap at 16, terms cut to 16 bits
      {"zzzzzzzzzzzzzzzzz", 65535, 0},    // the 16-bit sum wraps
      {"\xE4", 65535, 228},               // codes from 128 up count as they are
      {"[", 65535, 91},                   // only A-Z are folded
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    const Ref text = text_make(ctx_, rows[i].text);
    EXPECT_EQ(text_hash(ctx_, text, rows[i].buckets), rows[i].bucket);
    text_free(ctx_, text);
  }
  EXPECT_EQ(text_hash(ctx_, 0, 57), 0u);
}

TEST_F(ValuesTest, TextEqualityFoldsOnlyAtoZ) {
  // The pairs in the last row differ by 32 in their codes, just as "A" and "a" do, so folding that
  // flips this bit without checking for a letter would wrongly call them equal.
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } rows[] = {
      {"abc", "ABC", true},  {"Product_1", "pRODUCT_1", true}, {"", "", true},
      {"abc", "abd", false}, {"a", "ab", false},               {"ab", "a", false},
      {"[", "{", false},     {"@", "`", false},                {"\xC4", "\xE4", false},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    const Ref a = text_make(ctx_, rows[i].a);
    const Ref b = text_make(ctx_, rows[i].b);
    // Equality has to fold exactly as text_hash does: two equal texts with different hashes could
    // land in different buckets, and a symbol table would then miss the stored key.
    EXPECT_EQ(text_equal(ctx_, a, b), rows[i].equal);
    EXPECT_EQ(text_equal(ctx_, b, a), rows[i].equal);
    EXPECT_TRUE(text_equal(ctx_, a, a));
    // Null equals only null, and the order of the arguments makes no difference.
    EXPECT_FALSE(text_equal(ctx_, a, 0));
    EXPECT_FALSE(text_equal(ctx_, 0, a));
    text_free(ctx_, a);
    text_free(ctx_, b);
  }
  EXPECT_TRUE(text_equal(ctx_, 0, 0));
}

TEST_F(ValuesTest, ConstructorsUnderExhaustedMemoryLeaveNothing) {
  using Make = Ref (*)(Context*);
  // The two make_value rows have no release routine because their boxes are shared and stay with
  // the context; the other rows hand over an object that must be freed.
  const struct {
    const char* name;
    Make make;
    void (*release)(Context*, Ref);
  } rows[] = {
      {"number_make", [](Context* c) { return number_make(c, 5); }, number_free},
      {"number_parse", [](Context* c) { return number_parse(c, " 5K"); }, number_free},
      {"text_make", [](Context* c) { return text_make(c, "text"); }, text_free},
      {"make_value boolean", [](Context* c) { return make_value(c, kValueBoolean, 1); }, nullptr},
      {"make_value failure", [](Context* c) { return make_value(c, kValueFailure, 0); }, nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    exhaust([&] { return row.make(ctx_); },
            [&](Ref made) {
              if (row.release != nullptr) row.release(ctx_, made);
            });
  }
}

}  // namespace
}  // namespace bmx::test
