// The Qt view of one open dialog: a QDialog for a top-level window or a
// plain widget for a child dialog, with one widget per control laid out at
// the model's pixel rectangles. It mirrors every change of the model and
// hands what a person does to input.hpp.
#pragma once
#include <QDialog>
#include <QMenu>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>

#include "ui/backend.hpp"
#include "ui/qt/control_widgets.hpp"
#include "ui/control_state.hpp"
#include "ui/dialog.hpp"

namespace bmx::ui::qt {

class QtDialogView;

// The window of a top-level dialog: Enter, Escape, F1, the close box, the
// window-state changes, the size the window manager gives and the system menu
// (context menu, Alt+Space) go to the model.
class TopLevelWindow : public QDialog {
 public:
  TopLevelWindow(QtDialogView& view, QWidget* parent);
  void PopupSystemMenu(const QPoint& global);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void reject() override;

 private:
  QtDialogView& view_;
};

class QtDialogView : public DialogView {
 public:
  explicit QtDialogView(Dialog& dialog);
  ~QtDialogView() override;

  void ControlChanged(const ControlState& control, Change change, int index) override;
  void DialogChanged(DialogChange change) override;
  void RunModal() override;
  void EndModal(int result) override;

  [[nodiscard]] Dialog& GetDialog() const { return dialog_; }
  [[nodiscard]] QWidget* Widget() const { return widget_; }
  [[nodiscard]] QWidget* ControlWidget(int id) const;
  [[nodiscard]] QMenu* SystemMenu() const { return menu_; }
  // True while the view itself changes the window state (not the person).
  [[nodiscard]] bool Applying() const { return applying_ > 0; }

  // Runs a person's action on the model.
  void Act(const std::function<void(Dialog&)>& action);
  // Expires when the view is destroyed (an action may destroy it).
  [[nodiscard]] std::weak_ptr<bool> Guard() const { return alive_; }

 private:
  void CreateControls();
  QWidget* CreateControl(ControlState& state);
  void SyncControl(const ControlState& state);
  void SyncItems(const ControlState& state);
  void RebuildSystemMenu();
  void ApplyWindowState();
  // Top-level windows: Qt's focus chain set to Dialog::ControlsInTabOrder.
  void ApplyTabOrder();

  Dialog& dialog_;
  QPointer<QWidget> widget_;
  TopLevelWindow* top_ = nullptr;  // null for a child dialog
  QMenu* menu_ = nullptr;
  std::map<const ControlState*, QPointer<QWidget>> widgets_;
  std::shared_ptr<bool> alive_;
  int applying_ = 0;
};

// The view of a dialog, when it is drawn by the Qt backend.
[[nodiscard]] QtDialogView* ViewOf(const Dialog& dialog);

}  // namespace bmx::ui::qt
