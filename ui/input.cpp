// Person's actions on the model: reachability checks, the state change a
// control makes by itself, and the notification it sends.
#include "ui/input.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "resources/mnemonic.hpp"
#include "ui/backend.hpp"

namespace bmx::ui::input {
namespace {

// Turns a person's action into a change of the dialog model, usually in a fixed order: check that
// the target can be reached, move the focus, change the state, tell the view, then notify the
// dialog. The notification comes last so that a handler sees the finished state and may alter the
// controls freely. Actions on one control work through the dialog passed in, while window-wide
// keys and frame commands go to its top-level window.
void Show(const ControlState& c, Change change, int index = -1) {
  if (c.owner != nullptr && c.owner->View() != nullptr) c.owner->View()->ControlChanged(c, change, index);
}

// The window a person reaches through: open, shown, not blocked; minimised
// only when `allow_minimized`.
bool WindowReachable(const Dialog& dialog, bool allow_minimized) {
  // A minimised window fails here unless the caller allows it, as the frame and system menu
  // commands do.
  if (!dialog.IsOpen() || !dialog.IsWindowVisible()) return false;
  const Dialog* top = dialog.TopLevel();
  if (top->IsBlocked() || (!allow_minimized && top->IsIconic())) return false;
  // Climbs from a child page through its parents and stops after the first dialog that is not a
  // child. One disabled dialog on the way makes the page unreachable.
  for (const Dialog* d = &dialog; d != nullptr; d = d->IsChild() ? d->GetParent() : nullptr)
    if (!d->IsWindowEnabled()) return false;
  return true;
}

// Gives null for a missing number, a control of the wrong kind or one out of reach. Callers test
// this before they change anything, which is what lets a false result mean that nothing happened.
ControlState* ReachableControl(Dialog& dialog, int id, bool (*kind_ok)(const ControlState&)) {
  ControlState* c = dialog.FindControl(id);
  if (c == nullptr || !kind_ok(*c) || !Reachable(*c)) return nullptr;
  return c;
}

bool IsButton(const ControlState& c) { return c.IsButton(); }
bool IsList(const ControlState& c) { return c.kind == res::ControlKind::kListBox; }
bool IsCombo(const ControlState& c) { return c.kind == res::ControlKind::kComboBox; }
bool IsEdit(const ControlState& c) { return c.kind == res::ControlKind::kEdit; }
bool TakesFocus(const ControlState& c) { return c.TakesFocus(); }

bool IsLabelOrGroup(const ControlState& c) {
  return c.kind == res::ControlKind::kLText || c.kind == res::ControlKind::kCText ||
         c.kind == res::ControlKind::kRText || c.kind == res::ControlKind::kGroupBox;
}

// The position of the focused control in `order`, or -1.
int FocusIndex(const Dialog& top, const std::vector<ControlState*>& order) {
  const ControlState* focus = top.FocusState();
  for (std::size_t i = 0; i < order.size(); ++i)
    if (order[i] == focus) return static_cast<int>(i);
  return -1;
}

}  // namespace

bool Reachable(const Dialog& dialog) { return WindowReachable(dialog, false); }

// Tests the dialog that owns the control, so a control on a child page depends on that page as
// well as on the window.
bool Reachable(const ControlState& control) {
  return control.owner != nullptr && control.visible && control.enabled && Reachable(*control.owner);
}

bool Click(Dialog& dialog, int id) {
  ControlState* c = ReachableControl(dialog, id, IsButton);
  if (c == nullptr) return false;
  dialog.SetFocusTo(c);
  // A radio button that is already on skips the change but still sends kClicked below. A check box
  // flips between 0 and 1.
  if (c->kind == res::ControlKind::kCheckBox || (c->kind == res::ControlKind::kRadioButton && c->check == 0)) {
    c->check = c->kind == res::ControlKind::kCheckBox ? 1 - c->check : 1;
    Show(*c, Change::kCheck);
  }
  dialog.SendNotify(id, Notify::kClicked);
  return true;
}

bool ClickItem(Dialog& dialog, int id, int row, ItemClick how) {
  ControlState* c = ReachableControl(dialog, id, IsList);
  // Rows count shown items only. With items a, b (hidden) and c, row 1 is index 2; the rest of the
  // function works with indexes.
  const int index = c != nullptr ? c->items.IndexOfRow(row) : kErr;
  if (index == kErr) return false;
  dialog.SetFocusTo(c);
  // The anchor is checked against the present list, since items may have gone since it was set. A
  // range leaves the anchor where it is, so the next Shift+click starts from the same item.
  if (how == ItemClick::kRange && c->items.Valid(c->anchor)) {
    // Puts the ends in order: anchor 3 and a click on index 1 cover 1 to 3.
    const int from = c->anchor < index ? c->anchor : index;
    const int to = c->anchor < index ? index : c->anchor;
    for (int i = from; i <= to; ++i)
      if (Item* item = c->items.At(i); item->shown) item->selected = true;
    // An index of -1 tells the view that several items may have changed, where the single click
    // below names its one item.
    Show(*c, Change::kItemSelection, -1);
  } else {
    // Without an anchor a Shift+click selects the item alone, as a click starts a range.
    Item* item = c->items.At(index);
    item->selected = how == ItemClick::kRange ? true : !item->selected;
    c->anchor = index;
    Show(*c, Change::kItemSelection, index);
  }
  dialog.SendNotify(id, Notify::kSelChange);
  return true;
}

bool SelectAllItems(Dialog& dialog, int id) {
  ControlState* c = ReachableControl(dialog, id, IsList);
  if (c == nullptr) return false;
  dialog.SetFocusTo(c);
  bool any = false;
  for (int i = 0; i < c->items.Count(); ++i)
    if (Item* item = c->items.At(i); item->shown && !item->selected) {
      item->selected = true;
      any = true;
    }
  // The view and the dialog hear of the change once, after the loop, not once per item. A list
  // that was already fully selected gives true without a notification.
  if (any) {
    Show(*c, Change::kItemSelection, -1);
    dialog.SendNotify(id, Notify::kSelChange);
  }
  return true;
}

bool DoubleClickFollowUp(Dialog& dialog, int id, int row) {
  ControlState* c = ReachableControl(dialog, id, IsList);
  // The row is resolved afresh, because the handler of the first press may have filtered or
  // refilled the list.
  const int index = c != nullptr ? c->items.IndexOfRow(row) : kErr;
  if (index == kErr) return false;
  Item* item = c->items.At(index);
  // The first press toggles, so double-clicking a selected item deselects it and this selects it
  // again. The dialog then gets kSelChange twice before kDoubleClicked.
  if (!item->selected) {
    item->selected = true;
    Show(*c, Change::kItemSelection, index);
    dialog.SendNotify(id, Notify::kSelChange);
  }
  // The selection handler may have changed the list; the double click still lands.
  if (dialog.FindControl(id) == nullptr) return true;
  dialog.SendNotify(id, Notify::kDoubleClicked);
  return true;
}

bool DoubleClickItem(Dialog& dialog, int id, int row) {
  return ClickItem(dialog, id, row) && DoubleClickFollowUp(dialog, id, row);
}

bool Choose(Dialog& dialog, int id, int index) {
  ControlState* c = ReachableControl(dialog, id, IsCombo);
  if (c == nullptr || !c->items.Valid(index)) return false;
  dialog.SetFocusTo(c);
  // Only a real change reaches the view, while kSelEndOk below is sent either way.
  if (c->cur_sel != index) {
    c->cur_sel = index;
    Show(*c, Change::kCurSel);
  }
  dialog.SendNotify(id, Notify::kSelEndOk);
  return true;
}

bool EditText(Dialog& dialog, int id, std::string_view text) {
  ControlState* c = ReachableControl(dialog, id, IsEdit);
  if (c == nullptr) return false;
  dialog.SetFocusTo(c);
  // The new text is the whole content, not a difference. Equal text moves the focus but sends no
  // kChange.
  if (c->text != text) {
    c->text = std::string(text);
    Show(*c, Change::kText);
    dialog.SendNotify(id, Notify::kChange);
  }
  return true;
}

bool Focus(Dialog& dialog, int id) {
  ControlState* c = ReachableControl(dialog, id, TakesFocus);
  if (c == nullptr) return false;
  dialog.SetFocusTo(c);
  return true;
}

bool PressTab(Dialog& dialog, bool backward) {
  if (!Reachable(dialog)) return false;
  Dialog* top = dialog.TopLevel();
  const std::vector<ControlState*> order = top->ControlsInTabOrder();
  const int n = static_cast<int>(order.size());
  const int from = FocusIndex(*top, order);
  for (int step = 1; step <= n; ++step) {
    // Wraps in both directions. With four controls, forward from 3 gives 0; backward from 0 gives
    // -1 % 4 = -1, and adding 4 before the second remainder makes it 3. Without a focus the walk
    // starts at 0, or at 3 going backward. The last step comes back to the focused control itself,
    // so a lone control keeps the focus and the result is true.
    const int i = from < 0 ? (backward ? n - step : step - 1) : ((from + (backward ? -step : step)) % n + n) % n;
    if (ControlState* c = order[i]; c->TakesFocus() && Reachable(*c)) {
      top->SetFocusTo(c);
      return true;
    }
  }
  return false;
}

bool PressMnemonic(Dialog& dialog, char32_t key) {
  key = res::fold_mnemonic(key);
  // A folded key of 0 must stop here, since it is no usable mnemonic and could match captions that
  // mark none.
  if (key == 0 || !Reachable(dialog)) return false;
  Dialog* top = dialog.TopLevel();
  const std::vector<ControlState*> order = top->ControlsInTabOrder();
  const int n = static_cast<int>(order.size());
  const int from = FocusIndex(*top, order);
  for (int step = 1; step <= n; ++step) {
    // The search starts after the focus and reaches the focused control last, which is how
    // repeated presses go round controls that share a letter.
    const int i = ((from < 0 ? step - 1 : from + step) % n + n) % n;
    ControlState* c = order[i];
    if (res::mnemonic_of(c->text) != key || !Reachable(*c)) continue;
    // Clicked through its own dialog, because the button may sit on a child page and Click looks
    // the number up there.
    if (c->IsButton()) return c->owner != nullptr && Click(*c->owner, c->id);
    // Other kinds, such as an edit field whose text happens to match, are passed over.
    if (!IsLabelOrGroup(*c)) continue;
    // The control the label names: the next one that can take the focus.
    for (int j = i + 1; j < n; ++j)
      if (ControlState* target = order[j]; target->TakesFocus() && Reachable(*target)) {
        top->SetFocusTo(target);
        return true;
      }
    // The search for the label's target runs to the end of the tab order without wrapping. If it
    // finds none, the key press ends here and later controls with the same mnemonic are not tried.
    return false;
  }
  return false;
}

namespace {

// The focused list box (or edit field, when `edits`) whose dialog maps `key` for it.
ControlState* KeyTarget(const Dialog& top, Notify key, bool edits) {
  ControlState* f = top.FocusState();
  if (f == nullptr || f->owner == nullptr || !Reachable(*f)) return nullptr;
  if (!IsList(*f) && !(edits && IsEdit(*f))) return nullptr;
  // A key in a list acts on its selection: with none, Enter stays the window's.
  if (IsList(*f) && std::none_of(f->items.Items().begin(), f->items.Items().end(),
                                 [](const Item& item) { return item.selected; }))
    return nullptr;
  // The message map asked is that of the control's own dialog, which for a page is not the
  // top-level window's. Null tells the caller that the key has no taker here.
  return f->owner->Handles(f->id, key) ? f : nullptr;
}

}  // namespace

bool PressEnter(Dialog& dialog) {
  if (!Reachable(dialog)) return false;
  Dialog* top = dialog.TopLevel();
  // A mapped key goes first, so a dialog can use Enter in a list or field without setting off the
  // default button.
  if (ControlState* f = KeyTarget(*top, Notify::kEnterKey, true)) {
    f->owner->SendNotify(f->id, Notify::kEnterKey);
    return true;
  }
  // A focused push button wins over the default one and is pressed by a full Click.
  if (ControlState* f = top->FocusState(); f != nullptr && f->IsPushButton() && f->owner != nullptr)
    return Click(*f->owner, f->id);
  for (const auto& c : top->ControlStates())
    if (c->kind == res::ControlKind::kDefPushButton) {
      // An unreachable default button ends the key press; it does not fall through to kIdOk.
      if (!Reachable(*c)) return false;
      // Sent directly rather than through Click, so the focus stays where the person was typing.
      top->SendNotify(c->id, Notify::kClicked);
      return true;
    }
  // Only a button that exists and cannot be reached blocks the command. A window with no kIdOk
  // control still gets the notification.
  if (const ControlState* ok = top->FindControl(kIdOk); ok != nullptr && !Reachable(*ok)) return false;
  top->SendNotify(kIdOk, Notify::kClicked);
  return true;
}

bool PressDelete(Dialog& dialog) {
  if (!Reachable(dialog)) return false;
  // Passing false leaves edit fields out, so kDeleteKey goes only to a list box with a selection.
  ControlState* f = KeyTarget(*dialog.TopLevel(), Notify::kDeleteKey, false);
  if (f == nullptr) return false;
  f->owner->SendNotify(f->id, Notify::kDeleteKey);
  return true;
}

bool PressEscape(Dialog& dialog) {
  if (!Reachable(dialog)) return false;
  Dialog* top = dialog.TopLevel();
  // As with Enter, a missing cancel button does not stop the command; only an unreachable one
  // does.
  if (const ControlState* cancel = top->FindControl(kIdCancel); cancel != nullptr && !Reachable(*cancel)) return false;
  top->SendNotify(kIdCancel, Notify::kClicked);
  return true;
}

bool CloseWindow(Dialog& dialog) {
  Dialog* top = dialog.TopLevel();
  const SystemMenu* menu = top->GetSystemMenu();
  // Reachability is tested on the top-level window, so a disabled page inside it does not prevent
  // closing. Minimised is allowed.
  if (menu == nullptr || menu->IsGrayed(kScClose) || !WindowReachable(*top, true)) return false;
  top->SendSysCommand(kScClose);
  return true;
}

bool PickSystemMenu(Dialog& dialog, unsigned command) {
  Dialog* top = dialog.TopLevel();
  const SystemMenu* menu = top->GetSystemMenu();
  // The command must be present in the menu and not grayed, so a command left out of the menu
  // cannot be sent this way.
  if (menu == nullptr || menu->Find(command) < 0 || menu->IsGrayed(command) || !WindowReachable(*top, true))
    return false;
  top->SendSysCommand(command);
  return true;
}

bool Minimize(Dialog& dialog) {
  Dialog* top = dialog.TopLevel();
  // Needs the minimise box in the template's styles; a dialog without a template has no styles to
  // test and is refused.
  if (top->Template() == nullptr || !(top->Template()->styles & res::kDialogMinimizeBox) || top->IsIconic() ||
      !Reachable(*top))
    return false;
  top->SendSysCommand(kScMinimize);
  return true;
}

bool Maximize(Dialog& dialog) {
  Dialog* top = dialog.TopLevel();
  if (top->Template() == nullptr || !(top->Template()->styles & res::kDialogMaximizeBox) ||
      (top->IsZoomed() && !top->IsIconic()) || !WindowReachable(*top, true))
    return false;
  top->SendSysCommand(kScMaximize);
  return true;
}

bool Restore(Dialog& dialog) {
  Dialog* top = dialog.TopLevel();
  // There must be something to undo: the window is minimised, maximised or both.
  if ((!top->IsIconic() && !top->IsZoomed()) || !WindowReachable(*top, true)) return false;
  top->SendSysCommand(kScRestore);
  return true;
}

bool ResizeWindow(Dialog& dialog, Size size) {
  Dialog* top = dialog.TopLevel();
  if (!top->IsResizable() || top->IsZoomed() || !Reachable(*top)) return false;
  // The result is that of SetWindowSize, so passing the checks above does not by itself mean true.
  return top->SetWindowSize(size);
}

bool PressHelp(Dialog& dialog) {
  // The dialog passed in must be reachable itself, though the request goes to its top-level
  // window.
  if (!Reachable(dialog)) return false;
  dialog.TopLevel()->SendHelp();
  return true;
}

}  // namespace bmx::ui::input
