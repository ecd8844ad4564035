// Headless person: composite actions and reading the screen.
#include "ui/headless/person.hpp"

#include "ui/control_state.hpp"

namespace bmx::ui::headless {
namespace {

// Plays a person's typing and reads back what a dialog shows, on top of the input functions.
// Actions find the control by number and leave the reachability checks and notifications to input,
// so they fail where a person would. The reading functions change nothing and give an empty or
// zero value when the control does not exist.
std::size_t Utf8Length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

bool ChooseText(Dialog& dialog, int id, std::string_view text) {
  const ControlState* c = dialog.FindControl(id);
  if (c == nullptr) return false;
  // The first entry with this text decides; a later duplicate is not tried, even when Choose
  // refuses.
  for (int i = 0; i < c->items.Count(); ++i)
    if (c->items.At(i)->text == text) return Choose(dialog, id, i);
  return false;
}

bool Type(Dialog& dialog, int id, std::string_view text) {
  std::size_t i = 0;
  // Typing nothing still moves the focus to the field, and fails if it cannot be reached.
  if (text.empty()) return Focus(dialog, id);
  while (i < text.size()) {
    // Looked up again for each character, because the kChange handler may have rewritten the text
    // or removed the control. The next character goes after whatever text is there now.
    const ControlState* c = dialog.FindControl(id);
    if (c == nullptr) return false;
    // The lead byte gives the length: 0xC3 starts a two-byte character, so both bytes arrive in
    // one edit. A stray continuation byte counts as one, and substr shortens a cut-off last
    // character, so the loop still advances and ends.
    const std::size_t n = Utf8Length(static_cast<unsigned char>(text[i]));
    if (!input::EditText(dialog, id, c->text + std::string(text.substr(i, n)))) return false;
    i += n;
  }
  return true;
}

bool Erase(Dialog& dialog, int id) { return input::EditText(dialog, id, ""); }

bool Shown(const Dialog& dialog) { return dialog.IsOpen() && dialog.IsWindowVisible(); }

bool Shown(const Dialog& dialog, int id) {
  const ControlState* c = dialog.FindControl(id);
  return c != nullptr && c->visible && Shown(dialog);
}

bool Enabled(const Dialog& dialog, int id) {
  const ControlState* c = dialog.FindControl(id);
  return c != nullptr && c->enabled;
}

std::string Text(const Dialog& dialog, int id) {
  const ControlState* c = dialog.FindControl(id);
  return c ? c->text : std::string();
}

int Checked(const Dialog& dialog, int id) {
  const ControlState* c = dialog.FindControl(id);
  return c ? c->check : 0;
}

std::vector<std::string> Items(const Dialog& dialog, int id) {
  std::vector<std::string> out;
  if (const ControlState* c = dialog.FindControl(id))
    for (const Item& item : c->items.Items())
      if (item.shown) out.push_back(item.text);
  return out;
}

std::vector<std::string> Selected(const Dialog& dialog, int id) {
  std::vector<std::string> out;
  const ControlState* c = dialog.FindControl(id);
  if (c == nullptr) return out;
  if (c->kind == res::ControlKind::kComboBox) {
    // With nothing chosen, At gives no item and the result stays empty.
    if (const Item* item = c->items.At(c->cur_sel)) out.push_back(item->text);
    return out;
  }
  // Unlike Items, this does not test `shown`, so a selected item hidden by the filter is listed
  // too.
  for (const Item& item : c->items.Items())
    if (item.selected) out.push_back(item.text);
  return out;
}

std::vector<std::string> SystemMenuTexts(const Dialog& dialog) {
  std::vector<std::string> out;
  // The menu belongs to the top-level window, so a child page reports the menu of the window
  // around it.
  const SystemMenu* menu = dialog.TopLevel()->GetSystemMenu();
  if (menu == nullptr) return out;
  for (const MenuItem& item : menu->Items())
    out.push_back(item.separator ? std::string("-") : item.text + (item.grayed ? " (grayed)" : ""));
  return out;
}

Rect ControlRect(const Dialog& dialog, int id) {
  const ControlState* c = dialog.FindControl(id);
  return c ? c->rect : Rect{};
}

}  // namespace bmx::ui::headless
