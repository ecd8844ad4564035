// Registry records: the worked entry, the one-or-two-boolean ending, name
// lists, the origin code, malformed entries ending the listing, ownership,
// the descriptor, the context guard and exhaustion at every allocation.
#include <gtest/gtest.h>

#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

#include "platform/timestamp.hpp"
#include "registry/record.hpp"
#include "registry_fixture.hpp"
#include "script/lexer.hpp"

namespace bmx::registry {
namespace {

using engine::kNull;
using engine::kTrue;
using Names = std::vector<std::string>;

// The product, the parent and the names stand without quotes and are read as identifiers; the
// other texts are quoted strings. Two booleans close the entry, so it is complete without a look
// at what follows, and it can stand last in a file or before another entry.
constexpr const char kWorked[] =
    "12 alpha base \"alpha.prd\" \"1.2.0.3\" \"Alpha Utilities\" 2048 \"03/06/97 06:53:09 PM\" "
    "[beta, gamma] \"\" true false\n";

// An entry with the given number and product and the ending `tail` (name list onward).
std::string entry(int number, const std::string& product, const std::string& tail,
                  const std::string& date = "01/02/97 03:04:05 AM") {
  // The product goes in unquoted, so a reserved word passed here would not read as an identifier.
  // The tail has to bring the name list, the remark and the booleans, in that order, since nothing
  // is added after it but the newline.
  return std::to_string(number) + " " + product + " base \"f.prd\" \"1.0\" \"Label\" 10 \"" + date + "\" " +
         tail + "\n";
}

// The flags of an entry hang on its descriptor, not on the record itself, so the flag helpers take
// two steps: from the record to its descriptor, then to the flag. A set flag is kTrue and a
// cleared one is kNull.
class RecordTest : public test::RegistryTest {
 protected:
  Ref descriptor(Ref record) { return record_descriptor(s_.ctx, record); }
  Ref visible(Ref record) { return descriptor_visible(s_.ctx, descriptor(record)); }
  Ref open_flag(Ref record) { return descriptor_open(s_.ctx, descriptor(record)); }
};

TEST_F(RecordTest, WorkedEntryFillsEveryField) {
  open(kWorked);
  const Ref r = next();
  ASSERT_NE(r, kNull);
  Context* c = s_.ctx;
  EXPECT_EQ(script::number_value(record_number(c, r)), 12u);
  EXPECT_EQ(product(r), "alpha");
  EXPECT_EQ(chars(record_parent(c, r)), "base");
  EXPECT_EQ(chars(record_filename(c, r)), "alpha.prd");
  EXPECT_EQ(chars(record_version(c, r)), "1.2.0.3");
  EXPECT_EQ(chars(record_interface_label(c, r)), "Alpha Utilities");
  EXPECT_EQ(script::number_value(record_size(c, r)), 2048u);
  // The expected time comes from time_parse in the same process, so the check holds in whatever
  // time zone the tests run.
  EXPECT_EQ(date_time(record_date(c, r)), time_parse("03/06/97 06:53:09 PM", nullptr));
  // The list holds the names in reverse: the file says [beta, gamma], and gamma is at its head.
  EXPECT_EQ(names(r), (Names{"gamma", "beta"}));
  EXPECT_EQ(chars(record_remark(c, r)), "");
  EXPECT_EQ(record_reserved(c, r), kNull);
  // Code 0 is a number object of its own, so a record with code 0 differs from one with no origin,
  // which gives kNull.
  ASSERT_NE(record_origin(c, r), kNull);
  EXPECT_EQ(script::number_value(record_origin(c, r)), 0u);

  const Ref d = descriptor(r);
  ASSERT_NE(d, kNull);
  // Record and descriptor point at each other: the descriptor's owner is the very record it was
  // reached from.
  EXPECT_EQ(descriptor_owner(c, d), r);
  EXPECT_EQ(descriptor_next(c, d), kNull);
  EXPECT_EQ(descriptor_first_child(c, d), kNull);
  EXPECT_EQ(descriptor_third_link(c, d), kNull);
  // The ending "true false" gives the first boolean to the visible flag and the second to the open
  // flag; the selected flag has no place in the file and starts cleared.
  EXPECT_EQ(descriptor_visible(c, d), kTrue);
  EXPECT_EQ(descriptor_selected(c, d), kNull);
  EXPECT_EQ(descriptor_open(c, d), kNull);

  // Product, Parent and the names are the name space's interned texts.
  EXPECT_EQ(record_product(c, r), script::namespace_intern(c, s_.symbols, "ALPHA"));
  // These compare references, not characters. Interning ignores case, so "Base" finds the text
  // already stored for "base", and equality shows that the record holds the shared text and no
  // copy.
  EXPECT_EQ(record_parent(c, r), script::namespace_intern(c, s_.symbols, "Base"));
  EXPECT_EQ(engine::list_head(c, record_names(c, r)), script::namespace_intern(c, s_.symbols, "gamma"));

  EXPECT_EQ(next(), kNull);
  EXPECT_EQ(next(), kNull);  // and again at the end
}

// With two booleans the first sets visible and the second sets open. A single one sets open alone,
// and visible is then taken as true: "false" gives visible and not open, while "false true" gives
// hidden and open.
TEST_F(RecordTest, OneOrTwoBooleansEndAnEntry) {
  struct Case {
    const char* ending;
    Ref visible;
    Ref open;
  };
  // Order matters here. The row "false" must be followed by another entry, so that the token after
  // its boolean is a number, and "true" must stay last, so that its single boolean meets the end
  // of input.
  const Case cases[] = {
      {"false", kTrue, kNull},
      {"false true", kNull, kTrue},
      {"true false", kTrue, kNull},
      {"FALSE False", kNull, kNull},
      {"true", kTrue, kTrue},  // last: followed by the end of input
  };
  std::string file;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    file += entry(static_cast<int>(i), "p" + std::to_string(i), std::string("[] \"\" ") + cases[i].ending);
  open(file);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "row " << i << ": " << cases[i].ending);
    const Ref r = next();
    ASSERT_NE(r, kNull);
    // After a single boolean the next entry's number was given back and starts it.
    EXPECT_EQ(script::number_value(record_number(s_.ctx, r)), i);
    EXPECT_EQ(product(r), "p" + std::to_string(i));
    EXPECT_EQ(visible(r), cases[i].visible);
    // None of the endings may touch the selected flag, whichever booleans they hold.
    EXPECT_EQ(descriptor_selected(s_.ctx, descriptor(r)), kNull);
    EXPECT_EQ(open_flag(r), cases[i].open);
  }
  EXPECT_EQ(next(), kNull);
}

