// Static controls: texts, group boxes, frames and icons. The application uses
// them for their text and for the rectangle a frame marks.
#pragma once
#include "ui/control.hpp"

namespace bmx::ui {

class Static : public Control {
 protected:
  bool Accepts(res::ControlKind kind) const override {
    return kind == res::ControlKind::kLText || kind == res::ControlKind::kCText || kind == res::ControlKind::kRText ||
           kind == res::ControlKind::kGroupBox || kind == res::ControlKind::kFrame || kind == res::ControlKind::kIcon;
  }
};

}  // namespace bmx::ui
