// The INI engine against the profile rules: byte-exact round trips, look-ups
// through ini_get_string at too-small, exact and ample buffer sizes, whole-file
// results of writes, awkward input, and the two buffer copies byte by byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/temp_dir.hpp"
#include "platform/ini_cache.hpp"
#include "platform/ini_file.hpp"
#include "platform/text.hpp"

namespace bmx {
namespace {

using namespace std::literals;
using test::escape;
using test::read_bytes;
using test::TempDirTest;
using test::write_bytes;

constexpr char kSentinel = '\xEE';
constexpr std::size_t kSlack = 8;  // sentinel bytes past the buffer's size

// A buffer of `size` bytes plus slack, all sentinel.
std::string sentinel_buffer(std::size_t size) { return std::string(size + kSlack, kSentinel); }

// The whole buffer as it must look: `written` followed by untouched sentinel bytes.
std::string expect_written(std::string_view written, std::size_t size) {
  std::string all(written);
  all.resize(size + kSlack, kSentinel);
  return all;
}

// What a buffer of `size` receives for a full result (the bytes before the last
// zero) under the copy rules, and the count returned.
std::string truncated(std::string_view full, bool list, std::size_t size, std::size_t& count) {
  count = 0;
  if (size == 0) return {};
  if (!list) {
    count = std::min(full.size(), size - 1);
    return std::string(full.substr(0, count)) + '\0';
  }
  if (full.size() + 1 < size) {
    count = full.size();
    return std::string(full) + '\0';
  }
  if (size == 1) return "\0"s;
  count = size - 2;
  return std::string(full.substr(0, size - 2)) + "\0\0"s;
}

std::vector<std::string_view> listed_sections(const IniFile& f) {
  std::vector<std::string_view> out;
  f.sections(out);
  return out;
}

std::vector<std::string_view> listed_keys(const IniFile& f, std::string_view section) {
  std::vector<std::string_view> out;
  f.keys(section, out);
  return out;
}

std::optional<std::string> value_of(const IniFile& f, std::string_view section, std::string_view key) {
  const std::optional<std::string_view> v = f.find(section, key);
  return v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
}

// The parsed state of `edited` must be what a fresh parse of its bytes gives:
// the same sections, the same keys in each, the same value of each key.
void expect_same_as_reparsed(const IniFile& edited) {
  const IniFile fresh = IniFile::parse(edited.serialize());
  const auto names = listed_sections(fresh);
  ASSERT_EQ(listed_sections(edited), names);
  for (std::string_view section : names) {
    const auto keys = listed_keys(fresh, section);
    ASSERT_EQ(listed_keys(edited, section), keys) << "section " << escape(section);
    for (std::string_view key : keys)
      ASSERT_EQ(value_of(edited, section, key), value_of(fresh, section, key))
          << "section " << escape(section) << " key " << escape(key);
  }
}

TEST(IniRoundTrip, AnUnchangedFileWritesBackEveryByte) {
  const std::string long_line(100000, 'x');
  const std::string cases[] = {
      "",
      "\n",
      "\r",
      "\r\n",
      "\n\r",  // LF then CR: two terminators
      "\r\r\n\n\n\r\r",
      "no line break",
      "[s]\r\nk=v",
      "[s]\nk=v\r\nx\ry\n\n",
      "\0[s\0]\0\r\nk\0=\0v\r\n\0"s,
      " \t\x1a\v\f \r\n\x1a",
      ";c\r\n  [ s ] junk\r\n  k = v  \r\n\r\n",
      "[unclosed\r\nk=v\r\n[",
      "=\r\n==\r\n[]\r\n]\r\n[[]]\r\n",
      long_line,
      "[s]\r\n" + long_line + "=" + long_line + "\r\n",
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const std::string out = IniFile::parse(cases[i]).serialize();
    EXPECT_TRUE(out == cases[i]) << escape(out.substr(0, 200));
  }
}

// Each row: a file, a look-up (null section: list sections; null key: list the
// section's keys), and the full result: the bytes before the last zero.
struct LookupCase {
  std::string_view file;
  const char* section;
  const char* key;
  std::string_view want;
};

// Every look-up passes the default "dflt  ": a missing key reads as "dflt".
const LookupCase kLookups[] = {
    {"[s]\r\nk=v\r\n", "s", "k", "v"},                                  // 0 CR LF
    {"[s]\rk=v\r", "s", "k", "v"},                                      // CR alone ends a line
    {"[s]\nk=v\n", "s", "k", "v"},                                      // LF alone
    {"[s]\n\rk=v\n\r", "s", "k", "v"},                                  // LF CR: an empty line between
    {"[s]\r\n\r\n  \r\n\r\nk=v", "s", "k", "v"},                        // blank lines skipped, no final break
    {"[s]\r\n \t k \v\f= \x1a v \t\x1a\r\n", "s", "k", "v"},            // 5 blanks trimmed at both ends
    {"[s]\r\nk=v w  x\r\n", "s", "k", "v w  x"},                        // inner blanks kept
    {"[s]\r\nk =  \r\n", "s", "k", ""},                                 // empty value is found, not the default
    {"  [ s t ]  \r\nk=v\r\n", "s t", "k", "v"},                        // header line and name trimmed
    {"[s] junk=1\r\nk=v\r\n", "s", "k", "v"},                           // text after ']' ignored
    {"[s] junk=1\r\nk=v\r\n", "s", "junk", "dflt"},                     // 10 ...and not a key
    {"[a]b] c\r\nk=v\r\n", "a]b", "k", "v"},                            // name runs to the last ']'
    {"[s]\r\n[t\r\nk=v\r\n", "s", "k", "v"},                            // '[' without ']' is no header
    {"[s]\r\n[t=1\r\n", "s", "[t", "1"},                                // ...but can be a key line
    {"[s]\r\nk=a=b\r\n", "s", "k", "a=b"},                              // split at the first '='
    {"[s]\r\nk\r\n", "s", "k", "dflt"},                                 // 15 no '=': no key
    {"[s]\r\n ;k=v\r\n", "s", ";k", "dflt"},                            // comment
    {"[s]\r\n ;k=v\r\n", "s", "k", "dflt"},                             // comment is not the key after ';'
    {"[s]\r\nk=b ;x\r\n", "s", "k", "b ;x"},                            // no inline comments
    {"[s]\r\nk=\"v w\"\r\n", "s", "k", "v w"},                          // one pair of quotes removed
    {"[s]\r\nk='v'\r\n", "s", "k", "v"},                                // 20 single quotes too
    {"[s]\r\nk=\"v'\r\n", "s", "k", "\"v'"},                            // unmatched quotes kept
    {"[s]\r\nk=\"\"v\"\"\r\n", "s", "k", "\"v\""},                      // only the outer pair
    {"[s]\r\nk=\"\r\n", "s", "k", "\""},                                // a lone quote is kept
    {"[s]\r\nk= ' v ' \r\n", "s", "k", " v "},                          // trimmed, then unquoted
    {"[s]\r\n'k'=\"1\"\r\n", "s", nullptr, "'k'\0"sv},                  // 25 lists keep quotes
    {"[s]\r\n'k'=\"1\"\r\n", "s", "'k'", "1"},                          // quotes are part of a key name
    {"[SeC]\r\nKeY=v\r\n", "sEc", "kEy", "v"},                          // A-Z fold
    {"[\xC9]\r\nk=v\r\n", "\xE9", "k", "dflt"},                         // other bytes do not fold
    {"[s]\r\n\xC9=v\r\n", "s", "\xC9", "v"},                            // ...and match themselves
    {"[s]\r\nk=1\r\n[S]\r\nk=2\r\nj=3\r\n", "s", "k", "1"},             // 30 first of duplicate sections
    {"[s]\r\nk=1\r\n[S]\r\nk=2\r\nj=3\r\n", "s", "j", "dflt"},          // ...only the first is read
    {"[s]\r\nk=1\r\nK=2\r\n", "s", "k", "1"},                           // first of duplicate keys
    {"k=v\r\n[s]\r\n", "s", "k", "dflt"},                               // keys before a header: no section
    {"k=v\r\n[s]\r\n", "", "k", "dflt"},                                // ...not even the empty name
    {"k=v\r\n[]\r\nk=w\r\n", "", "k", "w"},                             // 35 "[]" is found by the empty name
    {"k=v\r\n[]\r\n[s]\r\n[ ]\r\n", nullptr, nullptr, "s\0"sv},         // ...but not listed
    {"[a]\r\n[b]\r\n[A]\r\n", nullptr, "ignored", "a\0b\0A\0"sv},       // sections, duplicates included
    {"[s]\r\nx=1\r\n;c=2\r\ntext\r\n\r\ny = 2\r\nx=3\r\n=4\r\n[t]\r\nz=5\r\n", "s", nullptr, "x\0y\0x\0\0"sv},  // "=4": an empty name
    {"[s]\r\nk=v\r\n", "t", nullptr, ""},                               // missing section: empty list
    {"[s]\r\n;c\r\n", "s", nullptr, ""},                                // 40 section without keys
    {"", nullptr, nullptr, ""},                                         // empty file
    {"[s]\r\n", "s", "k", "dflt"},                                      // missing key: the default
    {"[s]\r\nk=a\0b\r\n"sv, "s", "k", "a\0b"sv},                        // NUL is a byte like any other
    {"[s\0t]\r\nk=v\r\n"sv, nullptr, nullptr, "s\0t\0"sv},              // ...in names too
    {"[s]\r\na=1\r\n=2\r\nb=3", "s", nullptr, "a\0\0b\0"sv},             // an empty key name is listed, as Windows does
};

// Switches the profile cache for a scope and puts back the setting it found
// when the scope ends, also when an ASSERT leaves the test early.
class CacheSetting {
 public:
  explicit CacheSetting(bool on) : was_(ini_cache_enabled()) { ini_cache_enable(on); }
  ~CacheSetting() { ini_cache_enable(was_); }
  CacheSetting(const CacheSetting&) = delete;
  CacheSetting& operator=(const CacheSetting&) = delete;

