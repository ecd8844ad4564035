// The widget that draws each kind of control, a child of the dialog's widget:
// labels, frames, icons, buttons, edits, combo boxes and the multiple-selection
// list, each wired to hand a person's action to the dialog view.
#pragma once
#include <QListWidget>
#include <QWidget>
#include <functional>
#include <string>

#include "ui/control_state.hpp"

namespace bmx::ui::qt {

// A multiple-selection list whose selection only the model changes: a click
// toggles an item through input::ClickItem, the second press of a double
// click goes to input::DoubleClickFollowUp, the space bar toggles the current item,
// typing moves the current item to the first match and leaves the selection.
class ListWidget : public QListWidget {
 public:
  ListWidget(QWidget* parent, std::function<void(int)> click, std::function<void(int)> double_click);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // Type-ahead moves the current item to the match; Qt's own search would
  // also toggle its selection in multiple-selection mode, behind the model.
  void keyboardSearch(const QString& search) override;

 private:
  std::function<void(int)> click_;
  std::function<void(int)> double_click_;
};

// What a person's action on a control's widget does (set those the kind uses):
// a click of a button, the text typed into an edit, the item chosen in a
// combo box, and a click or the follow-up press of a double click on a list item.
struct ControlActions {
  std::function<void()> click;
  std::function<void(const std::string&)> edit;
  std::function<void(int)> choose;
  std::function<void(int)> click_item;
  std::function<void(int)> double_click_item;
};

// A new widget for control `s` with `parent`, placed at the control's pixel
// rectangle (a combo box: its closed height, the rest as visible rows); its
// signals go to `actions`. Texts, states and items are the caller's to set.
//   kCheckBox => QCheckBox, kListBox => ListWidget, kLText => left-aligned QLabel
[[nodiscard]] QWidget* CreateControlWidget(QWidget* parent, const ControlState& s, const ControlActions& actions);
// Places a control's widget at the control's rectangle again, as CreateControlWidget does.
void PlaceControlWidget(QWidget* w, const ControlState& s);

}  // namespace bmx::ui::qt
