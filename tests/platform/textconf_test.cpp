// Text configuration files: look-ups per separator spec, rewrites, and the
// file forms with their temporary ".x1z" rewrite.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/temp_dir.hpp"
#include "platform/fault.hpp"
#include "platform/textconf.hpp"

namespace bmx {
namespace {

using test::escape;
using test::read_bytes;
using test::write_bytes;

// Checks reading, listing and rewriting of key lines, first on text in memory with tables of
// cases, then on files in the test directory. A separator spec is parsed into a SeparatorSpec,
// which tells the find and rewrite functions where a key ends and which blanks to drop. The file
// tests go through textconf_set and textconf_get, and use armed faults to show that a failed
// rewrite leaves the old file in place.
struct FindCase {
  const char* content;
  const char* spec;  // nullptr: the default "="
  const char* key;   // "" lists the keys
  std::size_t size;
  Status status;
  std::string buffer;  // bytes up to and including the final zero(s)
  // Counts the zeros after names in a list but not the closing one: the list a, c is stored as
  // a\0c\0\0 with count 4, the value v as v\0 with count 1.
  std::size_t count;
};

// A value may use at most size - 2 bytes: with size 5, abc fits and abcd is kMalformed. A key that
// is too long fails the same way even on a line before the wanted one, as longkey does. For a key
// list the count stops at size - 2 and reaching it is kNoRoom: a list of 4 bytes needs size 7,
// since size 6 looks full. Keys with an empty value, like b=, are left out of the list.
const FindCase kFindCases[] = {
    {"two words = the value\n", " =", "twowords", 64, kOk, {" the value\0", 11}, 10},
    {"two words = the value\n", " = ", "two words", 64, kOk, {"thevalue\0", 9}, 8},
    {"key =v\n", nullptr, "key", 64, kNotFound, {"\0", 1}, 0},
    {"key =v\n", nullptr, "key ", 64, kOk, {"v\0", 2}, 1},
    {"alone\nx=1\n", nullptr, "alone", 64, kOk, {"\0", 1}, 0},
    {"a=1\nb=2", nullptr, "b", 64, kOk, {"2\0", 2}, 1},
    {"Key=Value\n", nullptr, "KEY", 64, kOk, {"Value\0", 6}, 5},
    {"k=1\nk=2\n", nullptr, "k", 64, kOk, {"1\0", 2}, 1},
    {"=k=v\n", nullptr, "k", 64, kOk, {"v\0", 2}, 1},
    {"whole line\n", "", "whole line", 64, kOk, {"\0", 1}, 0},
    {"key value\n", " ", "key", 64, kOk, {"value\0", 6}, 5},
    {"key\tvalue\n", " ", "key", 64, kOk, {"value\0", 6}, 5},
    {"key\t   value\n", "  ", "key", 64, kOk, {"value\0", 6}, 5},
    {"key\t  value\n", " ", "key", 64, kOk, {"  value\0", 8}, 7},
    {"k=abcd\n", nullptr, "k", 5, kMalformed, {"\0", 1}, 0},
    {"k=abc\n", nullptr, "k", 5, kOk, {"abc\0", 4}, 3},
    {"longkey=1\nk=2\n", nullptr, "k", 5, kMalformed, {"\0", 1}, 0},
    {"k = v \n", "= ", "k ", 64, kOk, {"v\0", 2}, 1},
    {"", nullptr, "k", 64, kNotFound, {"\0", 1}, 0},
    {"a=1\nb=\nc=3\n\n=x\n", nullptr, "", 64, kOk, {"a\0c\0\0", 5}, 4},
    {"a=1\nc=3\n", nullptr, "", 5, kNoRoom, {"a\0c\0\0", 5}, 3},
    {"a=1\nc=3\n", nullptr, "", 4, kNoRoom, {"a\0\0\0", 4}, 2},
    {"a=1\nc=3\n", nullptr, "", 6, kNoRoom, {"a\0c\0\0", 5}, 4},
    {"a=1\nc=3\n", nullptr, "", 7, kOk, {"a\0c\0\0", 5}, 4},
};

TEST(TextConfFind, LookUpsFollowTheSeparatorSpec) {
  for (std::size_t i = 0; i < std::size(kFindCases); ++i) {
    const FindCase& c = kFindCases[i];
    SCOPED_TRACE("case " + std::to_string(i) + ": " + escape(c.content));
    SeparatorSpec spec;
    ASSERT_EQ(separator_spec_parse(c.spec, spec), kOk);
    std::string buf(c.size + 4, '\xEE');
    std::size_t count = 99;
    Status st = textconf_find(c.content, c.key, spec, buf.data(), c.size, count);
    EXPECT_EQ(st, c.status);
    // For other statuses the buffer and count in the table are not compared; the guard bytes
    // behind the buffer are checked in every case.
    if (st == kOk || st == kNoRoom) {
      EXPECT_EQ(escape(buf.substr(0, c.buffer.size())), escape(c.buffer));
      EXPECT_EQ(count, c.count);
    }
    EXPECT_EQ(buf.substr(c.size), std::string(4, '\xEE')) << "wrote past the buffer";
  }
}

TEST(TextConfSpec, OnlyTheSixFormsParse) {
  struct Row {
    const char* spec;
    Status status;
    char separator;
    bool drop_key, drop_value;
  };
  // A blank before the separator drops blanks from keys, one after it drops them from values. The
  // empty spec gives the same result as an equals sign followed by a blank. In the malformed rows
  // the last three columns are fillers, as the loop skips them.
  const Row rows[] = {
      {"", kOk, '=', false, true},        {"=", kOk, '=', false, false},  {" =", kOk, '=', true, false},
      {"= ", kOk, '=', false, true},      {" = ", kOk, '=', true, true},  {":", kOk, ':', false, false},
      {"==", kMalformed, 0, false, false}, {"a b", kMalformed, 0, false, false},
      {" =  ", kMalformed, 0, false, false}, {"=:=", kMalformed, 0, false, false},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    SeparatorSpec spec;
    ASSERT_EQ(separator_spec_parse(rows[i].spec, spec), rows[i].status);
    if (rows[i].status != kOk) continue;
    EXPECT_EQ(spec.separator, rows[i].separator);
    EXPECT_EQ(spec.drop_key_blanks, rows[i].drop_key);
    EXPECT_EQ(spec.drop_value_blanks, rows[i].drop_value);
  }
  SeparatorSpec def;
  ASSERT_EQ(separator_spec_parse(nullptr, def), kOk);
  EXPECT_EQ(def.separator, '=');
}

struct RewriteCase {
  const char* content;
  const char* spec;
  // An empty key appends the value as a line of its own.
  const char* key;
  // An empty value deletes the matching line, and without a match changes nothing.
  const char* value;
  const char* expected;
};

// Text up to and including the separator stays as it was and only the rest is replaced, so "Key =
// old" with the value new becomes "Key =new". When a line is appended, a last line without a break
// first gets one: a=1 with b set to 2 gives two whole lines. A duplicate key further down keeps
// its old value.
const RewriteCase kRewriteCases[] = {
    {"  Key = old\nx=1\n", " = ", "key", "new", "  Key =new\nx=1\n"},
    {"a=1\nb=2\nc=3\n", nullptr, "b", "", "a=1\nc=3\n"},
    {"a=1", nullptr, "b", "2", "a=1\nb=2\n"},
    {"a=1\n", nullptr, "zz", "", "a=1\n"},
    {"a=1", nullptr, "", "new line", "a=1\nnew line\n"},
    {"", nullptr, "", "first", "first\n"},
    {"k=1\nk=2\n", nullptr, "k", "9", "k=9\nk=2\n"},
    {"# not a comment\nk=1\n", nullptr, "K", "2", "# not a comment\nk=2\n"},
    {"two words = x\n", " =", "twowords", " y", "two words = y\n"},
    {"a = 1\n", "= ", "b", " 2 ", "a = 1\nb=2\n"},
    // The rewrite matches the line a look-up finds, even where blanks come before a separator.
    {"\t=A=x\n", " =", "A", "y", "\t=A=y\n"},
    // A matching line without its separator gets one, so key and value stay apart.
    {"k\nz=1\n", nullptr, "k", "v", "k=v\nz=1\n"},
};

TEST(TextConfRewrite, OnlyTheFirstMatchingLineChanges) {
  for (std::size_t i = 0; i < std::size(kRewriteCases); ++i) {
    const RewriteCase& c = kRewriteCases[i];
    SCOPED_TRACE("case " + std::to_string(i) + ": " + escape(c.content));
    SeparatorSpec spec;
    ASSERT_EQ(separator_spec_parse(c.spec, spec), kOk);
    std::string out;
    textconf_rewrite(c.content, c.key, c.value, spec, out);
    EXPECT_EQ(escape(out), escape(c.expected));
  }
}

TEST(TextConfSectionNames, ListsLinesStartingWithABracket) {
  struct Row {
    const char* content;
    std::size_t size;
    Status status;
    std::string buffer;
  };
  // Unlike a key list, a section list may fill the buffer to its last byte: a and b need 2 + 2
  // bytes and a closing zero, and size 5 is enough. When room runs out, the name is cut and two
  // zeros still end the list, so bb comes back as b with kNoRoom.
  const Row rows[] = {
      {"[a]\nk=v\n  [b] x\n;[c]\n", 64, kOk, {"a\0b\0\0", 5}},
      // Named as a look-up names them: up to the last "]", trimmed (tabs too).
      {"[ spaced ]\n", 64, kOk, {"spaced\0\0", 8}},
      {"\t[tabbed]\t\n[Lab]B] x\n", 64, kOk, {"tabbed\0Lab]B\0\0", 14}},
      {"[open\n[]\n[ ]\n", 64, kOk, {"\0", 1}},  // no "]": no header; empty names left out
      {"[\"Beta\"]\r[x]\n", 64, kOk, {"\"Beta\"\0x\0\0", 10}},  // quotes kept, CR ends a line
      {"", 64, kOk, {"\0", 1}},
      {"[a]\n[b]\n", 5, kOk, {"a\0b\0\0", 5}},
      {"[a]\n[b]\n", 4, kNoRoom, {"a\0\0\0", 4}},
      {"[a]\r\n[bb]\r\n", 5, kNoRoom, {"a\0b\0\0", 5}},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    std::string buf(rows[i].size + 2, '\xEE');
    std::size_t count = 0;
    EXPECT_EQ(textconf_section_names(rows[i].content, buf.data(), rows[i].size, count), rows[i].status);
    EXPECT_EQ(escape(buf.substr(0, rows[i].buffer.size())), escape(rows[i].buffer));
  }
  // Lines of any length: a long key line or header does not end the listing.
  const std::string long_lines = "[a]\nk=" + std::string(5000, 'v') + "\n[" + std::string(1100, 'x') + "]\n[b]\n";
  std::string buf(2000, '\xEE');
  std::size_t count = 0;
  EXPECT_EQ(textconf_section_names(long_lines, buf.data(), buf.size(), count), kOk);
  EXPECT_EQ(buf.substr(0, count + 1), "a" + std::string(1, '\0') + std::string(1100, 'x') + std::string(1, '\0') + "b" +
                                          std::string(2, '\0'));
}

// The listing of a file's bytes names what the line-by-line rule names in
// their text (CR-LF read as LF): lone CRs, blanks before "[", "[" inside
// values, headers without "]", empty names, a last line without a break,
// zero bytes; then random bytes over those characters.
TEST(TextConf, SectionListOfBytesNamesWhatTheLinesOfTheTextName) {
  // Drops a CR only when an LF follows it; a lone CR has to stay, because it ends a line too.
  const auto as_text = [](std::string bytes) {
    if (bytes.find("\r\n") == std::string::npos) return bytes;
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i)
      if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) text += bytes[i];
    return text;
  };
  std::vector<std::string> files = {
      "[a]\r\nk=v\r\n  [b] x\r\n;[c]\r\n",
      "k=[x]\n[a]\r[b]\n\r\t [c]\n",
      "[open\n[]\n[ ]\n[z",
      "x[y]\n[a]k=[b]\n[c]",
      std::string("[a\0b]\n[c]\0\n[d]", 15),
      "\r\n\r\n[", "[", "",
  };
  // A fixed seed gives the same 300 files on each run, so a failure can be repeated.
  std::uint32_t seed = 12345;
  const char alphabet[] = {'[', ']', '\r', '\n', ' ', '\t', 'a', '=', '\0'};
  for (int f = 0; f < 300; ++f) {
    std::string bytes;
    for (int i = 0; i < 40; ++i) {
      seed = seed * 1103515245 + 12345;
      // The upper bits are taken because the low bits of such a generator repeat after a few
      // steps.
      bytes += alphabet[(seed >> 16) % sizeof alphabet];
    }
    files.push_back(bytes);
  }
  for (const std::string& bytes : files) {
    SCOPED_TRACE(escape(bytes));
    EXPECT_EQ(escape(textconf_section_list_of_bytes(bytes).names), escape(textconf_section_list(as_text(bytes)).names));
  }
}

