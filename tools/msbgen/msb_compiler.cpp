// The message compiler: parses the source line by line, converts each text
// into the target set, packs the messages into data blocks in number order
// (as many to a block as fit), and writes the header, the two index levels
// and the data blocks. L and D follow from the packing: D blocks, and one
// index block per 256 of them.
#include "tools/msbgen/msb_compiler.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <map>

#include "messages/msb_format.hpp"
#include "nls/charset.hpp"
#include "nls/charset_codec.hpp"

namespace bmx::msbgen {
namespace {

// The header for one message takes 14 bytes of the 512: a two-byte count, a six-byte entry and a
// six-byte sentinel.
constexpr std::size_t kMaxText = msb::kBlockSize - msb::data_header_bytes(1);  // 498: alone in a block

// A message that passed every check. Its text already includes any shift bytes, so text.size() is
// the exact space it takes in a block.
struct Message {
  std::uint16_t number = 0;
  std::uint16_t attribute = 0;
  std::string text;  // in the target set
  int line = 0;
};

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view skip_blanks(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  return s;
}

// Reads a decimal number at the start of `s`; false when there is none.
bool take_number(std::string_view& s, unsigned long& value) {
  // from_chars accepts no sign for an unsigned value, and on overflow it leaves the value
  // untouched. The largest value is stored instead, so that the caller's range check reports the
  // number.
  auto r = std::from_chars(s.data(), s.data() + s.size(), value);
  if (r.ec == std::errc::invalid_argument) return false;
  if (r.ec == std::errc::result_out_of_range) value = ~0ul;
  while (r.ptr < s.data() + s.size() && *r.ptr >= '0' && *r.ptr <= '9') ++r.ptr;
  s.remove_prefix(static_cast<std::size_t>(r.ptr - s.data()));
  return true;
}

// Blanks with at most one comma among them; false when there is no separator at all.
bool take_separator(std::string_view& s) {
  // Comparing lengths tells whether anything was consumed. "7 , 0" passes; in "7,,0" the second
  // comma stays behind and makes the next take_number fail.
  std::size_t before = s.size();
  s = skip_blanks(s);
  if (!s.empty() && s.front() == ',') s = skip_blanks(s.substr(1));
  return s.size() != before;
}

// Decodes one UTF-8 character from the front of `s`; false when it is not valid.
bool take_utf8(std::string_view& s, char32_t& code) {
  // The caller must pass at least one byte, since the first is read unchecked.
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char first = b(0);
  // The leading bits give the length: 0xC3 >> 5 is 6, so two bytes. A stray continuation byte
  // matches no pattern and gives 0.
  std::size_t n = first < 0x80 ? 1 : (first >> 5) == 6 ? 2 : (first >> 4) == 14 ? 3 : (first >> 3) == 30 ? 4 : 0;
  if (n == 0 || s.size() < n) return false;
  code = n == 1 ? first : n == 2 ? (first & 0x1F) : n == 3 ? (first & 0x0F) : (first & 0x07);
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return false;
    // Each continuation byte adds six bits: C3 A9 starts as 3, and 3 << 6 | 0x29 is 0xE9.
    code = code << 6 | (b(i) & 0x3F);
  }
  // Indexed by length, the smallest code that needs that many bytes. It refuses overlong forms: C0
  // 80 decodes to 0, which is below 0x80.
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
  s.remove_prefix(n);
  return true;
}

// Appends one code point in the target set, with shift bytes for a shift-based set.
bool append_converted(const CharsetRow& set, char32_t code, bool& shifted, std::string& out) {
  unsigned char bytes[4];
  bool char_shifted = false;
  std::size_t n = 0;
  if (charset_convertible(set)) {
    n = charset_encode(set, code, bytes, char_shifted);
  } else if (code < 0x80) {
    bytes[0] = static_cast<unsigned char>(code);  // no host conversion: ASCII as it is
    n = 1;
  }
  if (n == 0) return false;
  // A shift byte is written only when the state changes, so a run of shifted characters costs one.
  // The state lives with the caller, from one character to the next.
  if (set.shift_based() && char_shifted != shifted) {
    out += static_cast<char>(char_shifted ? set.shift_out : set.shift_in);
    shifted = char_shifted;
  }
  out.append(reinterpret_cast<const char*>(bytes), n);
  return true;
}

// Takes the source through line(), once per line in order, and then finish() once. Errors are
// collected instead of stopping at the first, and an image is written only if there are none.
class Compiler {
 public:
  Compiler(const Options& options, std::vector<SourceError>& errors) : options_(options), errors_(errors) {}