 private:
  bool was_;
};

class IniLookup : public TempDirTest {};

TEST_F(IniLookup, FollowsTheProfileRulesAtEveryBufferSize) {
  for (bool cached : {true, false}) {
    const CacheSetting setting(cached);
    for (std::size_t i = 0; i < std::size(kLookups); ++i) {
      const LookupCase& c = kLookups[i];
      SCOPED_TRACE(testing::Message() << "row " << i << (cached ? " cached" : " uncached"));
      const std::string file = path("r" + std::to_string(i) + (cached ? "c" : "u") + ".ini");
      write_bytes(file, c.file);
      const bool list = !c.section || !c.key;
      const std::size_t sizes[] = {c.want.size(), c.want.size() + 1, c.want.size() + 64};
      for (std::size_t size : sizes) {
        SCOPED_TRACE(testing::Message() << "size " << size);
        std::string buffer = sentinel_buffer(size);
        const std::size_t count = ini_get_string(file, c.section, c.key, "dflt  ", buffer.data(), size);
        std::size_t want_count;
        const std::string want = truncated(c.want, list, size, want_count);
        EXPECT_EQ(escape(buffer), escape(expect_written(want, size)));
        EXPECT_EQ(count, want_count);
      }
    }
  }
}

// Each row: a file, one write (null key: delete the section; null value: delete
// the key) and the whole file afterwards.
struct WriteCase {
  std::string_view before;
  const char* section;
  const char* key;
  const char* value;
  std::string_view after;
};

const WriteCase kWrites[] = {
    {"[s]\r\nk=1\r\n", "s", "k", "2", "[s]\r\nk=2\r\n"},                                        // 0 change in place
    {"[s]\n  KeY =  1  \n;c\n", "s", "key", "2", "[s]\nKeY=2\n;c\n"},                             // key as stored
    {"[s]\rk=1\rj=2\r", "s", "k", "x y", "[s]\rk=x y\rj=2\r"},                                   // CR kept
    {"[s]\r\nk=1", "s", "k", "2", "[s]\r\nk=2"},                                                 // no final break stays so
    {"[s]\r\nk = 1 \r\n", "s", "k", "1", "[s]\r\nk = 1 \r\n"},                                   // same value: untouched
    {"[s]\r\nk=1\r\n", "s", "k", " 1 \t", "[s]\r\nk=1\r\n"},                                     // 5 value trimmed as read
    {"[s]\r\nk=\"1\"\r\n", "s", "k", "1", "[s]\r\nk=1\r\n"},                                     // stored quotes differ
    {"[s]\r\nk=1\r\nk=2\r\n[s]\r\nk=3\r\n", "s", "K", "9", "[s]\r\nk=9\r\nk=2\r\n[s]\r\nk=3\r\n"}, // first of duplicates
    {"[s]\r\na=1\r\n\r\n;c\r\n[t]\r\n", "s", "b", "2", "[s]\r\na=1\r\nb=2\r\n\r\n;c\r\n[t]\r\n"},   // after the last key line
    {"[s]\r\na=1\r\ntext\r\nb=2\r\n;c\r\n", "s", "n", "3", "[s]\r\na=1\r\ntext\r\nb=2\r\nn=3\r\n;c\r\n"},
    {"[s]\r\n;c\r\ntext\r\n[t]\r\n", "s", "b", "2", "[s]\r\nb=2\r\n;c\r\ntext\r\n[t]\r\n"},       // 10 no key: after header
    {"[s]", "s", "k", "v", "[s]\r\nk=v\r\n"},                                                    // header ends the file
    {"[s]\nk=1", "s", "j", "2", "[s]\nk=1\nj=2\n"},                                              // key line ends the file
    {"x=1\n[s]\r\nk=1\r\n", "s", "j", "2", "x=1\n[s]\r\nk=1\r\nj=2\n"},                          // the file's first ending
    {"k=1\r\n[s]\r\n", "s", "k", "2", "k=1\r\n[s]\r\nk=2\r\n"},                                  // a key before any header
    {"[s]\n\rk=1\n\r", "s", "j", "2", "[s]\n\rk=1\nj=2\n\r"},                                  // 15 LF CR is LF, then CR
    {"[s]\r\nk=1\r\n", "t", "k", "2", "[s]\r\nk=1\r\n[t]\r\nk=2\r\n"},                            // new section at the end
    {"[s]\nk=1", "t", "k", "2", "[s]\nk=1\n[t]\nk=2\n"},                                         // line break added first
    {"[s]\r\nk=1\r\n\r\n", "t", "k", "2", "[s]\r\nk=1\r\n\r\n[t]\r\nk=2\r\n"},                    // no blank line added
    {"", "s", "k", "v", "[s]\r\nk=v\r\n"},                                                       // empty file: CR LF
    {";only\r", "s", "k", "v", ";only\r[s]\rk=v\r"},                                             // 20 CR file
    {" [ s ] \r\n", " s ", " k ", " v ", " [ s ] \r\nk=v\r\n"},                                  // names trimmed
    {"[]\r\nk=1\r\n", "", "k", "2", "[]\r\nk=2\r\n"},                                            // the empty name
    {"[s]\r\nk=\r\n", "s", "k", "", "[s]\r\nk=\r\n"},                                            // empty value held
    {"[s]\r\n", "s", "k", "", "[s]\r\nk=\r\n"},                                                  // empty value written
    {"[s]\r\na=1\r\n;c\r\nb=2\r\n", "s", "a", nullptr, "[s]\r\n;c\r\nb=2\r\n"},                  // 25 delete a key
    {"[s]\r\na=1\r\nb=2", "s", "B", nullptr, "[s]\r\na=1\r\n"},                                  // the file's last line
    {"[s]\r\nk=1\r\n", "s", "k", nullptr, "[s]\r\n"},                                            // header stays
    {"[s]\r\nk=1\r\nK=2\r\n", "s", "k", nullptr, "[s]\r\nK=2\r\n"},                              // first of duplicates
    {"[s]\r\nk=1\r\n", "s", "j", nullptr, "[s]\r\nk=1\r\n"},                                     // missing key
    {"[s]\r\nk=1\r\n", "t", "k", nullptr, "[s]\r\nk=1\r\n"},                                     // 30 missing section
    {"[s]\r\ntext\r\n", "s", "text", nullptr, "[s]\r\ntext\r\n"},                                // no '=': not a key
    {"[a]\r\nx=1\r\n;c\r\n\r\n[b]\r\ny=2\r\n", "a", nullptr, nullptr, "[b]\r\ny=2\r\n"},         // delete a section
    {"[a]\r\nx=1\r\n[b]\r\ny=2\r\n[c]\r\n", "B", nullptr, "v", "[a]\r\nx=1\r\n[c]\r\n"},          // value not needed
    {"[a]\r\nx=1\r\n[A]\r\ny=2\r\n", "a", nullptr, nullptr, "[A]\r\ny=2\r\n"},                   // first of duplicates
    {"[a]\r\nx=1\r\n[]\r\ny=2\r\n", "a", nullptr, nullptr, "[]\r\ny=2\r\n"},                     // 35 up to any header
    {"[a]\r\n[b]\r\nk=1", "b", nullptr, nullptr, "[a]\r\n"},                                     // the last section
    {"k=1\r\n[a]\r\n", "", nullptr, nullptr, "k=1\r\n[a]\r\n"},                                  // lines before a header stay
};

bool apply(IniFile& f, const WriteCase& c) {
  if (!c.key) return f.erase_section(c.section);
  if (!c.value) return f.erase_key(c.section, c.key);
  return f.set(c.section, c.key, c.value);
}

class IniWrite : public TempDirTest {};

TEST_F(IniWrite, ChangesOnlyTheLinesOfTheWrite) {
  for (std::size_t i = 0; i < std::size(kWrites); ++i) {
    const WriteCase& c = kWrites[i];
    SCOPED_TRACE(testing::Message() << "row " << i);
    IniFile f = IniFile::parse(c.before);
    EXPECT_EQ(apply(f, c), c.before != c.after);
    EXPECT_EQ(escape(f.serialize()), escape(c.after));
    expect_same_as_reparsed(f);
  }
}

TEST_F(IniWrite, FilesOnDiskGetTheSameBytesCachedOrNot) {
  for (bool cached : {true, false}) {
    const CacheSetting setting(cached);
    for (std::size_t i = 0; i < std::size(kWrites); ++i) {
      const WriteCase& c = kWrites[i];
      SCOPED_TRACE(testing::Message() << "row " << i << (cached ? " cached" : " uncached"));
      const std::string file = path("w" + std::to_string(i) + (cached ? "c" : "u") + ".ini");
      write_bytes(file, c.before);
      struct stat before {};
      ASSERT_EQ(::stat(file.c_str(), &before), 0);
      EXPECT_EQ(ini_write_string(file, c.section, c.key, c.value), kOk);
      if (cached) {
        EXPECT_EQ(escape(read_bytes(file)), escape(c.before)) << "held until flushed";
        EXPECT_EQ(ini_flush(file), kOk);
      }
      EXPECT_EQ(escape(read_bytes(file)), escape(c.after));
      struct stat after {};
      ASSERT_EQ(::stat(file.c_str(), &after), 0);
      // A write that changes nothing does not replace the file.
      if (c.before == c.after) {
        EXPECT_EQ(after.st_ino, before.st_ino);
      }
    }
  }
}

TEST_F(IniWrite, NewFileGetsCrLfAndDeletesCreateNothing) {
  const std::string file = path("new.ini");
  EXPECT_EQ(ini_write_string(file, "s", "k", nullptr), kOk);
  EXPECT_EQ(ini_write_string(file, "s", nullptr, nullptr), kOk);
  EXPECT_EQ(ini_flush(file), kOk);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(ini_write_string(file, "s", "k", "v"), kOk);
  EXPECT_EQ(ini_write_string(file, "t", "k", "w"), kOk);
  EXPECT_EQ(ini_flush(file), kOk);
  EXPECT_EQ(escape(read_bytes(file)), escape("[s]\r\nk=v\r\n[t]\r\nk=w\r\n"));
}

// Deliberately not as Windows: a pair that would not read back as written is
// refused instead of breaking the file into other lines, keys or sections.
TEST_F(IniWrite, RefusesPairsThatWouldNotReadBack) {
  struct Refused {
    const char* section;
    const char* key;
    const char* value;
  };
  const Refused rows[] = {
      {"s", "k", "a\r\nb=c"},  // a line break in the value
      {"s", "k", "a\rb"},       // ...a CR alone
      {"s\nt", "k", "v"},       // ...in the section name
      {"s", "a\nb", "v"},       // ...in the key
      {"s", "a=b", "v"},        // would read back as key "a"
      {"s", ";k", "v"},         // a comment
      {"s", "[k", "v]"},        // a section header
      {"new", "a=b", "v"},      // refused for a new section too
  };
  const std::string before = "[s]\r\nk=1\r\n[k=v]\r\n";
  const std::string file = path("r.ini");
  write_bytes(file, before);
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    IniFile f = IniFile::parse(before);
    EXPECT_FALSE(f.set(rows[i].section, rows[i].key, rows[i].value));
    EXPECT_EQ(escape(f.serialize()), escape(before));
    EXPECT_NE(ini_write_string(file, rows[i].section, rows[i].key, rows[i].value), kOk);
    EXPECT_EQ(ini_flush(file), kOk);
    EXPECT_EQ(escape(read_bytes(file)), escape(before));
  }
  // A key that starts with '[' is fine while the line holds no ']'.
  IniFile f = IniFile::parse(before);
  EXPECT_TRUE(f.set("s", "[k", "v"));
  EXPECT_EQ(value_of(f, "s", "[k"), "v");
}

TEST_F(IniWrite, NullSectionIsRefusedAndAllNullFlushes) {
  const std::string file = path("n.ini");
  write_bytes(file, "[s]\r\nk=1\r\n");
  EXPECT_NE(ini_write_string(file, nullptr, "k", "2"), kOk);
  EXPECT_EQ(ini_write_string(file, "s", "k", "2"), kOk);
  EXPECT_EQ(ini_write_string(file, nullptr, nullptr, nullptr), kOk);
  EXPECT_EQ(escape(read_bytes(file)), escape("[s]\r\nk=2\r\n"));
}

// A run of edits on one file: duplicates that come forward when the first one
// goes, and a section large enough to be looked up through its key index.
TEST(IniEdits, SuccessiveEditsKeepLookupsRight) {
  std::string text = "[dup]\r\nk=first\r\n[big]\r\n";
  for (int i = 0; i < 20; ++i) text += "k" + std::to_string(i) + "=" + std::to_string(i) + "\r\n";
  text += ";tail\r\nK5=dup5\r\n[DUP]\r\nk=second\r\nonly=2\r\n";
  IniFile f = IniFile::parse(text);

  struct Step {
    const char* section;
    const char* key;    // null: delete the section
    const char* value;  // null: delete the key
    const char* probe_section;
    const char* probe_key;
    const char* want;  // null: not found
  };
  const Step steps[] = {
      {"big", "k5", nullptr, "big", "k5", "dup5"},      // the later duplicate comes forward
      {"big", "k5", "new5", "big", "K5", "new5"},       // ...and is the one rewritten
      {"big", "k5", nullptr, "big", "k5", nullptr},
      {"big", "k20", "20", "big", "k20", "20"},         // new key in an indexed section
      {"big", "k20", "x", "big", "K20", "x"},
      {"big", "k0", nullptr, "big", "k1", "1"},
      {"dup", "k", "changed", "dup", "k", "changed"},   // first of the two sections
      {"dup", nullptr, nullptr, "dup", "k", "second"},  // the second comes forward
      {"dup", "only", nullptr, "DUP", "only", nullptr},
      {"dup", nullptr, nullptr, "dup", "k", nullptr},
      {"dup", "k", "again", "dup", "k", "again"},       // a new section once both are gone
      {"big", nullptr, nullptr, "big", "k1", nullptr},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    const Step& s = steps[i];
    SCOPED_TRACE(i);
    if (!s.key) EXPECT_TRUE(f.erase_section(s.section));
    else if (!s.value) EXPECT_TRUE(f.erase_key(s.section, s.key));
    else EXPECT_TRUE(f.set(s.section, s.key, s.value));
    EXPECT_EQ(value_of(f, s.probe_section, s.probe_key),
              s.want ? std::optional<std::string>(s.want) : std::nullopt);
    expect_same_as_reparsed(f);
  }
  EXPECT_EQ(escape(f.serialize()), escape("[dup]\r\nk=again\r\n"));
}

TEST(IniInput, FiftyThousandSectionsAreFoundEditedAndWrittenBackExactly) {
  std::string text;
  for (int i = 0; i < 50000; ++i) text += "[S" + std::to_string(i) + "]\r\nk=" + std::to_string(i) + "\r\nj=x\r\n";
  IniFile f = IniFile::parse(text);
  EXPECT_EQ(listed_sections(f).size(), 50000u);
  EXPECT_EQ(value_of(f, "s49999", "K"), "49999");
  EXPECT_EQ(value_of(f, "s0", "j"), "x");
  EXPECT_EQ(value_of(f, "s50000", "k"), std::nullopt);

  EXPECT_TRUE(f.set("S25000", "new", "1"));
  EXPECT_TRUE(f.erase_section("S0"));
  std::string want = text.substr(text.find("[S1]"));
  const std::string anchor = "[S25000]\r\nk=25000\r\nj=x\r\n";
  want.insert(want.find(anchor) + anchor.size(), "new=1\r\n");
  EXPECT_TRUE(f.serialize() == want);

  std::vector<char> buffer(64, kSentinel);
  EXPECT_EQ(ini_copy_list(listed_sections(f), buffer.data(), 16), 14u);  // too small: size - 2
}

TEST(IniInput, LongLinesAndNulBytesAreKeptWhole) {
  const std::string long_value(100000, 'v');
  const std::string long_name(100000, 'n');
  const std::string text = "[" + long_name + "]\r\nk=" + long_value + "\r\n[s]\r\nk\0ey=a\0b\r\n"s;
  IniFile f = IniFile::parse(text);
  EXPECT_EQ(value_of(f, long_name, "k"), long_value);
  EXPECT_EQ(value_of(f, "s", "k\0ey"sv), "a\0b"s);
  EXPECT_EQ(listed_keys(f, "s"), std::vector<std::string_view>{"k\0ey"sv});

  std::string buffer(1024 + kSlack, kSentinel);
  EXPECT_EQ(ini_copy_value(long_value, buffer.data(), 1024), 1023u);
  EXPECT_EQ(buffer, expect_written(std::string(1023, 'v') + '\0', 1024));

  EXPECT_TRUE(f.set(long_name, "k", "short"));
  EXPECT_TRUE(f.serialize() == "[" + long_name + "]\r\nk=short\r\n[s]\r\nk\0ey=a\0b\r\n"s);
}

// The value form at sizes 0, 1, 2, too small, exact (the length and its zero),
// exact + 1 and ample; every byte of the buffer and past it is checked.
TEST(IniCopyValue, AValueIsCutToTheBufferAndNothingPastItIsWritten) {
  struct Row {
    std::string_view value;
    std::size_t size;
    std::string_view written;
    std::size_t count;
  };
  const Row rows[] = {
      {"abc", 0, "", 0},
      {"abc", 1, "\0"sv, 0},
      {"abc", 2, "a\0"sv, 1},
      {"abc", 3, "ab\0"sv, 2},        // too small
      {"abc", 4, "abc\0"sv, 3},       // exact
      {"abc", 5, "abc\0"sv, 3},       // exact + 1
      {"abc", 64, "abc\0"sv, 3},
      {"\"abc\"", 2, "a\0"sv, 1},     // quotes removed before the copy
      {"\"abc\"", 3, "ab\0"sv, 2},
      {"\"abc\"", 4, "abc\0"sv, 3},
      {"'abc'", 5, "abc\0"sv, 3},
      {"\"abc'", 64, "\"abc'\0"sv, 5},  // unmatched: kept
      {"\"\"", 8, "\0"sv, 0},
      {"", 0, "", 0},
      {"", 1, "\0"sv, 0},
      {"a\0b"sv, 8, "a\0b\0"sv, 3},    // bytes, NUL included
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    std::string buffer = sentinel_buffer(rows[i].size);
    EXPECT_EQ(ini_copy_value(rows[i].value, buffer.data(), rows[i].size), rows[i].count);
    EXPECT_EQ(escape(buffer), escape(expect_written(rows[i].written, rows[i].size)));
  }
}

// The list form: the list "ab\0c\0\0" needs 6 bytes, and a fit of exactly 6
// counts as too small.
TEST(IniCopyList, TruncatesWithTwoZerosAndCountsSizeLessTwo) {
  const std::vector<std::string_view> two = {"ab", "c"};
  const std::vector<std::string_view> none;
  struct Row {
    const std::vector<std::string_view>* names;
    std::size_t size;
    std::string_view written;
    std::size_t count;
  };
  const Row rows[] = {
      {&two, 0, "", 0},
      {&two, 1, "\0"sv, 0},
      {&two, 2, "\0\0"sv, 0},
      {&two, 3, "a\0\0"sv, 1},
      {&two, 4, "ab\0\0"sv, 2},
      {&two, 5, "ab\0\0\0"sv, 3},     // too small
      {&two, 6, "ab\0c\0\0"sv, 4},    // exact: too small, same bytes, count size - 2
      {&two, 7, "ab\0c\0\0"sv, 5},    // exact + 1
      {&two, 64, "ab\0c\0\0"sv, 5},
      {&none, 0, "", 0},
      {&none, 1, "\0"sv, 0},
      {&none, 2, "\0"sv, 0},          // the empty list is one zero
      {&none, 64, "\0"sv, 0},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    std::string buffer = sentinel_buffer(rows[i].size);
    EXPECT_EQ(ini_copy_list(*rows[i].names, buffer.data(), rows[i].size), rows[i].count);
    EXPECT_EQ(escape(buffer), escape(expect_written(rows[i].written, rows[i].size)));
  }
}

// A section's body is cut into lines only when it is used: whatever is used
// first (a look-up, a write, a key listing, a write at the end of a file
// that lacks its last line break), the file reads and serialises as if every
// section had been cut at once.
TEST(IniLazySections, FirstUseOfAnySectionGivesWhatAFullParseGives) {
  const std::string files[] = {
      "[a]\r\nk=1\r\n[b]\rk=2\r[c]\nk=3\n\r[d]\r\nk=4",  // every line ending, no final break
      "pre=0\r\n[a]\r\n;c\r\n[not a header\r\nk=1\r\n\r\n[b]\r\n  k = 2  \r\n",
      "[a]\r\n[b]\r\n[a]\r\nk=dup\r\n[b]",  // duplicates, empty bodies, header last
  };
  enum class Use { kFind, kKeys, kSet, kErase, kNewSection };
  const Use uses[] = {Use::kFind, Use::kKeys, Use::kSet, Use::kErase, Use::kNewSection};
  for (std::size_t f = 0; f < std::size(files); ++f) {
    for (std::size_t u = 0; u < std::size(uses); ++u) {
      for (const char* section : {"a", "b", "d"}) {
        SCOPED_TRACE(testing::Message() << "file " << f << " use " << u << " section " << section);
        IniFile lazy = IniFile::parse(files[f]);
        IniFile full = IniFile::parse(files[f]);
        // A look-up of a key no section has cuts each section into lines.
        for (std::string_view name : listed_sections(full)) EXPECT_FALSE(full.erase_key(name, "no such key"));
        auto use = [&](IniFile& file) {
          switch (uses[u]) {
            case Use::kFind: return value_of(file, section, "k").value_or("-");
            case Use::kKeys: return std::to_string(listed_keys(file, section).size());
            case Use::kSet: return std::to_string(file.set(section, "k", "new"));
            case Use::kErase: return std::to_string(file.erase_key(section, "k"));
            case Use::kNewSection: return std::to_string(file.set("added", "n", "1"));
          }
          return std::string();
        };
        EXPECT_EQ(use(lazy), use(full));
        EXPECT_TRUE(lazy.serialize() == full.serialize()) << escape(lazy.serialize());
        expect_same_as_reparsed(lazy);
      }
    }
  }
}

// A key listing reads a small section in place until it is cut into lines,
// and a large one from its lines: both list what the cut section lists, with
// every kind of line, every line ending and duplicate and empty key names.
TEST(IniLazySections, KeyListingsOfUncutAndCutSectionsAgree) {
  std::string big = "[big]\r\n";
  for (int i = 0; i < 60; ++i) big += "key" + std::to_string(i) + " = value " + std::to_string(i) + "\r\n";
  const std::string files[] = {
      "[a]\r\nk=1\r\n;c=2\r\n=3\r\nK=dup\r\nno equals\r\n\r\n [x\r\nb]c=4\r\n",
      "[a]\rk=1\r\rj=2\n\rk\x1a=3",  // CR, LF and LF CR endings, no final break
      "[a]\r\n[b]\r\n\x0b k \x0b=\r\n[a]\r\nlater=1\r\n",
      big + "[a]\r\n" + big.substr(7),  // one section over the in-place size, one under
  };
  for (std::size_t f = 0; f < std::size(files); ++f) {
    const IniFile uncut = IniFile::parse(files[f]);
    IniFile cut = IniFile::parse(files[f]);
    for (std::string_view name : listed_sections(cut)) (void)cut.erase_key(name, "no such key");
    for (std::string_view section : {"a", "b", "big", "missing"}) {
      SCOPED_TRACE(testing::Message() << "file " << f << " section " << section);
      const auto keys = listed_keys(uncut, section);
      EXPECT_EQ(keys, listed_keys(cut, section));
      for (std::string_view key : keys) EXPECT_EQ(uncut.find(section, key), cut.find(section, key));
    }
    EXPECT_TRUE(uncut.serialize() == files[f]);
  }
}

// Many sections removed and added in turns, duplicates among them: every name
// still finds its first live section, removed names find none, the listing and
// the bytes are those of the file written out directly.
TEST(IniInput, NamesStayFoundThroughManyRemovalsAndAdditions) {
  struct Entry {
    std::string name;
    std::string value;
  };
  std::vector<Entry> model;  // file order
  for (int i = 0; i < 3000; ++i) model.push_back({"Client-" + std::to_string(i * 7 % 3000), std::to_string(i)});
  for (int i = 0; i < 300; ++i) model.push_back({"CLIENT-" + std::to_string(i * 13 % 3000), "dup" + std::to_string(i)});
  auto text_of = [&model] {
    std::string text;
    for (const Entry& e : model) text += "[" + e.name + "]\r\nv=" + e.value + "\r\n";
    return text;
  };
  auto first_value = [&model](std::string_view name) -> std::optional<std::string> {
    for (const Entry& e : model)
      if (equal_folded(e.name, name)) return e.value;
    return std::nullopt;
  };
  IniFile f = IniFile::parse(text_of());
  std::uint32_t rnd = 12345;
  auto next = [&rnd] { return (rnd = rnd * 1103515245u + 12345u) >> 8; };
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    for (int n = 0; n < 400; ++n) {  // the first section of a random name that has one
      const std::string name = "client-" + std::to_string(next() % 3000);
      const bool had = first_value(name).has_value();
      ASSERT_EQ(f.erase_section(name), had) << name;
      for (auto it = model.begin(); had && it != model.end(); ++it)
        if (equal_folded(it->name, name)) {
          model.erase(it);
          break;
        }
    }
    for (int n = 0; n < 300; ++n) {  // new names, and names that are there already
      const std::string name = (n % 3 ? "New-" : "Client-") + std::to_string(next() % 5000);
      const std::string value = "r" + std::to_string(round) + "-" + std::to_string(n);
      ASSERT_TRUE(f.set(name, "v", value));
      if (!first_value(name)) model.push_back({name, value});
      else
        for (Entry& e : model)
          if (equal_folded(e.name, name)) {
            e.value = value;
            break;
          }
    }
    std::vector<std::string_view> want_names;
    for (const Entry& e : model) want_names.push_back(e.name);
    ASSERT_EQ(listed_sections(f), want_names);
    for (int i = 0; i < 5000; i += 7)
      for (const std::string& name : {"client-" + std::to_string(i), "NEW-" + std::to_string(i)})
        ASSERT_EQ(value_of(f, name, "v"), first_value(name)) << name;
    ASSERT_TRUE(f.serialize() == text_of());
  }
}

