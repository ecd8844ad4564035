// The whole program drawn with Qt (offscreen): started on a copy of the
// sample, one change made with real mouse clicks, OK pressed the same way,
// and the store files checked; Tab and Alt+letter through Qt's own focus
// chain and shortcuts, the German help, the real window resized and
// maximised, F1 and the status line. With BMX_SCREENSHOT_DIR set, each page
// is also saved there as a PNG (docs/ holds the ones the README shows).
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTextBrowser>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <functional>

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

// The main window and its Qt window, once Qt shows it (a session runs inside
// the program's modal loop).
bool ShownMainWindow(CAdminDialog*& main, QWidget*& window) {
  main = dynamic_cast<CAdminDialog*>(ui::Dialog::ActiveWindow());
  if (main == nullptr) return false;
  window = ui::qt::ViewOf(*main)->Widget();
  for (int i = 0; i < 200 && !window->isVisible(); ++i) QTest::qWait(10);
  return window->isVisible();
}

// Runs the program with `session` posted into its modal loop; whatever
// happened, the window does not stay open. The program's exit code.
template <class App>
int RunSession(App& app, ui::qt::QtBackend& backend, const std::function<void()>& session) {
  backend.Post([&] {
    session();
    if (ui::Dialog* d = ui::Dialog::ActiveWindow(); d != nullptr && !d->HasEnded()) d->EndDialog(ui::kIdCancel);
  });
  return app.Main(backend);
}

using QtSession = SampleTest;

// The model's number of the widget Qt has focused (0: none of ours).
int FocusedControl() {
  const QWidget* w = QApplication::focusWidget();
  return w != nullptr && w->property("bmx_control_id").isValid() ? w->property("bmx_control_id").toInt() : 0;
}

// A key as the keyboard sends it, to the widget that has the focus.
void PressKey(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
  QWidget* target = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : window;
  QTest::keyClick(target, key, modifiers);
  Settle();
}

// Qt's own focus chain (Tab, Backtab) and shortcuts (Alt+letter) in the
// drawn main window: the page list, the page's controls, the buttons; a
// label's mnemonic focuses its control and a check box's clicks it.
TEST_F(QtSession, TabAndMnemonicsFollowTheWindowOrderInQtsFocusChain) {
  ui::qt::QtBackend backend;
  std::vector<int> forward, backward;
  int after_alt_i = 0, after_alt_p = 0, administrator = -1;
  const auto session = [&] {
    CAdminDialog* main = nullptr;
    QWidget* window = nullptr;
    ASSERT_TRUE(ShownMainWindow(main, window));
    QApplication::setActiveWindow(window);
    Settle();
    ui::qt::ViewOf(*main)->ControlWidget(kIdPageSelector)->setFocus(Qt::TabFocusReason);
    Settle();
    ASSERT_EQ(FocusedControl(), kIdPageSelector);
    for (int i = 0; i < 20; ++i) {
      PressKey(window, Qt::Key_Tab);
      if (FocusedControl() == kIdPageSelector) break;
      forward.push_back(FocusedControl());
    }
    for (int i = 0; i < 20; ++i) {
      PressKey(window, Qt::Key_Backtab, Qt::ShiftModifier);
      if (FocusedControl() == kIdPageSelector) break;
      backward.push_back(FocusedControl());
    }
    PressKey(window, Qt::Key_I, Qt::AltModifier);
    after_alt_i = FocusedControl();
    PressKey(window, Qt::Key_P, Qt::AltModifier);
    after_alt_p = FocusedControl();
    ASSERT_TRUE(ui::input::Choose(*main, kIdPageSelector, 2));
    Settle();
    PressKey(window, Qt::Key_A, Qt::AltModifier);
    // A button's shortcut clicks it after a short animation.
    (void)QTest::qWaitFor([&] { return person::Checked(main->ConflictsPage(), kIdConfigAdministrator) == 1; }, 1000);
    administrator = person::Checked(main->ConflictsPage(), kIdConfigAdministrator);
  };
  EXPECT_EQ(RunSession(*app_, backend, session), 0);
  const std::vector<int> expected = {kIdConfigSelector, kIdNewButton,  kIdDeleteButton, kIdOsSelector,
                                     kIdOtherFilter,    kIdOtherList,  kIdMemberFilter, kIdMemberList,
                                     ui::kIdOk,         ui::kIdCancel, kIdRevertAll,    kIdUndoPage,
                                     kIdHelp};
  EXPECT_EQ(forward, expected);
  EXPECT_EQ(backward, std::vector<int>(expected.rbegin(), expected.rend()));
  EXPECT_EQ(after_alt_i, kIdOtherFilter);  // the filter field above the list
  EXPECT_EQ(after_alt_p, kIdPageSelector);
  EXPECT_EQ(administrator, 1);
}

