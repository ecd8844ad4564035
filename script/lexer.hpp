// Tokens of the installer's script language and the lexer that makes them.
// A token is an engine object whose header bits 4-7 hold its kind: kinds 1-9
// are shared boxes of the context, numbers, strings and identifiers are the
// payload objects themselves with the kind written into their header.
#pragma once
#include <cstddef>
#include <cstdint>

#include "script/values.hpp"

namespace bmx::script {

struct Reader;

// ---- Token kinds (header bits 4-7).
inline constexpr unsigned kTokenNone = 0;  // null, an immediate, or an object without a kind
inline constexpr unsigned kTokenEnd = 1;
inline constexpr unsigned kTokenLexicalError = 2;
inline constexpr unsigned kTokenTooLong = 3;
inline constexpr unsigned kTokenBadNumber = 4;
inline constexpr unsigned kTokenPushbackFailed = 5;
inline constexpr unsigned kTokenPunctuation = 6;
inline constexpr unsigned kTokenOperator = 7;
inline constexpr unsigned kTokenBoolean = 8;
inline constexpr unsigned kTokenAtom = 9;
inline constexpr unsigned kTokenNumber = 10;
inline constexpr unsigned kTokenString = 11;
inline constexpr unsigned kTokenPercentString = 12;  // a string in which "%" occurred
inline constexpr unsigned kTokenIdentifier = 13;

// ---- Punctuation codes.
inline constexpr unsigned kPunctOpenBracket = 0;   // [
inline constexpr unsigned kPunctCloseBracket = 1;  // ]
inline constexpr unsigned kPunctOpenBrace = 2;     // {
inline constexpr unsigned kPunctCloseBrace = 3;    // }
inline constexpr unsigned kPunctOpenParen = 4;     // (
inline constexpr unsigned kPunctCloseParen = 5;    // )
inline constexpr unsigned kPunctColon = 6;         // :
inline constexpr unsigned kPunctAssign = 7;        // =
inline constexpr unsigned kPunctComma = 8;         // ,
inline constexpr unsigned kPunctSemicolon = 9;     // ;
inline constexpr unsigned kPunctPeriod = 10;       // .
inline constexpr unsigned kPunctIf = 11;
inline constexpr unsigned kPunctElse = 12;
inline constexpr unsigned kPunctWhile = 13;
inline constexpr unsigned kPunctMark = 14;

// ---- Operator codes.
inline constexpr unsigned kOpPlus = 0;        // +
inline constexpr unsigned kOpMinus = 1;       // -
inline constexpr unsigned kOpTimes = 2;       // *
inline constexpr unsigned kOpDivide = 3;      // /
inline constexpr unsigned kOpEqual = 4;       // ==
inline constexpr unsigned kOpNotEqual = 5;    // !=
inline constexpr unsigned kOpLess = 6;        // <
inline constexpr unsigned kOpGreater = 7;     // >
inline constexpr unsigned kOpAnd = 8;         // &&
inline constexpr unsigned kOpOr = 9;          // ||
inline constexpr unsigned kOpXor = 10;        // ^^
inline constexpr unsigned kOpBitAnd = 11;     // &
inline constexpr unsigned kOpBitOr = 12;      // |
inline constexpr unsigned kOpBitXor = 13;     // ^

// Longest quoted atom, string or identifier, and longest number in digits.
inline constexpr std::size_t kTokenMaxLength = 2048;
// The reader's token buffer: the longest text, its terminator and one spare.
inline constexpr std::size_t kTokenBufferSize = 2050;

// ---- Token constructors. Kinds 1-9 are the context's shared boxes (one per
// kind and payload); kinds 10-13 write the kind into the object and return it.
// All give 0 on a null or closed context or when a box cannot be made.
[[nodiscard]] Ref token_end(Context* context);
[[nodiscard]] Ref token_lexical_error(Context* context);
[[nodiscard]] Ref token_too_long(Context* context);
[[nodiscard]] Ref token_bad_number(Context* context);
[[nodiscard]] Ref token_pushback_failed(Context* context);
[[nodiscard]] Ref token_punctuation(Context* context, unsigned code);
[[nodiscard]] Ref token_operator(Context* context, unsigned code);
[[nodiscard]] Ref token_boolean(Context* context, Ref truth);  // the immediate 0 or 1
[[nodiscard]] Ref token_atom(Context* context, Ref atom);       // an interned atom text
[[nodiscard]] Ref token_number(Context* context, Ref number);
[[nodiscard]] Ref token_string(Context* context, Ref text);
[[nodiscard]] Ref token_percent_string(Context* context, Ref text);
[[nodiscard]] Ref token_identifier(Context* context, Ref symbol);  // an interned symbol text

// Header bits 4-7; 0 for null and the immediates.
[[nodiscard]] unsigned token_kind(Ref token);
// The payload of a box (kinds 1-9), the token itself otherwise.
[[nodiscard]] Ref token_payload(Ref token);

// Kind tests used by the registry-entry reader.
[[nodiscard]] bool is_end(Ref token);                        // kind 1
[[nodiscard]] bool is_punctuation(Ref token, unsigned code);  // kind 6 with that code
[[nodiscard]] bool is_boolean(Ref token);                    // kind 8
[[nodiscard]] bool is_number(Ref token);                     // kind 10
[[nodiscard]] bool is_string(Ref token);                     // kind 11 or 12
[[nodiscard]] bool is_identifier(Ref token);                 // kind 13

// Frees what a token owns: the number of kind 10, the text of kinds 11 and 12.
// Boxes belong to the context, atoms to the atom table, symbols to the name space.
void token_free(Context* context, Ref token);

// The next token of the reader's stream, atoms interned in atom_table and
// identifiers in the reader's name space. Lexical problems come back as tokens
// of kinds 1-5; 0 on a null or closed context, or when a string, an atom or a
// symbol cannot be allocated.
[[nodiscard]] Ref lex_next(Context* context, Reader* reader, Ref atom_table);

}  // namespace bmx::script
