// msbgen: the file it writes (L and D, the index levels, the coded set name,
// the texts in the target set), the sources it refuses with their line
// numbers, the shipped sources, and the tool's command line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>

#include "messages/msb_format.hpp"
#include "msb_fixture.hpp"

namespace bmx {
namespace {

using test::write_bytes;

using test::escape;
using test::numbered_source;
using test::read_bytes;

std::uint32_t header32(const std::string& image, std::size_t offset) {
  return msb::get32(reinterpret_cast<const unsigned char*>(image.data()) + offset);
}
std::uint16_t word(const std::string& image, std::uint32_t block, std::size_t offset) {
  return msb::get16(reinterpret_cast<const unsigned char*>(image.data()) + (block - 1) * 512 + offset);
}

std::vector<msbgen::SourceError> refusal(const std::string& source) {
  std::string image;
  std::vector<msbgen::SourceError> errors;
  EXPECT_EQ(msbgen::compile(source, {}, image, errors), kMalformed);
  return errors;
}

class Msbgen : public test::MsbTest {};

TEST_F(Msbgen, ChoosesIndexAndDataBlocksForTheMessages) {
  struct Case {
    int count;
    std::size_t per_block;
    std::uint32_t l, d;
  } cases[] = {
      {1, 0, 1, 1},      // one message, one block
      {256, 1, 1, 256},  // a full index block
      {257, 1, 2, 257},  // the next data block opens a second index block
      {600, 1, 3, 600},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    std::string image = compile(numbered_source(cases[i].count), cases[i].per_block);
    EXPECT_EQ(header32(image, msb::kVersionOffset), 2u);
    EXPECT_EQ(header32(image, msb::kIndexBlocksOffset), cases[i].l);
    EXPECT_EQ(header32(image, msb::kDataBlocksOffset), cases[i].d);
    EXPECT_EQ(image.size(), (2 + cases[i].l + cases[i].d) * 512);
  }
  // 257 one-message blocks: top-level entries are the last numbers of each
  // index block, and the second index block holds one entry, then zeros.
  std::string image = compile(numbered_source(257, 10, 10), 1);
  struct Word {
    std::uint32_t block;
    std::size_t offset;
    std::size_t value;
  } words[] = {
      {2, 0, 2560}, {2, 2, 2570},                // the top-level index
      {3, 0, 10},   {3, 510, 2560},              // index block 1
      {4, 0, 2570}, {4, 2, 0},                   // index block 2
      // Data block 257 (file block 2 + 2 + 257): count 1, entry, sentinel, text.
      {261, 0, 1}, {261, 2, 2570}, {261, 4, 2570 % 7}, {261, 6, 14}, {261, 12, 14 + test::text_of(2570).size()},
  };
  for (const Word& w : words) EXPECT_EQ(word(image, w.block, w.offset), w.value) << w.block << "/" << w.offset;
}

TEST_F(Msbgen, PacksAsManyMessagesIntoABlockAsFit) {
  // A block holds its count, an entry per message and the sentinel (2 + 6 + 6n
  // bytes) and the texts: four texts of 120 bytes fill one exactly.
  std::string source = "charset US7ASCII\n";
  for (int n = 1; n <= 10; ++n) source += std::to_string(n) + " 0 \"" + std::string(120, 'x') + "\"\n";
  std::string image = compile(source);
  EXPECT_EQ(header32(image, msb::kDataBlocksOffset), 3u);
  EXPECT_EQ(word(image, 4, 0), 4);
  EXPECT_EQ(word(image, 4, 2 + 6 * 4 + 4), 512) << "the last text ends at the block's end";
  EXPECT_EQ(word(image, 6, 0), 2);
  // A text of 498 bytes fills a block on its own; 499 does not fit at all.
  EXPECT_EQ(header32(compile("charset US7ASCII\n1 0 \"" + std::string(498, 'y') + "\"\n"), msb::kDataBlocksOffset), 1u);
}

TEST_F(Msbgen, WritesTheSetNameCodedAndTheTextsInTheSet) {
  std::string image = compile("charset WE8ISO8859P1\n1 0 \"K\xC3\xA4se \\x80\\t\\\"q\\\" \\\\\"\n");
  EXPECT_EQ(escape(image.substr(0, 13)), escape(std::string("\x17\x05\x23\x09\x13\x0F\x23\x23\x20\x24\x10\x1C\0", 13)));
  EXPECT_EQ(msb::decode_charset_name(reinterpret_cast<const unsigned char*>(image.data())), "we8iso8859p1");
  EXPECT_EQ(escape(image.substr(3 * 512 + 14, 12)), escape("K\xE4se \x80\t\"q\" \\"));

  // In a shift-based set a double-byte run gets its shift bytes, closed at the end.
  image = compile("charset JA16EBCDIC930\n1 0 \"A\xE6\x97\xA5\"\n");
  EXPECT_EQ(escape(image.substr(3 * 512 + 14, 5)), escape("\xC1\x0E\x45\x62\x0F"));
  EXPECT_EQ(word(image, 4, 12), 19);

  // Backslash and tilde of a JA16SJIS text keep their bytes.
  image = compile("charset JA16SJIS\n1 0 \"C:\\\\BMX~1 \xE6\x97\xA5\"\n");
  EXPECT_EQ(escape(image.substr(3 * 512 + 14, 11)), escape("C:\\BMX~1 \x93\xFA"));
}

TEST_F(Msbgen, RefusesBadSourcesNamingTheLine) {
  const std::string head = "# messages\ncharset US7ASCII\n";
  struct Case {
    std::string source;
    int line;
    const char* says;
  } cases[] = {
      {head + "5 0 \"a\"\n5 0 \"b\"\n", 4, "duplicate message number 5 (first on line 3)"},
      {head + "5 0 \"a\"\n4 0 \"b\"\n", 4, "out of order"},
      {head + "0 0 \"a\"\n", 3, "outside 1-32767"},
      {head + "32768 0 \"a\"\n", 3, "outside 1-32767"},
      {head + "99999999999999999999 0 \"a\"\n", 3, "outside 1-32767"},
      {head + "1 65536 \"a\"\n", 3, "attribute 65536"},
      {head + "1 0 \"" + std::string(499, 'z') + "\"\n", 3, "does not fit a block"},
      {head + "1 0 \"a\n", 3, "no closing quote"},
      {head + "1 0 \"a\\\n", 3, "no closing quote"},
      {head + "1 0 \"\\", 3, "no closing quote"},
      {head + "1 0 a\n", 3, "expected"},
      {head + "1 \"a\"\n", 3, "expected"},
      {head + "x 0 \"a\"\n", 3, "expected"},
      {head + "1 0 \"a\" b\n", 3, "after the closing quote"},
      {head + "1 0 \"\\q\"\n", 3, "unknown escape"},
      {head + "1 0 \"\\x4\"\n", 3, "unknown escape"},
      {head + "1 0 \"\xC3\"\n", 3, "not valid UTF-8"},
      {head + "1 0 \"\xC0\xAF\"\n", 3, "not valid UTF-8"},
      {head + "1 0 \"K\xC3\xA4se\"\n", 3, "U+00E4 cannot be written in US7ASCII"},
      {"charset NOSUCHSET\n1 0 \"a\"\n", 1, "unknown character set \"NOSUCHSET\""},
      {"1 0 \"a\"\n", 1, "no \"charset\" line before the first message"},
      {head + "charset US7ASCII\n1 0 \"a\"\n", 3, "a second \"charset\" line"},
      {head, 0, "no messages"},
      {"charset NL7DEC\n1 0 \"\xC3\xA4\"\n", 2, "no conversion on this host"},
      // A zero byte would end the text at a lookup.
      {head + "1 0 \"a\\x00b\"\n", 3, "cannot hold a zero byte"},
      {head + "1 0 \"a" + std::string(1, '\0') + "b\"\n", 3, "cannot hold a zero byte"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    std::vector<msbgen::SourceError> errors = refusal(cases[i].source);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0].line, cases[i].line);
    EXPECT_NE(errors[0].text.find(cases[i].says), std::string::npos) << errors[0].text;
  }
  // Every bad line is reported, in order.
  std::vector<msbgen::SourceError> errors = refusal(head + "0 0 \"a\"\n2 0 \"b\"\n2 0 \"c\"\n1 0 \"d\"\n");
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0].line, 3);
  EXPECT_EQ(errors[1].line, 5);
  EXPECT_EQ(errors[2].line, 6);
}