// A header whose name lies far into its line, and a file parsed from bytes it
// only views, read and write as any other.
TEST(IniInput, AFarHeaderAndABorrowedParseBehaveAsAnyOther) {
  const std::string far = std::string(70000, ' ') + "[Far]\r\nk=1\r\n";
  const std::string text = "[a]\r\nk=0\r\n" + far + "[far]\r\nk=dup\r\n[b]\r\nk=2";
  for (const bool borrowed : {false, true}) {
    SCOPED_TRACE(borrowed);
    IniFile f = borrowed ? IniFile::parse_borrowed(text) : IniFile::parse(text);
    EXPECT_EQ(listed_sections(f), (std::vector<std::string_view>{"a", "Far", "far", "b"}));
    EXPECT_EQ(value_of(f, "FAR", "k"), "1");
    EXPECT_TRUE(f.serialize() == text);
    if (borrowed) {
      const std::optional<std::string_view> v = f.find("b", "k");
      ASSERT_TRUE(v);
      EXPECT_EQ(v->data(), text.data() + text.size() - 1) << "a view into the bytes given";
    }
    ASSERT_TRUE(f.set("far", "j", "new"));
    EXPECT_TRUE(f.serialize() == "[a]\r\nk=0\r\n" + far + "j=new\r\n[far]\r\nk=dup\r\n[b]\r\nk=2");
    ASSERT_TRUE(f.erase_section("far"));
    EXPECT_EQ(value_of(f, "far", "k"), "dup");
    ASSERT_TRUE(f.set("b", "n", "3"));
    ASSERT_TRUE(f.set("c", "k", "4"));
    EXPECT_TRUE(f.serialize() == "[a]\r\nk=0\r\n[far]\r\nk=dup\r\n[b]\r\nk=2\r\nn=3\r\n[c]\r\nk=4\r\n")
        << escape(f.serialize());
    expect_same_as_reparsed(f);
  }
}

