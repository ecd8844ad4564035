// List box operations on the control model.
#include "ui/list_box.hpp"

#include <utility>

#include "ui/control_state.hpp"

namespace bmx::ui {

// Changes the item list inside the control's state first and calls Changed afterwards, so the
// announcement describes finished state. Two things must stay in step with the list: the anchor,
// an item index or -1, and the selection marks, which hidden items may not carry. Insertions and
// deletions shift the anchor, while replacing or clearing the content drops it. SetFilter and
// SetSel announce nothing when they alter nothing.
int ListBox::AddString(std::string_view text) {
  ControlState* s = State();
  if (s == nullptr) return kErr;
  const int at = s->items.Add(std::string(text));
  // An insertion at or before the anchor pushes its item down: anchor 2, new item at 1, anchor
  // becomes 3.
  if (s->anchor >= at) ++s->anchor;
  Changed(*s, Change::kItemInserted, at);
  return at;
}

int ListBox::DeleteString(int index) {
  ControlState* s = State();
  if (s == nullptr || !s->items.Remove(index)) return kErr;
  // The anchor goes with its own item; a later one slides down, so deleting 1 turns anchor 3 into
  // 2.
  if (s->anchor == index) s->anchor = -1;
  else if (s->anchor > index) --s->anchor;
  Changed(*s, Change::kItemRemoved, index);
  return s->items.Count();
}

void ListBox::ResetContent() {
  ControlState* s = State();
  if (s == nullptr) return;
  s->items.Clear();
  s->anchor = -1;
  Changed(*s, Change::kItemsReset);
}

namespace {

void DeselectHidden(ItemList& items) {
  for (int i = 0; i < items.Count(); ++i)
    if (Item* item = items.At(i); !item->shown) item->selected = false;
}

}  // namespace

void ListBox::SetItems(std::vector<Item> items) {
  ControlState* s = State();
  if (s == nullptr) return;
  s->items.Replace(std::move(items));
  // Must follow Replace, which sets the shown marks; incoming items may arrive selected yet be
  // hidden by the current filter.
  DeselectHidden(s->items);
  s->anchor = -1;
  Changed(*s, Change::kItemsReset);
}

std::vector<Item> ListBox::GetItems() const {
  const ControlState* s = State();
  return s ? s->items.Items() : std::vector<Item>{};
}

void ListBox::SetFilter(std::string_view text) {
  ControlState* s = State();
  if (s == nullptr || s->items.Filter() == text) return;
  s->items.SetFilter(std::string(text));
  // Filtering leaves indexes as they were, so unlike SetItems this keeps the anchor.
  DeselectHidden(s->items);
  Changed(*s, Change::kItemsReset);
}

std::string ListBox::GetFilter() const {
  const ControlState* s = State();
  return s ? s->items.Filter() : std::string();
}

bool ListBox::IsShown(int index) const {
  const ControlState* s = State();
  const Item* item = s ? s->items.At(index) : nullptr;
  return item != nullptr && item->shown;
}

int ListBox::GetShownCount() const {
  const ControlState* s = State();
  return s ? s->items.ShownCount() : 0;
}

bool ListBox::SetSel(int index, bool select) {
  ControlState* s = State();
  if (s == nullptr) return false;
  if (index == -1) {
    bool any = false;
    for (int i = 0; i < s->items.Count(); ++i) {
      Item* item = s->items.At(i);
      // Selecting all also clears any hidden item, and deselecting clears every one.
      const bool to = select && item->shown;
      if (item->selected != to) any = true;
      item->selected = to;
    }
    // One announcement covers the whole pass, with -1 in place of an item index.
    if (any) Changed(*s, Change::kItemSelection, -1);
    return true;
  }
  Item* item = s->items.At(index);
  // Only selecting is refused for a hidden item; deselecting one succeeds.
  if (item == nullptr || (select && !item->shown)) return false;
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