// A bad name list costs the entry its list but does not end the listing, unlike a bad token in
// another field. This works only if exactly the offending token is consumed: in "[a ; " the
// semicolon goes, and the next token is the remark "r".
TEST_F(RecordTest, NameListsReadInReverseAndMalformedOnesGiveNoList) {
  struct Case {
    const char* list;
    bool present;
    Names names;
    const char* remark;
  };
  const Case cases[] = {
      {"[ ]", true, {}, "r"},
      {"[a]", true, {"a"}, "r"},
      {"[a, b, c]", true, {"c", "b", "a"}, "r"},
      {"[ a ,b,c ]", true, {"c", "b", "a"}, "r"},
      {"[Qq, QQ, qq]", true, {"Qq", "Qq", "Qq"}, "r"},  // one interned name, spelt as first seen
      {"\"no list\"", false, {}, "r"},     // a string in place of "[" is consumed
      {"[a ; ", false, {}, "r"},          // malformed: reading goes on after the offending token
      {"[a, ;", false, {}, "r"},
      {"[; ", false, {}, "r"},
  };
  std::string file;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    file += entry(static_cast<int>(i), "p", std::string(cases[i].list) + " \"" + cases[i].remark + "\" true false");
  open(file);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "row " << i << ": " << cases[i].list);
    const Ref r = next();
    ASSERT_NE(r, kNull);
    EXPECT_EQ(script::number_value(record_number(s_.ctx, r)), i);
    // An empty list and a missing one both yield no names, so the reference itself has to be
    // checked: "[ ]" gives a list that is not kNull, a malformed list gives kNull.
    EXPECT_EQ(record_names(s_.ctx, r) != kNull, cases[i].present);
    EXPECT_EQ(names(r), cases[i].names);
    // The remark shows that reading resumed at the right token. One token too many or too few
    // consumed in the list would put something else in its place.
    EXPECT_EQ(chars(record_remark(s_.ctx, r)), cases[i].remark);
  }
  // All rows share one file, so an entry that left tokens behind would spoil the rows after it or
  // show up here.
  EXPECT_EQ(next(), kNull);
}

