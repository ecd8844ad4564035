// The whole program drawn with Qt (offscreen): started on a copy of the
// sample, one change made with real mouse clicks, OK pressed the same way,
// and the store files checked; the real window resized and maximised, F1
// and the status line. With BMX_SCREENSHOT_DIR set, each page is also saved
// there as a PNG (docs/ holds the ones the README shows).
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <cstdlib>

#include "sample_fixture.hpp"
#include "ui/input.hpp"
#include "ui/qt/dialog_view.hpp"
#include "ui/qt/qt_backend.hpp"

namespace bmx::app::test {
namespace {

void Settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// A left click in the middle of control `id` (near the box of a check box),
// delivered through its window as a mouse would.
bool ClickControl(const ui::Dialog& dialog, int id, bool boxed = false) {
  const ui::qt::QtDialogView* view = ui::qt::ViewOf(dialog);
  QWidget* widget = view != nullptr ? view->ControlWidget(id) : nullptr;
  if (widget == nullptr) {
    ADD_FAILURE() << "no widget for control " << id << (view == nullptr ? " (no view)" : "");
    return false;
  }
  if (!widget->isVisible()) {
    ADD_FAILURE() << "control " << id << " is not visible";
    return false;
  }
  QWidget* window = widget->window();
  const QPoint at = boxed ? QPoint(6, widget->height() / 2) : widget->rect().center();
  QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, widget->mapTo(window, at));
  Settle();
  return true;
}

using QtSession = SampleTest;

TEST_F(QtSession, OneChangeClickedAndSavedReachesTheStore) {
  DropPendingClients();
  const std::string clients_before = read_bytes(Store("clients.INI"));
  const char* shots = std::getenv("BMX_SCREENSHOT_DIR");
  ui::qt::QtBackend backend;
  bool ended_by_ok = false;
  const auto session = [&] {
    auto* main = dynamic_cast<CAdminDialog*>(ui::Dialog::ActiveWindow());
    ASSERT_NE(main, nullptr);
    QWidget* window = ui::qt::ViewOf(*main)->Widget();
    for (int i = 0; i < 200 && !window->isVisible(); ++i) QTest::qWait(10);
    ASSERT_TRUE(window->isVisible());
    Settle();
    if (shots != nullptr && *shots != 0) {
      const std::pair<int, const char*> pages[] = {
          {0, "page-configurations.png"}, {1, "page-client-assignments.png"}, {2, "page-conflict-resolution.png"}};
      for (const auto& [index, file] : pages) {
        ui::input::Choose(*main, kIdPageSelector, index);
        Settle();
        EXPECT_TRUE(ui::qt::QtBackend::SaveScreenshot(*main, (fs::path(shots) / file).string())) << file;
      }
    }
    ASSERT_TRUE(ui::input::Choose(*main, kIdPageSelector, 2));
    Settle();
    ASSERT_TRUE(ClickControl(main->ConflictsPage(), kIdConflictAdministrator, true));
    EXPECT_EQ(person::Checked(main->ConflictsPage(), kIdConflictAdministrator), 1);
    ASSERT_TRUE(ClickControl(*main, ui::kIdOk));
    ended_by_ok = main->HasEnded() && main->EndResult() == ui::kIdOk;
  };
  backend.Post([&] {
    session();
    // Whatever happened, the window does not stay open.
    if (ui::Dialog* d = ui::Dialog::ActiveWindow(); d != nullptr && !d->HasEnded()) d->EndDialog(ui::kIdCancel);
  });
  EXPECT_EQ(app_->Main(backend), 0);
  EXPECT_TRUE(ended_by_ok);
  EXPECT_EQ(StoreFile("groups.INI"), Expected("qt_groups.INI"));
  // Only the clients that take their role from the conflict resolution (the
  // two in New Clients) changed, in the same save.
  std::string expected = clients_before;
  for (const char* stamp : {"TIMESTAMP=1997.08.03.10.29.00\r\nOS=Windows\r\nOSVER=3.10\r\nROLE=user",
                            "TIMESTAMP=1997.03.04.11.30.00\r\nOS=Windows\r\nOSVER=3.11\r\nROLE=user"}) {
    const std::string old_text = stamp;
    std::string new_text = "TIMESTAMP=(now)" + old_text.substr(old_text.find("\r\nOS="));
    new_text.replace(new_text.rfind("ROLE=user"), 9, "ROLE=administrator");
    expected.replace(expected.find(old_text), old_text.size(), new_text);
  }
  EXPECT_EQ(StoreFile("clients.INI"), expected);
}

TEST_F(QtSession, TheResizedWindowGrowsItsListsF1OpensTheHelpAndTheStatusLineShows) {
  write_bytes(modules_ / "videzev.hlp", "Contents of the help");
  const char* shots = std::getenv("BMX_SCREENSHOT_DIR");
  ui::qt::QtBackend backend;
  const auto session = [&] {
    auto* main = dynamic_cast<CAdminDialog*>(ui::Dialog::ActiveWindow());
    ASSERT_NE(main, nullptr);
    ui::qt::QtDialogView* view = ui::qt::ViewOf(*main);
    QWidget* window = view->Widget();
    for (int i = 0; i < 200 && !window->isVisible(); ++i) QTest::qWait(10);
    ASSERT_TRUE(window->isVisible());
    Settle();
    auto* home = qobject_cast<QLabel*>(view->ControlWidget(kIdStatusHome));
    auto* changes = qobject_cast<QLabel*>(view->ControlWidget(kIdStatusChanges));
    ASSERT_NE(home, nullptr);
    ASSERT_NE(changes, nullptr);
    EXPECT_EQ(home->text(), "Shared home: S:\\BRIMAX");
    EXPECT_EQ(changes->text(), "No unsaved changes");

    // The window dragged larger: the model lays out for Qt's size, the widgets follow.
    QWidget* members = ui::qt::ViewOf(main->ConfigPage())->ControlWidget(kIdMemberList);
    QWidget* others = ui::qt::ViewOf(main->ConfigPage())->ControlWidget(kIdOtherList);
    QWidget* ok = view->ControlWidget(ui::kIdOk);
    ASSERT_TRUE(members != nullptr && others != nullptr && ok != nullptr);
    const QSize list_before = members->size();
    const int ok_top = ok->y();
    const QSize before = window->size();
    window->resize(before.width() + 200, before.height() + 120);
    Settle();
    EXPECT_EQ(main->GetClientSize(), (ui::Size{before.width() + 200, before.height() + 120}));
    EXPECT_EQ(members->size(), QSize(list_before.width() + 100, list_before.height() + 120));
    EXPECT_EQ(others->width(), list_before.width() + 100);
    EXPECT_EQ(ok->y(), ok_top + 120);
    EXPECT_LE(others->geometry().right(), members->geometry().left());
    if (shots != nullptr && *shots != 0) {
      EXPECT_TRUE(ui::qt::QtBackend::SaveScreenshot(*main, (fs::path(shots) / "main-window-resized.png").string()));
    }

    // Maximised by the window manager (the title bar's button) and back.
    window->setWindowState(Qt::WindowMaximized);
    Settle();
    EXPECT_TRUE(main->IsZoomed());
    EXPECT_EQ(main->GetClientSize(), (ui::Size{window->width(), window->height()}));
    EXPECT_EQ(members->height(), list_before.height() + (window->height() - before.height()));
    window->setWindowState(Qt::WindowNoState);
    Settle();
    EXPECT_FALSE(main->IsZoomed());
    EXPECT_EQ(main->GetClientSize(), (ui::Size{window->width(), window->height()}));

    // Dragged below the template's size, it stops at it.
    window->resize(10, 10);
    Settle();
    EXPECT_EQ(window->size(), before);
    EXPECT_EQ(members->size(), list_before);

    // F1 in a list of the page opens the help viewer.
    members->setFocus();
    QTest::keyClick(members, Qt::Key_F1);
    Settle();
    QWidget* viewer = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "help_viewer" && w->isVisible()) viewer = w;
    EXPECT_NE(viewer, nullptr);
    if (viewer != nullptr) viewer->close();

    // A change shows in the status line.
    ASSERT_TRUE(ui::input::Choose(*main, kIdPageSelector, 2));
    Settle();
    ASSERT_TRUE(ClickControl(main->ConflictsPage(), kIdConflictAdministrator, true));
    EXPECT_EQ(changes->text(), "Unsaved changes");
  };
  backend_.OnMessageBox([](const ui::MessageBoxRequest&) { return ui::kIdYes; });
  backend.Post([&] {
    session();
    if (ui::Dialog* d = ui::Dialog::ActiveWindow(); d != nullptr && !d->HasEnded()) d->EndDialog(ui::kIdCancel);
  });
  EXPECT_EQ(app_->Main(backend), 0);
}

}  // namespace
}  // namespace bmx::app::test
