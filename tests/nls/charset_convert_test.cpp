// charset_convert: copies between equal sets, single-byte conversions, the
// multi-byte paths with whole characters and shift bytes, and the statuses.
#include "nls/charset_convert.hpp"

#include <gtest/gtest.h>

#include <string>

#include "common/temp_dir.hpp"
#include "nls_test_util.hpp"

namespace bmx {
namespace {

using test::escape;
using test::set_named;

struct Result {
  std::string text;
  int status;
};

// Converts into a buffer of `size` bytes filled with a sentinel, and checks
// nothing was written past what the call reports.
Result convert(const std::string& input, const char* from, const char* to, std::size_t size = 256) {
  std::string out(size + 4, '\x7F');
  ConversionState state{};
  std::size_t n = charset_convert(out.data(), to ? set_named(to) : nullptr, size, input.data(),
                                  from ? set_named(from) : nullptr, input.size(), state);
  EXPECT_LE(n, size);
  EXPECT_EQ(out.substr(n).find_first_not_of('\x7F'), std::string::npos) << "wrote past its count";
  return {out.substr(0, n), state.status};
}

// EUC-JP for the two characters of "Japan", and the same in the EBCDIC DBCS set.
const std::string kNihonEuc = "\xC6\xFC\xCB\xDC";

TEST(CharsetConvert, SameSingleByteSetCopiesUnchanged) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  Result r = convert(all, "US7ASCII", "US7ASCII");
  EXPECT_EQ(r.text, all);
  EXPECT_EQ(r.status, kConvertDone);
  r = convert("abcdef", "WE8ISO8859P1", "WE8ISO8859P1", 4);
  EXPECT_EQ(r.text, "abcd");
  EXPECT_EQ(r.status, kConvertCut);
  // Two names of one code page count as the same set.
  EXPECT_EQ(convert("\xC7\xE1", "AR8MSAWIN", "AR8MSWIN1256").text, "\xC7\xE1");
}

TEST(CharsetConvert, EmptyCutMissingAndUnconvertibleTextsGiveTheirStatus) {
  struct Case {
    const char* input;
    const char* from;
    const char* to;
    std::size_t size;
    const char* text;
    int status;
  } cases[] = {
      {"abc", "US7ASCII", "US7ASCII", 0, "", kConvertCut},
      {"", "US7ASCII", "US7ASCII", 0, "", kConvertDone},
      {"", "US7ASCII", "JA16EUC", 8, "", kConvertDone},
      {"ab\xE4", nullptr, "US7ASCII", 8, "ab\xE4", kConvertMissingSet},
      {"ab\xE4", "WE8ISO8859P1", nullptr, 2, "ab", kConvertMissingSet},
      // The host has no code page for NL7DEC: no path, the text is copied.
      {"ab|", "NL7DEC", "US7ASCII", 8, "ab|", kConvertNoPath},
      {"ab\xA4", "JA16EUC", "ZHT32SOPS", 2, "ab", kConvertNoPath},
      {"abc", "WE8ISO8859P1", "US7ASCII", 3, "abc", kConvertDone},
      {"abcd", "WE8ISO8859P1", "US7ASCII", 3, "abc", kConvertCut},
      // A character cut off by the end of the input is one "?", like any character
      // that cannot be converted, in every path; only when that "?" does not fit is
      // the text cut.
      {"\xA4", "JA16EUC", "WE8ISO8859P1", 8, "?", kConvertDone},
      {"ab\xC6", "JA16EUC", "JA16EUC", 8, "ab?", kConvertDone},
      {"ab\xC6", "JA16EUC", "US7ASCII", 8, "ab?", kConvertDone},
      {"ab\xC6", "JA16EUC", "JA16EUC", 2, "ab", kConvertCut},
      {"ab\xC6", "JA16EUC", "JA16SJIS", 2, "ab", kConvertCut},
      {"a\x93", "JA16SJIS", "JA16EUC", 8, "a?", kConvertDone},
      {"a\x8F\xAB", "JA16EUC", "WE8ISO8859P1", 8, "a?", kConvertDone},
      {"\xC1\x0E\x45", "JA16EBCDIC930", "JA16EBCDIC930", 8, "\xC1\x6F", kConvertDone},
      {"\xC1\x0E\x45", "JA16EBCDIC930", "US7ASCII", 8, "A?", kConvertDone},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    Result r = convert(cases[i].input, cases[i].from, cases[i].to, cases[i].size);
    EXPECT_EQ(escape(r.text), escape(cases[i].text));
    EXPECT_EQ(r.status, cases[i].status);
  }
}

TEST(CharsetConvert, SingleByteSetsMeetThroughTheCommonCode) {
  struct Case {
    std::string input;
    const char* from;
    const char* to;
    std::string text;
  } cases[] = {
      {"K\xE4se", "WE8ISO8859P1", "US7ASCII", "K?se"},
      {"K\xE4se", "WE8ISO8859P1", "WE8PC850", "K\x84se"},
      {"K\x84se", "WE8PC850", "WE8ISO8859P1", "K\xE4se"},
      {"A?", "WE8ISO8859P1", "WE8EBCDIC37", "\xC1\x6F"},
      {"\xC1\xFF", "WE8EBCDIC37", "US7ASCII", "A?"},  // EBCDIC 0xFF is a control with no ASCII byte
      {"\xE4", "WE8ISO8859P1", "WE8EBCDIC37", "\x43"},
      {"\xE4", "WE8ISO8859P1", "CL8ISO8859P5", "?"},
      {"\xE4", "WE8ISO8859P1", "WE8EBCDIC500", "\x43"},
      {"\xB1", "CL8ISO8859P5", "CL8MSWIN1251", "\xC1"},  // Cyrillic capital be, U+0411
      {"[\x80]", "US7ASCII", "WE8ISO8859P1", "[?]"},     // a byte with no character in the source
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    Result r = convert(cases[i].input, cases[i].from, cases[i].to);
    EXPECT_EQ(escape(r.text), escape(cases[i].text));
    EXPECT_EQ(r.status, kConvertDone);
  }
}

TEST(CharsetConvert, JapaneseIntoSevenBitsGivesOneQuestionMarkPerCharacter) {
  EXPECT_EQ(convert(kNihonEuc, "JA16EUC", "US7ASCII").text, "??");
  EXPECT_EQ(convert("a" + kNihonEuc +
                        "b\x8E\xB1"
                        "c",
                    "JA16EUC", "US7ASCII")
                .text,
            "a??b?c");
  EXPECT_EQ(convert("\x93\xFA\x96\x7B", "JA16SJIS", "WE8ISO8859P1").text, "??");
  // An EBCDIC destination writes its own question mark.
  EXPECT_EQ(escape(convert(kNihonEuc, "JA16EUC", "WE8EBCDIC37").text), escape("\x6F\x6F"));
}

TEST(CharsetConvert, MultiByteSetsConvertToEachOther) {
  EXPECT_EQ(escape(convert(kNihonEuc, "JA16EUC", "JA16SJIS").text), escape("\x93\xFA\x96\x7B"));
  EXPECT_EQ(escape(convert("\x93\xFA\x96\x7B", "JA16SJIS", "JA16EUC").text), escape(kNihonEuc));
  EXPECT_EQ(escape(convert("K\xE4se", "WE8ISO8859P1", "JA16EUC").text), escape("K\x8F\xAB\xA3se"));
  EXPECT_EQ(escape(convert("K\x8F\xAB\xA3se", "JA16EUC", "WE8ISO8859P1").text), escape("K\xE4se"));
  // Long texts go in several chunks without losing a character at a chunk's edge.
  std::string many;
  for (int i = 0; i < 100; ++i) many += "a" + kNihonEuc;
  std::string sjis;
  for (int i = 0; i < 100; ++i) sjis += "a\x93\xFA\x96\x7B";
  Result r = convert(many, "JA16EUC", "JA16SJIS", 1000);
  EXPECT_EQ(r.text, sjis);
  EXPECT_EQ(r.status, kConvertDone);
}

TEST(CharsetConvert, ACharacterThatWouldStraddleTheEndIsNotWrittenInPart) {
  struct Case {
    std::string input;
    const char* from;
    const char* to;
    std::size_t size;
    std::string text;
  } cases[] = {
      {"ab" + kNihonEuc, "JA16EUC", "JA16EUC", 3, "ab"},  {"ab" + kNihonEuc, "JA16EUC", "JA16EUC", 5, "ab\xC6\xFC"},
      {"ab" + kNihonEuc, "JA16EUC", "JA16SJIS", 3, "ab"}, {"ab" + kNihonEuc, "JA16EUC", "JA16SJIS", 5, "ab\x93\xFA"},
      {"a\x8F\xAB\xA3", "JA16EUC", "JA16EUC", 3, "a"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    Result r = convert(cases[i].input, cases[i].from, cases[i].to, cases[i].size);
    EXPECT_EQ(escape(r.text), escape(cases[i].text));
    EXPECT_EQ(r.status, kConvertCut);
  }
}

TEST(CharsetConvert, ShiftBasedOutputClosesItsShiftedRunWithinTheOutput) {
  // "A", then the two characters in the double-byte run of IBM 930.
  const std::string whole = "\xC1\x0E\x45\x62\x45\x66\x0F";
  struct Case {
    std::size_t size;
    std::string text;
    int status;
  } cases[] = {
      {7, whole, kConvertDone}, {6, "\xC1\x0E\x45\x62\x0F", kConvertCut}, {5, "\xC1\x0E\x45\x62\x0F", kConvertCut},
      {4, "\xC1", kConvertCut},  // shift-out, two bytes and the closing shift-in need four
      {1, "\xC1", kConvertCut},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].size);
    Result r = convert("A" + kNihonEuc, "JA16EUC", "JA16EBCDIC930", cases[i].size);
    EXPECT_EQ(escape(r.text), escape(cases[i].text));
    EXPECT_EQ(r.status, cases[i].status);
  }
  EXPECT_EQ(escape(convert(whole, "JA16EBCDIC930", "JA16EUC").text), escape("A" + kNihonEuc));
  EXPECT_EQ(convert(whole, "JA16EBCDIC930", "US7ASCII").text, "A??");
}