// The sample as `bmxadmin --sample` opens it, registrations waiting and all:
// the two new workstations are listed among the other clients, and each list
// counts what it shows. With BMX_SCREENSHOT_DIR set, the README's pictures
// are made from this session: each page, the filtered client list and the
// enlarged window.
TEST_F(QtSession, TheSampleWithItsNewRegistrationsAsTheReadmeShowsIt) {
  const char* shots = std::getenv("BMX_SCREENSHOT_DIR");
  const auto shoot = [&](const CAdminDialog& main, const char* file) {
    if (shots != nullptr && *shots != 0) {
      EXPECT_TRUE(ui::qt::QtBackend::SaveScreenshot(main, (fs::path(shots) / file).string())) << file;
    }
  };
  ui::qt::QtBackend backend;
  const auto session = [&] {
    CAdminDialog* main = nullptr;
    QWidget* window = nullptr;
    ASSERT_TRUE(ShownMainWindow(main, window));
    Settle();
    shoot(*main, "page-configurations.png");
    ASSERT_TRUE(ui::input::Choose(*main, kIdPageSelector, 1));
    Settle();
    const ui::qt::QtDialogView* view = ui::qt::ViewOf(main->AssignmentsPage());
    ASSERT_NE(view, nullptr);
    auto* others = dynamic_cast<QListWidget*>(view->ControlWidget(kIdOtherList));
    auto* count = dynamic_cast<QLabel*>(view->ControlWidget(kIdOtherCount));
    ASSERT_TRUE(others != nullptr && count != nullptr);
    QStringList shown;
    for (int i = 0; i < others->count(); ++i) shown << others->item(i)->text();
    EXPECT_TRUE(shown.contains("LAB-01") && shown.contains("LAB-02")) << shown.join(' ').toStdString();
    const std::string all = std::to_string(others->count());
    EXPECT_EQ(count->text().toStdString(), all + " of " + all);
    shoot(*main, "page-client-assignments.png");
    auto* filter = dynamic_cast<QLineEdit*>(view->ControlWidget(kIdOtherFilter));
    ASSERT_NE(filter, nullptr);
    ASSERT_TRUE(ClickControl(main->AssignmentsPage(), kIdOtherFilter));
    QTest::keyClicks(filter, "lab");
    Settle();
    EXPECT_EQ(others->count(), 2);
    EXPECT_EQ(count->text().toStdString(), "2 of " + all);
    // The one client selected: the line under the lists says where its settings come from.
    ASSERT_TRUE(ui::input::ClickItem(main->AssignmentsPage(), kIdOtherList, 0));
    Settle();
    auto* explanation = dynamic_cast<QLabel*>(view->ControlWidget(kIdClientExplanation));
    ASSERT_NE(explanation, nullptr);
    EXPECT_TRUE(explanation->text().startsWith("LAB-01 (saved): ")) << explanation->text().toStdString();
    shoot(*main, "page-client-assignments-filtered.png");
    ASSERT_TRUE(ui::input::Choose(*main, kIdPageSelector, 2));
    Settle();
    shoot(*main, "page-conflict-resolution.png");
    ASSERT_TRUE(ui::input::Choose(*main, kIdPageSelector, 0));
    window->resize(window->width() + 240, window->height() + 160);
    Settle();
    shoot(*main, "main-window-resized.png");
  };
  EXPECT_EQ(RunSession(*app_, backend, session), 0);
}

TEST_F(QtSession, OneChangeClickedAndSavedReachesTheStore) {
  DropPendingClients();
  const std::string clients_before = read_bytes(Store("clients.INI"));
  ui::qt::QtBackend backend;
  bool ended_by_ok = false;
  const auto session = [&] {
    CAdminDialog* main = nullptr;
    QWidget* window = nullptr;
    ASSERT_TRUE(ShownMainWindow(main, window));
    Settle();
    ASSERT_TRUE(ui::input::Choose(*main, kIdPageSelector, 2));
    Settle();
    ASSERT_TRUE(ClickControl(main->ConflictsPage(), kIdConflictAdministrator, true));
    EXPECT_EQ(person::Checked(main->ConflictsPage(), kIdConflictAdministrator), 1);
    ASSERT_TRUE(ClickControl(*main, ui::kIdOk));
    ended_by_ok = main->HasEnded() && main->EndResult() == ui::kIdOk;
  };
  EXPECT_EQ(RunSession(*app_, backend, session), 0);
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

// The German module's Help shows the German help file, in a fixed-pitch
// font so that its two columns line up.
TEST_F(QtSession, GermanHelpIsShownInAFixedPitchFont) {
  fs::copy_file(fs::path(BMX_MESSAGE_DIR) / "videzevd.hlp", modules_ / "videzevd.hlp");
  app_->language = "d";
  ui::qt::QtBackend backend;
  QString shown;
  bool fixed_pitch = false;
  const auto session = [&] {
    CAdminDialog* main = nullptr;
    QWidget* window = nullptr;
    ASSERT_TRUE(ShownMainWindow(main, window));
    Settle();
    ASSERT_TRUE(ClickControl(*main, kIdHelp));
    QWidget* viewer = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "help_viewer" && w->isVisible()) viewer = w;
    ASSERT_NE(viewer, nullptr);
    auto* browser = viewer->findChild<QTextBrowser*>();
    ASSERT_NE(browser, nullptr);
    shown = browser->toPlainText();
    // Fixed pitch as the columns need it: every character as wide as "M".
    const QFontMetrics metrics(browser->font());
    fixed_pitch = true;
    for (QChar c : QString::fromUtf8("il.:| ÄüßW"))
      fixed_pitch = fixed_pitch && metrics.horizontalAdvance(c) == metrics.horizontalAdvance(QChar('M'));
    viewer->close();
    Settle();
  };
  EXPECT_EQ(RunSession(*app_, backend, session), 0);
  EXPECT_EQ(app_->GetHelpFilePath(), (modules_ / "videzevd.hlp").string());
  EXPECT_EQ(shown.toStdString(), read_bytes(modules_ / "videzevd.hlp"));
  EXPECT_TRUE(shown.startsWith(QString::fromUtf8("Brimax Client-Verwaltung - Hilfe")));
  EXPECT_TRUE(fixed_pitch);
}

