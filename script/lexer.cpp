// Tokens and the lexer.
#include "script/lexer.hpp"

#include <cstring>

#include "engine/stream.hpp"
#include "script/fields.hpp"
#include "script/reader_state.hpp"
#include "script/symtab.hpp"

namespace bmx::script {

namespace {

Ref boxed_token(Context* context, unsigned kind, Ref payload) {
  if (!engine::context_usable(context)) return 0;
  return engine::set_token_kind(context, payload, kind, true);
}

Ref tagged_token(Context* context, unsigned kind, Ref object) {
  if (!engine::context_usable(context) || !engine::is_object(object)) return 0;
  return engine::set_token_kind(context, object, kind, false);
}

// Characters that end a number, an identifier or a quoted atom.
bool is_delimiter(unsigned char c) {
  switch (c) {
    case '\t': case '\n': case '\r': case ' ':
    case '!': case '"': case '#': case '&': case '\'': case '(': case ')': case '*':
    case '+': case ',': case '-': case '.': case '/': case ':': case ';': case '<':
    case '=': case '>': case '[': case ']': case '^': case '{': case '|': case '}':
      return true;
    default:
      return false;
  }
}

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_name_char(unsigned char c) { return is_letter(c) || is_digit(c) || c == '_'; }

bool same_word(const char* text, const char* lower_word) {
  for (; *lower_word != '\0'; ++text, ++lower_word) {
    if (detail::fold(static_cast<unsigned char>(*text)) != static_cast<unsigned char>(*lower_word)) return false;
  }
  return *text == '\0';
}

// The character source of one lex_next call. A line feed counts as soon as it
// is read; giving it back takes the count back, so it counts once, when read again.
class Source {
 public:
  explicit Source(Reader* reader) : reader_(reader) {}

  // False at the end of input and on a read error: both end what is being read.
  bool get(unsigned char& c) {
    char ch = 0;
    if (engine::stream_get(reader_->stream, ch) != 0) return false;
    c = static_cast<unsigned char>(ch);
    if (c == '\n') ++reader_->line;
    return true;
  }

  // False when the stream refuses the character.
  bool unget(unsigned char c) {
    if (engine::stream_unget(reader_->stream, static_cast<char>(c)) != 0) return false;
    if (c == '\n') --reader_->line;
    return true;
  }