// The scans of the uncached reads answer what the parsed file answers, for
// every section and key the file names (and names it does not), on files with
// every kind of line the rules know.
TEST(IniScan, FindsWhatTheParsedFileFinds) {
  std::vector<std::string_view> files = {
      "[a]\r\nk=1\r\n[b]\rk=2\r[c]\nk=3\n\r[d]\r\nk=4",
      "pre=0\r\n[a]\r\n;c=1\r\n[not a header\r\nk=1\r\n\r\n[b]\r\n  k = 2  \r\n",
      "[a]\r\n[b]\r\n[a]\r\nk=dup\r\n[b]",
      " \t[ A ] trailing\r\nK = \"q\" \r\nk=second\r\n=empty\r\n[a]\r\nk=third\r\n",
      "x[a]\r\nk=no\r\n[a]\r\nk=yes\r\n",  // text before '[': not a header
      "[]\r\nk=1\r\n[ ]\r\nk=2\r\n",
      "[a]\r\n[x=1\r\nab]c=2\r\nk\r\n\x1a k \x1a= v\x0b\r\n",
      "\x0c[a]\n\rk=1\n\r[b]]\r\nk=2",
      "[a]\r\nk=1\r\na=b=c\r\n[b\r\nk=in a still\r\n",
      "",
  };
  for (const WriteCase& w : kWrites) files.push_back(w.before);
  for (std::size_t f = 0; f < files.size(); ++f) {
    const IniFile parsed = IniFile::parse(files[f]);
    std::vector<std::string_view> sections = listed_sections(parsed);
    for (std::string_view extra : {"", " ", "missing", "b]", "A "}) sections.push_back(extra);
    for (std::string_view section : sections) {
      SCOPED_TRACE(testing::Message() << "file " << f << " section [" << escape(std::string(section)) << "]");
      std::vector<std::string_view> want_keys;
      parsed.keys(section, want_keys);
      std::vector<std::string_view> keys;
      ini_scan_keys(files[f], section, keys);
      EXPECT_EQ(keys, want_keys);
      std::vector<std::string_view> probes = want_keys;
      for (std::string_view extra : {"", "k", " K ", "x", "c", ";c"}) probes.push_back(extra);
      for (std::string_view key : probes)
        EXPECT_EQ(ini_scan_find(files[f], section, key), parsed.find(section, key)) << "key " << key;
    }
  }
}

