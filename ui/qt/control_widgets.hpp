// The widget that draws each kind of control, a child of the dialog's widget:
// labels, frames, icons, buttons, edits, combo boxes and the multiple-selection
// list, each wired to hand a person's action to the dialog view.
#pragma once
#include <QListWidget>
#include <QWidget>
#include <functional>
#include <string>

#include "ui/control_state.hpp"
#include "ui/input.hpp"

namespace bmx::ui::qt {

// What a person's action on a control's widget does (set those the kind uses):
// a click of a button, the text typed into an edit, the item chosen in a
// combo box, a click (Shift: a range) or the follow-up press of a double
// click on a list row, Ctrl+A and Delete in a list.
struct ControlActions {
  std::function<void()> click;
  std::function<void(const std::string&)> edit;
  std::function<void(int)> choose;
  std::function<void(int, input::ItemClick)> click_item;
  std::function<void(int)> double_click_item;
  std::function<void()> select_all;
  std::function<void()> delete_key;
};

// A multiple-selection list whose selection only the model changes: a click
// (Ctrl+click alike) toggles a row through input::ClickItem, Shift+click
// selects the range, the second press of a double click goes to
// input::DoubleClickFollowUp, the space bar toggles the current row, Ctrl+A
// selects all, Delete goes to input::PressDelete, typing moves the current
// row to the first match and leaves the selection. Rows are the items the
// model's filter shows; every row has the same height, so that long lists
// fill and scroll without laying out each item.
class ListWidget : public QListWidget {
 public:
  ListWidget(QWidget* parent, const ControlActions& actions);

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
  ControlActions actions_;
};

// A new widget for control `s` with `parent`, placed at the control's pixel
// rectangle (a combo box: its closed height, the rest as visible rows); its
// signals go to `actions`. Texts, states and items are the caller's to set.
//   kCheckBox => QCheckBox, kListBox => ListWidget, kLText => left-aligned QLabel
[[nodiscard]] QWidget* CreateControlWidget(QWidget* parent, const ControlState& s, const ControlActions& actions);
// Places a control's widget at the control's rectangle again, as CreateControlWidget does.
void PlaceControlWidget(QWidget* w, const ControlState& s);

}  // namespace bmx::ui::qt