TEST_F(RecordTest, MalformedEntryEndsTheListing) {
  // Each row spoils one token of the second of three entries.
  struct Case {
    const char* what;
    std::string second;
  };
  // The tail is valid, so in the rows that use it the fault lies in the fields before the list.
  // The last rows that spell out their own ending test the remark and the boolean.
  const std::string good_tail = "[] \"\" true false";
  // A reserved word is no product name in any spelling, hence Mark and TRUE. In "no list, no
  // remark" the string "x" is consumed in place of the list, so the reader finds true where the
  // remark should be.
  const Case cases[] = {
      {"number is an identifier", "x p base \"f\" \"v\" \"l\" 1 \"01/01/97 01:01:01 AM\" " + good_tail},
      {"product is a number", "2 3 base \"f\" \"v\" \"l\" 1 \"01/01/97 01:01:01 AM\" " + good_tail},
      {"product is Mark", "2 Mark base \"f\" \"v\" \"l\" 1 \"01/01/97 01:01:01 AM\" " + good_tail},
      {"product is TRUE", "2 TRUE base \"f\" \"v\" \"l\" 1 \"01/01/97 01:01:01 AM\" " + good_tail},
      {"parent is a string", "2 p \"base\" \"f\" \"v\" \"l\" 1 \"01/01/97 01:01:01 AM\" " + good_tail},
      {"file name is a number", "2 p base 5 \"v\" \"l\" 1 \"01/01/97 01:01:01 AM\" " + good_tail},
      {"version is an identifier", "2 p base \"f\" v \"l\" 1 \"01/01/97 01:01:01 AM\" " + good_tail},
      {"label is a boolean", "2 p base \"f\" \"v\" true 1 \"01/01/97 01:01:01 AM\" " + good_tail},
      {"size is a string", "2 p base \"f\" \"v\" \"l\" \"1\" \"01/01/97 01:01:01 AM\" " + good_tail},
      {"date is a number", "2 p base \"f\" \"v\" \"l\" 1 970101 " + good_tail},
      {"remark is missing", "2 p base \"f\" \"v\" \"l\" 1 \"01/01/97 01:01:01 AM\" [] true false"},
      {"no list, no remark", "2 p base \"f\" \"v\" \"l\" 1 \"01/01/97 01:01:01 AM\" \"x\" true"},
      {"no boolean", "2 p base \"f\" \"v\" \"l\" 1 \"01/01/97 01:01:01 AM\" [] \"\" 3"},
      {"lexical error", "2 p base \"f\" \"v\" \"l\" 1 @ " + good_tail},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "row " << i << ": " << cases[i].what);
    // The third entry is well formed on purpose: a reader that skipped the bad entry and went on
    // would return two records instead of one.
    open(entry(1, "first", good_tail) + cases[i].second + "\n" + entry(3, "third", good_tail));
    const std::vector<Ref> read = read_all();
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(product(read[0]), "first");
    // Each row needs a new session, because the reader stopped partway through the file.
    TearDown();
    SetUp();
  }
}

TEST_F(RecordTest, OriginCodeFromTheOriginArgument) {
  struct Case {
    std::uint32_t argument;
    bool present;
    std::uint32_t code;
  };
  // Arguments 0 and 1 give code 0, 2 gives 2 and 4 gives 1; the others give no origin. The low
  // sixteen bits of 65536 and 65538 are 0 and 2, so these rows fail if the argument is cut to
  // sixteen bits before it is compared.
  const Case cases[] = {
      {0, true, 0}, {1, true, 0}, {2, true, 2}, {3, false, 0}, {4, true, 1},
      {5, false, 0}, {65535, false, 0}, {65536, false, 0}, {65538, false, 0}, {4294967295u, false, 0},
  };
  std::string file;
  // Each call of next uses up one entry, so the file holds one identical entry per argument.
  for (std::size_t i = 0; i < std::size(cases); ++i) file += entry(1, "p", "[] \"\" true false");
  open(file);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "row " << i << ": argument " << cases[i].argument);
    const Ref argument = script::number_make(s_.ctx, cases[i].argument);
    const Ref r = next(argument);
    script::number_free(s_.ctx, argument);  // the record keeps its own number
    ASSERT_NE(r, kNull);
    const Ref origin = record_origin(s_.ctx, r);
    EXPECT_EQ(origin != kNull, cases[i].present);
    if (origin != kNull) {
      EXPECT_EQ(script::number_value(origin), cases[i].code);
    }
  }
}

