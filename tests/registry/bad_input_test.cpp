// Registry files that are not what the installer writes: garbage, NUL bytes,
// huge strings, entries cut short, long name lists. Reading must end without
// a crash or a leak (the fixture checks the live objects), after the entries
// that could be read.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "registry/record.hpp"
#include "registry_fixture.hpp"
#include "script/lexer.hpp"

namespace bmx::registry {
namespace {

using engine::kNull;

const std::string kGood =
    "1 a base \"a.prd\" \"1.0\" \"A\" 10 \"01/02/97 03:04:05 AM\" [b, c] \"\" true false\n";

class BadInputTest : public test::RegistryTest {
 protected:
  // Opens content and reads until a null record; the number read.
  std::size_t count(const std::string& content) {
    open(content);
    return read_all().size();
  }
  void reset() {
    TearDown();
    SetUp();
  }
};

TEST_F(BadInputTest, GarbageEndsTheReading) {
  std::string binary;
  std::uint32_t seed = 12345;
  for (int i = 0; i < 100000; ++i) {
    seed = seed * 1103515245u + 12345u;
    binary += static_cast<char>(seed >> 24);
  }
  struct Case {
    const char* what;
    std::string content;
    std::size_t records;
  };
  const Case cases[] = {
      {"binary", binary, 0},
      {"good, then binary", kGood + binary, 1},
      {"NUL in place of a token", kGood + "2 a base " + std::string(1, '\0') + " \"1\" \"A\" 1 \"x\" [] \"\" true", 1},
      {"NUL between entries", kGood + std::string(1, '\0') + kGood, 1},
      {"unterminated string", kGood + "1 a base \"never closed", 1},
      {"unterminated comment", kGood + "/* open", 1},
      {"number too big", kGood + "4294967296 a b \"\" \"\" \"\" 1 \"\" [] \"\" true", 1},
      {"too many digits", kGood + std::string(3000, '7'), 1},
      {"identifier too long", kGood + "1 " + std::string(2049, 'n') + " b \"\" \"\" \"\" 1 \"\" [] \"\" true", 1},
      {"longest identifier", "1 " + std::string(2048, 'n') + " b \"\" \"\" \"\" 1 \"\" [] \"\" true", 1},
      {"string too long", kGood + "1 a b \"" + std::string(2049, 's') + "\" \"\" \"\" 1 \"\" [] \"\" true", 1},
      {"only punctuation", "[[[ ]]] ,,, ;;; ( ) { } = == != && || ^^", 0},
      {"booleans only", "true false true", 0},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "row " << i << ": " << cases[i].what);
    EXPECT_EQ(count(cases[i].content), cases[i].records);
    for (int k = 0; k < 3; ++k) (void)next();  // reading on is safe too
    reset();
  }
  // A NUL inside a string: the text ends there, nothing else breaks.
  open(kGood + "2 a base \"x" + std::string(1, '\0') + "y\" \"1\" \"A\" 1 \"x\" [] \"\" true");
  const std::vector<Ref> read = read_all();
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(chars(record_filename(s_.ctx, read[1])), "x");
}

TEST_F(BadInputTest, AnEntryCutBeforeItsBooleansIsNoEntry) {
  // The worked entry's tokens; cut after k of them.
  const std::vector<std::string> tokens = {"12", "alpha", "base", "\"alpha.prd\"", "\"1.2.0.3\"",
                                           "\"Alpha Utilities\"", "2048", "\"03/06/97 06:53:09 PM\"",
                                           "[", "beta", ",", "gamma", "]", "\"\"", "true", "false"};
  for (std::size_t k = 0; k <= tokens.size(); ++k) {
    SCOPED_TRACE(testing::Message() << "cut after " << k << " tokens");
    std::string content = kGood;
    for (std::size_t t = 0; t < k; ++t) content += tokens[t] + " ";
    // Fifteen tokens end in one boolean, which is a whole entry too.
    EXPECT_EQ(count(content), k >= 15 ? 2u : 1u);
    reset();
  }
}

TEST_F(BadInputTest, ATenMegabyteStringOnOneLineLeavesOnlyTheEntriesBeforeIt) {
  std::string content = kGood + "2 a b \"" + std::string(10 * 1024 * 1024, 'q') + "\" \"\" \"\" 1 \"\" [] \"\" true";
  EXPECT_EQ(count(content), 1u);
  reset();
  // The same file without its closing quote.
  content.resize(content.size() / 2);
  EXPECT_EQ(count(content), 1u);
}

TEST_F(BadInputTest, LongNameListsReadThroughTheBufferedStream) {
  std::string list = "[";
  const int kNames = 20000;
  for (int i = 0; i < kNames; ++i) list += (i ? ", n" : "n") + std::to_string(i);
  list += "]";
  open(kGood + "2 a base \"a\" \"1\" \"A\" 1 \"01/02/97 03:04:05 AM\" " + list + " \"r\" false\n" + kGood);
  const std::vector<Ref> read = read_all();
  ASSERT_EQ(read.size(), 3u);
  const std::vector<std::string> got = names(read[1]);
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kNames));
  EXPECT_EQ(got.front(), "n" + std::to_string(kNames - 1));
  EXPECT_EQ(got.back(), "n0");

  // Cut in the middle of the list: its cells are released, reading ends.
  reset();
  EXPECT_EQ(count(kGood + "2 a base \"a\" \"1\" \"A\" 1 \"x\" " + list.substr(0, list.size() / 2)), 1u);
}

TEST_F(BadInputTest, DateThatIsNoDateStillGivesARecord) {
  open("1 a b \"\" \"\" \"\" 1 \"yesterday at noon\" [] \"\" true\n"
       "2 a b \"\" \"\" \"\" 1 \"99/99/99 99:99:99 XM\" [] \"\" true\n");
  const std::vector<Ref> read = read_all();
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(date_time(record_date(s_.ctx, read[0])), static_cast<std::time_t>(-1));
  EXPECT_NE(record_date(s_.ctx, read[1]), kNull);
}

// Tokens of kinds 1-8 are shared boxes: once each has been met, reading more
// of them costs one queue node per token and nothing else.
TEST_F(BadInputTest, NoAllocationPerTokenForSharedKindsAfterFirstUse) {
  const std::string kinds =
      "[ ] { } ( ) : = , ; . if else while mark + - * / == != < > && || ^^ & | ^ true false TRUE "
      "@ 99999999999 " + std::string(2049, 'z') + " ";
  open(kinds + kinds);
  // Allocations per reader_next over both passes and three reads at the end.
  std::vector<long> cost;
  std::vector<unsigned> kind;
  for (int ends = 0; ends < 4;) {
    const long live = engine::engine_live_objects();
    const Ref t = script::reader_next(s_.ctx, s_.reader);
    ASSERT_NE(t, kNull);
    cost.push_back(engine::engine_live_objects() - live);
    kind.push_back(script::token_kind(t));
    if (script::is_end(t)) ++ends;
  }
  const std::size_t per_pass = (cost.size() - 4) / 2;
  ASSERT_EQ(per_pass, 35u);
  for (std::size_t i = 0; i < cost.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "token " << i << ", kind " << kind[i]);
    EXPECT_GE(kind[i], 1u);
    EXPECT_LE(kind[i], 8u);
    if (i < per_pass) {
      EXPECT_EQ(kind[i], kind[i + per_pass]);
    } else if (i > 2 * per_pass) {  // past the first end of input, itself a first use
      EXPECT_EQ(cost[i], 1) << "more than the queue node";
    }
  }
}

}  // namespace
}  // namespace bmx::registry
