// The shared text helpers: folding and folded hashing, the INI blank set,
// the scaled-count parser, comma lists and UTF-8 validity, each as a table.
#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "platform/text.hpp"

namespace bmx {
namespace {

std::string byte_text(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    char buf[5];
    std::snprintf(buf, sizeof buf, c >= 0x20 && c < 0x7f ? "%c" : "\\x%02X", c);
    out += buf;
  }
  return out;
}

TEST(TextFold, FoldsOnlyAsciiSmallLetters) {
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    const char want = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : ch;
    EXPECT_EQ(fold(ch), want) << c;
  }
  EXPECT_EQ(folded("Lab b1-z{`}\xE4"), "LAB B1-Z{`}\xE4");
  EXPECT_EQ(folded(""), "");
}

TEST(TextFold, EqualityIgnoresOnlyTheCaseOfAsciiLetters) {
  struct Row {
    std::string a, b;
    bool equal;
  };
  const Row rows[] = {
      {"", "", true},         {"New Clients", "NEW CLIENTS", true}, {"abc", "aBC", true},
      {"abc", "abd", false},  {"abc", "ab", false},                 {"@", "`", false},
      {"[", "{", false},      {"\xE4", "\xC4", false},              {"\xE1", "A", false},
      {std::string("a\0b", 3), std::string("A\0B", 3), true},       {std::string("a\0b", 3), "a", false},
  };
  for (const Row& r : rows) EXPECT_EQ(equal_folded(r.a, r.b), r.equal) << byte_text(r.a) << " / " << byte_text(r.b);
}

// The hash folds eight bytes at a time and the tail apart: every byte value at
// every place of a word and of the tail must hash as its folded form does, and
// a byte whose low seven bits are a small letter (0xE1) must not be folded.
TEST(TextFold, FoldedEqualTextsHashAlike) {
  for (std::size_t length : {1u, 7u, 8u, 9u, 16u, 21u}) {
    for (std::size_t at = 0; at < length; ++at) {
      for (int c = 0; c < 256; ++c) {
        std::string s(length, 'q');
        s[at] = static_cast<char>(c);
        ASSERT_EQ(folded_hash(s), folded_hash(folded(s))) << byte_text(s);
      }
    }
  }
  EXPECT_EQ(folded_hash("Configuration 17 of the Lab"), folded_hash("CONFIGURATION 17 OF THE lab"));
  EXPECT_NE(folded_hash("\xE1\xE1\xE1\xE1\xE1\xE1\xE1\xE1"), folded_hash("\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1"));
  EXPECT_NE(folded_hash("ab"), folded_hash(std::string_view("ab\0", 3)));  // the length is part of the hash

  std::unordered_set<std::string, FoldedHash, FoldedEqual> names{"Lab", "WS-001"};
  EXPECT_EQ(names.count("LAB"), 1u);
  EXPECT_EQ(names.count("ws-001"), 1u);
  EXPECT_EQ(names.count("Lab "), 0u);
  EXPECT_FALSE(names.insert("lAB").second);
}

