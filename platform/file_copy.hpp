// The file copy service: byte-for-byte copy of one file onto another,
// replacing the destination or appending to it.
#pragma once
#include <string>

#include "platform/files.hpp"
#include "platform/status.hpp"

namespace bmx {

// Copies `source` onto `destination` (DOS path texts).
// Replace mode writes a temporary file beside the destination and renames it
// over; append mode writes the destination's old bytes and the source into the
// temporary file. Either way a failure at any step leaves the destination
// exactly as it was (sys::replace_atomically: a destination that is a link
// stays one and its target is replaced). The destination gets the source's times.
// Statuses: 0; 5 no buffer; 22 source missing; 20 source cannot be opened or
// read, is not a regular file or is larger than sys::kMaxCopyBytes; 21
// destination cannot be written (or is not a regular file); 21/22/27/29 from
// giving the times;
// otherwise the cancel callback's result. After a failed host call errno is
// that call's (file_move maps it).
[[nodiscard]] Status file_copy(const std::string& source, const std::string& destination,
                               bool append, ProgressFn progress, CancelFn cancel, void* context);

}  // namespace bmx
