// The numbers the framework layer shares with the application: the standard
// command and answer ids, the system commands, and the notifications a
// control sends to its dialog's message map.
#pragma once
#include <cstdint>

namespace bmx::ui {

// Command ids of the standard buttons, also the answers of message boxes.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

// "No such item" / "nothing selected" of combo and list boxes.
inline constexpr int kErr = -1;

// System commands (the system menu, the window's frame buttons).
inline constexpr unsigned kScSize = 0xF000;
inline constexpr unsigned kScMove = 0xF010;
inline constexpr unsigned kScMinimize = 0xF020;
inline constexpr unsigned kScMaximize = 0xF030;
inline constexpr unsigned kScClose = 0xF060;
inline constexpr unsigned kScRestore = 0xF120;

// What every combo and list box item carries besides its text.
using ItemData = std::uintptr_t;

// Notifications from a control to its dialog.
enum class Notify {
  kClicked,        // push button, check box, radio button (also Enter / Escape as IDOK / IDCANCEL)
  kSelChange,      // list box: the person changed the selection
  kDoubleClicked,  // list box: the person double-clicked an item
  kSelEndOk,       // combo box: the person chose an entry
  kChange,         // edit field: its text changed (by the person or the program)
  // List box or edit field with the focus: the person pressed Enter / Delete.
  // Sent only to a dialog that maps it for that control; unmapped, Enter
  // presses the window's default button and Delete does nothing.
  kEnterKey,
  kDeleteKey,
};

}  // namespace bmx::ui
