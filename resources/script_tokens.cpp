// Tokenizer of resource scripts: blanks, // and /* */ comments, words,
// decimal and 0x numbers (with an optional minus sign), and quoted UTF-8 texts
// with the escapes \n \t \\ \".
#include "resources/script_tokens.hpp"

#include <cstdio>
#include <utility>

namespace bmx::res {
namespace {

// Numbers larger than this in magnitude are refused by the tokenizer already.
constexpr std::int64_t kMaxMagnitude = 0x7FFFFFFF;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_word_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_word_char(char c) { return is_word_start(c) || is_digit(c); }
// The -1 for other characters doubles as the stop test of the digit loop in number().
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Visible ASCII is quoted; the rest, blanks included, is shown in hexadecimal, so a space gives
// 0x20. Going through unsigned char keeps a byte such as 0xC4 from being widened to a negative
// number.
std::string describe_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  char buf[16];
  if (u >= 0x21 && u <= 0x7e) std::snprintf(buf, sizeof buf, "'%c'", c);
  else std::snprintf(buf, sizeof buf, "0x%02X", u);
  return buf;
}

}  // namespace


// Sets stopped_ and keeps the token, so every later next() returns this same error and scanning
// never resumes in the middle of bad input.
Token ScriptTokens::fail(std::string message, int line) {
  Token t;
  t.kind = TokenKind::kError;
  t.text = std::move(message);
  t.line = line;
  stopped_ = true;
  last_ = t;
  return t;
}

// False only for an unclosed comment, reported at the line where it opens. A lone '/' counts as
// neither blank nor comment and is left for next() to refuse.
bool ScriptTokens::skip_blanks_and_comments(Token& error) {
  while (pos_ < script_.size()) {
    const char c = script_[pos_];
    if (is_blank(c)) {
      if (c == '\n') ++line_;
      ++pos_;
    } else if (c == '/' && pos_ + 1 < script_.size() && script_[pos_ + 1] == '/') {
      while (pos_ < script_.size() && script_[pos_] != '\n') ++pos_;
    } else if (c == '/' && pos_ + 1 < script_.size() && script_[pos_ + 1] == '*') {
      const int start = line_;
      pos_ += 2;
      for (;;) {
        if (pos_ + 1 >= script_.size()) {
          error = fail("comment opened here is not closed", start);
          return false;
        }
        if (script_[pos_] == '*' && script_[pos_ + 1] == '/') {
          pos_ += 2;
          break;
        }
        // Newlines inside a comment count too, or every later token would carry too low a line.
        if (script_[pos_] == '\n') ++line_;
        ++pos_;
      }
    } else {
      return true;
    }
  }
  return true;
}

Token ScriptTokens::next() {
  if (stopped_) return last_;
  Token error;
  if (!skip_blanks_and_comments(error)) return error;
  if (pos_ >= script_.size()) {
    Token t;
    t.line = line_;
    stopped_ = true;
    last_ = t;
    return t;
  }
  const char c = script_[pos_];
  if (c == ',' || c == '|') {
    ++pos_;
    Token t;
    t.kind = c == ',' ? TokenKind::kComma : TokenKind::kBar;
    t.text = std::string(1, c);
    t.line = line_;
    return t;
  }
  // A '-' belongs to a number only when a digit follows directly; "- 5" is refused as an
  // unexpected character.
  if (is_digit(c) || (c == '-' && pos_ + 1 < script_.size() && is_digit(script_[pos_ + 1]))) return number();
  if (is_word_start(c)) return word();
  if (c == '"') return text();
  return fail("unexpected character " + describe_char(c), line_);
}

Token ScriptTokens::number() {
  Token t;
  t.kind = TokenKind::kNumber;
  t.line = line_;
  const std::size_t start = pos_;
  bool negative = false;
  if (script_[pos_] == '-') {
    negative = true;
    ++pos_;
  }
  std::int64_t value = 0;
  bool too_large = false;
  if (script_[pos_] == '0' && pos_ + 1 < script_.size() && (script_[pos_ + 1] == 'x' || script_[pos_ + 1] == 'X')) {
    pos_ += 2;
    if (pos_ >= script_.size() || hex_value(script_[pos_]) < 0) return fail("0x must be followed by hexadecimal digits", line_);
    while (pos_ < script_.size() && hex_value(script_[pos_]) >= 0) {
      value = value * 16 + hex_value(script_[pos_]);
      // Clamping keeps `value` far from 64-bit overflow however many digits follow, while the flag
      // remembers the excess. The scan goes on so that the message can quote the whole number.
      if (value > kMaxMagnitude) too_large = true, value = kMaxMagnitude;
      ++pos_;
    }
  } else {
    while (pos_ < script_.size() && is_digit(script_[pos_])) {
      value = value * 10 + (script_[pos_] - '0');
      if (value > kMaxMagnitude) too_large = true, value = kMaxMagnitude;
      ++pos_;
    }
  }
  // A number must not run into a word. The quoted part ends with the first wrong character: 12ab
  // is reported as '12a'.
  if (pos_ < script_.size() && is_word_char(script_[pos_]))
    return fail("malformed number '" + std::string(script_.substr(start, pos_ - start + 1)) + "'", line_);
  if (too_large) return fail("number " + std::string(script_.substr(start, pos_ - start)) + " is too large", line_);
  t.value = negative ? -value : value;
  // Keeps the script's own spelling, so messages show 0x1F and not 31.
  t.text = std::string(script_.substr(start, pos_ - start));
  return t;
}

Token ScriptTokens::word() {
  Token t;
  t.kind = TokenKind::kWord;
  t.line = line_;
  const std::size_t start = pos_;
  while (pos_ < script_.size() && is_word_char(script_[pos_])) ++pos_;
  t.text = std::string(script_.substr(start, pos_ - start));
  return t;
}

Token ScriptTokens::text() {
  Token t;
  t.kind = TokenKind::kText;
  t.line = line_;
  ++pos_;  // opening quote
  for (;;) {
    // A text cannot span lines, so line_ needs no counting here.
    if (pos_ >= script_.size() || script_[pos_] == '\n') return fail("text is not closed on its line", t.line);
    const char c = script_[pos_++];
    if (c == '"') break;
    if (c == '\\') {
      if (pos_ >= script_.size()) return fail("text is not closed on its line", t.line);
      const char e = script_[pos_++];
      switch (e) {
        case 'n': t.text += '\n'; break;
        case 't': t.text += '\t'; break;
        case '\\': t.text += '\\'; break;
        case '"': t.text += '"'; break;
        // A backslash before a line break lands here as well: there is no line continuation.
        default: return fail("unknown escape \\" + (e == '\n' ? std::string("at the end of the line") : describe_char(e)), t.line);
      }
    } else if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
      return fail("control character " + describe_char(c) + " in a text", t.line);
    } else {
      t.text += c;
    }
    // Measures the decoded text, in which an escape such as \n counts as one byte.
    if (t.text.size() > kMaxTextBytes) return fail("text longer than 4095 bytes", t.line);
  }
  // Checked on the finished text, since a UTF-8 sequence spans several passes of the loop.
  if (!valid_utf8(t.text)) return fail("text is not valid UTF-8", t.line);
  return t;
}

}  // namespace bmx::res