TEST_F(RecordTest, StringsAreStoredUnchangedAndLayoutIsFree) {
  // Percent signs, backslashes and a line break inside quotes must come through as they are, with
  // no expansion or escape handling. 4294967295 is the largest value an unsigned 32-bit size can
  // hold.
  const std::string one_line =
      "5 Prod_1 _base \"%HOME%\\bin\\p.exe\" \"%V%\" \"two\nlines\" 4294967295 \"12/31/96 11:59:59 PM\" "
      "[x, y] \"%\" true\n";
  // The same tokens as above, parted by line breaks, tabs, a carriage return and both kinds of
  // comment, one of them inside the name list. The line break within the label is part of the
  // string and has to stay.
  const std::string spread =
      "# a registry written by hand\n5\n  Prod_1 /* product */ _base\n\"%HOME%\\bin\\p.exe\"\r\n\"%V%\"\n"
      "\"two\nlines\"\t4294967295 # size\n\"12/31/96 11:59:59 PM\" [ x /* first */ ,\n y ]\n\"%\"\n"
      "/* visible */ true\n";
  for (const std::string& file : {one_line, spread}) {
    SCOPED_TRACE(test::escape(file));
    open(file);
    const Ref r = next();
    ASSERT_NE(r, kNull);
    EXPECT_EQ(product(r), "Prod_1");
    EXPECT_EQ(chars(record_parent(s_.ctx, r)), "_base");
    EXPECT_EQ(chars(record_filename(s_.ctx, r)), "%HOME%\\bin\\p.exe");
    EXPECT_EQ(chars(record_version(s_.ctx, r)), "%V%");
    EXPECT_EQ(chars(record_interface_label(s_.ctx, r)), "two\nlines");
    EXPECT_EQ(script::number_value(record_size(s_.ctx, r)), 4294967295u);
    EXPECT_EQ(date_time(record_date(s_.ctx, r)), time_parse("12/31/96 11:59:59 PM", nullptr));
    EXPECT_EQ(names(r), (Names{"y", "x"}));
    EXPECT_EQ(chars(record_remark(s_.ctx, r)), "%");
    // The only boolean, true, sets the open flag; visible is true because no second boolean was
    // given.
    EXPECT_EQ(visible(r), kTrue);
    EXPECT_EQ(open_flag(r), kTrue);
    EXPECT_EQ(next(), kNull);
    TearDown();
    SetUp();
  }
}

// A date string that cannot be read does not end the listing. The record is still made, and its
// date holds -1.
TEST_F(RecordTest, DatesThatAreNoDatesAndTwoDigitYears) {
  struct Case {
    const char* date;
    int year;  // local year, or 0 for no date
  };
  const Case cases[] = {
      {"01/01/69 12:00:00 AM", 1969},
      {"12/31/68 11:59:59 PM", 2068},
      {"7/4/99 1:02:03 pm", 1999},
      {"", 0},
      {"not a date", 0},
      {"13/45/97", 0},
  };
  std::string file;
  for (const Case& c : cases) file += entry(1, "p", "[] \"\" true", c.date);
  open(file);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "row " << i << ": " << cases[i].date);
    const Ref r = next();
    ASSERT_NE(r, kNull);
    const std::time_t when = date_time(record_date(s_.ctx, r));
    if (cases[i].year == 0) {
      EXPECT_EQ(when, static_cast<std::time_t>(-1));
    } else {
      std::tm local{};
      // The date was read as local time, so it is turned back into local time before the year is
      // compared; in UTC, a time at the very start or end of a year could fall in the neighbouring
      // one.
      ASSERT_NE(localtime_r(&when, &local), nullptr);
      EXPECT_EQ(local.tm_year + 1900, cases[i].year);
    }
  }
}

