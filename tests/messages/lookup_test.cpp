// message_lookup: found texts and their attribute, the 121-byte cut, the
// conversion into the user's set, the three fallback texts, and the copy
// into a caller's buffer.
#include <gtest/gtest.h>

#include "msb_fixture.hpp"

namespace bmx {
namespace {

using test::escape;
using test::ScopedHandle;

class Lookup : public test::MsbTest {};

TEST_F(Lookup, FallbackTextsFollowTheMode) {
  write_msb("m.MSB", "charset US7ASCII\n5 9 \"five\"\n");
  ScopedHandle file;
  open_path(file.h, "m.MSB");
  EXPECT_STREQ(message_lookup(file.h, 5), "five");
  EXPECT_EQ(file.h.attribute, 9);
  EXPECT_STREQ(message_lookup(file.h, 6), "Message 6 not found;  product=BMXINST; facility=bxn\n");
  EXPECT_EQ(file.h.attribute, 0);
  EXPECT_STREQ(message_lookup(file.h, -1), "Message -1 not found;  product=BMXINST; facility=bxn\n");

  MessageHandle never_opened;
  EXPECT_STREQ(message_lookup(never_opened, 5), "message 5 not found; message handle not initialized\n");
  EXPECT_EQ(never_opened.status, kMessageNotFound);

  // Product and facility come from the open; a long one is cut at 121 bytes.
  ScopedHandle none;
  std::uint32_t size = 0;
  std::string product(200, 'P');
  message_handle_open(none.h, path("nowhere").c_str(), product.c_str(), "fac%1", env(), nullptr, size);
  std::string text = message_lookup(none.h, 42);
  EXPECT_EQ(text.size(), 121u);
  EXPECT_EQ(text, ("Message 42 not found; No message file for product=" + product).substr(0, 121));
  message_handle_open(none.h, path("nowhere").c_str(), "P", "fac%1", env(), nullptr, size);
  EXPECT_STREQ(message_lookup(none.h, 42), "Message 42 not found; No message file for product=P, facility=fac%1");
}

TEST_F(Lookup, LongTextsAreCutTo121Bytes) {
  std::string long_text(300, 'L');
  long_text[120] = 'E';
  write_msb("m.MSB", "charset US7ASCII\n1 0 \"" + long_text + "\"\n2 0 \"" + long_text.substr(0, 121) + "\"\n");
  ScopedHandle h;
  open_path(h.h, "m.MSB");
  EXPECT_EQ(std::string(message_lookup(h.h, 1)), long_text.substr(0, 121));
  EXPECT_EQ(std::string(message_lookup(h.h, 2)), long_text.substr(0, 121));
  EXPECT_EQ(h.h.status, kMessageFound);
}

TEST_F(Lookup, TextsAreConvertedIntoTheUsersSet) {
  write_msb("latin.MSB", "charset WE8ISO8859P1\n1 0 \"K\xC3\xA4se\"\n");
  write_msb("ascii.MSB", "charset US7ASCII\n1 0 \"AB\"\n");
  // 61 two-byte characters: 122 bytes, of which 121 would split the last one.
  std::string wide, euc60;
  for (int i = 0; i < 61; ++i) wide += "\xE6\x97\xA5";
  for (int i = 0; i < 60; ++i) euc60 += "\xC6\xFC";
  write_msb("euc.MSB", "charset JA16EUC\n1 0 \"" + wide + "\"\n");
  write_msb("path.MSB", "charset WE8ISO8859P1\n2651 0 \"BMXINST\\\\WINDOWS.RGS ~1\"\n");
  write_msb("sjis.MSB", "charset JA16SJIS\n1 0 \"C:\\\\BMX~1\"\n");
  struct Case {
    const char* file;
    const char* nls_lang;
    int number;
    std::string text;
  } cases[] = {
      {"latin.MSB", "GERMAN", 1, "K\xE4se"},
      {"latin.MSB", "GERMAN_GERMANY.US7ASCII", 1, "K?se"},
      {"latin.MSB", "GERMAN_GERMANY.WE8PC850", 1, "K\x84se"},
      {"ascii.MSB", "AMERICAN_AMERICA.WE8EBCDIC37", 1, "\xC1\xC2"},
      {"euc.MSB", "JAPANESE", 1, euc60},  // the 61st character does not fit whole
      {"euc.MSB", "", 1, std::string(61, '?')},
      // Backslash and tilde stay themselves in the sets that read 0x5C and 0x7E as other signs.
      {"path.MSB", "JAPANESE_JAPAN.JA16SJIS", 2651, "BMXINST\\WINDOWS.RGS ~1"},
      {"path.MSB", "KOREAN_KOREA.KO16KSCCS", 2651, "BMXINST\\WINDOWS.RGS ~1"},
      {"sjis.MSB", "", 1, "C:\\BMX~1"},
      // The fallback is converted from US7ASCII too.
      {"ascii.MSB", "AMERICAN_AMERICA.WE8EBCDIC37", 77, "\xD4\x85\xA2\xA2\x81\x87\x85\x40\xF7\xF7"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    ScopedHandle h;
    open_path(h.h, cases[i].file, cases[i].nls_lang);
    std::string text = message_lookup(h.h, cases[i].number);
    if (cases[i].number == 77) {
      EXPECT_EQ(escape(text.substr(0, 10)), escape(cases[i].text));
    } else {
      EXPECT_EQ(escape(text), escape(cases[i].text));
    }
  }
}

TEST_F(Lookup, CallersBufferGetsAtMostItsSizeWithATerminator) {
  write_msb("m.MSB", "charset US7ASCII\n1 0 \"" + std::string(130, 'a') + "\"\n2 0 \"short\"\n");
  ScopedHandle h;
  open_path(h.h, "m.MSB");
  struct Case {
    int number;
    std::size_t size;
    std::size_t copied;  // bytes of text before the terminator
  } cases[] = {
      {1, 1, 0},     {1, 2, 1}, {1, 10, 9}, {1, 121, 120}, {1, 122, 121}, {1, 123, 121},
      {1, 500, 121}, {2, 5, 4}, {2, 6, 5},  {2, 7, 5},     {2, 500, 5},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    std::string buffer(cases[i].size + 8, '\x7F');
    const char* text = message_lookup(h.h, cases[i].number, buffer.data(), cases[i].size);
    EXPECT_EQ(text, h.h.text) << "the answer is the handle's own buffer";
    EXPECT_EQ(buffer.substr(0, cases[i].copied), std::string(text).substr(0, cases[i].copied));
    EXPECT_EQ(buffer[cases[i].copied], '\0');
    EXPECT_EQ(buffer.find_first_not_of('\x7F', cases[i].copied + 1), std::string::npos)
        << "nothing written after the terminator";
  }
  // A zero-sized buffer has no last byte for a terminator: it is left alone.
  char untouched = '\x7F';
  message_lookup(h.h, 2, &untouched, 0);
  EXPECT_EQ(untouched, '\x7F');
}

}  // namespace
}  // namespace bmx