TEST_F(Msbgen, AcceptsCommentsBlankLinesCommasAndCrLf) {
  const std::string source = "\r\n  # a comment\r\ncharset us7ascii # the set\r\n\r\n7,\t3 ,  \"seven\"  # note\r\n";
  std::string image = compile(source);
  EXPECT_EQ(word(image, 4, 2), 7);
  EXPECT_EQ(word(image, 4, 4), 3);
  EXPECT_EQ(image.substr(3 * 512 + 14, 5), "seven");
  EXPECT_EQ(word(image, 4, 12), 19);
  // A byte-order mark before the first line is no text; the same file comes out.
  EXPECT_EQ(compile("\xEF\xBB\xBF" + source), image);
  EXPECT_EQ(compile("\xEF\xBB\xBF" "charset US7ASCII\n7 3 \"seven\"\n"), image);
  // Anywhere else it is a character of the text and must be written in the set.
  const std::vector<msbgen::SourceError> errors = refusal("charset US7ASCII\n\xEF\xBB\xBF" "7 3 \"seven\"\n");
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors[0].line, 2);
}

// The shipped sources: every number the administration API and the registry
// functions raise, texts that show whole, and German texts that differ.
TEST_F(Msbgen, ShippedSourcesHoldEveryMessageTheApiRaises) {
  const std::set<int> raised = {131,  132,  2601, 2602, 2603, 2606, 2607, 2609, 2610, 2612,
                                2613, 2616, 2617, 2619, 2620, 2651, 2652, 2656, 2657, 2658};
  std::string us = read_bytes(std::string(BMX_MSG_SOURCE_DIR) + "/bxnus.msg");
  std::string de = read_bytes(std::string(BMX_MSG_SOURCE_DIR) + "/bxnd.msg");
  write_bytes(dir_ / "us.MSB", compile(us));
  write_bytes(dir_ / "d.MSB", compile(de));
  test::ScopedHandle english, german;
  ASSERT_GT(open_path(english.h, "us.MSB"), 0u);
  ASSERT_GT(open_path(german.h, "d.MSB", "GERMAN"), 0u);
  for (int number : raised) {
    SCOPED_TRACE(number);
    std::string en_text = message_lookup(english.h, number);
    EXPECT_EQ(english.h.status, kMessageFound);
    std::string de_text = message_lookup(german.h, number);
    EXPECT_EQ(german.h.status, kMessageFound);
    EXPECT_NE(en_text, de_text);
    EXPECT_LT(en_text.size(), 121u) << "cut: " << en_text;
    EXPECT_LT(de_text.size(), 121u) << "cut: " << de_text;
  }
}

TEST_F(Msbgen, ToolWritesTheFileOrReportsSourceLines) {
  write_bytes(dir_ / "good.msg", numbered_source(3));
  write_bytes(dir_ / "bad.msg", "charset US7ASCII\n2 0 \"b\"\n1 0 \"a\"\n");
  std::string tool = BMX_MSBGEN_PATH;
  std::string good = tool + " -o " + path("good.MSB") + " " + path("good.msg");
  ASSERT_EQ(std::system(good.c_str()), 0);
  EXPECT_EQ(read_bytes(dir_ / "good.MSB"), compile(numbered_source(3)));

  std::string bad = tool + " -o " + path("bad.MSB") + " " + path("bad.msg") + " 2>" + path("errors.txt");
  EXPECT_NE(std::system(bad.c_str()), 0);
  EXPECT_EQ(read_bytes(dir_ / "errors.txt"), path("bad.msg") + ":3: error: message 1 is out of order: it follows 2\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "bad.MSB"));
}

}  // namespace
}  // namespace bmx
