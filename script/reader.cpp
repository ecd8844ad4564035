// The reader: a file stream, the lexer's state and the token queue.
#include "script/reader.hpp"

#include <memory>
#include <new>

#include "engine/lists.hpp"
#include "engine/stream.hpp"
#include "script/reader_state.hpp"

namespace bmx::script {

Reader* reader_open(Context* context, Ref atom_table, Ref symbols, Ref directory, Ref subdirectory, Ref name,
                    const char* extension) {
  if (!engine::context_usable(context)) return nullptr;
  // The reader's record comes from the heap, not through the context.
  std::unique_ptr<Reader> reader;
  if (engine::engine_alloc_should_fail()) return nullptr;
  try {
    reader = std::make_unique<Reader>();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  reader->atoms = atom_table;
  reader->symbols = symbols;
  reader->queue = engine::queue_create(context);
  if (reader->queue == 0) return nullptr;
  const Status status =
      engine::stream_open_read(text_chars(context, directory), text_chars(context, subdirectory),
                               text_chars(context, name), extension, true, reader->stream);
  if (status != kOk) {  // a failed open leaves no stream
    engine::queue_free(context, reader->queue, engine::free_nothing);
    return nullptr;
  }
  return reader.release();
}

Ref reader_next(Context* context, Reader* reader) {
  if (!engine::context_usable(context) || reader == nullptr) return 0;
  if (const Ref given_back = engine::queue_next(context, reader->queue); given_back != 0) return given_back;
  const Ref token = lex_next(context, reader, reader->atoms);
  if (token == 0) return 0;
  if (engine::queue_push(context, reader->queue, token) == 0) {
    // Without its queue node the token could not be given back: drop it.
    token_free(context, token);
    return 0;
  }
  return token;
}

void reader_unread(Context* context, Reader* reader) {
  if (!engine::context_usable(context) || reader == nullptr) return;
  engine::queue_unread(context, reader->queue);
}

Ref reader_symbols(const Reader* reader) { return reader != nullptr ? reader->symbols : 0; }

std::uint16_t reader_line(const Reader* reader) { return reader != nullptr ? reader->line : 0; }

void reader_close(Context* context, Reader* reader) {
  if (!engine::context_usable(context) || reader == nullptr) return;
  const std::unique_ptr<Reader> owned(reader);
  engine::queue_free(context, owned->queue, engine::free_nothing);
  engine::stream_close(owned->stream);
}

}  // namespace bmx::script
