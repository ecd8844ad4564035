// Data exchange between a dialog's controls and its members: DoDataExchange
// calls these helpers, and UpdateData(true) copies controls to members,
// UpdateData(false) members to controls. A helper that finds no suitable
// control marks the exchange failed and changes nothing.
#pragma once
#include <concepts>
#include <string>

namespace bmx::ui {

class Dialog;
class Control;

class DataExchange {
 public:
  DataExchange(Dialog& dialog, bool save) : dialog_(dialog), save_(save) {}
  // True when copying controls to members.
  [[nodiscard]] bool Saving() const { return save_; }
  [[nodiscard]] Dialog& GetDialog() const { return dialog_; }
  void Fail() { failed_ = true; }
  [[nodiscard]] bool Failed() const { return failed_; }

 private:
  Dialog& dialog_;
  bool save_;
  bool failed_ = false;
};

// Binds `member` (a handle, possibly of the application's own class) to control `id`.
void ExchangeControl(DataExchange& dx, int id, Control& member);
// The text of any control with a text.
void ExchangeText(DataExchange& dx, int id, std::string& value);
// The state of a check box or radio button: 0 or 1 (any non-zero value checks it).
void ExchangeCheckValue(DataExchange& dx, int id, int& value);

template <std::integral T>
void ExchangeCheck(DataExchange& dx, int id, T& value) {
  int v = static_cast<int>(value);
  ExchangeCheckValue(dx, id, v);
  if (dx.Saving() && !dx.Failed()) value = static_cast<T>(v);
}

}  // namespace bmx::ui