// A stamp stands for what a read of the section finds: reads leave it, a
// write of the section or a change of which section the name finds moves it,
// and writes elsewhere do not.
TEST(IniStamps, MoveWithTheSectionAndNothingElse) {
  IniFile f = IniFile::parse("[a]\r\nk=1\r\n[b]\r\nk=2\r\n[a]\r\nk=second\r\n");
  const std::uint64_t a = f.stamp("a"), b = f.stamp("B"), none = f.stamp("c");
  (void)value_of(f, "a", "k");
  (void)listed_keys(f, "b");
  EXPECT_EQ(f.stamp("A"), a) << "reads change nothing";
  EXPECT_FALSE(f.set("a", "k", "1")) << "the value it has";
  EXPECT_EQ(f.stamp("a"), a);
  ASSERT_TRUE(f.set("b", "k", "3"));
  EXPECT_NE(f.stamp("b"), b);
  EXPECT_EQ(f.stamp("a"), a) << "another section's write";
  const std::uint64_t b3 = f.stamp("b");
  ASSERT_TRUE(f.erase_key("b", "k"));
  EXPECT_NE(f.stamp("b"), b3);
  ASSERT_TRUE(f.set("c", "k", "new"));
  EXPECT_NE(f.stamp("c"), none) << "a name that now has a section";
  ASSERT_TRUE(f.erase_section("a"));
  EXPECT_NE(f.stamp("a"), a) << "the second [a] is the one found now";
  EXPECT_EQ(value_of(f, "a", "k"), "second");
  EXPECT_NE(IniFile::parse("[a]\r\nk=1\r\n").stamp("a"), IniFile::parse("[a]\r\nk=1\r\n").stamp("a"))
      << "no two parses share a stamp";
}

