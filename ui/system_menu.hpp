// The system menu of a dialog window: items with a system command and a
// text, and separators. Grayed items cannot be chosen. Picking an item sends
// its command to the dialog's OnSysCommand.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace bmx::ui {

class Dialog;

struct MenuItem {
  unsigned command = 0;  // 0 for a separator
  std::string text;      // '&' marks the mnemonic
  bool separator = false;
  bool grayed = false;
};

class SystemMenu {
 public:
  explicit SystemMenu(Dialog& owner) : owner_(owner) {}

  // Inserts before the item at `position`; a position past the end appends.
  void InsertItem(int position, unsigned command, std::string_view text);
  void InsertSeparator(int position);
  void AppendItem(unsigned command, std::string_view text);
  void AppendSeparator();
  // By command; false when no item has it.
  bool EnableItem(unsigned command);
  bool GrayItem(unsigned command);

  [[nodiscard]] const std::vector<MenuItem>& Items() const { return items_; }
  // Index of the first item with that command, or -1.
  [[nodiscard]] int Find(unsigned command) const;
  [[nodiscard]] bool IsGrayed(unsigned command) const;

  // Back to the items a new dialog starts with (framework use).
  void Reset(std::vector<MenuItem> items);

 private:
  void Insert(int position, MenuItem item);
  bool SetGrayed(unsigned command, bool grayed);
  void Changed();

  Dialog& owner_;
  std::vector<MenuItem> items_;
};

}  // namespace bmx::ui
