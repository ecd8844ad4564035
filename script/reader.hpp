// A reader: an open script file turned into tokens, with the lexer's state,
// the tables names are interned in, and a queue of every token read so far
// so that a parser can give tokens back.
#pragma once
#include <cstdint>

#include "script/lexer.hpp"
#include "script/values.hpp"

namespace bmx::script {

struct Reader;

// Opens the file composed of directory, sub-directory and name (texts, only
// borrowed; any may be null) and the extension characters, loaded whole when
// small enough. Atoms go to atom_table, identifiers to symbols; the reader owns
// neither. Line 1. Null when the file cannot be opened, memory is exhausted or
// the context is unusable (nothing is left allocated).
[[nodiscard]] Reader* reader_open(Context* context, Ref atom_table, Ref symbols, Ref directory,
                                  Ref subdirectory, Ref name, const char* extension);
// The token given back last, if any, else a new token from the lexer (kept in
// the queue). At the end of input the end token comes again on every call.
// 0 on an unusable context, a null reader or exhausted memory.
[[nodiscard]] Ref reader_next(Context* context, Reader* reader);
// Gives back the token returned last; the next reader_next returns it again.
// Calls in a row give back as many tokens.
void reader_unread(Context* context, Reader* reader);
// The reader's symbol name space, which owns the interned identifiers; 0 for null.
[[nodiscard]] Ref reader_symbols(const Reader* reader);
// The current line: 1 at opening, one more for every line feed the lexer consumed; 0 for null.
[[nodiscard]] std::uint16_t reader_line(const Reader* reader);
// Frees the queue (the tokens' payloads survive), closes the stream and frees
// the reader. A null reader is ignored.
void reader_close(Context* context, Reader* reader);

}  // namespace bmx::script
