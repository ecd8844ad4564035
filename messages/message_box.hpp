// The start-up message box of the message contexts. On this host it is a
// function the program (or a test) can replace; by default it writes the
// title and text to standard error.
#pragma once

namespace bmx {

using MessageBoxFn = void (*)(const char* title, const char* text);

// Installs `fn` (nullptr: the default) and returns the one it replaces.
MessageBoxFn message_box_set(MessageBoxFn fn);

// Shows the warning box titled "Brimax Installer" that asks for a reinstall
// and names the failure:
//   "A problem occurred with the Brimax Installer. Try reinstalling it from
//    distribution media:\n\nOS Failure: <failure>"
void message_box_startup_failure(const char* failure);

}  // namespace bmx