TEST_F(RecordTest, RecordOwnsItsValuesButNotTheNamesOrTheirCells) {
  open(kWorked);
  const Ref r = registry_record_read(s_.ctx, s_.reader, origin_);
  ASSERT_NE(r, kNull);
  // Both references are taken while the record exists, since it cannot be asked for them after it
  // is freed.
  const Ref list = record_names(s_.ctx, r);
  const Ref product_text = record_product(s_.ctx, r);

  // The record's values outlive the reader.
  script::reader_close(s_.ctx, s_.reader);
  // The reader is closed already, so the session must not keep a pointer to it.
  s_.reader = nullptr;
  EXPECT_EQ(chars(record_interface_label(s_.ctx, r)), "Alpha Utilities");

  registry_record_free(s_.ctx, r);
  // The names and the cells are still there: three cells (two names and the end) go now.
  EXPECT_EQ(chars(product_text), "alpha");
  EXPECT_EQ(chars(engine::list_head(s_.ctx, list)), "gamma");
  const long before_cells = engine::engine_live_objects();
  // The cells are freed with free_nothing for their contents, because the names belong to the name
  // space. Freeing them here would leave it with dead texts.
  engine::list_free(s_.ctx, list, true, engine::free_nothing);
  EXPECT_EQ(before_cells - engine::engine_live_objects(), 3);
  EXPECT_EQ(chars(product_text), "alpha");
  // TearDown frees the name space: every object is then gone.
}

TEST_F(RecordTest, DescriptorIsFreedAloneAndFreeingIgnoresNull) {
  open("");
  const Ref owner = script::number_make(s_.ctx, 9);
  // The owner is only a reference to the descriptor, so a plain number will do. The last three
  // arguments are visible, selected and open, and visible differs from the others so that a mix-up
  // shows.
  const Ref d = descriptor_create(s_.ctx, owner, kNull, kTrue, kTrue);
  ASSERT_NE(d, kNull);
  EXPECT_EQ(descriptor_owner(s_.ctx, d), owner);
  EXPECT_EQ(descriptor_visible(s_.ctx, d), kNull);
  EXPECT_EQ(descriptor_selected(s_.ctx, d), kTrue);
  EXPECT_EQ(descriptor_open(s_.ctx, d), kTrue);
  descriptor_free(s_.ctx, d);
  EXPECT_EQ(script::number_value(owner), 9u);
  script::number_free(s_.ctx, owner);
  descriptor_free(s_.ctx, kNull);
  registry_record_free(s_.ctx, kNull);
  registry_record_release(s_.ctx, kNull);
  EXPECT_EQ(registry_record_read(s_.ctx, nullptr, origin_), kNull);
  EXPECT_EQ(next(), kNull);  // an empty file has no entry
}

TEST_F(RecordTest, UnusableContextGivesEmptyResultsAndTouchesNothing) {
  // The second entry is there for the end of the test: it can be read whole only if the calls with
  // a bad context took no tokens.
  open(kWorked + entry(2, "second", "[] \"\" true"));
  const Ref r = registry_record_read(s_.ctx, s_.reader, origin_);
  ASSERT_NE(r, kNull);
  using Op = Ref (*)(Context*, Ref record);
  struct Row {
    const char* name;
    Op op;
  };
  // Calls that return nothing, or need more arguments, are wrapped in lambdas to fit Op. The
  // wrapped frees return 0, so one check against kNull serves every row.
  const Row rows[] = {
      {"product", record_product},         {"number", record_number},
      {"parent", record_parent},           {"filename", record_filename},
      {"version", record_version},         {"label", record_interface_label},
      {"size", record_size},               {"date", record_date},
      {"names", record_names},             {"descriptor", record_descriptor},
      {"remark", record_remark},           {"reserved", record_reserved},
      {"origin", record_origin},
      {"descriptor_owner", [](Context* c, Ref rec) { return descriptor_owner(c, record_descriptor(c, rec)); }},
      {"record free", [](Context* c, Ref rec) { registry_record_free(c, rec); return Ref{0}; }},
      {"record release", [](Context* c, Ref rec) { registry_record_release(c, rec); return Ref{0}; }},
      {"descriptor_create", [](Context* c, Ref rec) { return descriptor_create(c, rec, 1, 1, 1); }},
  };
  Context* closed = engine::context_create("closed");
  ASSERT_NE(closed, nullptr);
  // The context is closed but not yet destroyed, so its pointer can still be passed in. It is
  // destroyed only after the loop.
  engine::context_close(closed);
  const long live = engine::engine_live_objects();
  for (Context* bad : {static_cast<Context*>(nullptr), closed}) {
    for (std::size_t i = 0; i < std::size(rows); ++i) {
      SCOPED_TRACE(testing::Message() << "row " << i << ": " << rows[i].name
                                      << (bad == nullptr ? " (null context)" : " (closed context)"));
      EXPECT_EQ(rows[i].op(bad, r), kNull);
      EXPECT_EQ(engine::engine_live_objects(), live);
    }
    EXPECT_EQ(registry_record_read(bad, s_.reader, origin_), kNull);
    // The descriptor is fetched through the good context, so a real object reaches the call and
    // only the bad context can stop it from being freed.
    descriptor_free(bad, record_descriptor(s_.ctx, r));
    EXPECT_EQ(engine::engine_live_objects(), live);
  }
  engine::context_destroy(closed);
  // Nothing was read or freed through the unusable contexts.
  EXPECT_EQ(chars(record_interface_label(s_.ctx, r)), "Alpha Utilities");
  EXPECT_EQ(descriptor_owner(s_.ctx, record_descriptor(s_.ctx, r)), r);
  registry_record_release(s_.ctx, r);
  const Ref second = next();
  ASSERT_NE(second, kNull) << "a bad call consumed tokens";
  EXPECT_EQ(product(second), "second");
}

