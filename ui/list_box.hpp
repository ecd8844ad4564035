// A multiple-selection list box: items with item data, each selected or not.
// A click toggles one item; items are sorted when the template says SORT.
#pragma once
#include <string_view>
#include <vector>

#include "ui/ids.hpp"
#include "ui/item_control.hpp"

namespace bmx::ui {

class ListBox : public ItemControl {
 public:
  // Index of the new (unselected) item, or kErr.
  int AddString(std::string_view text);
  // Count of items left, or kErr for a bad index.
  int DeleteString(int index);
  void ResetContent();
  // Selects or deselects one item, or every item for index -1. False for a
  // bad index. Sends no notification.
  bool SetSel(int index, bool select = true);
  [[nodiscard]] bool GetSel(int index) const;
  [[nodiscard]] int GetSelCount() const;
  // Indexes of the selected items, ascending.
  [[nodiscard]] std::vector<int> GetSelItems() const;

 protected:
  bool Accepts(res::ControlKind kind) const override { return kind == res::ControlKind::kListBox; }
};

}  // namespace bmx::ui
