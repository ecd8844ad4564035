// Push buttons, check boxes and radio buttons. Clicking a check box toggles
// it and clicking a radio button turns it on; radio buttons are not grouped:
// the application turns the others off itself.
#pragma once
#include "ui/control.hpp"

namespace bmx::ui {

class Button : public Control {
 public:
  // 0 or 1 for check boxes and radio buttons; 0 for push buttons.
  [[nodiscard]] int GetCheck() const;
  void SetCheck(int check);

 protected:
  bool Accepts(res::ControlKind kind) const override;
};

}  // namespace bmx::ui