  void line(int number, std::string_view text) {
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    text = skip_blanks(text);
    if (text.empty() || text.front() == '#') return;
    // The length test makes text[7] readable. A bare "charset" without a name falls through and is
    // reported as a malformed message line.
    if (text.size() > 7 && text.substr(0, 7) == "charset" && blank(text[7])) {
      charset_line(number, skip_blanks(text.substr(7)));
      return;
    }
    message_line(number, text);
  }

  Status finish(std::string& image) {
    if (set_line_ == 0 && !reported_no_set_) error(0, "no \"charset\" line names the set of the texts");
    if (messages_.empty()) error(0, "the source holds no messages");
    if (!errors_.empty()) return kMalformed;
    write(image);
    return kOk;
  }

 private:
  void error(int line, std::string text) { errors_.push_back({line, std::move(text)}); }

  void charset_line(int line, std::string_view rest) {
    std::size_t end = 0;
    while (end < rest.size() && !blank(rest[end]) && rest[end] != '#') ++end;
    std::string_view name = rest.substr(0, end);
    std::string_view after = skip_blanks(rest.substr(end));
    if (!after.empty() && after.front() != '#') {
      error(line, "unexpected text after the set name");
      return;
    }
    // The line number is tested as well as the pointer, so a second line is refused even when the
    // first named an unknown set.
    if (set_ != nullptr || set_line_ != 0) {
      error(line, "a second \"charset\" line (the first is on line " + std::to_string(set_line_) + ")");
      return;
    }
    set_line_ = line;
    if (saw_message_) error(line, "the \"charset\" line must come before the first message");
    set_ = charset_by_name(name.data(), name.size());
    if (set_ == nullptr) error(line, "unknown character set \"" + std::string(name) + "\"");
  }

  void message_line(int line, std::string_view s) {
    // Set before parsing, so that even a malformed message counts as coming before a late
    // "charset" line.
    saw_message_ = true;
    unsigned long number = 0, attribute = 0;
    // Each call consumes what it read from the front of s, so the order of the tests is the
    // grammar of the line.
    if (!take_number(s, number) || !take_separator(s) || !take_number(s, attribute) || !take_separator(s) ||
        s.empty() || s.front() != '"') {
      error(line, "expected: NUMBER ATTRIBUTE \"TEXT\"");
      return;
    }
    Message m;
    m.line = line;
    if (!parse_text(line, s.substr(1), m.text)) return;
    // The three limits are checked independently, so one line can report several errors at once.
    bool ok = true;
    if (number < 1 || number > msb::kMaxMessageNumber) {
      error(line, "message number " + std::to_string(number) + " is outside 1-32767");
      ok = false;
    }
    if (attribute > 0xFFFF) {
      error(line, "attribute " + std::to_string(attribute) + " is outside 0-65535");
      ok = false;
    }
    if (m.text.size() > kMaxText) {
      error(line, "the text of " + std::to_string(m.text.size()) + " bytes does not fit a block (at most " +
                      std::to_string(kMaxText) + ")");
      ok = false;
    }
    if (!ok) return;
    // Narrowing must follow the range checks: 65537 would otherwise turn into message 1.
    m.number = static_cast<std::uint16_t>(number);
    m.attribute = static_cast<std::uint16_t>(attribute);
    // Tested before the order, so a repeated number is reported as a duplicate even when it is
    // also out of order.
    if (auto it = first_line_.find(m.number); it != first_line_.end()) {
      error(line, "duplicate message number " + std::to_string(number) + " (first on line " +
                      std::to_string(it->second) + ")");
      return;
    }
    // Recorded even if the order check below rejects the message, so a later repeat is still
    // traced to this line.
    first_line_[m.number] = line;
    // Equal numbers never get this far, so messages_ is strictly ascending, which the index built
    // in write() relies on. A rejected message is not stored: after 5, both 3 and 4 are reported
    // against 5.
    if (!messages_.empty() && m.number < messages_.back().number) {
      error(line, "message " + std::to_string(number) + " is out of order: it follows " +
                      std::to_string(messages_.back().number));
      return;
    }
    messages_.push_back(std::move(m));
  }

