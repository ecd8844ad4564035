// Item accessors of combo and list boxes on the control model.
#include "ui/item_control.hpp"

#include "ui/control_state.hpp"

namespace bmx::ui {

// Looks items up by index through the control's state, fetched anew on each call. A missing state
// and a bad index end alike: zero, empty text or false.
int ItemControl::GetCount() const {
  const ControlState* s = State();
  return s ? s->items.Count() : 0;
}

bool ItemControl::GetText(int index, std::string& text) const {
  const ControlState* s = State();
  const Item* item = s ? s->items.At(index) : nullptr;
  // Assigned on failure too, so a reused string never keeps the text of an earlier item.
  text = item ? item->text : std::string();
  return item != nullptr;
}

std::string ItemControl::GetText(int index) const {
  std::string text;
  GetText(index, text);
  return text;
}

bool ItemControl::SetItemData(int index, ItemData data) {
  ControlState* s = State();
  Item* item = s ? s->items.At(index) : nullptr;
  if (item == nullptr) return false;
  item->data = data;
  return true;
}

ItemData ItemControl::GetItemData(int index) const {
  const ControlState* s = State();
  const Item* item = s ? s->items.At(index) : nullptr;
  return item ? item->data : 0;
}

}  // namespace bmx::ui
