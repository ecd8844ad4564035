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

}  // namespace
}  // namespace bmx::ui::test
