// System menu editing; every change is shown by the dialog's view.
#include "ui/system_menu.hpp"

#include <utility>

#include "ui/dialog.hpp"

namespace bmx::ui {

// Edits a dialog's system menu items and notifies its view. Insertions all pass through Insert,
// where a position outside the list, such as the -1 of the append calls, becomes the end. Each
// edit updates the list before calling Changed, so a view that reads the items then finds the new
// state.
void SystemMenu::Insert(int position, MenuItem item) {
  if (position < 0 || position > static_cast<int>(items_.size())) position = static_cast<int>(items_.size());
  items_.insert(items_.begin() + position, std::move(item));
  Changed();
}

void SystemMenu::InsertItem(int position, unsigned command, std::string_view text) {
  Insert(position, MenuItem{command, std::string(text), false, false});
}

void SystemMenu::InsertSeparator(int position) { Insert(position, MenuItem{0, {}, true, false}); }

void SystemMenu::AppendItem(unsigned command, std::string_view text) { InsertItem(-1, command, text); }

void SystemMenu::AppendSeparator() { InsertSeparator(-1); }

bool SystemMenu::SetGrayed(unsigned command, bool grayed) {
  const int i = Find(command);
  if (i < 0) return false;
  MenuItem& item = items_[static_cast<std::size_t>(i)];
  // The view is notified only when the state differs; the result is true either way, as it tells
  // whether the command was found.
  if (item.grayed != grayed) {
    item.grayed = grayed;
    Changed();
  }
  return true;
}

bool SystemMenu::EnableItem(unsigned command) { return SetGrayed(command, false); }

bool SystemMenu::GrayItem(unsigned command) { return SetGrayed(command, true); }

int SystemMenu::Find(unsigned command) const {
  // Separators carry command 0, so they are skipped to keep a search for 0 from matching one.
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (!items_[i].separator && items_[i].command == command) return static_cast<int>(i);
  return -1;
}

bool SystemMenu::IsGrayed(unsigned command) const {
  const int i = Find(command);
  return i >= 0 && items_[static_cast<std::size_t>(i)].grayed;
}

void SystemMenu::Reset(std::vector<MenuItem> items) {
  items_ = std::move(items);
  Changed();
}

void SystemMenu::Changed() {
  // With no view, the edit simply stays in the list.
  if (owner_.View() != nullptr) owner_.View()->DialogChanged(DialogChange::kSystemMenu);
}

}  // namespace bmx::ui