TEST(TextBlank, IniBlanksAreTabToCarriageReturnBlankAndSubstitute) {
  for (int c = 0; c < 256; ++c) {
    const bool want = (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x1a;
    EXPECT_EQ(is_ini_blank(static_cast<char>(c)), want) << c;
  }
}

TEST(TextCount, ParsesScaledCounts) {
  struct Row {
    const char* text;
    bool ok;
    std::uint32_t count;
  };
  // clang-format off
  const Row rows[] = {
      {"3", true, 3},           {" 12 ", true, 12},      {"\t7\t", true, 7},      {"0012", true, 12},
      {"2K", true, 2048},       {"1k", true, 1024},      {"3M", true, 3145728},   {"2m", true, 2097152},
      // No digits: 0, the one rule for the empty text (the store's list count asks for a digit itself).
      {"", true, 0},            {"   ", true, 0},        {"K", true, 0},          {" m ", true, 0},
      // The largest counts, and one past them.
      {"4294967295", true, 4294967295u}, {"4294967296", false, 0}, {"99999999999", false, 0},
      {"4194303K", true, 4294966272u},   {"4194304K", false, 0},
      {"4095M", true, 4293918720u},      {"4096M", false, 0},
      // Anything else around or between.
      {"2 K", false, 0},        {"10KB", false, 0},      {"10KK", false, 0},      {"1 2", false, 0},
      {"1.5", false, 0},        {"-1", false, 0},        {"+1", false, 0},        {"x", false, 0},
      {"1x", false, 0},         {"\n1", false, 0},  // only space and tab are blanks here
  };
  // clang-format on
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string("\"") + r.text + "\"");
    std::uint32_t count = 99;
    EXPECT_EQ(parse_scaled_count(r.text, count), r.ok);
    EXPECT_EQ(count, r.ok ? r.count : 99u);  // a failed parse leaves the count alone
  }
  std::uint32_t count = 0;
  EXPECT_FALSE(parse_scaled_count(std::string_view("12\0", 3), count));  // a NUL is no blank
}

TEST(TextComma, SplitsAtEveryCommaAndJoinsBack) {
  struct Row {
    const char* text;
    std::vector<std::string> names;
  };
  const Row rows[] = {
      {"", {}},
      {"a", {"a"}},
      {"a,b", {"a", "b"}},
      {"a,,b", {"a", "", "b"}},
      {",", {"", ""}},
      {" a , b", {" a ", " b"}},
      {"a,", {"a", ""}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string("\"") + r.text + "\"");
    EXPECT_EQ(comma_split(r.text), r.names);
    std::vector<std::string_view> views{"stale"};
    comma_views(r.text, views);
    EXPECT_EQ(std::vector<std::string>(views.begin(), views.end()), r.names);
    std::vector<std::string> visited;
    for_each_comma_name(r.text, [&](std::string_view n) {
      visited.emplace_back(n);
      return true;
    });
    EXPECT_EQ(visited, r.names);
    if (!r.names.empty()) {
      EXPECT_EQ(comma_join(r.names), r.text);
    }
  }
  EXPECT_EQ(comma_join(std::vector<std::string>{}), "");

  std::vector<std::string> until;
  for_each_comma_name("a,b,c", [&](std::string_view n) {
    until.emplace_back(n);
    return n != "b";
  });
  EXPECT_EQ(until, (std::vector<std::string>{"a", "b"}));
}

TEST(TextUtf8, AcceptsOnlyWellFormedSequences) {
  struct Row {
    std::string bytes;
    bool valid;
  };
  const Row rows[] = {
      {"", true},
      {"plain ASCII", true},
      {std::string("\0", 1), true},
      {"a\xC3\xA4", true},              // U+00E4
      {"\xE2\x82\xAC", true},           // U+20AC
      {"\xF0\x9F\x98\x80", true},       // U+1F600
      {"\xF4\x8F\xBF\xBF", true},       // U+10FFFF
      {"\xEF\xBF\xBF", true},           // U+FFFF
      {"\xC0\xAF", false},              // overlong '/'
      {"\xC1\xBF", false},              // overlong
      {"\xE0\x9F\xBF", false},          // overlong three-byte form
      {"\xF0\x8F\xBF\xBF", false},      // overlong four-byte form
      {"\xED\xA0\x80", false},          // surrogate U+D800
      {"\xED\xBF\xBF", false},          // surrogate U+DFFF
      {"\xF4\x90\x80\x80", false},      // above U+10FFFF
      {"\xF5\x80\x80\x80", false},      // no such lead byte
      {"\x80", false},                  // a continuation byte alone
      {"\xE2\x82", false},              // cut at the end
      {"\xC3", false},                  // cut at the end
      {"\xC3" "a", false},              // not a continuation byte
      {"\xFF", false},
  };
  for (const Row& r : rows) EXPECT_EQ(valid_utf8(r.bytes), r.valid) << byte_text(r.bytes);
}

}  // namespace
}  // namespace bmx
