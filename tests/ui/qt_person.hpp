// A person at the Qt backend's window: real mouse events through the
// window (so Qt makes its own double clicks, popups and context menus),
// real key events to the focused widget, and window-state requests as a
// window manager makes them.
#pragma once
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTest>
#include <QWindow>

#include "behaviour_table.hpp"
#include "ui/qt/dialog_view.hpp"

namespace bmx::ui::test {

// Acts on a dialog's real widgets with synthetic input and compares what they show with the
// dialog's model. An action finds its widget through the dialog's view, sends the events and lets
// Settle run the event loop, so the model has reacted by the time the action returns. The class
// has no state of its own, and its helpers are static, so tests can also call them without a
// person. CheckDrawn sends nothing; it reads the widgets and the model side by side.
class QtPerson : public Person {
 public:
  // The clicks return true once the event is sent, even at a disabled control, so their result
  // says nothing about a refusal.
  bool ReportsRefusal() const override { return false; }

  static QWidget* WidgetOf(const Dialog& d, int id) {
    const qt::QtDialogView* view = qt::ViewOf(d);
    return view ? view->ControlWidget(id) : nullptr;
  }
  // For a child page this is the main window around it, not the page's own widget. The top-level
  // dialog must already have its view.
  static QWidget* WindowOf(const Dialog& d) { return qt::ViewOf(*d.TopLevel())->Widget(); }

  // Several rounds, because handling one event can post others, such as a repaint after a focus
  // change.
  static void Settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }

  // A left click at `local` of `widget`, delivered through its window.
  static void ClickAt(QWidget* widget, QPoint local, Qt::MouseButton button = Qt::LeftButton,
                      Qt::KeyboardModifiers mods = {}) {
    QWidget* window = widget->window();
    // The event enters at the window in window coordinates and Qt chooses the receiver, so a
    // widget covered by another one does not get the click.
    QTest::mouseClick(window->windowHandle(), button, mods, widget->mapTo(window, local));
    Settle();
  }

  bool Click(Dialog& d, int id) override {
    QWidget* w = WidgetOf(d, id);
    if (w == nullptr) return false;
    // Check boxes and radio buttons take clicks on their box and caption only.
    const bool boxed = dynamic_cast<QCheckBox*>(w) != nullptr || dynamic_cast<QRadioButton*>(w) != nullptr;
    // A wide check box 20 pixels high is clicked at (6, 10); its centre could lie past the end of
    // a short caption, where the click would do nothing.
    ClickAt(w, boxed ? QPoint(6, w->height() / 2) : w->rect().center());
    return true;
  }

  static QPoint ItemPoint(QListWidget* list, int index) {
    // The item's rectangle is relative to the viewport, which the list's frame shifts, hence the
    // mapping. Nothing scrolls here, so the row must already be in view.
    return list->viewport()->mapTo(list, list->visualItemRect(list->item(index)).center());
  }

  bool ClickItem(Dialog& d, int id, int index) override {
    auto* list = dynamic_cast<QListWidget*>(WidgetOf(d, id));
    // The index is a row of the widget, which differs from the index in the model when a filter
    // hides items.
    if (list == nullptr || index >= list->count()) return false;
    ClickAt(list, ItemPoint(list, index));
    return true;
  }

  bool ShiftClickItem(Dialog& d, int id, int index) override {
    auto* list = dynamic_cast<QListWidget*>(WidgetOf(d, id));
    if (list == nullptr || index >= list->count()) return false;
    ClickAt(list, ItemPoint(list, index), Qt::LeftButton, Qt::ShiftModifier);
    return true;
  }

  bool SelectAll(Dialog& d, int id) override {
    QWidget* list = WidgetOf(d, id);
    if (list == nullptr) return false;
    list->setFocus(Qt::TabFocusReason);
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    Settle();
    return true;
  }

  bool PressDelete(Dialog& d) override { return Key(d, Qt::Key_Delete); }