// Derives from the plain directory fixture, as the test opens and closes a session of its own for
// every allocation it makes fail.
class RecordExhaustion : public test::TempDirTest {};

// Every allocation of reading a file of two entries is made to fail in turn,
// in a fresh context each time so that the boxes and names made on the way
// count too. Reading stops at the first null, as the administration API's
// does. A failure leaves no record half-made: a record read is whole, or only
// its descriptor is missing; and every run ends with nothing left allocated,
// the token given back after the first entry's single boolean included.
TEST_F(RecordExhaustion, EveryAllocationOfAReadFailsCleanly) {
  // The first entry ends in one boolean, so the reader takes the 12 of the second entry to look
  // ahead and has to give it back. That puts the give-back among the steps that can fail.
  test::write_bytes(path("reg.rgs"), entry(2, "first", "[x] \"r\" true") + kWorked);
  // Taken before any session exists, so each run must return to it once its records, origin number
  // and session are gone.
  const long start = engine::engine_live_objects();
  int descriptor_failures = 0;
  long n = 1;
  for (;; ++n) {
    SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
    test::RegistrySession s;
    ASSERT_TRUE(s.open(dir_.string(), "reg", "rgs"));
    const Ref origin = script::number_make(s.ctx, 2);
    // Armed only after the session is open and the origin number made, so that n counts
    // allocations of the reading alone.
    engine::engine_fail_alloc_after(n);
    std::vector<Ref> records;
    // The size is tested first, so no third read is tried after two records, and a null ends the
    // loop at once.
    for (Ref r; records.size() < 2 && (r = registry_record_read(s.ctx, s.reader, origin)) != kNull;)
      records.push_back(r);
    const bool fired = engine::engine_fail_alloc_fired();
    // The flag is read before this call, and 0 switches the failures off so that the checks and
    // the clean-up run undisturbed.
    engine::engine_fail_alloc_after(0);
    bool affected = records.size() != 2;
    for (Ref r : records) {
      // Both entries have names and the origin argument 2 has a code, so none of these fields may
      // be null in a whole record.
      for (Ref f : {record_number(s.ctx, r), record_filename(s.ctx, r), record_version(s.ctx, r),
                    record_interface_label(s.ctx, r), record_size(s.ctx, r), record_date(s.ctx, r),
                    record_names(s.ctx, r), record_remark(s.ctx, r), record_origin(s.ctx, r)})
        EXPECT_NE(f, kNull);
      if (record_descriptor(s.ctx, r) == kNull) {
        affected = true;
        ++descriptor_failures;
      }
    }
    // This holds both ways: a failed allocation must show as a missing record or descriptor, and
    // without a failure nothing may be missing.
    EXPECT_EQ(affected, fired);
    for (Ref r : records) registry_record_release(s.ctx, r);
    script::number_free(s.ctx, origin);
    s.close();
    ASSERT_EQ(engine::engine_live_objects(), start);
    // The first run in which no failure fires has gone past the last allocation, so n ends one
    // above the number of allocations a full read makes.
    if (!fired) break;
  }
  EXPECT_EQ(descriptor_failures, 2);  // one run per entry
  EXPECT_GT(n, 30);                   // the runs went through the lexer's allocations too
}

}  // namespace
}  // namespace bmx::registry
