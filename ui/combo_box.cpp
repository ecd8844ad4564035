// Combo box operations on the control model; the chosen entry follows the
// entries as they are inserted and deleted.
#include "ui/combo_box.hpp"

#include "ui/control_state.hpp"

namespace bmx::ui {

int ComboBox::AddString(std::string_view text) {
  ControlState* s = State();
  if (s == nullptr) return kErr;
  const int at = s->items.Add(std::string(text));
  // An entry put at or before the chosen one pushes it down by one. With "A", "C" sorted and "C"
  // chosen (1), adding "B" at 1 moves "C" to 2, and cur_sel follows. With none chosen, -1 is below
  // every index and stays.
  if (s->cur_sel >= at) ++s->cur_sel;
  Changed(*s, Change::kItemInserted, at);
  return at;
}

int ComboBox::DeleteString(int index) {
  ControlState* s = State();
  if (s == nullptr || !s->items.Remove(index)) return kErr;
  // With entry 2 chosen, deleting 2 leaves -1, deleting 0 gives 1, and deleting 3 changes nothing.
  if (s->cur_sel == index) s->cur_sel = -1;
  else if (s->cur_sel > index) --s->cur_sel;
  // The view is told last, when items and cur_sel agree again.
  Changed(*s, Change::kItemRemoved, index);
  return s->items.Count();
}

void ComboBox::ResetContent() {
  ControlState* s = State();
  if (s == nullptr) return;
  s->items.Clear();
  s->cur_sel = -1;
  Changed(*s, Change::kItemsReset);
}

int ComboBox::FindStringExact(int start, std::string_view text) const {
  const ControlState* s = State();
  return s ? s->items.FindExact(start, text) : kErr;
}

int ComboBox::FindString(int start, std::string_view prefix) const {
  const ControlState* s = State();
  return s ? s->items.FindPrefix(start, prefix) : kErr;
}

int ComboBox::SetCurSel(int index) {
  ControlState* s = State();
  if (s == nullptr) return kErr;
  // A bad index is folded into -1, so it clears an earlier choice instead of keeping it.
  const int chosen = s->items.Valid(index) ? index : -1;
  if (s->cur_sel != chosen) {
    s->cur_sel = chosen;
    Changed(*s, Change::kCurSel);
  }
  return chosen == -1 ? kErr : chosen;
}

int ComboBox::GetCurSel() const {
  const ControlState* s = State();
  return s ? s->cur_sel : kErr;
}

}  // namespace bmx::ui
