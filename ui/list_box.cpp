// List box operations on the control model.
#include "ui/list_box.hpp"

#include "ui/control_state.hpp"

namespace bmx::ui {

int ListBox::AddString(std::string_view text) {
  ControlState* s = State();
  if (s == nullptr) return kErr;
  const int at = s->items.Add(std::string(text));
  Changed(*s, Change::kItemInserted, at);
  return at;
}

int ListBox::DeleteString(int index) {
  ControlState* s = State();
  if (s == nullptr || !s->items.Remove(index)) return kErr;
  Changed(*s, Change::kItemRemoved, index);
  return s->items.Count();
}

void ListBox::ResetContent() {
  ControlState* s = State();
  if (s == nullptr) return;
  s->items.Clear();
  Changed(*s, Change::kItemsReset);
}

bool ListBox::SetSel(int index, bool select) {
  ControlState* s = State();
  if (s == nullptr) return false;
  if (index == -1) {
    bool any = false;
    for (int i = 0; i < s->items.Count(); ++i) {
      Item* item = s->items.At(i);
      if (item->selected != select) any = true;
      item->selected = select;
    }
    if (any) Changed(*s, Change::kItemSelection, -1);
    return true;
  }
  Item* item = s->items.At(index);
  if (item == nullptr) return false;
  if (item->selected != select) {
    item->selected = select;
    Changed(*s, Change::kItemSelection, index);
  }
  return true;
}

bool ListBox::GetSel(int index) const {
  const ControlState* s = State();
  const Item* item = s ? s->items.At(index) : nullptr;
  return item != nullptr && item->selected;
}

int ListBox::GetSelCount() const {
  const ControlState* s = State();
  if (s == nullptr) return 0;
  int n = 0;
  for (const Item& item : s->items.Items()) n += item.selected ? 1 : 0;
  return n;
}

std::vector<int> ListBox::GetSelItems() const {
  std::vector<int> out;
  const ControlState* s = State();
  if (s == nullptr) return out;
  for (int i = 0; i < s->items.Count(); ++i)
    if (s->items.At(i)->selected) out.push_back(i);
  return out;
}

}  // namespace bmx::ui