TEST_F(QtSession, TheResizedWindowGrowsItsListsF1OpensTheHelpAndTheStatusLineShows) {
  write_bytes(modules_ / "videzev.hlp", "Contents of the help");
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
  EXPECT_EQ(RunSession(*app_, backend, session), 0);
}

// The Client Assignments page's filter typed into, its count read off the
// screen, and Ctrl+A then Enter in the filtered list: only the shown clients
// move, and the drawn lists show what the page holds.
TEST_F(QtSession, TypedFilterCountsAndCtrlAEnterMovesOnlyTheShownClients) {
  DropPendingClients();
  ui::qt::QtBackend backend;
  const auto session = [&] {
    CAdminDialog* main = nullptr;
    QWidget* window = nullptr;
    ASSERT_TRUE(ShownMainWindow(main, window));
    ASSERT_TRUE(ui::input::Choose(*main, kIdPageSelector, 1));
    Settle();
    CClientAssignments& page = main->AssignmentsPage();
    const ui::qt::QtDialogView* view = ui::qt::ViewOf(page);
    ASSERT_NE(view, nullptr);
    auto* filter = dynamic_cast<QLineEdit*>(view->ControlWidget(kIdOtherFilter));
    auto* others = dynamic_cast<QListWidget*>(view->ControlWidget(kIdOtherList));
    auto* members = dynamic_cast<QListWidget*>(view->ControlWidget(kIdMemberList));
    auto* count = dynamic_cast<QLabel*>(view->ControlWidget(kIdOtherCount));
    ASSERT_TRUE(filter != nullptr && others != nullptr && members != nullptr && count != nullptr);
    const int total = others->count();
    const int member_count = members->count();
    ASSERT_GT(total, 4);

    ASSERT_TRUE(ClickControl(page, kIdOtherFilter));
    QTest::keyClicks(filter, "desk");
    Settle();
    QStringList shown;
    for (int i = 0; i < others->count(); ++i) shown << others->item(i)->text();
    EXPECT_EQ(shown, (QStringList{"DESK-01", "DESK-02", "DESK-03", "DESK-04"}));
    EXPECT_EQ(count->text().toStdString(), "4 of " + std::to_string(total));

    others->setFocus(Qt::TabFocusReason);
    QTest::keyClick(others, Qt::Key_A, Qt::ControlModifier);
    Settle();
    EXPECT_EQ(others->selectedItems().size(), 4);
    QTest::keyClick(others, Qt::Key_Return);
    Settle();
    EXPECT_FALSE(main->HasEnded()) << "Enter in the list moved the clients";
    EXPECT_EQ(others->count(), 0);
    EXPECT_EQ(count->text().toStdString(), "0 of " + std::to_string(total - 4));
    ASSERT_EQ(members->count(), member_count + 4);
    EXPECT_EQ(members->selectedItems().size(), 4);
    for (QListWidgetItem* item : members->selectedItems()) EXPECT_TRUE(item->text().startsWith("DESK-"));
    // The page holds what is drawn.
    const std::vector<std::string> held = person::Items(page, kIdMemberList);
    ASSERT_EQ(held.size(), static_cast<std::size_t>(members->count()));
    for (int i = 0; i < members->count(); ++i) EXPECT_EQ(members->item(i)->text().toStdString(), held[i]);
    EXPECT_EQ(person::Selected(page, kIdMemberList).size(), 4u);

    // Clearing the filter brings the other clients back.
    ASSERT_TRUE(ClickControl(page, kIdOtherFilter));
    QTest::keyClick(filter, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(filter, Qt::Key_Delete);
    Settle();
    EXPECT_EQ(others->count(), total - 4);
  };
  EXPECT_EQ(RunSession(*app_, backend, session), 0);
}

}  // namespace
}  // namespace bmx::app::test
