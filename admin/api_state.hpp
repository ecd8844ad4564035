// State the administration API keeps between admin_init and admin_term: the
// two message contexts, the registry context and the last message number.
// Shared by the API's source files only.
#pragma once
#include <string>

#include "engine/context.hpp"
#include "messages/message_context.hpp"
#include "platform/status.hpp"

namespace bmx::admin::detail {

struct ApiState {
  MessageContext admin_messages;
  MessageContext registry_messages;
  engine::Context* registry = nullptr;
  int last_message = 0;
  std::string last_detail;  // what the last failure's message refers to (a file), or empty
  unsigned long failures = 0;  // failures reported through fail_with so far
};

ApiState& api_state();

// Puts the text of message `number` from `context` into `message` (left as it
// was when the text cannot be had), records the number and `detail` (what the
// message refers to, such as the file), and returns `status`.
Status fail_with(MessageContext& context, int number, Status status, std::string& message,
                 std::string detail = {});

// Releases the cached registry record and its name space (admin_term).
void registry_cache_release();

}  // namespace bmx::admin::detail
