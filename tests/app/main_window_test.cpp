// The main window beyond its pages, on copies of the sample installation:
// dragged larger and maximised with the lists growing, the status line with
// the shared home and the unsaved-changes state, the wait cursor around the
// start-up load and the save, and F1.
#include <cerrno>

#include <string>
#include <vector>

#include "admin/api.hpp"
#include "platform/fault.hpp"
#include "platform/text.hpp"
#include "sample_fixture.hpp"

namespace bmx::app::test {
namespace {

using MainWindowExtras = SampleTest;

ui::Rect Base(const ui::Dialog& d, int id) { return d.FindControl(id)->base_rect; }

TEST_F(MainWindowExtras, DraggedLargerTheFramePageAndListsGrowAndTheButtonsStayAtTheBottom) {
  RunProgram([](CAdminDialog& main) {
    const ui::Size min = main.GetMinimumSize();
    ASSERT_TRUE(person::ResizeWindow(main, {min.cx + 200, min.cy + 120}));
    // The frame and every page on it grow by the whole extra space.
    EXPECT_EQ(person::ControlRect(main, kIdPageFrame).Width(), Base(main, kIdPageFrame).Width() + 200);
    EXPECT_EQ(person::ControlRect(main, kIdPageFrame).Height(), Base(main, kIdPageFrame).Height() + 120);
    for (CConfigPage* page : main.Pages()) {
      EXPECT_EQ(page->GetWindowRect(), person::ControlRect(main, kIdPageFrame)) << page->TemplateId();
      EXPECT_EQ(page->GetClientSize().cx, page->GetMinimumSize().cx + 200);
    }
    // The lists side by side share the width and take all the height.
    for (CConfigPage* page : {static_cast<CConfigPage*>(&main.ConfigPage()),
                              static_cast<CConfigPage*>(&main.AssignmentsPage())}) {
      for (const int list : {kIdOtherList, kIdMemberList}) {
        EXPECT_EQ(person::ControlRect(*page, list).Width(), Base(*page, list).Width() + 100) << list;
        EXPECT_EQ(person::ControlRect(*page, list).Height(), Base(*page, list).Height() + 120) << list;
      }
      EXPECT_LE(person::ControlRect(*page, kIdOtherList).right, person::ControlRect(*page, kIdAddButton).left);
      EXPECT_LE(person::ControlRect(*page, kIdAddButton).right, person::ControlRect(*page, kIdMemberList).left);
    }
    // The buttons and the status line go down with the frame, Help and the
    // changes part of the status line keep to its right edge.
    for (const int id : {ui::kIdOk, ui::kIdCancel, kIdRevertAll, kIdUndoPage, kIdHelp, kIdStatusHome,
                         kIdStatusChanges})
      EXPECT_EQ(person::ControlRect(main, id).top, Base(main, id).top + 120) << id;
    EXPECT_EQ(person::ControlRect(main, ui::kIdOk).left, Base(main, ui::kIdOk).left);
    EXPECT_EQ(person::ControlRect(main, kIdHelp).right, person::ControlRect(main, kIdPageFrame).right);
    EXPECT_EQ(person::ControlRect(main, kIdStatusChanges).right, person::ControlRect(main, kIdPageFrame).right);
    EXPECT_LE(person::ControlRect(main, kIdPageFrame).bottom, person::ControlRect(main, ui::kIdOk).top);
    // The page selector stays where it is.
    EXPECT_EQ(person::ControlRect(main, kIdPageSelector), Base(main, kIdPageSelector));
    person::Click(main, ui::kIdCancel);
  });
}

TEST_F(MainWindowExtras, MaximiseAndRestoreThroughTheSystemMenuAndTheTitleBar) {
  std::vector<std::string> normal, maximised;
  RunProgram([&](CAdminDialog& main) {
    const ui::Rect before = main.GetWindowRect();
    normal = person::SystemMenuTexts(main);
    ASSERT_TRUE(person::PickSystemMenu(main, ui::kScMaximize));
    EXPECT_TRUE(main.IsZoomed());
    EXPECT_EQ(main.GetWindowRect(), (ui::Rect{0, 0, 1024, 768}));
    EXPECT_EQ(main.ConfigPage().GetWindowRect(), person::ControlRect(main, kIdPageFrame));
    maximised = person::SystemMenuTexts(main);
    ASSERT_TRUE(person::Restore(main));
    EXPECT_FALSE(main.IsZoomed());
    EXPECT_EQ(main.GetWindowRect(), before);
    EXPECT_EQ(person::ControlRect(main.ConfigPage(), kIdMemberList), Base(main.ConfigPage(), kIdMemberList));
    ASSERT_TRUE(person::Maximize(main));
    EXPECT_TRUE(main.IsZoomed());
    person::Click(main, ui::kIdCancel);
  });
  EXPECT_EQ(normal, (std::vector<std::string>{"&Restore (grayed)", "&Move", "Mi&nimize", "-", "Ma&ximize", "&Size",
                                              "-", "&Close", "-", "&About Client Administration..."}));
  EXPECT_EQ(maximised, (std::vector<std::string>{"&Restore", "&Move", "Mi&nimize", "-", "Ma&ximize (grayed)",
                                                 "&Size (grayed)", "-", "&Close", "-",
                                                 "&About Client Administration..."}));
}

// The home as the administration API gives it.
std::string SharedHome() {
  std::vector<std::string> homes;
  EXPECT_EQ(admin::homes_get(kHostVariant, homes), kOk);
  return homes.empty() ? std::string() : homes.front();
}

TEST_F(MainWindowExtras, TheStatusLineNamesTheHomeAndFollowsTheUnsavedChanges) {
  std::vector<std::string> seen;
  RunProgram([&](CAdminDialog& main) {
    EXPECT_EQ(SharedHome(), "S:\\BRIMAX");
    EXPECT_EQ(person::Text(main, kIdStatusHome), "Shared home: " + SharedHome());
    const auto status = [&] { seen.push_back(person::Text(main, kIdStatusChanges)); };
    status();
    ASSERT_TRUE(person::ChooseText(main, kIdPageSelector, "Conflict Resolution"));
    ASSERT_TRUE(person::Click(main.ConflictsPage(), kIdConflictAdministrator));
    status();
    // Undo Page drops the page's edit; Cancel would still ask, and so the line stays.
    ASSERT_TRUE(person::Click(main, kIdUndoPage));
    status();
    ASSERT_TRUE(person::Click(main, kIdRevertAll));
    status();
    ASSERT_TRUE(person::Click(main.ConflictsPage(), kIdConflictMandatory));
    status();
    // A save that fails keeps the window open with its changes unsaved.
    fault_arm(kFaultWrite, 1, EIO);
    person::Click(main, ui::kIdOk);
    fault_disarm();
    ASSERT_FALSE(main.HasEnded());
    status();
    person::Click(main, ui::kIdCancel);
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"No unsaved changes", "Unsaved changes", "Unsaved changes",
                                            "No unsaved changes", "Unsaved changes", "Unsaved changes"}));
}

TEST_F(MainWindowExtras, TheGermanModuleHasTheStatusLineAndTheSizingItems) {
  app_->language = "d";
  std::vector<std::string> menu;
  RunProgram([&, this](CAdminDialog& main) {
    EXPECT_EQ(person::Text(main, kIdStatusHome), "Gemeinsames Verzeichnis: " + SharedHome());
    EXPECT_EQ(person::Text(main, kIdStatusChanges), "Keine ungesicherten \xC3\x84nderungen");
    ASSERT_TRUE(person::Choose(main, kIdPageSelector, 2));
    ASSERT_TRUE(person::Click(main.ConflictsPage(), kIdConflictAdministrator));
    EXPECT_EQ(person::Text(main, kIdStatusChanges), "Ungesicherte \xC3\x84nderungen");
    menu = person::SystemMenuTexts(main);
    backend_.OnMessageBox([](const ui::MessageBoxRequest&) { return ui::kIdYes; });
    person::Click(main, ui::kIdCancel);
  });
  ASSERT_GE(menu.size(), 6u);
  EXPECT_EQ(menu[4], "Ma&ximieren");
  EXPECT_EQ(menu[5], "&Gr\xC3\xB6\xC3\x9F" "e \xC3\xA4ndern");
}

TEST_F(MainWindowExtras, TheWaitCursorIsOnDuringTheStartUpLoadAndTheSaveAndOffAfter) {
  DropPendingClients();
  const std::string groups_before = read_bytes(Store("groups.INI"));
  // What the store held each time the cursor changed.
  std::vector<std::pair<bool, bool>> changes;  // (on, groups.INI changed)
  backend_.OnBusyCursor([&](bool on) { changes.emplace_back(on, read_bytes(Store("groups.INI")) != groups_before); });
  std::vector<bool> shown_in_window;
  bool shown_during_box = true;
  backend_.OnMessageBox([&](const ui::MessageBoxRequest&) {
    shown_during_box = backend_.BusyCursorShown();
    return ui::kIdOk;
  });
  RunProgram([&](CAdminDialog& main) {
    shown_in_window.push_back(backend_.BusyCursorShown());
    EXPECT_EQ(backend_.BusyCursorChanges(), (std::vector<bool>{true, false})) << "around the start-up load";
    ASSERT_TRUE(person::ChooseText(main, kIdPageSelector, "Conflict Resolution"));
    ASSERT_TRUE(person::Click(main.ConflictsPage(), kIdConflictMandatory));
    // A failed save: its error box is answered with the normal cursor.
    fault_arm(kFaultWrite, 1, EIO);
    person::Click(main, ui::kIdOk);
    fault_disarm();
    ASSERT_FALSE(main.HasEnded());
    shown_in_window.push_back(backend_.BusyCursorShown());
    person::Click(main, ui::kIdOk);
  });
  EXPECT_FALSE(shown_during_box);
  EXPECT_EQ(shown_in_window, (std::vector<bool>{false, false}));
  EXPECT_FALSE(backend_.BusyCursorShown());
  // Load; failed save (lifted for its box); the save that wrote groups.INI,
  // which was unchanged when the cursor came on and changed when it went off.
  EXPECT_EQ(changes, (std::vector<std::pair<bool, bool>>{
                         {true, false}, {false, false}, {true, false}, {false, false}, {true, false}, {false, false},
                         {true, false}, {false, true}}));
}

TEST_F(MainWindowExtras, F1InTheMainWindowOrAPageOpensTheHelpAsTheHelpButtonDoes) {
  RunProgram([](CAdminDialog& main) {
    ASSERT_TRUE(person::PressHelp(main));
    ASSERT_TRUE(person::PressHelp(main.ConfigPage()));
    ASSERT_TRUE(person::Click(main, kIdHelp));
    person::Click(main, ui::kIdCancel);
  });
  ASSERT_EQ(backend_.HelpRequests().size(), 3u);
  for (const ui::HelpRequest& r : backend_.HelpRequests()) {
    EXPECT_EQ(r.file, backend_.HelpRequests().back().file);
    EXPECT_EQ(r.command, ui::HelpCommand::kContents);
  }
}

}  // namespace
}  // namespace bmx::app::test