TEST(CharsetConvert, SameShiftBasedSetRewritesShiftBytesOnlyWhereTheStateChanges) {
  // Two runs back to back, an empty run, and a run left open at the end.
  const std::string input = "\x0E\x45\x62\x0F\x0E\x45\x66\x0F\x0E\x0F\xC1\x0E\x45\x62";
  Result r = convert(input, "JA16EBCDIC930", "JA16EBCDIC930");
  EXPECT_EQ(escape(r.text), escape("\x0E\x45\x62\x45\x66\x0F\xC1\x0E\x45\x62\x0F"));
  EXPECT_EQ(r.status, kConvertDone);
  r = convert(input, "JA16EBCDIC930", "JA16EBCDIC930", 6);
  EXPECT_EQ(escape(r.text), escape("\x0E\x45\x62\x45\x66\x0F"));
  EXPECT_EQ(r.status, kConvertCut);
  r = convert(input, "JA16EBCDIC930", "JA16EBCDIC930", 5);
  EXPECT_EQ(escape(r.text), escape("\x0E\x45\x62\x0F"));
}

TEST(CharsetConvert, BytesBelow0x80OfTheAsciiBasedMultiByteSetsAreAscii) {
  // Backslash and tilde are path characters: they keep their bytes both ways,
  // also where the host's own table reads them as yen, overline or won signs.
  struct Case {
    std::string input;
    const char* from;
    const char* to;
    std::string text;
  } cases[] = {
      {"C:\\BMX~1", "JA16SJIS", "US7ASCII", "C:\\BMX~1"},
      {"C:\\BMX~1", "US7ASCII", "JA16SJIS", "C:\\BMX~1"},
      {"C:\\BMX~1", "JA16SJIS", "JA16EUC", "C:\\BMX~1"},
      {"C:\\BMX~1", "KO16KSCCS", "US7ASCII", "C:\\BMX~1"},
      {"C:\\BMX~1", "US7ASCII", "KO16KSCCS", "C:\\BMX~1"},
      {"C:\\BMX~1", "KO16KSCCS", "WE8EBCDIC37", "\xC3\x7A\xE0\xC2\xD4\xE7\xA1\xF1"},
      {"C:\\BMX~1", "KO16KSC5601", "KO16KSCCS", "C:\\BMX~1"},
      // A trail byte of 0x5C stays part of its double-byte character.
      {"\x95\x5C\\", "JA16SJIS", "JA16EUC", "\xC9\xBD\\"},
      {"\xC9\xBD\\", "JA16EUC", "JA16SJIS", "\x95\x5C\\"},
      {"\x88\x61\\", "KO16KSCCS", "KO16KSC5601", "\xB0\xA1\\"},  // Hangul GA: a Johab trail byte below 0x80
      {"\xB0\xA1\\", "KO16KSC5601", "KO16KSCCS", "\x88\x61\\"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    Result r = convert(cases[i].input, cases[i].from, cases[i].to);
    EXPECT_EQ(escape(r.text), escape(cases[i].text));
    EXPECT_EQ(r.status, kConvertDone);
  }
}

TEST(CharsetConvert, TextsToAndFromUtf8ForTheFacesOfThisHost) {
  struct Case {
    std::string text;
    const char* set;
    std::string utf8;
  } cases[] = {
      {"Gr\xFC\xDF", "WE8ISO8859P1", "Gr\xC3\xBC\xC3\x9F"},
      {"\xC4\x43", "WE8EBCDIC37", "D\xC3\xA4"},
      {"C:\\BMX~1", "JA16SJIS", "C:\\BMX~1"},
      {"C:\\" + kNihonEuc, "JA16EUC", "C:\\\xE6\x97\xA5\xE6\x9C\xAC"},
      {"\xC1\x0E\x45\x62\x0F", "JA16EBCDIC930", "A\xE6\x97\xA5"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const CharsetRow& set = *set_named(cases[i].set);
    EXPECT_EQ(escape(text_to_utf8(cases[i].text, set)), escape(cases[i].utf8));
    EXPECT_EQ(escape(text_from_utf8(cases[i].utf8, set)), escape(cases[i].text));
  }
  // What has no character becomes "?" (the set's own); a set without host
  // conversion keeps its bytes.
  EXPECT_EQ(text_to_utf8("a\x80" "b", *set_named("US7ASCII")), "a?b");
  EXPECT_EQ(text_to_utf8("ab\xC6", *set_named("JA16EUC")), "ab?");
  EXPECT_EQ(text_from_utf8("Gr\xC3\xBC\xC3\x9F", *set_named("US7ASCII")), "Gr??");
  EXPECT_EQ(escape(text_from_utf8("\xC3\xA4\xFF", *set_named("WE8EBCDIC37"))), escape("\x43\x6F"));
  EXPECT_EQ(text_to_utf8("a|\xE4", *set_named("NL7DEC")), "a|\xE4");
  EXPECT_EQ(text_from_utf8("a\xC3\xA4", *set_named("NL7DEC")), "a\xC3\xA4");
}

TEST(CharsetConvert, StateRemembersThePathAndItsWayBack) {
  ConversionState state{};
  char out[16];
  const CharsetRow* euc = set_named("JA16EUC");
  const CharsetRow* sjis = set_named("JA16SJIS");
  charset_convert(out, sjis, sizeof out, kNihonEuc.data(), euc, kNihonEuc.size(), state);
  std::size_t n = charset_convert(out, euc, sizeof out, "\x93\xFA", sjis, 2, state);
  EXPECT_EQ(std::string(out, n), "\xC6\xFC");
  bool forward = false, back = false;
  for (const ConversionPath& p : state.paths) {
    forward |= p.known && p.from == euc->number && p.to == sjis->number && p.usable;
    back |= p.known && p.from == sjis->number && p.to == euc->number && p.usable;
  }
  EXPECT_TRUE(forward && back);
}

}  // namespace
}  // namespace bmx
