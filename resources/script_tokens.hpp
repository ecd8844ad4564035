// The tokens of a resource script: words, numbers, quoted texts and the two
// punctuation marks ',' and '|'; comments and blanks are skipped. Each token
// carries the line it starts on, for the loader's error messages.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text.hpp"

namespace bmx::res {

enum class TokenKind { kEnd, kWord, kNumber, kText, kComma, kBar, kError };

struct Token {
  TokenKind kind = TokenKind::kEnd;
  std::string text;      // kWord: the word; kText: the unescaped text; kError: the message
  std::int64_t value = 0;  // kNumber
  int line = 1;
};

// Longest text a script may hold in one quoted string, in bytes.
inline constexpr std::size_t kMaxTextBytes = 4095;

class ScriptTokens {
 public:
  explicit ScriptTokens(std::string_view script) : script_(script) {}

  // The next token; after kEnd or kError every further call repeats it.
  Token next();

 private:
  bool skip_blanks_and_comments(Token& error);
  Token number();
  Token word();
  Token text();
  Token fail(std::string message, int line);

  std::string_view script_;
  std::size_t pos_ = 0;
  int line_ = 1;
  bool stopped_ = false;
  Token last_;
};

// Well-formed UTF-8 (no overlong forms, no surrogates): the platform's check.
using bmx::valid_utf8;

}  // namespace bmx::res
