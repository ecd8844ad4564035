// A multiple-selection list box: items with item data, each selected or not.
// A click toggles one item; items are sorted when the template says SORT.
// A filter may hide items; a hidden item is never selected, so whatever the
// application does with the selection concerns only what the person sees.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "ui/ids.hpp"
#include "ui/item_control.hpp"
#include "ui/item_list.hpp"

namespace bmx::ui {

class ListBox : public ItemControl {
 public:
  // Index of the new (unselected) item, or kErr.
  int AddString(std::string_view text);
  // Count of items left, or kErr for a bad index.
  int DeleteString(int index);
  void ResetContent();
  // The whole content in one call (one redraw, however many items): sorted
  // when the list sorts, the filter applied, hidden items deselected.
  void SetItems(std::vector<Item> items);
  [[nodiscard]] std::vector<Item> GetItems() const;
  // Shows only the items whose text contains `text` (case-blind for A-Z);
  // the items it hides lose their selection. Empty: every item.
  //   items {DESK-01, ENG-03}, SetFilter("desk") => DESK-01 shown, ENG-03 hidden
  void SetFilter(std::string_view text);
  [[nodiscard]] std::string GetFilter() const;
  [[nodiscard]] bool IsShown(int index) const;
  [[nodiscard]] int GetShownCount() const;
  // Selects or deselects one item, or every item for index -1 (selecting
  // only shown items). False for a bad index and for selecting a hidden
  // item. Sends no notification.
  bool SetSel(int index, bool select = true);
  [[nodiscard]] bool GetSel(int index) const;
  [[nodiscard]] int GetSelCount() const;
  // Indexes of the selected items, ascending.
  [[nodiscard]] std::vector<int> GetSelItems() const;

 protected:
  bool Accepts(res::ControlKind kind) const override { return kind == res::ControlKind::kListBox; }
};

}  // namespace bmx::ui
