// What a person does to a window, turned into the changes and notifications
// the host makes of it. Both backends go through these functions: the Qt
// backend from real mouse and keyboard events, the headless one from tests.
// Each returns false, changing nothing, when a person could not do it: the
// window or control is hidden, disabled, minimised, or behind a modal box.
#pragma once
#include <string_view>

#include "ui/control_state.hpp"
#include "ui/dialog.hpp"

namespace bmx::ui::input {

// A person can use this window / control now.
[[nodiscard]] bool Reachable(const Dialog& dialog);
[[nodiscard]] bool Reachable(const ControlState& control);

// Push button: kClicked. Check box: toggles, then kClicked. Radio button:
// turns on (stays on), then kClicked. The button takes the focus.
bool Click(Dialog& dialog, int id);
// List boxes count items by row: the position among the items shown (a
// filter may hide some; without one the row is the item's index).
// A click or Ctrl+click toggles the item's selection and makes it the
// anchor; Shift+click selects every shown item from the anchor to it (the
// others keep theirs; without an anchor it selects the item and makes it the
// anchor). Then kSelChange.
//   rows {a, b, c, d}, click 1, Shift+click 3 => b, c, d selected
enum class ItemClick { kToggle, kRange };
bool ClickItem(Dialog& dialog, int id, int row, ItemClick how = ItemClick::kToggle);
// List box, the second press of a double click: selects the item if it is not
// (kSelChange), then kDoubleClicked.
bool DoubleClickFollowUp(Dialog& dialog, int id, int row);
// ClickItem then DoubleClickFollowUp: the item ends selected.
bool DoubleClickItem(Dialog& dialog, int id, int row);
// List box, Ctrl+A: selects every shown item; kSelChange when that changed
// anything. Hidden items stay unselected.
bool SelectAllItems(Dialog& dialog, int id);
// Combo box: chooses the entry (even the one already chosen), then kSelEndOk.
bool Choose(Dialog& dialog, int id, int index);
// Edit field: the person's edit left this text (one keystroke, a paste, a
// deletion); kChange when the text differs.
bool EditText(Dialog& dialog, int id, std::string_view text);
// Tab or click into a control that takes the focus.
bool Focus(Dialog& dialog, int id);
// Tab, Shift+Tab (`backward`): the focus to the next (previous) reachable
// control that takes it, in Dialog::ControlsInTabOrder of the whole window
// (its pages included), round from the last to the first; with no focus,
// to the first (last). False when no control can take it.
bool PressTab(Dialog& dialog, bool backward = false);
// Alt+`key` (any case): the next reachable control after the focus, round
// the window in tab order, whose caption marks that mnemonic (so pressing it
// again reaches the next one, should two share it). A label or group box
// gives the focus to the first reachable control after it that takes the
// focus; a button is clicked as Click does. False when none marks it.
bool PressMnemonic(Dialog& dialog, char32_t key);
// Enter: kEnterKey to a focused edit field, or list box with a selected
// item, whose dialog maps it; else the focused push button, else the
// window's default push button, else IDOK when the window has none; nothing
// when that button is disabled.
bool PressEnter(Dialog& dialog);
// Delete: kDeleteKey to a focused list box with a selected item whose dialog
// maps it; false otherwise.
bool PressDelete(Dialog& dialog);
// Escape: IDCANCEL (nothing when button 2 exists and is disabled).
bool PressEscape(Dialog& dialog);
// The close box: SC_CLOSE (a window with a system menu whose Close is not grayed).
bool CloseWindow(Dialog& dialog);
// A system-menu item that is not grayed: its command (also while minimised).
bool PickSystemMenu(Dialog& dialog, unsigned command);
// The minimise button (a window with MINIMIZEBOX).
bool Minimize(Dialog& dialog);
// The maximise button (a window with MAXIMIZEBOX, not maximised; also from the icon).
bool Maximize(Dialog& dialog);
// Restoring the icon, else a maximised window to its size before.
bool Restore(Dialog& dialog);
// Dragging the frame of a resizable window (not minimised or maximised) to
// give its client area `size`; the window stops at its minimum size.
bool ResizeWindow(Dialog& dialog, Size size);
// F1 in the window or one of its child dialogs: the top-level window's OnHelp.
bool PressHelp(Dialog& dialog);

}  // namespace bmx::ui::input