  bool DoubleClickItem(Dialog& d, int id, int index) override {
    auto* list = dynamic_cast<QListWidget*>(WidgetOf(d, id));
    if (list == nullptr || index >= list->count()) return false;
    QWidget* window = list->window();
    QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, {}, list->mapTo(window, ItemPoint(list, index)));
    Settle();
    return true;
  }

  bool Choose(Dialog& d, int id, int index) override {
    auto* combo = dynamic_cast<QComboBox*>(WidgetOf(d, id));
    if (combo == nullptr) return false;
    ClickAt(combo, combo->rect().center());
    QAbstractItemView* view = combo->view();
    if (!QTest::qWaitFor([view] { return view->isVisible(); }, 2000)) return false;
    // The popup ignores a release that follows its opening too closely.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    // The popup is a window of its own, so the click goes straight to its viewport, in the
    // coordinates visualRect gives.
    const QRect item = view->visualRect(view->model()->index(index, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item.center());
    Settle();
    // The popup closes when it takes the choice; one still open means that nothing was chosen.
    return !view->isVisible();
  }

  bool ClickInto(QLineEdit* edit) {
    ClickAt(edit, edit->rect().center());
    // The click puts the cursor wherever it lands in the text; End moves it behind the last
    // character, so that Type appends.
    QTest::keyClick(edit, Qt::Key_End);
    return edit->hasFocus();
  }

  bool Type(Dialog& d, int id, const std::string& text) override {
    auto* edit = dynamic_cast<QLineEdit*>(WidgetOf(d, id));
    if (edit == nullptr || !ClickInto(edit)) return false;
    // One key press per character; characters beyond ASCII come as text.
    for (const QChar c : QString::fromUtf8(text.c_str())) {
      // The string is decoded first, so "f\xC3\xBCr" makes three key presses, not four. QTest's
      // char overload knows ASCII only, which is why the middle one goes out as text.
      if (c.unicode() < 0x80) QTest::keyClick(edit, static_cast<char>(c.unicode()));
      else QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    Settle();
    return true;
  }

  bool Erase(Dialog& d, int id) override {
    auto* edit = dynamic_cast<QLineEdit*>(WidgetOf(d, id));
    if (edit == nullptr || !ClickInto(edit)) return false;
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    Settle();
    return true;
  }

  bool Focus(Dialog& d, int id) override {
    QWidget* w = WidgetOf(d, id);
    if (w == nullptr) return false;
    w->setFocus(Qt::TabFocusReason);
    Settle();
    // False for a widget that does not take the focus, for example a disabled one.
    return w->hasFocus();
  }

  static bool Key(Dialog& d, Qt::Key key) {
    QWidget* target = QApplication::focusWidget();
    // A focus widget in another window must not get this dialog's keys; they then go to the window
    // itself, as they do when nothing has the focus.
    if (target == nullptr || target->window() != WindowOf(d)) target = WindowOf(d);
    QTest::keyClick(target, key);
    Settle();
    return true;
  }
  bool PressEnter(Dialog& d) override { return Key(d, Qt::Key_Return); }
  bool PressEscape(Dialog& d) override { return Key(d, Qt::Key_Escape); }

  // Right-click on the window's background opens the system menu.
  static QMenu* OpenSystemMenu(Dialog& d) {
    QWidget* window = WindowOf(d);
    QMenu* menu = qt::ViewOf(*d.TopLevel())->SystemMenu();
    ClickAt(window, QPoint(2, window->height() - 2), Qt::RightButton);
    // The menu is left open on success, and the caller has to close it. The wait is bounded, so a
    // menu that does not open gives null after two seconds.
    if (menu == nullptr || !QTest::qWaitFor([menu] { return menu->isVisible(); }, 2000)) return nullptr;
    return menu;
  }

  bool PickSystemMenu(Dialog& d, unsigned command) override {
    QMenu* menu = OpenSystemMenu(d);
    if (menu == nullptr) return false;
    QAction* action = nullptr;
    for (QAction* a : menu->actions())
      if (!a->isSeparator() && a->data().toUInt() == command) action = a;
    if (action != nullptr) QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    Settle();
    if (menu->isVisible()) {  // a grayed item leaves the menu open
      QTest::keyClick(menu, Qt::Key_Escape);
      Settle();
    }
    // True means that the menu holds the command, not that it ran: a grayed item counts as well.
    return action != nullptr;
  }

  static void SetWindowState(Dialog& d, Qt::WindowStates state) {
    // The request goes to the QWindow and not through the dialog, so the model has to learn of it
    // from the window's events. The short wait gives the platform time to report the change.
    WindowOf(d)->windowHandle()->setWindowStates(state);
    QTest::qWait(20);
    Settle();
  }
  bool Minimize(Dialog& d) override {
    SetWindowState(d, Qt::WindowMinimized);
    return true;
  }
  bool Restore(Dialog& d) override {
    SetWindowState(d, Qt::WindowNoState);
    return true;
  }
  bool Close(Dialog& d) override {
    WindowOf(d)->windowHandle()->close();
    Settle();
    return true;
  }

  // Everything drawn shows what the model holds.
  void CheckDrawn(Dialog& d) override {
    QWidget* window = WindowOf(d);
    EXPECT_EQ(window->isMinimized(), d.IsIconic());
    for (const auto& s : d.ControlStates()) {
      if (s->id == res::kUnnamedControl) continue;
      SCOPED_TRACE("control " + std::to_string(s->id));
      QWidget* w = WidgetOf(d, s->id);
      // A failed assertion leaves only this function, so the caller's test goes on after it.
      ASSERT_NE(w, nullptr);
      EXPECT_EQ(w->isEnabled(), s->enabled);
      // Visibility is asked relative to the window, so the comparison also holds while the window
      // itself is not on the screen.
      EXPECT_EQ(w->isVisibleTo(window), s->visible);
      if (auto* list = dynamic_cast<QListWidget*>(w)) {
        // The rows are the items the filter shows.
        ASSERT_EQ(list->count(), s->items.ShownCount());
        for (int i = 0; i < list->count(); ++i) {
          // Rows and items count differently under a filter: with the second of three items
          // hidden, row 1 is item 2.
          const Item* item = s->items.At(s->items.IndexOfRow(i));
          ASSERT_NE(item, nullptr);
          EXPECT_EQ(list->item(i)->text().toStdString(), item->text);
          EXPECT_EQ(list->item(i)->isSelected(), item->selected) << i;
        }
      } else if (auto* combo = dynamic_cast<QComboBox*>(w)) {
        ASSERT_EQ(combo->count(), s->items.Count());
        for (int i = 0; i < combo->count(); ++i) EXPECT_EQ(combo->itemText(i).toStdString(), s->items.At(i)->text);
        // Compared directly, so no selection has to be -1 in the model as it is in Qt.
        EXPECT_EQ(combo->currentIndex(), s->cur_sel);
      } else if (auto* edit = dynamic_cast<QLineEdit*>(w)) {
        // This takes the model's text as UTF-8, which typed letters beyond ASCII are not while an
        // API character set is in force.
        EXPECT_EQ(edit->text().toUtf8().toStdString(), s->text);
      } else if (auto* button = dynamic_cast<QAbstractButton*>(w); button != nullptr && button->isCheckable()) {
        // Any nonzero check value counts as checked, so a third state is not told apart here.
        // Plain push buttons are not checkable and get only the enabled and visible checks above.
        EXPECT_EQ(button->isChecked(), s->check != 0);
      }
    }
  }
};

}  // namespace bmx::ui::test
