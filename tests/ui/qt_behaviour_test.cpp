// The behaviour table on the Qt backend: the same steps as the headless run,
// done with real mouse and keyboard events on the drawn window, giving the
// same notifications and states; after each step the widgets show the model.
#include <gtest/gtest.h>

#include <QTest>

#include "behaviour_table.hpp"
#include "qt_person.hpp"
#include "ui/qt/qt_backend.hpp"
#include "ui_fixture.hpp"

namespace bmx::ui::test {
namespace {

void RunOnWindow(RecordingDialog& dialog) {
  QWidget* window = QtPerson::WindowOf(dialog);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  QtPerson person;
  person.CheckDrawn(dialog);
  RunBehaviourTable(person, dialog);
}

TEST(QtBehaviour, EveryActionGivesTheTablesNotificationsAndState) {
  qt::QtBackend backend;
  TestApp app;
  app.SetBackend(&backend);
  app.SetResourceModule(ParseModule(kTestScript));
  RecordingDialog dialog;
  backend.Post([&] {
    RunOnWindow(dialog);
    dialog.EndDialog(kIdOk);
  });
  EXPECT_EQ(dialog.DoModal(), kIdOk);
}

// Typing in a list moves the caret to the matching item. In the
// multiple-selection lists it never toggles a selection the model does not
// know; in the combo box (single selection) it chooses the item, through the
// model. The drawn window shows the model after every word.
TEST(QtBehaviour, TypeAheadMovesTheCaretAndKeepsViewAndModelAgreeing) {
  qt::QtBackend backend;
  TestApp app;
  app.SetBackend(&backend);
  app.SetResourceModule(ParseModule(kTestScript));
  RecordingDialog dialog;
  backend.Post([&] {
    QWidget* window = QtPerson::WindowOf(dialog);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QtPerson person;
    struct Row {
      int id;
      int first, second;  // clicked, so selected
      const char* typed;
      int caret;  // the row typing reaches
    };
    for (const Row& row : {Row{kList, 1, 3, "Beta", 1}, Row{kList, 1, 3, "Gamma", 2}, Row{kSortedList, 0, 2, "fig", 1}}) {
      SCOPED_TRACE(row.typed);
      auto* list = qobject_cast<QListWidget*>(QtPerson::WidgetOf(dialog, row.id));
      ASSERT_NE(list, nullptr);
      ASSERT_TRUE(person.ClickItem(dialog, row.id, row.first));
      ASSERT_TRUE(person.ClickItem(dialog, row.id, row.second));
      const auto log = dialog.log;
      list->setFocus(Qt::TabFocusReason);
      QTest::keyClicks(list, row.typed);
      QtPerson::Settle();
      EXPECT_EQ(list->currentRow(), row.caret);
      EXPECT_EQ(dialog.GetItem<ListBox>(row.id)->GetSelCount(), 2);
      EXPECT_EQ(dialog.log, log) << "typing changed no selection";
      person.CheckDrawn(dialog);
      ASSERT_TRUE(person.ClickItem(dialog, row.id, row.first));
      ASSERT_TRUE(person.ClickItem(dialog, row.id, row.second));
      QTest::qWait(1100);  // the type-ahead word ends
    }
    // Ctrl+A, typing and Shift+click in turn: the drawn selection is the model's throughout.
    auto* list = qobject_cast<QListWidget*>(QtPerson::WidgetOf(dialog, kList));
    ListBox& model = *dialog.GetItem<ListBox>(kList);
    ASSERT_TRUE(person.SelectAll(dialog, kList));
    EXPECT_EQ(model.GetSelCount(), 4);
    QTest::keyClicks(list, "Gam");
    QtPerson::Settle();
    EXPECT_EQ(list->currentRow(), 2);
    EXPECT_EQ(model.GetSelCount(), 4);
    person.CheckDrawn(dialog);
    ASSERT_TRUE(person.ClickItem(dialog, kList, 0));
    ASSERT_TRUE(person.ClickItem(dialog, kList, 3));
    ASSERT_TRUE(person.ShiftClickItem(dialog, kList, 2));
    EXPECT_EQ(model.GetSelItems(), (std::vector<int>{1, 2, 3}));
    person.CheckDrawn(dialog);
    QTest::qWait(1100);

    auto* combo = QtPerson::WidgetOf(dialog, kColours);
    combo->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(combo, "Blue");
    QtPerson::Settle();
    EXPECT_EQ(dialog.GetItem<ComboBox>(kColours)->GetCurSel(), 2);
    person.CheckDrawn(dialog);
    dialog.EndDialog(kIdOk);
  });
  EXPECT_EQ(dialog.DoModal(), kIdOk);
}

// A filtered list draws only the items its filter shows; a click on a drawn
// row reaches that item, and the drawn selection follows the model's when
// the filter changes and when the whole content is replaced.
TEST(QtBehaviour, AFilteredListDrawsItsRowsAndClicksReachTheirItems) {
  qt::QtBackend backend;
  TestApp app;
  app.SetBackend(&backend);
  app.SetResourceModule(ParseModule(kTestScript));
  RecordingDialog dialog;
  backend.Post([&] {
    QWidget* window = QtPerson::WindowOf(dialog);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QtPerson person;
    auto* list = qobject_cast<QListWidget*>(QtPerson::WidgetOf(dialog, kList));
    ListBox& model = *dialog.GetItem<ListBox>(kList);  // Alpha, Beta, Gamma, Delta
    model.SetFilter("a");                               // hides nothing ...
    model.SetFilter("ta");                              // ... then all but Beta and Delta
    person.CheckDrawn(dialog);
    ASSERT_EQ(list->count(), 2);
    ASSERT_TRUE(person.ClickItem(dialog, kList, 1));
    EXPECT_EQ(model.GetSelItems(), (std::vector<int>{3})) << "row 1 is Delta";
    ASSERT_TRUE(person.ShiftClickItem(dialog, kList, 0));
    EXPECT_EQ(model.GetSelItems(), (std::vector<int>{1, 3})) << "Gamma is hidden, so not in the range";
    person.CheckDrawn(dialog);
    model.SetItems(model.GetItems());
    person.CheckDrawn(dialog);
    model.SetFilter("");
    EXPECT_EQ(list->count(), 4);
    person.CheckDrawn(dialog);
    dialog.EndDialog(kIdOk);
  });
  EXPECT_EQ(dialog.DoModal(), kIdOk);
}

}  // namespace
}  // namespace bmx::ui::test