class TextConfFile : public test::TempDirTest {
 protected:
  Status set(const char* key, const char* value, const char* spec = nullptr) {
    SeparatorSpec s;
    EXPECT_EQ(separator_spec_parse(spec, s), kOk);
    return textconf_set(path("app.cfg"), s, key, value);
  }
  bool leftover_temp() const { return std::filesystem::exists(dir_ / "app.x1z"); }
};

TEST_F(TextConfFile, RewriteKeepsLineEndingsAndRemovesTheTemporaryFile) {
  write_bytes(dir_ / "app.cfg", "a=1\r\nb=2\r\n");
  ASSERT_EQ(set("b", "3"), kOk);
  EXPECT_EQ(escape(read_bytes(dir_ / "app.cfg")), escape("a=1\r\nb=3\r\n"));
  write_bytes(dir_ / "lf.cfg", "a=1\n");
  SeparatorSpec s;
  ASSERT_EQ(textconf_set(path("lf.cfg"), s, "c", "4"), kOk);
  EXPECT_EQ(read_bytes(dir_ / "lf.cfg"), "a=1\nc=4\n");
  EXPECT_FALSE(leftover_temp());
}

TEST_F(TextConfFile, NewFileIsCreatedOnlyWhenThereIsSomethingToWrite) {
  // Deleting a key from a file that does not exist succeeds and must not leave an empty file
  // behind.
  ASSERT_EQ(set("k", ""), kOk);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "app.cfg"));
  ASSERT_EQ(set("k", "v"), kOk);
  EXPECT_EQ(escape(read_bytes(dir_ / "app.cfg")), escape("k=v\r\n"));
  ASSERT_EQ(set("", "free text"), kOk);
  EXPECT_EQ(escape(read_bytes(dir_ / "app.cfg")), escape("k=v\r\nfree text\r\n"));
}

