// Checked state of check boxes and radio buttons.
#include "ui/button.hpp"

#include "ui/control_state.hpp"

namespace bmx::ui {

bool Button::Accepts(res::ControlKind kind) const {
  return kind == res::ControlKind::kPushButton || kind == res::ControlKind::kDefPushButton ||
         kind == res::ControlKind::kCheckBox || kind == res::ControlKind::kRadioButton;
}

int Button::GetCheck() const {
  const ControlState* s = State();
  return s ? s->check : 0;
}

void Button::SetCheck(int check) {
  ControlState* s = State();
  // Push buttons are turned away here, which keeps their check at the 0 that GetCheck reports.
  if (s == nullptr || s->IsPushButton()) return;
  // Any non-zero value becomes 1, so SetCheck(2) on a checked box compares equal below and tells
  // the view nothing.
  const int value = check != 0 ? 1 : 0;
  if (s->check == value) return;
  s->check = value;
  Changed(*s, Change::kCheck);
}

}  // namespace bmx::ui
