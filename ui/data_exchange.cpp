// The data exchange helpers.
#include "ui/data_exchange.hpp"

#include "ui/button.hpp"
#include "ui/control_state.hpp"
#include "ui/dialog.hpp"

namespace bmx::ui {

// A member already bound to this control of this dialog is left alone, so repeated exchanges in
// either direction bind it once; a failed Attach fails the exchange.
void ExchangeControl(DataExchange& dx, int id, Control& member) {
  if (member.IsAttached() && member.GetParent() == &dx.GetDialog() && member.GetDlgCtrlID() == id) return;
  if (!member.Attach(dx.GetDialog(), id)) dx.Fail();
}

void ExchangeText(DataExchange& dx, int id, std::string& value) {
  Control* c = dx.GetDialog().GetDlgItem(id);
  if (c == nullptr) {
    dx.Fail();
    return;
  }
  if (dx.Saving()) value = c->GetWindowText();
  else c->SetWindowText(value);
}

void ExchangeCheckValue(DataExchange& dx, int id, int& value) {
  auto* b = dx.GetDialog().GetItem<Button>(id);
  // Button handles serve push buttons too, so the class alone does not prove that there is a check
  // state to exchange.
  if (b == nullptr || b->State()->IsPushButton()) {
    dx.Fail();
    return;
  }
  if (dx.Saving()) value = b->GetCheck();
  else b->SetCheck(value);
}

}  // namespace bmx::ui