  // Parses the text after its opening quote up to the closing one.
  bool parse_text(int line, std::string_view s, std::string& out) {
    if (set_ == nullptr) {
      // An unknown set was reported on its own line already.
      if (set_line_ == 0 && !reported_no_set_) error(line, "no \"charset\" line before the first message");
      reported_no_set_ = true;
      return false;
    }
    // Every text starts unshifted, whatever the text before it contained.
    bool shifted = false;
    while (!s.empty() && s.front() != '"') {
      if (s.front() == '\\') {
        if (s.size() < 2) {
          s = {};  // a backslash that ends the line escapes nothing: the closing quote is missing
          break;
        }
        char e = s[1];
        s.remove_prefix(2);
        // Zero means that this is not one of the simple escapes, which leaves \x and the unknown
        // ones to the branches below.
        char32_t plain = e == 'n' ? U'\n' : e == 't' ? U'\t' : (e == '"' || e == '\\') ? char32_t(e) : 0;
        if (plain != 0) {
          if (!append_converted(*set_, plain, shifted, out)) return cannot_write(line, plain);
        } else if (e == 'x' && s.size() >= 2 && std::isxdigit(static_cast<unsigned char>(s[0])) &&
                   std::isxdigit(static_cast<unsigned char>(s[1]))) {
          // Exactly two digits are used, so \x41B is the byte 0x41 followed by the letter B. The
          // byte is stored without conversion and leaves the tracked shift state alone.
          const char byte = static_cast<char>(std::stoi(std::string(s.substr(0, 2)), nullptr, 16));
          if (byte == 0) return nul_in_text(line);
          out += byte;
          s.remove_prefix(2);
        } else {
          error(line, std::string("unknown escape \"\\") + e + "\"");
          return false;
        }
        continue;
      }
      char32_t code = 0;
      if (!take_utf8(s, code)) {
        error(line, "the text is not valid UTF-8");
        return false;
      }
      if (code == 0) return nul_in_text(line);
      if (!append_converted(*set_, code, shifted, out)) return cannot_write(line, code);
    }
    // The loop stops at a closing quote or at the end of the line; only the latter leaves s empty.
    if (s.empty()) {
      error(line, "the text has no closing quote");
      return false;
    }
    // Closes an open shifted run so the text ends in the state it began in. This byte counts
    // towards the size limit checked by message_line.
    if (shifted) out += static_cast<char>(set_->shift_in);
    std::string_view after = skip_blanks(s.substr(1));
    if (!after.empty() && after.front() != '#') {
      error(line, "unexpected text after the closing quote");
      return false;
    }
    return true;
  }

  // A lookup ends a text at its first zero byte, so a stored one would cut the
  // message there without a word.
  bool nul_in_text(int line) {
    error(line, "a text cannot hold a zero byte (\\x00)");
    return false;
  }