TEST_F(TextConfFile, EmptyValueOfAMissingKeyLeavesTheContent) {
  write_bytes(dir_ / "app.cfg", "a=1\nno end");
  // A null value counts as empty. As no line matches, even the missing final line break is not
  // added, though appending a line would add it.
  ASSERT_EQ(set("zz", nullptr), kOk);
  EXPECT_EQ(read_bytes(dir_ / "app.cfg"), "a=1\nno end");
}

TEST_F(TextConfFile, LineBreaksInKeyOrValueAreRefusedAndNothingIsWritten) {
  write_bytes(dir_ / "app.cfg", "a=1\n");
  // Written as it stands, this value would add a second line y=2 that later look-ups take for a
  // key.
  EXPECT_EQ(set("a", "x\ny=2"), kMalformed);
  EXPECT_EQ(set("a\r", "x"), kMalformed);
  EXPECT_EQ(set("", "two\nlines"), kMalformed);
  EXPECT_EQ(read_bytes(dir_ / "app.cfg"), "a=1\n");
}

TEST_F(TextConfFile, FailedRewriteLeavesTheFileAndNoTemporary) {
  write_bytes(dir_ / "app.cfg", "a=1\nb=2\n");
  for (unsigned op : {kFaultOpen, kFaultWrite, kFaultFlush, kFaultRename}) {
    SCOPED_TRACE("fault op " + std::to_string(op));
    // The first open reads the old file; the second creates the temporary one.
    fault_arm(op, op == kFaultOpen ? 2 : 1, EIO);
    // Each stage of the rewrite fails in turn with the same status. The old content survives
    // because the new text goes to the temporary file and takes the old one's place only by the
    // final rename.
    EXPECT_EQ(set("b", "changed"), kCannotWrite);
    EXPECT_TRUE(fault_fired());
    EXPECT_EQ(read_bytes(dir_ / "app.cfg"), "a=1\nb=2\n");
    EXPECT_FALSE(leftover_temp());
  }
  fault_arm(kFaultWrite, 1, ENOSPC, true);
  EXPECT_EQ(set("b", "changed"), kCannotWrite);
  EXPECT_EQ(read_bytes(dir_ / "app.cfg"), "a=1\nb=2\n");
  fault_disarm();
  // The fault must be disarmed first; the same call then succeeds, so earlier failures leave
  // nothing behind that blocks it.
  EXPECT_EQ(set("b", "changed"), kOk);
  EXPECT_EQ(read_bytes(dir_ / "app.cfg"), "a=1\nb=changed\n");
}

TEST_F(TextConfFile, ReadOfAMissingFileIsStatus20) {
  char buf[16];
  std::size_t count = 0;
  write_bytes(dir_ / "crlf.cfg", "k=v\r\n");
  ASSERT_EQ(textconf_get(path("crlf.cfg"), nullptr, "k", buf, sizeof buf, count), kOk);
  EXPECT_EQ(std::string(buf, count + 1), std::string("v\0", 2)) << "read as text, CR LF is a line feed";
  EXPECT_EQ(textconf_get(path("none.cfg"), nullptr, "k", buf, sizeof buf, count), kCannotRead);
  write_bytes(dir_ / "app.cfg", "k=v\n");
  EXPECT_EQ(textconf_get(path("app.cfg"), "bad spec", "k", buf, sizeof buf, count), kMalformed);
  // With both a missing file and a bad spec the missing file is reported, so a caller learns of
  // the spec only once the file can be read.
  EXPECT_EQ(textconf_get(path("none.cfg"), "bad spec", "k", buf, sizeof buf, count), kCannotRead);
}

}  // namespace
}  // namespace bmx
