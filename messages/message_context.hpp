// Message contexts: a message handle of facility "bxn" of product "BMXINST"
// with its cache and language environment, opened once and then asked for
// texts by number. The administration API keeps two of them.
#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "messages/message_handle.hpp"
#include "nls/environment.hpp"
#include "platform/status.hpp"

namespace bmx {

struct MessageContext {
  bool open = false;
  std::vector<unsigned char> cache;
  std::unique_ptr<MessageHandle> handle;
  std::optional<LanguageEnvironment> environment;
};

// Opens the context: the environment given, else the process's, else
// AMERICAN_AMERICA.US7ASCII; then the message file from the current
// directory, "..\dbs", the translated places (message_file_name without a
// directory) and last the program's data directory; then the cache, preloaded.
// Returns 0; 29 or 22 after the start-up message box:
//   no context                      => "Allocation of LMS state structure failed!", 29
//   no environment at all           => "Language ID Acquisition Failure", 29
//   no message file in any place    => "Allocation of LMS state handle failed!", 22
//   the cache cannot be allocated   => "Allocation of LMS state cache failed!", 29
// An open context is closed first.
[[nodiscard]] Status messages_open(MessageContext* context, const LanguageEnvironment* environment);

// Closes the file, frees cache and handle and clears the context.
void messages_close(MessageContext& context);

// The text of message `number` (the fallback text when the file lacks it) and
// its length, valid until the next lookup on the context; nullptr and length 0
// when the context is not open.
const char* message_text(MessageContext& context, int number, std::size_t& length);

// A copy of that text: 0, or 29 (and `text` untouched) when the context is not open.
[[nodiscard]] Status message_copy(MessageContext& context, int number, std::string& text);

// The places searched after the current directory, "..\dbs" and the
// translated ones: the program directory (a build tree keeps the compiled
// files beside the executable) and <program dir>/../share/bmxadmin (installed).
[[nodiscard]] std::vector<std::string> message_data_dirs();

}  // namespace bmx
