// Engine file streams: a file opened by its four path parts, read whole into
// memory when it is at most 65 533 bytes (text mode: CR LF reads as LF), or
// through a buffered reader with one-character push-back otherwise; or opened
// for writing to create an empty file.
#pragma once
#include <string>

#include "platform/status.hpp"

namespace bmx::engine {

inline constexpr Status kStreamEnd = 1;  // end of data (reading only)
inline constexpr unsigned long kWholeLoadLimit = 65533;

struct FileStream;

// Opens for reading the file composed (path_compose) of the four parts, which
// may be null or empty. With load_whole, asks file_size first (its status, 22
// for a missing file, passes through) and loads a file of at most 65 533
// bytes. Statuses: 0; 5 no memory; 29 open failure; 20 a file that is not
// regular (never waited on) or cannot be read; the file-size status; 21 when
// held profile writes of the file cannot be written back first (ini_flush).
// An empty full path opens nothing: reads on that stream give 29.
[[nodiscard]] Status stream_open_read(const char* directory, const char* subdirectory, const char* name,
                                      const char* extension, bool load_whole, FileStream*& out);
// Creates the file or empties it ("w"); 29 when it cannot be opened or is not
// a regular file (a FIFO is never waited on); 21, and nothing made, when held
// profile writes of the file cannot be written back first (ini_release).
[[nodiscard]] Status stream_open_write(const char* directory, const char* subdirectory, const char* name,
                                       const char* extension, FileStream*& out);
// Closes and frees the stream; null is ignored.
void stream_close(FileStream* stream);
// 0 with the next byte; 1 at the end (and again after); 29 on a read error or a null stream.
[[nodiscard]] Status stream_get(FileStream* stream, char& out);
// Gives one character back. In memory: 29 at the buffer start, otherwise the
// cursor steps back and the character is stored there. Buffered: one
// character of push-back; 29 when refused. 29 for a null stream.
[[nodiscard]] Status stream_unget(FileStream* stream, char c);

// What the stream remembers (for tests and messages).
[[nodiscard]] const std::string& stream_path(const FileStream* stream);
[[nodiscard]] bool stream_in_memory(const FileStream* stream);

}  // namespace bmx::engine
