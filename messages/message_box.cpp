// The replaceable start-up message box.
#include "messages/message_box.hpp"

#include <cstdio>
#include <string>

namespace bmx {
namespace {

void to_standard_error(const char* title, const char* text) { std::fprintf(stderr, "%s: %s\n", title, text); }

// The static is built on the first call, so the box already works while other files' statics are
// initialised. The reference lets message_box_set assign through it.
MessageBoxFn& current() {
  static MessageBoxFn fn = to_standard_error;
  return fn;
}

}  // namespace

MessageBoxFn message_box_set(MessageBoxFn fn) {
  MessageBoxFn previous = current();
  // Storing the default for nullptr keeps current() callable, so message_box_startup_failure calls
  // it unchecked.
  current() = fn != nullptr ? fn : to_standard_error;
  return previous;
}

void message_box_startup_failure(const char* failure) {
  std::string text = "A problem occurred with the Brimax Installer. Try reinstalling it from distribution media:\n\n";
  text += "OS Failure: ";
  text += failure;
  current()("Brimax Installer", text.c_str());
}

}  // namespace bmx
