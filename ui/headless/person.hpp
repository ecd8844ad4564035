// A person at the headless screen: the actions of input.hpp by control
// number, with typing one character at a time, and what the person sees of
// a dialog (texts, items, selections, checked and enabled states, visibility).
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "ui/dialog.hpp"
#include "ui/input.hpp"

namespace bmx::ui::headless {

using input::Click;
using input::ClickItem;
using input::CloseWindow;
using input::Choose;
using input::DoubleClickItem;
using input::Focus;
using input::ItemClick;
using input::Maximize;
using input::PressDelete;
using input::SelectAllItems;
using input::Minimize;
using input::PickSystemMenu;
using input::PressEnter;
using input::PressEscape;
using input::PressHelp;
using input::PressMnemonic;
using input::PressTab;
using input::ResizeWindow;
using input::Restore;

// Chooses the combo box entry whose text is `text` (exact, with case).
bool ChooseText(Dialog& dialog, int id, std::string_view text);
// Types `text` at the end of the edit field, one UTF-8 character at a time
// (one kChange each).
bool Type(Dialog& dialog, int id, std::string_view text);
// Selects the whole text of the edit field and deletes it (one kChange when
// there was any).
bool Erase(Dialog& dialog, int id);

// What is on the screen.
[[nodiscard]] bool Shown(const Dialog& dialog);
[[nodiscard]] bool Shown(const Dialog& dialog, int id);
[[nodiscard]] bool Enabled(const Dialog& dialog, int id);
[[nodiscard]] std::string Text(const Dialog& dialog, int id);
[[nodiscard]] int Checked(const Dialog& dialog, int id);
// Texts of the items of a combo or list box, in order (a list box: those its
// filter shows, so that an item's position here is its row).
[[nodiscard]] std::vector<std::string> Items(const Dialog& dialog, int id);
// List box: texts of the selected items; combo box: the chosen entry's text (or nothing).
[[nodiscard]] std::vector<std::string> Selected(const Dialog& dialog, int id);
// The system menu as shown: texts, "-" for a separator, " (grayed)" appended.
[[nodiscard]] std::vector<std::string> SystemMenuTexts(const Dialog& dialog);
// A control's rectangle (pixels, in its dialog's client coordinates; empty when there is none).
[[nodiscard]] Rect ControlRect(const Dialog& dialog, int id);

}  // namespace bmx::ui::headless
