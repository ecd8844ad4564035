// A handle on one control of a dialog, found by its number. Handles hold no
// state of their own: every call reads or changes the dialog's model of the
// control, and does nothing (or returns the empty value) while the dialog's
// window does not exist. Applications derive their own control classes from
// the typed handles (combo_box.hpp, list_box.hpp, button.hpp, ...).
#pragma once
#include <string>
#include <string_view>

#include "resources/resource_module.hpp"
#include "ui/backend.hpp"
#include "ui/geometry.hpp"

namespace bmx::ui {

class Dialog;
struct ControlState;

class Control {
 public:
  Control() = default;
  virtual ~Control() = default;
  Control(const Control&) = default;
  Control& operator=(const Control&) = default;

  // Binds the handle to control `id` of `dialog`; false (and unbound) when the
  // dialog has no such control or it is of a kind this handle does not serve.
  bool Attach(Dialog& dialog, int id);
  [[nodiscard]] bool IsAttached() const { return State() != nullptr; }
  [[nodiscard]] int GetDlgCtrlID() const { return id_; }
  [[nodiscard]] Dialog* GetParent() const { return dialog_; }

  void EnableWindow(bool enable);
  [[nodiscard]] bool IsWindowEnabled() const;
  void ShowWindow(bool show);
  [[nodiscard]] bool IsWindowVisible() const;
  void SetFocus();
  [[nodiscard]] bool HasFocus() const;
  // Text of the control; changing an edit field's text notifies kChange.
  void SetWindowText(std::string_view text);
  [[nodiscard]] std::string GetWindowText() const;
  // The control's rectangle in its dialog's client coordinates (pixels).
  [[nodiscard]] Rect GetRect() const;

  // The model behind the handle, or null while the window does not exist.
  [[nodiscard]] ControlState* State() const;

 protected:
  virtual bool Accepts(res::ControlKind) const { return true; }
  // Tells the control's view what changed.
  static void Changed(const ControlState& state, Change change, int index = -1);

 private:
  Dialog* dialog_ = nullptr;
  int id_ = 0;
};

}  // namespace bmx::ui