  bool cannot_write(int line, char32_t code) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(code));
    error(line, std::string("character ") + hex + " cannot be written in " + set_->name +
                    (charset_convertible(*set_) ? "" : " (no conversion on this host: write its bytes as \\xHH)"));
    return false;
  }

  // Block 1 is the header, block 2 the upper index, then come L lower index blocks and D data
  // blocks. It needs at least one message, ascending numbers and no text above kMaxText, which the
  // earlier checks guarantee.
  void write(std::string& image) const {
    // Pack: each block holds messages [begin, end).
    std::vector<std::pair<std::size_t, std::size_t>> blocks;
    std::size_t begin = 0, used = 0;
    for (std::size_t i = 0; i < messages_.size(); ++i) {
      std::size_t n = i - begin;
      // The header grows with each message, so it is computed for n + 1. With a 300-byte text in
      // the block, a second of 190 fits (20 + 300 + 190 = 510), but one of 200 does not.
      bool full = msb::data_header_bytes(n + 1) + used + messages_[i].text.size() > msb::kBlockSize ||
                  (options_.max_per_block != 0 && n + 1 > options_.max_per_block);
      if (n > 0 && full) {
        blocks.emplace_back(begin, i);
        begin = i;
        used = 0;
      }
      used += messages_[i].text.size();
    }
    blocks.emplace_back(begin, messages_.size());

    const std::uint32_t d = static_cast<std::uint32_t>(blocks.size());
    // Rounded up: 256 data blocks need one index block, 257 need two. With at most 32767 messages
    // L stays at 128 or less, so the upper index fits in its single block.
    const std::uint32_t l = (d + msb::kIndexEntries - 1) / msb::kIndexEntries;
    // The zero fill supplies unused index entries and the space behind the texts. The pointers
    // taken below need the image to keep this size.
    image.assign((2 + l + d) * msb::kBlockSize, '\0');
    // Block numbers count from 1, hence the b - 1.
    auto block = [&](std::uint32_t b) {
      return reinterpret_cast<unsigned char*>(image.data()) + (b - 1) * msb::kBlockSize;
    };
    auto last_of = [&](std::uint32_t k) { return messages_[blocks[k].second - 1].number; };

    unsigned char* header = block(1);
    (void)msb::encode_charset_name(set_->name, header);
    msb::put32(header + msb::kVersionOffset, msb::kVersion);
    msb::put32(header + msb::kIndexBlocksOffset, l);
    msb::put32(header + msb::kDataBlocksOffset, d);
    for (std::uint32_t i = 0; i < l; ++i) {
      // The last data block covered by index block i. With D = 300 these are 255 and 299.
      std::uint32_t last_block = std::min((i + 1) * msb::kIndexEntries, d) - 1;
      msb::put16(block(2) + 2 * i, last_of(last_block));
    }
    for (std::uint32_t k = 0; k < d; ++k) {
      // For k = 256 this is the first entry of block 4, the second lower index block.
      msb::put16(block(3 + k / msb::kIndexEntries) + 2 * (k % msb::kIndexEntries), last_of(k));
      unsigned char* data = block(l + 3 + k);
      auto [first, end] = blocks[k];
      std::size_t n = end - first;
      std::size_t offset = msb::data_header_bytes(n);
      msb::put16(data, static_cast<std::uint32_t>(n));
      for (std::size_t e = 0; e < n; ++e) {
        const Message& m = messages_[first + e];
        unsigned char* entry = data + 2 + msb::kEntryBytes * e;
        msb::put16(entry, m.number);
        msb::put16(entry + 2, m.attribute);
        // Offsets count from the start of the data block, so the first text begins right after the
        // header.
        msb::put16(entry + 4, static_cast<std::uint32_t>(offset));
        std::copy(m.text.begin(), m.text.end(), data + offset);
        offset += m.text.size();
      }
      // Its offset is the end of the last text, just as each later entry's offset is the end of
      // the text before it. Its number and attribute stay zero.
      msb::put16(data + 2 + msb::kEntryBytes * n + 4, static_cast<std::uint32_t>(offset));  // the sentinel
    }
  }

  const Options& options_;
  std::vector<SourceError>& errors_;
  const CharsetRow* set_ = nullptr;
  // 0 means no "charset" line so far, as lines count from 1. Nonzero with set_ null means the name
  // was unknown.
  int set_line_ = 0;
  bool saw_message_ = false;
  bool reported_no_set_ = false;
  std::vector<Message> messages_;
  std::map<std::uint16_t, int> first_line_;
};

}  // namespace

Status compile(std::string_view source, const Options& options, std::string& image, std::vector<SourceError>& errors) {
  errors.clear();
  Compiler compiler(options, errors);
  // Editors on Windows start UTF-8 files with a byte-order mark; it is no text.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  // Left in place, the mark would hide a "charset" or "#" at the start of the first line.
  if (source.substr(0, kByteOrderMark.size()) == kByteOrderMark) source.remove_prefix(kByteOrderMark.size());
  int number = 0;
  std::size_t pos = 0;
  // With <= a last line without a newline is still read. After a final newline this passes one
  // extra empty line, which line() ignores.
  while (pos <= source.size()) {
    std::size_t end = source.find('\n', pos);
    if (end == std::string_view::npos) end = source.size();
    compiler.line(++number, source.substr(pos, end - pos));
    pos = end + 1;
  }
  return compiler.finish(image);
}

}  // namespace bmx::msbgen
