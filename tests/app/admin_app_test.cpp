// The whole program on copies of the sample installation: start-up with its
// failures, the main window's commands and a full session written to the
// store, and a save that fails part-way and is pressed again.
#include <cerrno>

#include <algorithm>

#include "admin/store_edit.hpp"
#include "common/scoped_restore.hpp"
#include "platform/fault.hpp"
#include "ui/dialog_units.hpp"
#include "sample_fixture.hpp"

namespace bmx::app::test {
namespace {

using StartUp = SampleTest;
using MainWindow = SampleTest;

TEST_F(StartUp, OpensTheMainWindowInTheUsModuleWithTheAppNameAndHelpFile) {
  std::vector<std::string> menu;
  bool config_shown = false;
  // The window exists only while its handler runs, so whatever is checked after the program ends
  // is copied out here.
  const int code = RunProgram([&](CAdminDialog& main) {
    menu = person::SystemMenuTexts(main);
    // The page frame is a placeholder that gives the pages their position; it has to stay hidden
    // itself, and just one of the three pages may show.
    config_shown = person::Shown(main.ConfigPage()) && !person::Shown(main.AssignmentsPage()) &&
                   !person::Shown(main.ConflictsPage()) && !person::Shown(main, kIdPageFrame);
    EXPECT_EQ(person::Items(main, kIdPageSelector),
              (std::vector<std::string>{"Configurations", "Client Assignments", "Conflict Resolution"}));
    EXPECT_EQ(person::Selected(main, kIdPageSelector), std::vector<std::string>{"Configurations"});
    EXPECT_EQ(main.WorkingList().size(), 4u);
    EXPECT_EQ(main.GetIcon(), kIconMain);
    // The pages sit at the frame's corner.
    const ui::Point corner = main.ConfigPage().GetWindowRect().TopLeft();
    for (CConfigPage* page : main.Pages()) EXPECT_EQ(page->GetWindowRect().TopLeft(), corner);
    EXPECT_EQ(corner, main.GetDlgItem(kIdPageFrame)->GetRect().TopLeft());
    // Centred across, a little above the middle down: (1024 - w) / 2, (768 * 0.85 - h) / 2.
    const ui::Rect r = main.GetWindowRect();
    EXPECT_EQ(r.left, (1024 - r.Width()) / 2);
    EXPECT_EQ(r.top, static_cast<int>((768 * 0.85 - r.Height()) / 2));
    person::Click(main, ui::kIdCancel);
  });
  EXPECT_EQ(code, 0);
  // The list of attempts shows that the us module is found at the first try, with no fallback.
  EXPECT_EQ(app_->tried, std::vector<std::string>{"kvxresus.dll"});
  EXPECT_EQ(MainResults(), std::vector<int>{ui::kIdCancel});
  EXPECT_TRUE(config_shown);
  EXPECT_EQ(app_->GetAppName(), "Brimax Client Administration");
  EXPECT_TRUE(BoxTexts().empty());
  // Stops the test before the indexing below if the menu came out too short.
  ASSERT_GE(menu.size(), 4u);
  EXPECT_EQ(menu[0], "&Restore (grayed)");
  EXPECT_EQ(menu[2], "Mi&nimize");
  EXPECT_EQ(menu[3], "-");
  EXPECT_EQ(menu[menu.size() - 2], "-");
  EXPECT_EQ(menu.back(), "&About Client Administration...");
  EXPECT_EQ(app_->GetHelpFilePath(), ".\\videzev.hlp") << "found nowhere: the name as it is";
  EXPECT_EQ(app_->GetResourceModule(), nullptr) << "ExitInstance freed the module";
}

TEST_F(StartUp, TheHelpFileIsTheCurrentDirectorysElseTheDataDirectorys) {
  // Runs the whole program once with a fresh application, presses Help and closes the window. The
  // application object outlives the run, so its help file path can still be read afterwards.
  const auto run = [this] {
    SampleApp& app = FreshApp();
    backend_.OnModal(kMainWindowTemplate, [](ui::Dialog& d) {
      ASSERT_TRUE(person::Click(d, kIdHelp));
      person::Click(d, ui::kIdCancel);
    });
    EXPECT_EQ(app.Main(backend_), 0);
    return app.GetHelpFilePath();
  };
  write_bytes(modules_ / "videzev.hlp", "help");
  // The current directory has no help file yet, so the one in the module directory is taken, with
  // its full path. Adding a second file below then changes the answer, which shows the order of
  // the search.
  EXPECT_EQ(run(), (modules_ / "videzev.hlp").string());
  write_bytes(dir_ / "videzev.hlp", "help");
  EXPECT_EQ(run(), ".\\videzev.hlp");
  // Both runs use the same backend, so their requests add up in order.
  ASSERT_EQ(backend_.HelpRequests().size(), 2u);
  EXPECT_EQ(backend_.HelpRequests()[0].file, (modules_ / "videzev.hlp").string());
  EXPECT_EQ(backend_.HelpRequests()[1].file, ".\\videzev.hlp");
}

// The module decides the help file: the German module shows the German
// help, a language without a module gets the English module's.
TEST_F(StartUp, EachLanguageModuleShowsItsOwnHelpFile) {
  write_bytes(modules_ / "videzev.hlp", "help");
  write_bytes(modules_ / "videzevd.hlp", "Hilfe");
  // Neither the us nor the f case may end up with the German file, although both help files lie
  // side by side in the module directory. For f there is no module of its own, so the help file
  // follows the us module it falls back to.
  const std::pair<const char*, const char*> cases[] = {{"us", "videzev.hlp"}, {"d", "videzevd.hlp"}, {"f", "videzev.hlp"}};
  for (const auto& [language, file] : cases) {
    SCOPED_TRACE(language);
    // The language is set on the new application before Main runs, because the module is chosen
    // during start-up.
    FreshApp().language = language;
    backend_.OnModal(kMainWindowTemplate, [](ui::Dialog& d) {
      ASSERT_TRUE(person::Click(d, kIdHelp));
      person::Click(d, ui::kIdCancel);
    });
    EXPECT_EQ(app_->Main(backend_), 0);
    ASSERT_FALSE(backend_.HelpRequests().empty());
    EXPECT_EQ(backend_.HelpRequests().back().file, (modules_ / file).string());
  }
  EXPECT_EQ(backend_.HelpRequests().size(), 3u);
}

// One start-up: the language reported, the module files present and what should follow. The
// attempts are listed in order, so a needless second attempt fails the case as well as a missing
// one.
struct StartCase {
  const char* what;
  const char* language;  // "" the API's, nullptr no language at all
  std::vector<std::string> modules;            // module files left in the module directory
  std::map<std::string, std::string> broken;   // module files replaced by unparsable text
  std::vector<std::string> tried;
  const char* box;  // nullptr: the main window opens
};

TEST_F(StartUp, FindsTheModuleOrEndsWithItsBox) {
  // A language other than us gets a second attempt with the us module, whether its own is absent
  // or cannot be parsed. For us the fallback would be the same file, so there is one attempt. With
  // no language at all nothing is tried.
  const std::vector<StartCase> cases = {
      {"no current language", nullptr, {"kvxresus.dll"}, {}, {}, "Could not get current language"},
      {"us without its module: one attempt", "us", {}, {}, {"kvxresus.dll"}, "Error loading resource file"},
      {"an unparsable us module is not loadable", "us", {}, {{"kvxresus.dll", "DIALOG BEGIN"}}, {"kvxresus.dll"},
       "Error loading resource file"},
      {"f falls back to us", "f", {"kvxresus.dll"}, {}, {"kvxresf.dll", "kvxresus.dll"}, nullptr},
      {"f with an unparsable own module falls back", "f", {"kvxresus.dll"}, {{"kvxresf.dll", "STRINGTABLE\n"}},
       {"kvxresf.dll", "kvxresus.dll"}, nullptr},
      {"f with neither", "f", {}, {}, {"kvxresf.dll", "kvxresus.dll"}, "Error loading resource file"},
      {"d loads its own", "d", {"kvxresd.dll", "kvxresus.dll"}, {}, {"kvxresd.dll"}, nullptr},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty module directory; a module left over from the case before
    // would let a failing case succeed.
    fs::remove_all(modules_);
    fs::create_directories(modules_);
    for (const std::string& m : c.modules) fs::copy_file(fs::path(BMX_MESSAGE_DIR) / m, modules_ / m);
    for (const auto& [name, text] : c.broken) write_bytes(modules_ / name, text);
    // The records are cleared because the checks below look at the first message box and at the
    // full list of boxes and results.
    backend_.ClearRecords();
    SampleApp& app = FreshApp();
    // A null language makes the language query itself fail, which is a different case from an
    // empty text.
    app.fail_language = c.language == nullptr;
    app.language = c.language != nullptr ? c.language : "";
    // Runs just in the cases where a module loads. In the others Main returns 1 before any window
    // opens, and the empty result list confirms it.
    backend_.OnModal(kMainWindowTemplate, [](ui::Dialog& d) { person::Click(d, ui::kIdCancel); });
    const int code = app.Main(backend_);
    EXPECT_EQ(app.tried, c.tried);
    if (c.box == nullptr) {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(MainResults(), std::vector<int>{ui::kIdCancel});
      EXPECT_TRUE(BoxTexts().empty());
    } else {
      EXPECT_EQ(code, 1);
      EXPECT_TRUE(MainResults().empty());
      // Stops here on a mismatch, as the next line takes the first box.
      ASSERT_EQ(BoxTexts(), std::vector<std::string>{c.box});
      const auto& box = backend_.MessageBoxes()[0].request;
      EXPECT_EQ(box.buttons, ui::MessageButtons::kOk);
      EXPECT_EQ(box.icon, ui::MessageIcon::kNone);
      EXPECT_NE(box.caption, "Brimax Client Administration") << "the name is set only after the module loaded";
      EXPECT_EQ(app.GetResourceModule(), nullptr);
    }
  }
}

TEST_F(StartUp, AFailingLoadShowsItsBoxAndEndsTheProgram) {
  // The module is in place and one store file is missing, so start-up gets past the module and
  // fails while loading the store.
  fs::remove(Store("windows.RGS"));
  const int code = RunProgram([](CAdminDialog&) { ADD_FAILURE() << "the main window must not open"; });
  EXPECT_EQ(code, 1);
  EXPECT_TRUE(MainResults().empty());
  ASSERT_EQ(BoxTexts().size(), 1u);
  // A result of 0 from rfind with start 0 means the text begins with these words. The rest of the
  // box depends on the error and is left open.
  EXPECT_EQ(BoxTexts()[0].rfind("An error occurred in the Installer API:", 0), 0u) << BoxTexts()[0];
  // Unlike the boxes for a missing module, this one carries the application's name, because the
  // name is set once the module is loaded.
  EXPECT_EQ(backend_.MessageBoxes()[0].request.caption, "Brimax Client Administration");
  // The module is released on this path too, although the main window was not opened.
  EXPECT_EQ(app_->GetResourceModule(), nullptr);
}

// What the start-up merge kept aside is told in one box; the window opens as usual.
TEST_F(StartUp, WhatTheMergeKeptAsideIsToldInOneBoxBeforeTheWindowOpens) {
  const fs::path pending = dir_ / "share" / "BRIMAX" / "CLIENTS" / "newclnts.INI";
  // Adds a section header without its closing bracket and a line after it. Both belong to one
  // piece, since the junk line is not a section of its own: the box reports one piece over two
  // lines, 25-26, so the sample file has to keep its 24 lines.
  write_bytes(pending, read_bytes(pending) + "[X=1\r\njunk\r\n");
  bool opened = false;
  const int code = RunProgram([&](CAdminDialog& main) {
    opened = true;
    person::Click(main, ui::kIdCancel);
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(opened);
  // A single box is expected and the program still ends with 0: setting aside unreadable text is a
  // warning, not a failed start.
  ASSERT_EQ(BoxTexts().size(), 1u);
  EXPECT_EQ(BoxTexts()[0],
            "S:\\BRIMAX\\CLIENTS\\newclnts.INI: 1 piece that is not a registration kept aside in "
            "S:\\BRIMAX\\CLIENTS\\newclnts.BAD and not merged: lines 25-26 ([X=1: a section header that does not "
            "read back)");
  EXPECT_EQ(backend_.MessageBoxes()[0].request.icon, ui::MessageIcon::kExclamation);
}

TEST_F(MainWindow, CancelAsksOnlyWhenAPageWasModified) {
  // Waiting registrations would be merged at start-up and change the live files, so they are
  // removed before the files are recorded. Otherwise the comparison at the end would see the merge
  // and not the window's doing.
  DropPendingClients();
  const auto before = LiveFiles();
  RunProgram([&](CAdminDialog& main) { person::Click(main, ui::kIdCancel); });
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_EQ(MainResults(), std::vector<int>{ui::kIdCancel});

  backend_.ClearRecords();
  // The first question is answered No and the second Yes, each answer being used up as its box
  // appears. The number of boxes is checked at the end.
  std::vector<int> answers = {ui::kIdNo, ui::kIdYes};
  backend_.OnMessageBox([&](const ui::MessageBoxRequest&) {
    const int a = answers.front();
    answers.erase(answers.begin());
    return a;
  });
  SampleApp& again = FreshApp();
  backend_.OnModal(kMainWindowTemplate, [&](ui::Dialog& d) {
    auto& main = dynamic_cast<CAdminDialog&>(d);
    ASSERT_TRUE(person::ChooseText(main, kIdPageSelector, "Conflict Resolution"));
    // A click on the conflict page is enough to mark it modified; this is what makes Cancel ask.
    ASSERT_TRUE(person::Click(main.ConflictsPage(), kIdConflictAdministrator));
    person::Click(main, ui::kIdCancel);
    EXPECT_TRUE(main.IsOpen() && !main.HasEnded()) << "No keeps the window open";
    // The No left the edit in place, so the second Cancel asks again, and this time Yes lets the
    // window end.
    person::Click(main, ui::kIdCancel);
    EXPECT_TRUE(main.HasEnded());
  });
  EXPECT_EQ(again.Main(backend_), 0);
  // The run without changes showed no box, so both of these belong to the modified window, one for
  // each Cancel.
  ASSERT_EQ(backend_.MessageBoxes().size(), 2u);
  for (const auto& b : backend_.MessageBoxes()) {
    EXPECT_EQ(b.request.text, "Discard the changes made in this session?");
    EXPECT_EQ(b.request.buttons, ui::MessageButtons::kYesNo);
    EXPECT_EQ(b.request.icon, ui::MessageIcon::kStop);
    EXPECT_EQ(b.request.default_button, ui::MessageDefault::kSecond) << "Enter keeps the changes";
  }
  EXPECT_EQ(MainResults(), std::vector<int>{ui::kIdCancel});
  EXPECT_EQ(LiveFiles(), before) << "nothing is written";
}

TEST_F(MainWindow, SaveWithNothingChangedRewritesNothing) {
  DropPendingClients();
  const auto before = LiveFiles();
  // OK runs a save even when nothing was changed: the working file checked at the end has been
  // filled by it, while the live files keep their bytes.
  RunProgram([](CAdminDialog& main) { person::Click(main, ui::kIdOk); });
  EXPECT_EQ(MainResults(), std::vector<int>{ui::kIdOk});
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_EQ(LiveFiles(), before);
  EXPECT_EQ(read_bytes(Store("groupst.INI")), before.at("groups.INI")) << "the live files were copied to the working files";
}

// Every file under the test directory with its bytes.
std::map<std::string, std::string> AllFiles(const fs::path& root) {
  // The keys are paths relative to the root, so two snapshots can be compared name by name.
  // Directories themselves are left out.
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = read_bytes(e.path());
  return files;
}

// Opening the store, looking at every page and configuration and pressing
// OK writes nothing: not the sample as it is, nor a configuration whose
// stored words differ in case from those a save writes and whose OS is
// outside the list. The pending registrations are merged at start-up, before
// the files are compared.
TEST_F(MainWindow, OkWithNothingChangedLeavesEveryFileByteForByte) {
  // This has to match the sample's section byte for byte, as it is searched for and replaced; if
  // the sample changes, the find below stops the test.
  const std::string engineering =
      "[Engineering]\r\nROLE=administrator\r\nEXE_HOME=local\r\nSELECTION=optional\r\nOS=Windows NT\r\n";
  const std::string odd =
      "[Engineering]\r\nROLE=Administrator\r\nEXE_HOME=Local\r\nSELECTION=optional\r\nOS=Windows NT Server\r\n";
  // The untouched copy lies beside the share, so each round can start from the same files whatever
  // the round before did to them.
  fs::copy(dir_ / "share", dir_ / "pristine", fs::copy_options::recursive);
  for (const bool odd_texts : {false, true}) {
    SCOPED_TRACE(odd_texts ? "Administrator / Windows NT Server" : "the sample");
    fs::remove_all(dir_ / "share");
    fs::copy(dir_ / "pristine", dir_ / "share", fs::copy_options::recursive);
    if (odd_texts) {
      std::string groups = read_bytes(Store("groups.INI"));
      const std::size_t at = groups.find(engineering);
      ASSERT_NE(at, std::string::npos);
      groups.replace(at, engineering.size(), odd);
      write_bytes(Store("groups.INI"), groups);
    }
    // The share was replaced on disk, so anything the profile engine kept from the previous round
    // would be out of date.
    ini_cache_clear();
    backend_.ClearRecords();
    std::map<std::string, std::string> before;
    SampleApp& app = FreshApp();
    backend_.OnModal(kMainWindowTemplate, [&](ui::Dialog& d) {
      auto& main = dynamic_cast<CAdminDialog&>(d);
      // Taken when the window is already open, that is after the start-up merge has written its
      // changes. A snapshot from before Main would differ for that reason alone.
      before = AllFiles(dir_);
      for (const char* page : {"Client Assignments", "Conflict Resolution", "Configurations"}) {
        ASSERT_TRUE(person::ChooseText(main, kIdPageSelector, page));
        // Choosing a configuration fills the page's controls from it. Doing so on every page shows
        // that filling them is not mistaken for an edit. The visible page is asked for anew
        // because the outer loop changes it.
        for (const char* config : {"Office", "Engineering", "Front Desk", "Accounting"})
          ASSERT_TRUE(person::ChooseText(*main.VisiblePage(), kIdConfigSelector, config));
      }
      person::Click(main, ui::kIdOk);
    });
    EXPECT_EQ(app.Main(backend_), 0);
    EXPECT_EQ(MainResults(), std::vector<int>{ui::kIdOk});
    EXPECT_TRUE(BoxTexts().empty()) << ::testing::PrintToString(BoxTexts());
    // The working files are the save's scratch copies: the save starts by
    // copying the live files over them, and leaves them equal to those.
    const auto after = AllFiles(dir_);
    for (const auto& [name, bytes] : before) {
      ASSERT_EQ(after.count(name), 1u) << name;
      // These two are rewritten by the save and are compared with the live files below instead.
      if (name.ends_with("groupst.INI") || name.ends_with("clientst.INI")) continue;
      EXPECT_EQ(after.at(name), bytes) << name;
    }
    EXPECT_EQ(read_bytes(Store("groupst.INI")), read_bytes(Store("groups.INI")));
    EXPECT_EQ(read_bytes(Store("clientst.INI")), read_bytes(Store("clients.INI")));
    if (odd_texts) {
      // A save that wrote its own spelling would have turned Administrator into administrator and
      // lost the OS text; finding the section as it was shows that unchanged configurations are
      // left out of the save.
      EXPECT_NE(read_bytes(Store("groups.INI")).find(odd), std::string::npos);
    }
  }
}

TEST_F(MainWindow, AConfigurationCreatedAndDeletedInOneRunIsNeitherWrittenNorDeleted) {
  DropPendingClients();
  const auto before = LiveFiles();
  // Sets the name that the New Configuration box will return, so it has to come before the click
  // on New.
  NameWith("Scratch");
  backend_.OnMessageBox([](const ui::MessageBoxRequest&) { return ui::kIdYes; });
  RunProgram([](CAdminDialog& main) {
    ASSERT_TRUE(person::Click(main.ConfigPage(), kIdNewButton));
    // Confirms that the configuration really was created before it is deleted; otherwise the
    // unchanged files at the end would prove nothing.
    ASSERT_EQ(person::Selected(main.ConfigPage(), kIdConfigSelector), std::vector<std::string>{"Scratch"});
    ASSERT_TRUE(person::Click(main.ConfigPage(), kIdDeleteButton));
    person::Click(main, ui::kIdOk);
  });
  EXPECT_EQ(MainResults(), std::vector<int>{ui::kIdOk});
  // The creation and the deletion cancel out within the session, so the save has neither a section
  // to write nor one to delete.
  EXPECT_EQ(LiveFiles(), before);
}

// Keyboard as in dialogs: a focused push button, of the window or of a page,
// is the default and Enter presses it; focus elsewhere gives OK back.
TEST_F(MainWindow, AFocusedPushButtonIsTheDefaultAndEnterPressesIt) {
  DropPendingClients();
  const auto before = LiveFiles();
  // Enter on New opens the name box, and cancelling it leaves no new configuration behind, so the
  // files can be compared at the end.
  backend_.OnModal(kNameDialogTemplate, [](ui::Dialog& d) { person::Click(d, ui::kIdCancel); });
  RunProgram([](CAdminDialog& main) {
    // Gives 0 when the window has no default button, so a missing default shows as a plain
    // mismatch and no null state is read.
    const auto default_id = [&] { return main.DefaultButtonState() ? main.DefaultButtonState()->id : 0; };
    EXPECT_EQ(default_id(), ui::kIdOk);
    // The New button belongs to a page and not to the main window, yet it has to become the main
    // window's default button.
    ASSERT_TRUE(person::Focus(main.ConfigPage(), kIdNewButton));
    EXPECT_EQ(default_id(), kIdNewButton);
    ASSERT_TRUE(person::PressEnter(main));
    EXPECT_FALSE(main.HasEnded()) << "Enter pressed New, not OK";
    // A button of the main window itself follows the same rule as one on a page.
    ASSERT_TRUE(person::Focus(main, kIdRevertAll));
    EXPECT_EQ(default_id(), kIdRevertAll);
    // A list is no push button, so the default goes back to OK and the next Enter ends the window.
    ASSERT_TRUE(person::Focus(main.ConfigPage(), kIdOtherList));
    EXPECT_EQ(default_id(), ui::kIdOk) << "focus left the push buttons";
    ASSERT_TRUE(person::PressEnter(main));
    EXPECT_TRUE(main.HasEnded());
  });
  std::vector<int> templates;
  for (const auto& m : backend_.ModalRuns()) templates.push_back(m.template_id);
  // The name box ran exactly once, which proves that the first Enter pressed New; that the window
  // stayed open would also hold if Enter had done nothing.
  EXPECT_EQ(templates, (std::vector<int>{kMainWindowTemplate, kNameDialogTemplate}));
  EXPECT_EQ(MainResults(), std::vector<int>{ui::kIdOk});
  EXPECT_EQ(LiveFiles(), before);
}

// The About and New Configuration boxes open at their template's x, y from
// the main window's corner, not from the screen's.
TEST_F(MainWindow, ChildBoxesOpenRelativeToTheMainWindow) {
  // Keyed by template number, so one handler can serve both boxes and the count at the end shows
  // that each of them opened.
  std::map<int, ui::Point> offsets;
  ui::Rect main_rect;
  // Shared by both boxes: it measures the distance from the main window's corner and compares it
  // with the template's position, converted from dialog units to pixels with the box's own base
  // units.
  const auto note = [&](ui::Dialog& d) {
    const ui::Rect r = d.GetWindowRect();
    offsets[d.TemplateId()] = {r.left - main_rect.left, r.top - main_rect.top};
    const res::DialogTemplate* t = d.Template();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(offsets[d.TemplateId()].x, ui::DluToPixelsX(t->x, d.GetBaseUnits())) << d.TemplateId();
    EXPECT_EQ(offsets[d.TemplateId()].y, ui::DluToPixelsY(t->y, d.GetBaseUnits())) << d.TemplateId();
    // About closes with OK and the name box with Cancel, so that no configuration is created and
    // the main window can later close without a question.
    person::Click(d, d.TemplateId() == kAboutTemplate ? ui::kIdOk : ui::kIdCancel);
  };
  backend_.OnModal(kAboutTemplate, note);
  backend_.OnModal(kNameDialogTemplate, note);
  RunProgram([&](CAdminDialog& main) {
    // Has to be stored before either box opens, because the handler subtracts this corner.
    main_rect = main.GetWindowRect();
    // With the main window at 0, 0 a position relative to the screen would look the same as one
    // relative to the window, and the test could not tell them apart.
    ASSERT_GT(main_rect.left + main_rect.top, 0) << "the main window is placed away from the corner";
    ASSERT_TRUE(person::PickSystemMenu(main, kScAbout));
    ASSERT_TRUE(person::Click(main.ConfigPage(), kIdNewButton));
    person::Click(main, ui::kIdCancel);
  });
  EXPECT_EQ(offsets.size(), 2u);
}

TEST_F(MainWindow, MinimiseAndRestoreGrayTheirItemsAndAboutOpensTheAboutBox) {
  RunProgram([](CAdminDialog& main) {
    // Restore starts out grayed and Minimise does not. Each of the two steps has to swap them, so
    // both items are checked after each step.
    ASSERT_TRUE(person::Minimize(main));
    EXPECT_TRUE(main.IsIconic());
    EXPECT_TRUE(main.GetSystemMenu()->IsGrayed(ui::kScMinimize));
    EXPECT_FALSE(main.GetSystemMenu()->IsGrayed(ui::kScRestore));
    ASSERT_TRUE(person::Restore(main));
    EXPECT_FALSE(main.IsIconic());
    EXPECT_FALSE(main.GetSystemMenu()->IsGrayed(ui::kScMinimize));
    EXPECT_TRUE(main.GetSystemMenu()->IsGrayed(ui::kScRestore));
    ASSERT_TRUE(person::PickSystemMenu(main, kScAbout));
    // Closing the About box must not end the main window that opened it.
    EXPECT_TRUE(main.IsOpen() && !main.HasEnded());
    ASSERT_TRUE(person::Click(main, kIdHelp));
    person::Click(main, ui::kIdCancel);
  });
  std::vector<int> templates;
  for (const auto& m : backend_.ModalRuns()) templates.push_back(m.template_id);
  EXPECT_EQ(templates, (std::vector<int>{kMainWindowTemplate, kAboutTemplate}));
  ASSERT_EQ(backend_.HelpRequests().size(), 1u);
  // Help from the main window asks for the contents page and passes no topic, hence the data of 0.
  EXPECT_EQ(backend_.HelpRequests()[0].command, ui::HelpCommand::kContents);
  EXPECT_EQ(backend_.HelpRequests()[0].data, 0u);
}

TEST_F(MainWindow, RevertAllDropsEveryEditAndUndoOnlyThoseOfTheVisiblePage) {
  DropPendingClients();
  const auto before = LiveFiles();
  NameWith("Scratch");
  RunProgram([](CAdminDialog& main) {
    // Makes an edit on the configuration page first, so that there is something outside the
    // conflict page for Revert All to drop.
    ASSERT_TRUE(person::Click(main.ConfigPage(), kIdNewButton));
    ASSERT_TRUE(person::ChooseText(main, kIdPageSelector, "Conflict Resolution"));
    ASSERT_TRUE(person::Shown(main.ConflictsPage()));
    ASSERT_TRUE(person::Click(main.ConflictsPage(), kIdConflictAdministrator));
    ASSERT_EQ(person::Checked(main.ConflictsPage(), kIdConflictAdministrator), 1);
    // Undo acts on the page that is showing, here Conflict Resolution, and clears the mark just
    // set.
    ASSERT_TRUE(person::Click(main, kIdUndoPage));
    EXPECT_EQ(person::Checked(main.ConflictsPage(), kIdConflictAdministrator), 0);
    ASSERT_TRUE(person::Click(main, kIdRevertAll));
    // Four is the sample's number of configurations: the new one is gone from the working list,
    // and the selector below no longer offers it.
    EXPECT_EQ(main.WorkingList().size(), 4u);
    EXPECT_EQ(person::Items(main.ConfigPage(), kIdConfigSelector),
              (std::vector<std::string>{"Accounting", "Engineering", "Front Desk", "Office"}));
    // Reverting also has to clear the modified marks, or the pages would still count as edited
    // after their edits are gone.
    for (CConfigPage* page : main.Pages()) EXPECT_FALSE(page->IsModified());
    person::Click(main, ui::kIdOk);
  });
  EXPECT_EQ(MainResults(), std::vector<int>{ui::kIdOk});
  EXPECT_EQ(LiveFiles(), before);
}

// Creates "Design" with the first two other products, assigns it the first
// three other clients and makes the conflict resolution "administrator".
void FullSession(SampleTest* t, CAdminDialog& main) {
  (void)t;
  // The caller must have set the name Design with NameWith before this, as the New button opens
  // the name box. A failed ASSERT leaves just this function, not the test that called it.
  ASSERT_TRUE(person::Click(main.ConfigPage(), kIdNewButton));
  ASSERT_EQ(person::Selected(main.ConfigPage(), kIdConfigSelector), std::vector<std::string>{"Design"});
  // Each click adds to the selection without dropping the earlier one, so one press of Add moves
  // both products; the member count below relies on that.
  ASSERT_TRUE(person::ClickItem(main.ConfigPage(), kIdOtherList, 0));
  ASSERT_TRUE(person::ClickItem(main.ConfigPage(), kIdOtherList, 1));
  ASSERT_TRUE(person::Click(main.ConfigPage(), kIdAddButton));
  ASSERT_EQ(person::Items(main.ConfigPage(), kIdMemberList).size(), 2u);
  ASSERT_TRUE(person::ChooseText(main, kIdPageSelector, "Client Assignments"));
  // The configuration is chosen again here so that the clients go to Design whatever this page had
  // selected.
  ASSERT_TRUE(person::ChooseText(main.AssignmentsPage(), kIdConfigSelector, "Design"));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(person::ClickItem(main.AssignmentsPage(), kIdOtherList, i));
  ASSERT_TRUE(person::Click(main.AssignmentsPage(), kIdAddButton));
  ASSERT_EQ(person::Items(main.AssignmentsPage(), kIdMemberList).size(), 3u);
  ASSERT_TRUE(person::ChooseText(main, kIdPageSelector, "Conflict Resolution"));
  // The session ends with its edits unsaved; the caller decides when to press OK.
  ASSERT_TRUE(person::Click(main.ConflictsPage(), kIdConflictAdministrator));
}

TEST_F(MainWindow, AFullSessionWritesTheExpectedStoreFiles) {
  NameWith("Design");
  const int code = RunProgram([this](CAdminDialog& main) {
    FullSession(this, main);
    person::Click(main, ui::kIdOk);
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(MainResults(), std::vector<int>{ui::kIdOk});
  EXPECT_TRUE(BoxTexts().empty()) << ::testing::PrintToString(BoxTexts());
  // With this variable set, the run replaces the expected files by its own output, and the
  // comparison below then matches it. Other tests compare with the same two files, so the new
  // contents need to be read before they are kept.
  if (std::getenv("BMX_WRITE_EXPECTED") != nullptr) {
    write_bytes(fs::path(BMX_EXPECTED_DIR) / "session_groups.INI", StoreFile("groups.INI"));
    write_bytes(fs::path(BMX_EXPECTED_DIR) / "session_clients.INI", StoreFile("clients.INI"));
  }
  EXPECT_EQ(StoreFile("groups.INI"), Expected("session_groups.INI"));
  EXPECT_EQ(StoreFile("clients.INI"), Expected("session_clients.INI"));
}

TEST_F(MainWindow, TheSaveOfOkIsInTheHistoryAsTheDialogs) {
  NameWith("Design");
  const int code = RunProgram([this](CAdminDialog& main) {
    // The waiting registrations are left in place for this test, since their merge has to appear
    // in the history as well.
    FullSession(this, main);
    person::Click(main, ui::kIdOk);
  });
  ASSERT_EQ(code, 0);
  // The start-up's merge of the waiting registrations, then the save.
  std::vector<fs::path> folders;
  for (const auto& e : fs::directory_iterator(Store("history"))) folders.push_back(e.path());
  // A directory iterator gives no fixed order. Sorted by name, the folder of the merge comes
  // before that of the save.
  std::sort(folders.begin(), folders.end());
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_NE(read_bytes(folders[0] / "journal.INI").find("SOURCE=merge"), std::string::npos);
  EXPECT_NE(read_bytes(folders[1] / "journal.INI").find("SOURCE=dialog"), std::string::npos);
  // The history keeps the new text of the groups file, equal to what the save put in place.
  EXPECT_EQ(read_bytes(folders[1] / "groups.NEW"), read_bytes(Store("groups.INI")));
}

// Each file operation of the save in turn fails once: when the save fails
// its box is shown and the window stays open with the session's edits; OK
// again then writes exactly what an undisturbed save writes.
TEST_F(MainWindow, AFailedSaveKeepsTheWindowOpenAndPressingOkAgainWritesTheSame) {
  const std::string want_groups = Expected("session_groups.INI");
  const std::string want_clients = Expected("session_clients.INI");
  // Every round needs the same starting files, as the one before has completed a save on them.
  fs::copy(dir_ / "share", dir_ / "pristine", fs::copy_options::recursive);
  int failed_saves = 0;
  // There is no fixed number of rounds: n grows until the save finishes before its n-th operation
  // and the fault does not fire.
  for (long n = 1;; ++n) {
    SCOPED_TRACE("failing operation " + std::to_string(n));
    fs::remove_all(dir_ / "share");
    fs::copy(dir_ / "pristine", dir_ / "share", fs::copy_options::recursive);
    ini_cache_clear();
    backend_.ClearRecords();
    NameWith("Design");
    bool fired = false;
    SampleApp& app = FreshApp();
    backend_.OnModal(kMainWindowTemplate, [&](ui::Dialog& d) {
      auto& main = dynamic_cast<CAdminDialog&>(d);
      FullSession(this, main);
      // Counted after the session but before the save, to show afterwards that two attempts at
      // saving add at most one cache entry.
      const std::size_t configs = app.Cache().Configurations().size();
      // Armed once the session is finished, so start-up and the edits are not counted and n = 1 is
      // the first file operation of the save.
      fault_arm(kFaultAny, n, EIO);
      person::Click(main, ui::kIdOk);
      fired = fault_fired();
      fault_disarm();
      // The save went through, either because the fault was not reached or because the failed step
      // was tried again. The files are compared after Main returns.
      if (main.HasEnded()) return;
      ++failed_saves;
      EXPECT_FALSE(admin::store_lock_held()) << "a failed save keeps no other save waiting";
      ASSERT_FALSE(BoxTexts().empty());
      const std::string text = BoxTexts().back();
      EXPECT_EQ(text.rfind("An error occurred in the Installer API:", 0), 0u) << text;
      // The sample's four configurations and Design: the failed save dropped nothing from the
      // window.
      EXPECT_EQ(main.WorkingList().size(), 5u);
      // The fault is disarmed by now, so this attempt has to succeed from whatever state the
      // failed one left on disk and in the cache.
      person::Click(main, ui::kIdOk);
      EXPECT_TRUE(main.HasEnded()) << ::testing::PrintToString(BoxTexts());
      EXPECT_LE(app.Cache().Configurations().size(), configs + 1) << "no second cache entry for Design";
    });
    EXPECT_EQ(app.Main(backend_), 0);
    // Leaves before the comparison, because this round was an ordinary save without a fault.
    if (!fired) break;  // the save needs fewer operations: every one has failed once
    EXPECT_EQ(StoreFile("groups.INI"), want_groups);
    EXPECT_EQ(StoreFile("clients.INI"), want_clients);
    // Stops at the first round that failed a check; later rounds would mostly repeat the same
    // messages.
    if (HasFailure()) break;
  }
  // Guards against a loop that proves nothing: if every fault had been absorbed or none had fired,
  // the checks on a failed save would not have run.
  EXPECT_GT(failed_saves, 0);
}

// Someone who takes no lock adds a section to `file` by hand while OK runs,
// just after the save began (the commit then refuses).
void EditByHandWhenTheSaveBegins(const fs::path& file) {
  // Static, so that the lambda can use the path without capturing it and the path outlives this
  // call. Another call replaces the path for the hook as well.
  static fs::path edited;
  edited = file;
  // The other steps are ignored. At "begun" the save has started but not yet committed, so the
  // added section is a change it has to notice.
  admin::store_commit_hook_set([](const char* step) {
    if (std::string(step) == "begun") write_bytes(edited, read_bytes(edited) + "[Hand Made]\r\nROLE=user\r\n");
  });
}

TEST_F(MainWindow, ASaveRefusedForSomeoneElsesChangeOffersToReloadAndShowsTheirChange) {
  // The hook is global state, so it is removed on every way out of the test, a failed ASSERT
  // included; otherwise later tests would have their files edited too.
  const bmx::test::ScopedRestore no_hook([] { admin::store_commit_hook_set(nullptr); });
  EditByHandWhenTheSaveBegins(Store("groups.INI"));
  // Yes to the question about reloading, OK to any plain message.
  backend_.OnMessageBox([](const ui::MessageBoxRequest& box) {
    return box.buttons == ui::MessageButtons::kYesNo ? ui::kIdYes : ui::kIdOk;
  });
  NameWith("Design");
  int runs = 0;
  std::vector<std::string> reloaded;
  RunProgram([&](CAdminDialog& main) {
    // The reload opens the main window again and this handler runs a second time. The first run
    // does the session and the refused save, the second just records what the reloaded window
    // shows.
    if (++runs == 1) {
      FullSession(this, main);
      person::Click(main, ui::kIdOk);
      // One edit by hand is enough; the hook is taken out before the window opens again.
      admin::store_commit_hook_set(nullptr);
      return;
    }
    for (const CConfigItem& item : main.WorkingList()) reloaded.push_back(item.name);
    person::Click(main, ui::kIdCancel);
  });
  ASSERT_EQ(runs, 2) << "the window opens again after the reload";
  ASSERT_FALSE(BoxTexts().empty());
  const std::string box = BoxTexts().front();
  EXPECT_NE(box.find("changed by someone else"), std::string::npos) << box;
  EXPECT_NE(box.find("groups.INI"), std::string::npos) << box;
  EXPECT_NE(box.find("Reload the installation now?"), std::string::npos) << box;
  EXPECT_NE(std::find(reloaded.begin(), reloaded.end(), "Hand Made"), reloaded.end())
      << "the reloaded window shows the other change";
  EXPECT_NE(read_bytes(Store("groups.INI")).find("[Hand Made]"), std::string::npos) << "their change is kept";
  EXPECT_EQ(read_bytes(Store("groups.INI")).find("Design"), std::string::npos) << "nothing of this session written";
}

// A save whose commit is refused changes nothing Revert All goes back to:
// the configuration it created is gone again, every page shows the store.
TEST_F(MainWindow, RevertAllAfterAFailedSaveShowsTheStoreAsLoaded) {
  const bmx::test::ScopedRestore no_hook([] { admin::store_commit_hook_set(nullptr); });
  EditByHandWhenTheSaveBegins(Store("groups.INI"));
  // This time the reload is declined, so the window has to stay open with its edits for Revert All
  // to work on.
  backend_.OnMessageBox([](const ui::MessageBoxRequest& box) {
    return box.buttons == ui::MessageButtons::kYesNo ? ui::kIdNo : ui::kIdOk;
  });
  NameWith("Design");
  RunProgram([&](CAdminDialog& main) {
    std::vector<CConfigEntry> loaded;
    // Copies the entries themselves and not the pointers, because the cache's own entries may
    // change during the save and would then be compared with themselves.
    for (const auto& e : app_->Cache().Configurations()) loaded.push_back(*e);
    FullSession(this, main);
    // Besides creating Design, the session now changes an existing configuration, so the revert
    // has to restore a stored setting as well as drop a new entry.
    ASSERT_TRUE(person::ChooseText(main.ConflictsPage(), kIdConfigSelector, "Office"));
    ASSERT_TRUE(person::Click(main.ConflictsPage(), kIdConfigAdministrator));
    person::Click(main, ui::kIdOk);
    admin::store_commit_hook_set(nullptr);
    ASSERT_FALSE(main.HasEnded()) << "the reload was refused";
    ASSERT_TRUE(person::Click(main, kIdRevertAll));
    EXPECT_EQ(person::Items(main.ConfigPage(), kIdConfigSelector),
              (std::vector<std::string>{"Accounting", "Engineering", "Front Desk", "Office"}));
    // Stops on a different size, as the loop indexes the cache by the loaded positions. Entries
    // are compared position by position, so their order has to be restored too.
    ASSERT_EQ(app_->Cache().Configurations().size(), loaded.size());
    for (std::size_t i = 0; i < loaded.size(); ++i) {
      const CConfigEntry& now = *app_->Cache().Configurations()[i];
      EXPECT_EQ(now.name, loaded[i].name);
      EXPECT_EQ(now.settings, loaded[i].settings) << now.name;
      EXPECT_EQ(now.products, loaded[i].products) << now.name;
      EXPECT_EQ(now.clients, loaded[i].clients) << now.name;
    }
    ASSERT_TRUE(person::ChooseText(main, kIdPageSelector, "Conflict Resolution"));
    // The cache was checked above; these checks look at the controls, which have to be filled
    // again from it, for both the general setting and Office's own.
    EXPECT_EQ(person::Checked(main.ConflictsPage(), kIdConflictAdministrator), 0);
    ASSERT_TRUE(person::ChooseText(main.ConflictsPage(), kIdConfigSelector, "Office"));
    EXPECT_EQ(person::Checked(main.ConflictsPage(), kIdConfigAdministrator), 0);
    // The handler would still answer No to a question about discarding changes and so keep the
    // window open. That it ends with Cancel shows that no page counts as modified after the
    // revert.
    person::Click(main, ui::kIdCancel);
  });
  EXPECT_EQ(MainResults(), std::vector<int>{ui::kIdCancel});
}

TEST_F(MainWindow, StartingAndCommittingTheSaveAreReportedByName) {
  // The first operation of the save is the copy of edit_begin.
  NameWith("Design");
  RunProgram([this](CAdminDialog& main) {
    FullSession(this, main);
    // The first operation on file data is made to fail, which lands in the copying at the start of
    // the save, before anything is committed.
    fault_arm(kFaultFileData, 1, EIO);
    person::Click(main, ui::kIdOk);
    fault_disarm();
    ASSERT_FALSE(main.HasEnded());
    ASSERT_EQ(BoxTexts().size(), 1u);
    // The step is named right after the fixed opening words, so the user can tell a save that
    // could not start from one that failed later.
    EXPECT_EQ(BoxTexts()[0].rfind("An error occurred in the Installer API:starting the save:\n\n", 0), 0u)
        << BoxTexts()[0];
    // Nothing was committed by the first attempt, and the second writes the same groups file as an
    // undisturbed session.
    person::Click(main, ui::kIdOk);
  });
  EXPECT_EQ(MainResults(), std::vector<int>{ui::kIdOk});
  EXPECT_EQ(StoreFile("groups.INI"), Expected("session_groups.INI"));
}

}  // namespace
}  // namespace bmx::app::test