 private:
  Reader* reader_;
};

// How a name or number ended.
enum class Ending { Input, Delimiter, Other };

// Reads characters while `belongs` holds, after the first one already in the
// buffer. Keeps up to kTokenMaxLength + 1 characters (the buffer's spare), counts
// the rest, and terminates the buffer. The character that ended the run is in `last`.
template <class Belongs>
std::size_t scan_run(Source& in, char* buffer, Belongs belongs, Ending& ending, unsigned char& last) {
  std::size_t length = 1;
  for (;;) {
    unsigned char c = 0;
    if (!in.get(c) || c == '\0') {
      ending = Ending::Input;
      break;
    }
    if (!belongs(c)) {
      ending = is_delimiter(c) ? Ending::Delimiter : Ending::Other;
      last = c;
      break;
    }
    if (length <= kTokenMaxLength) buffer[length] = static_cast<char>(c);
    ++length;
  }
  buffer[length <= kTokenMaxLength ? length : kTokenMaxLength + 1] = '\0';
  return length;
}

// The end of a number or an identifier: a delimiter is given back, any other
// character is an error. Returns 0 when the token may be made, else the error token.
Ref close_run(Context* context, Source& in, Ending ending, unsigned char last) {
  if (ending == Ending::Delimiter && !in.unget(last)) return token_pushback_failed(context);
  if (ending == Ending::Other) return token_lexical_error(context);
  return 0;
}

Ref lex_number(Context* context, Source& in, char* buffer) {
  Ending ending = Ending::Input;
  unsigned char last = 0;
  const std::size_t length = scan_run(in, buffer, is_digit, ending, last);
  // Too many digits: the character that ended them stays consumed.
  if (length > kTokenMaxLength) return token_bad_number(context);
  if (const Ref error = close_run(context, in, ending, last); error != 0) return error;
  const Ref number = number_parse(context, buffer);
  if (number == 0) return token_bad_number(context);
  return token_number(context, number);
}

Ref lex_identifier(Context* context, Reader* reader, Source& in, char* buffer) {
  Ending ending = Ending::Input;
  unsigned char last = 0;
  const std::size_t length = scan_run(in, buffer, is_name_char, ending, last);
  if (length > kTokenMaxLength) return token_too_long(context);
  if (const Ref error = close_run(context, in, ending, last); error != 0) return error;
  if (same_word(buffer, "if")) return token_punctuation(context, kPunctIf);
  if (same_word(buffer, "else")) return token_punctuation(context, kPunctElse);
  if (same_word(buffer, "while")) return token_punctuation(context, kPunctWhile);
  if (same_word(buffer, "mark")) return token_punctuation(context, kPunctMark);
  if (same_word(buffer, "true")) return token_boolean(context, engine::kTrue);
  if (same_word(buffer, "false")) return token_boolean(context, engine::kNull);
  const Ref symbol = namespace_intern(context, reader->symbols, buffer);
  if (symbol == 0) return 0;
  return token_identifier(context, symbol);
}

// After the quote: every character up to the first delimiter (given back) or the end.
Ref lex_atom(Context* context, Source& in, char* buffer, Ref atom_table) {
  std::size_t length = 0;
  for (;;) {
    unsigned char c = 0;
    if (!in.get(c)) break;
    if (is_delimiter(c)) {
      if (!in.unget(c)) return token_pushback_failed(context);
      break;
    }
    if (length <= kTokenMaxLength) buffer[length] = static_cast<char>(c);
    ++length;
  }
  if (length > kTokenMaxLength) return token_too_long(context);
  buffer[length] = '\0';
  const Ref atom = atom_intern(context, atom_table, buffer);
  if (atom == 0) return 0;
  return token_atom(context, atom);
}

// After the opening double quote: everything up to the closing one, which is consumed.
Ref lex_string(Context* context, Source& in, char* buffer) {
  std::size_t length = 0;
  bool percent = false;
  for (;;) {
    unsigned char c = 0;
    if (!in.get(c)) return token_lexical_error(context);
    if (c == '"') break;
    if (c == '%') percent = true;
    if (length <= kTokenMaxLength) buffer[length] = static_cast<char>(c);
    ++length;
  }
  if (length > kTokenMaxLength) return token_too_long(context);
  buffer[length] = '\0';
  const Ref text = text_make(context, buffer);
  if (text == 0) return 0;
  return percent ? token_percent_string(context, text) : token_string(context, text);
}

// After "/*": up to an asterisk followed by a slash. False at the end of input.
bool skip_block_comment(Source& in) {
  unsigned char c = 0;
  if (!in.get(c)) return false;
  for (;;) {
    if (c != '*') {
      if (!in.get(c)) return false;
      continue;
    }
    if (!in.get(c)) return false;
    if (c == '/') return true;
  }
}

// After "#": up to and including the line feed. False at the end of input.
bool skip_line_comment(Source& in) {
  unsigned char c = 0;
  while (in.get(c)) {
    if (c == '\n') return true;
  }
  return false;
}

// "=", "&", "|", "^": the same character again makes the double form; any other
// character is given back. Each form is a (kind, code) box, made only when returned.
struct Form {
  unsigned kind;
  unsigned code;
};

Ref lex_pair(Context* context, Source& in, unsigned char first, Form single, Form pair) {
  unsigned char c = 0;
  if (in.get(c)) {
    if (c == first) return boxed_token(context, pair.kind, pair.code);
    if (!in.unget(c)) return token_pushback_failed(context);
  }
  return boxed_token(context, single.kind, single.code);
}

}  // namespace

// ---- Constructors.

Ref token_end(Context* context) { return boxed_token(context, kTokenEnd, 0); }
Ref token_lexical_error(Context* context) { return boxed_token(context, kTokenLexicalError, 0); }
Ref token_too_long(Context* context) { return boxed_token(context, kTokenTooLong, 0); }
Ref token_bad_number(Context* context) { return boxed_token(context, kTokenBadNumber, 0); }
Ref token_pushback_failed(Context* context) { return boxed_token(context, kTokenPushbackFailed, 0); }
Ref token_punctuation(Context* context, unsigned code) { return boxed_token(context, kTokenPunctuation, code); }
Ref token_operator(Context* context, unsigned code) { return boxed_token(context, kTokenOperator, code); }
Ref token_boolean(Context* context, Ref truth) { return boxed_token(context, kTokenBoolean, truth); }
Ref token_atom(Context* context, Ref atom) { return boxed_token(context, kTokenAtom, atom); }
Ref token_number(Context* context, Ref number) { return tagged_token(context, kTokenNumber, number); }
Ref token_string(Context* context, Ref text) { return tagged_token(context, kTokenString, text); }
Ref token_percent_string(Context* context, Ref text) { return tagged_token(context, kTokenPercentString, text); }
Ref token_identifier(Context* context, Ref symbol) { return tagged_token(context, kTokenIdentifier, symbol); }

// ---- Kind and payload.

unsigned token_kind(Ref token) { return (engine::object_header(token) & engine::kHeaderKindMask) >> 4; }
Ref token_payload(Ref token) { return engine::unbox(token); }

bool is_end(Ref token) { return token_kind(token) == kTokenEnd; }
bool is_punctuation(Ref token, unsigned code) {
  return token_kind(token) == kTokenPunctuation && engine::unbox(token) == code;
}
bool is_boolean(Ref token) { return token_kind(token) == kTokenBoolean; }
bool is_number(Ref token) { return token_kind(token) == kTokenNumber; }
bool is_string(Ref token) {
  const unsigned kind = token_kind(token);
  return kind == kTokenString || kind == kTokenPercentString;
}
bool is_identifier(Ref token) { return token_kind(token) == kTokenIdentifier; }

void token_free(Context* context, Ref token) {
  if (!engine::context_usable(context)) return;
  switch (token_kind(token)) {
    case kTokenNumber:
      number_free(context, token);
      break;
    case kTokenString:
    case kTokenPercentString:
      text_free(context, token);
      break;
    default:
      break;  // boxes, atoms and symbols have other owners
  }
}

// ---- The lexer.

Ref lex_next(Context* context, Reader* reader, Ref atom_table) {
  if (!engine::context_usable(context) || reader == nullptr) return 0;
  Source in(reader);
  char* const buffer = reader->buffer;
  for (;;) {
    unsigned char c = 0;
    if (!in.get(c)) return token_end(context);
    buffer[0] = static_cast<char>(c);
    buffer[1] = '\0';
    switch (c) {
      case '\n': case ' ': case '\t': case '\r':
        continue;
      case '#':
        if (!skip_line_comment(in)) return token_end(context);
        continue;
      case '/': {
        unsigned char next = 0;
        if (!in.get(next)) return token_lexical_error(context);
        if (next == '*') {
          if (!skip_block_comment(in)) return token_lexical_error(context);
          continue;
        }
        if (!in.unget(next)) return token_pushback_failed(context);
        return token_operator(context, kOpDivide);
      }
      case '[': return token_punctuation(context, kPunctOpenBracket);
      case ']': return token_punctuation(context, kPunctCloseBracket);
      case '{': return token_punctuation(context, kPunctOpenBrace);
      case '}': return token_punctuation(context, kPunctCloseBrace);
      case '(': return token_punctuation(context, kPunctOpenParen);
      case ')': return token_punctuation(context, kPunctCloseParen);
      case ':': return token_punctuation(context, kPunctColon);
      case ',': return token_punctuation(context, kPunctComma);
      case ';': return token_punctuation(context, kPunctSemicolon);
      case '.': return token_punctuation(context, kPunctPeriod);
      case '+': return token_operator(context, kOpPlus);
      case '-': return token_operator(context, kOpMinus);
      case '*': return token_operator(context, kOpTimes);
      case '<': return token_operator(context, kOpLess);
      case '>': return token_operator(context, kOpGreater);
      case '=':
        return lex_pair(context, in, c, {kTokenPunctuation, kPunctAssign}, {kTokenOperator, kOpEqual});
      case '&':
        return lex_pair(context, in, c, {kTokenOperator, kOpBitAnd}, {kTokenOperator, kOpAnd});
      case '|':
        return lex_pair(context, in, c, {kTokenOperator, kOpBitOr}, {kTokenOperator, kOpOr});
      case '^':
        return lex_pair(context, in, c, {kTokenOperator, kOpBitXor}, {kTokenOperator, kOpXor});
      case '!': {
        unsigned char next = 0;
        if (in.get(next) && next == '=') return token_operator(context, kOpNotEqual);
        return token_lexical_error(context);
      }
      case '\'':
        return lex_atom(context, in, buffer, atom_table);
      case '"':
        return lex_string(context, in, buffer);
      default:
        break;
    }
    if (is_digit(c)) return lex_number(context, in, buffer);
    if (is_letter(c) || c == '_') return lex_identifier(context, reader, in, buffer);
    return token_lexical_error(context);
  }
}

}  // namespace bmx::script
