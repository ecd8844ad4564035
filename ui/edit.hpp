// A single-line edit field: its text (Control::SetWindowText / GetWindowText);
// every change of the text, typed or set, notifies kChange.
#pragma once
#include "ui/control.hpp"

namespace bmx::ui {

class Edit : public Control {
 protected:
  bool Accepts(res::ControlKind kind) const override { return kind == res::ControlKind::kEdit; }
};

}  // namespace bmx::ui
