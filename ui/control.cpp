// Control handles: binding by number, and the operations every control has.
#include "ui/control.hpp"

#include "ui/control_state.hpp"
#include "ui/dialog.hpp"

namespace bmx::ui {

bool Control::Attach(Dialog& dialog, int id) {
  ControlState* s = dialog.FindControl(id);
  // A failed Attach also drops an earlier binding, so the handle does not go on acting on its old
  // control.
  if (s == nullptr || !Accepts(s->kind)) {
    dialog_ = nullptr;
    id_ = 0;
    return false;
  }
  dialog_ = &dialog;
  id_ = id;
  return true;
}

// The control is looked up by number on every call and no pointer is kept, so callers must test
// for null each time.
ControlState* Control::State() const { return dialog_ ? dialog_->FindControl(id_) : nullptr; }

void Control::Changed(const ControlState& state, Change change, int index) {
  // Without an owner or a view the change stays in the model alone.
  if (state.owner != nullptr && state.owner->View() != nullptr) state.owner->View()->ControlChanged(state, change, index);
}

void Control::EnableWindow(bool enable) {
  ControlState* s = State();
  if (s == nullptr || s->enabled == enable) return;
  s->enabled = enable;
  Changed(*s, Change::kEnabled);
}

bool Control::IsWindowEnabled() const {
  const ControlState* s = State();
  return s != nullptr && s->enabled;
}

void Control::ShowWindow(bool show) {
  ControlState* s = State();
  if (s == nullptr || s->visible == show) return;
  s->visible = show;
  Changed(*s, Change::kVisible);
}

bool Control::IsWindowVisible() const {
  const ControlState* s = State();
  // A control marked visible still counts as hidden while its dialog is. A non-null State()
  // implies dialog_ is set, so it needs no test of its own.
  return s != nullptr && s->visible && dialog_->IsWindowVisible();
}

void Control::SetFocus() {
  ControlState* s = State();
  if (s != nullptr) dialog_->SetFocusTo(s);
}

bool Control::HasFocus() const {
  const ControlState* s = State();
  return s != nullptr && dialog_->FocusState() == s;
}

void Control::SetWindowText(std::string_view text) {
  ControlState* s = State();
  // Equal text ends here, so a kChange handler that sets the same text again does not set off
  // another notification.
  if (s == nullptr || s->text == text) return;
  s->text = std::string(text);
  Changed(*s, Change::kText);
  // Sent after the model and view are updated, so a handler reading the text gets the new one.
  if (s->kind == res::ControlKind::kEdit) dialog_->SendNotify(s->id, Notify::kChange);
}

std::string Control::GetWindowText() const {
  const ControlState* s = State();
  return s ? s->text : std::string();
}

Rect Control::GetRect() const {
  const ControlState* s = State();
  return s ? s->rect : Rect{};
}

}  // namespace bmx::ui
