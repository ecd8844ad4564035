// What combo and list boxes share: the count, texts and item data of their
// items (the control model's ItemList).
#pragma once
#include <string>

#include "ui/control.hpp"
#include "ui/ids.hpp"

namespace bmx::ui {

class ItemControl : public Control {
 public:
  [[nodiscard]] int GetCount() const;
  // The item's text; empty (and false) for a bad index.
  bool GetText(int index, std::string& text) const;
  [[nodiscard]] std::string GetText(int index) const;
  bool SetItemData(int index, ItemData data);
  // 0 for a bad index.
  [[nodiscard]] ItemData GetItemData(int index) const;
};

}  // namespace bmx::ui