// What a reader keeps under a section's stamp is good exactly while the
// stamp is the same: the stamp moves with a write of that section, and only
// then, and a stamp once left never comes back.
TEST(IniStamps, StayTheSameOnlyWhileTheSectionReadsTheSame) {
  IniFile f = IniFile::parse("[c]\r\nNUMCONFL=1\r\nCONFL1=A,B\r\n[d]\r\nk=1\r\n");
  const std::uint64_t stamp = f.stamp("c");
  EXPECT_EQ(f.stamp("C"), stamp) << "a name as the look-up folds it";
  ASSERT_TRUE(f.set("d", "k", "2"));
  EXPECT_EQ(f.stamp("c"), stamp) << "another section's write";
  ASSERT_TRUE(f.set("c", "CONFL1", "A"));
  const std::uint64_t changed = f.stamp("c");
  EXPECT_NE(changed, stamp);
  ASSERT_TRUE(f.set("c", "CONFL1", "A,B"));
  EXPECT_NE(f.stamp("c"), stamp) << "the old content again, under a new stamp";
  EXPECT_NE(f.stamp("c"), changed);
  EXPECT_NE(f.stamp("none"), f.stamp("c")) << "a name no section has";
}

// Names match with A-Z folded and every other byte as it is, on both sides
// of an eight-byte boundary: the neighbours of the letters ('@' '[' '`' '{')
// and bytes above 0x7F never fold.
TEST(IniNames, LongNamesFoldLettersOnly) {
  struct Row {
    std::string_view stored, asked;
    bool found;
  };
  const Row rows[] = {
      {"Accounting Laptops", "ACCOUNTING LAPTOPS", true},
      {"accounting laptops", "Accounting Laptops", true},
      {"SALES-NORTH-00002", "sales-north-00002", true},
      {"abcdefgh@", "ABCDEFGH`", false},
      {"abcdefgh[", "ABCDEFGH{", false},
      {"zzzzzzzz{zz", "ZZZZZZZZ[ZZ", false},
      {"\xC4ndern \xE4 long name", "\xE4NDERN \xE4 LONG NAME", false},
      {"\xC4ndern \xE4 long name", "\xC4NDERN \xE4 LONG NAME", true},
      {"exactly8", "EXACTLY8", true},
      {"exactly8", "EXACTLY9", false},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    std::string text = "[other]\r\n";
    auto keys = [&text](const char* stem) {  // enough keys for the section's key index
      for (int k = 0; k < 12; ++k) text.append(stem).append(std::to_string(k)).append("=x\r\n");
    };
    keys("key");
    text.append("[").append(rows[i].stored).append("]\r\n").append(rows[i].stored).append("=hit\r\n");
    keys("pad");
    const IniFile f = IniFile::parse(text);
    EXPECT_EQ(value_of(f, rows[i].asked, rows[i].asked).has_value(), rows[i].found);
    EXPECT_EQ(f.has_section(rows[i].asked), rows[i].found);
  }
}

}  // namespace
}  // namespace bmx
