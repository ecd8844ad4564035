// The window services around the dialogs: the system menu and its
// commands, minimise and restore, placement from the screen size and dialog
// units, message boxes, help, the window icon, the framework's standard
// strings and the application object's start and end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "headless_fixture.hpp"
#include "ui/combo_box.hpp"
#include "ui/dialog_units.hpp"
#include "ui/framework_strings.hpp"
#include "ui/message_box.hpp"

namespace bmx::ui::test {
namespace {

using WindowServicesTest = HeadlessTest;
using Texts = std::vector<std::string>;

// Keeps the system menu's Minimize and Restore items in step with the
// window, as the main window does.
class MenuDialog : public Dialog {
 public:
  MenuDialog() : Dialog(200) {}
  // Holds the raw value of each command that arrives, a swallowed one included, so the test can
  // compare the whole sequence after the dialog has run.
  std::vector<unsigned> commands;
  bool swallow_minimize = false;

 protected:
  // The positions count the default items that the base call has put there: Move and Close become
  // Restore, Move, Close, then Restore, Move, Minimize, Close, and the separator at 3 lands in
  // front of Close.
  bool OnInitDialog() override {
    Dialog::OnInitDialog();
    SystemMenu* menu = GetSystemMenu();
    menu->InsertItem(0, kScRestore, "&Restore");
    menu->InsertItem(2, kScMinimize, "Mi&nimize");
    menu->InsertSeparator(3);
    menu->AppendSeparator();
    menu->AppendItem(0xE140, "&About...");
    // The window opens at its normal size, so there is nothing to restore yet; from here on
    // OnSysCommand keeps exactly one of the two items grayed.
    menu->GrayItem(kScRestore);
    return true;
  }
  void OnSysCommand(unsigned command) override {
    commands.push_back(command);
    // The low four bits take no part in the choice. 0xE140 has them clear, so it can still match
    // its own case.
    switch (command & 0xFFF0u) {
      case kScMinimize:
        // Returning ahead of the base call leaves the window as it was, and the menu items must
        // then stay unchanged too.
        if (swallow_minimize) return;
        GetSystemMenu()->GrayItem(kScMinimize);
        GetSystemMenu()->EnableItem(kScRestore);
        break;
      case kScRestore:
        GetSystemMenu()->GrayItem(kScRestore);
        GetSystemMenu()->EnableItem(kScMinimize);
        break;
      case 0xE140: return;
      default: break;
    }
    // The base class carries out the minimise or restore; a case that returns earlier has no
    // effect on the window.
    Dialog::OnSysCommand(command);
  }
};

TEST_F(WindowServicesTest, SystemMenuEditingAndItsCommands) {
  MenuDialog dialog;
  Run(dialog, [&](Dialog& d) {
    // With an entry in the list, the Choose call further down can only fail because the window is
    // an icon, not because entry 0 is absent.
    d.GetItem<ComboBox>(1021)->AddString("page");
    EXPECT_EQ(headless::SystemMenuTexts(d),
              (Texts{"&Restore (grayed)", "&Move", "Mi&nimize", "-", "&Close", "-", "&About..."}));
    EXPECT_FALSE(headless::PickSystemMenu(d, kScRestore));  // grayed
    EXPECT_FALSE(headless::PickSystemMenu(d, 0x1234));      // no such item
    EXPECT_TRUE(headless::PickSystemMenu(d, 0xE140));
    EXPECT_TRUE(headless::Minimize(d));
    EXPECT_TRUE(d.IsIconic());
    EXPECT_EQ(headless::SystemMenuTexts(d)[0], "&Restore");
    EXPECT_EQ(headless::SystemMenuTexts(d)[2], "Mi&nimize (grayed)");
    EXPECT_FALSE(headless::Minimize(d));                  // already minimised
    EXPECT_FALSE(headless::Choose(d, 1021, 0));           // nothing to click on an icon
    EXPECT_TRUE(headless::PickSystemMenu(d, 0xE140));     // the icon's menu still works
    EXPECT_TRUE(headless::Restore(d));
    EXPECT_FALSE(d.IsIconic());
    EXPECT_FALSE(headless::Restore(d));
    EXPECT_TRUE(headless::PickSystemMenu(d, kScMinimize));  // minimising from the menu
    EXPECT_TRUE(d.IsIconic());
    EXPECT_TRUE(headless::PickSystemMenu(d, kScRestore));
    // Graying or enabling an unknown identifier reports false. An insert position past the end
    // appends: with seven items present, position 99 becomes index 7.
    SystemMenu* menu = d.GetSystemMenu();
    EXPECT_FALSE(menu->GrayItem(0x4242));
    EXPECT_FALSE(menu->EnableItem(0x4242));
    menu->InsertItem(99, 0x4242, "Last");
    EXPECT_EQ(menu->Find(0x4242), static_cast<int>(menu->Items().size()) - 1);
  });
  // Refused picks and repeated Minimize or Restore calls add nothing here. The title bar helpers
  // and the menu picks leave the same commands, so both routes pass through OnSysCommand.
  EXPECT_EQ(dialog.commands,
            (std::vector<unsigned>{0xE140, kScMinimize, 0xE140, kScRestore, kScMinimize, kScRestore}));
}

TEST_F(WindowServicesTest, MinimisingNeedsTheBoxAndTheApplicationsConsent) {
  MenuDialog dialog;
  dialog.swallow_minimize = true;
  Run(dialog, [&](Dialog& d) {
    // True means only that the command was sent; whether the window obeyed has to be read from
    // IsIconic.
    EXPECT_TRUE(headless::Minimize(d));  // the command is sent ...
    EXPECT_FALSE(d.IsIconic());          // ... and refused by the application
  });
  Dialog plain(300);  // no MINIMIZEBOX, no system menu
  Run(plain, [](Dialog& d) {
    EXPECT_FALSE(headless::Minimize(d));
    EXPECT_EQ(d.GetSystemMenu(), nullptr);
    EXPECT_TRUE(headless::SystemMenuTexts(d).empty());
  });
}

TEST_F(WindowServicesTest, DefaultSystemMenuTextsComeFromTheModule) {
  Dialog dialog(200);
  Run(dialog, [](Dialog& d) { EXPECT_EQ(headless::SystemMenuTexts(d), (Texts{"&Move", "&Close"})); });
  // The added table supplies the two default items under their command identifiers. The literal is
  // split after \x9F because a hex escape takes every hex digit that follows, and the "e" would be
  // one.
  app_.SetResourceModule(ParseModule(std::string(kTestScript) +
                                     "STRINGTABLE BEGIN 0xF010 \"&Verschieben\" 0xF060 \"&Schlie\xC3\x9F" "en\" END"));
  // The same dialog object is opened a second time; its menu takes the new texts because they are
  // looked up at each opening.
  Run(dialog, [](Dialog& d) {
    EXPECT_EQ(headless::SystemMenuTexts(d), (Texts{"&Verschieben", "&Schlie\xC3\x9F" "en"}));
  });
  EXPECT_EQ(FrameworkString(kStrYes), "&Yes");  // built in where the module has none
  EXPECT_EQ(FrameworkString(12345), "");
}

// One conversion: x and cx scale by a quarter of the base width, y and cy by an eighth of the base
// height. The expected rectangle holds edges, not a size.
struct UnitRow {
  BaseUnits units;
  int x, y, cx, cy;
  Rect pixels;
};

// Position and size are rounded separately and then added. In the second row x = 1 and cx = 1 each
// give 1.5, rounded to 2, so the right edge is 4; converting the edge at 2 units directly would
// give 3.
const UnitRow kUnitRows[] = {
    {{6, 13}, 0, 0, 4, 8, {0, 0, 6, 13}},
    {{6, 13}, 1, 1, 1, 1, {2, 2, 4, 4}},      // 1.5 and 1.625 round up
    {{7, 14}, 2, 4, 2, 4, {4, 7, 8, 14}},     // 3.5 rounds up, 7 exact
    {{8, 16}, 90, 66, 80, 12, {180, 132, 340, 156}},
    {{6, 13}, -2, -3, 0, 0, {-3, -5, -3, -5}},  // negative halves round away from zero
};

TEST(DialogUnits, ConvertWithTheFontsBaseUnits) {
  for (std::size_t i = 0; i < std::size(kUnitRows); ++i) {
    SCOPED_TRACE(i);
    const UnitRow& r = kUnitRows[i];
    EXPECT_EQ(DluRect(r.x, r.y, r.cx, r.cy, r.units), r.pixels);
  }
  // Average width over the 52 letters: (width / 26 + 1) / 2.
  EXPECT_EQ(BaseUnitsFromFont(312, 13), (BaseUnits{6, 13}));
  // 385 / 26 is 14 in whole numbers, and (14 + 1) / 2 gives 7. An empty measurement would come to
  // 0 by the same rule, but the result is held at 1 or more.
  EXPECT_EQ(BaseUnitsFromFont(385, 14), (BaseUnits{7, 14}));
  EXPECT_EQ(BaseUnitsFromFont(0, 0), (BaseUnits{1, 1}));
  // 21 / 2 is 10.5 and rounds away from zero in both directions. A zero divisor yields 0 here,
  // where the Win32 function of this name returns -1.
  EXPECT_EQ(MulDiv(7, 3, 2), 11);
  EXPECT_EQ(MulDiv(-7, 3, 2), -11);
  EXPECT_EQ(MulDiv(1, 1, 0), 0);
}

TEST_F(WindowServicesTest, WindowIsPlacedFromTheScreenSize) {
  backend_.SetScreenSize({1000, 800});
  Dialog dialog(200);  // 200 x 140 dialog units: 300 x 228 pixels with 6 x 13
  Run(dialog, [&](Dialog& d) {
    const Size screen = GetScreenSize();
    EXPECT_EQ(screen, (Size{1000, 800}));
    const Rect r = d.GetWindowRect();
    EXPECT_EQ(r.Width(), 300);
    EXPECT_EQ(r.Height(), 228);
    // Only the corner is given and the size is kept: (1000 - 300) / 2 = 350 across and (680 - 228)
    // / 2 = 226 down, so the far corner is 650, 454.
    d.SetWindowPos({(screen.cx - r.Width()) / 2, static_cast<int>((screen.cy * 0.85 - r.Height()) / 2)});
    EXPECT_EQ(d.GetWindowRect(), (Rect{350, 226, 650, 454}));
  });
}

TEST_F(WindowServicesTest, MessageBoxesAreRecordedAndAnsweredByTheTestsHandler) {
  EXPECT_FALSE(app_.GetAppName().empty());  // the executable's name until set
  // Kept because SetAppName replaces the name below, while the first box must still show the
  // caption it was opened with.
  const std::string default_caption = app_.GetAppName();
  EXPECT_EQ(MessageBox("before"), kIdOk);
  app_.SetAppName(app_.LoadString(0xE000));
  // One answer for each of the three boxes opened while the handler is set; a fourth call would
  // read from an empty vector. The last answer, OK, is deliberately not a button of a Yes/No box.
  std::vector<int> answers = {kIdNo, kIdYes, kIdOk};
  backend_.OnMessageBox([&](const MessageBoxRequest&) {
    const int a = answers.front();
    answers.erase(answers.begin());
    return a;
  });
  EXPECT_EQ(MessageBox("Discard?", MessageButtons::kYesNo, MessageIcon::kStop), kIdNo);
  EXPECT_EQ(MessageBox(7, MessageButtons::kYesNo, MessageIcon::kQuestion), kIdYes);
  // An answer the box does not offer counts as unanswered: its first button.
  EXPECT_EQ(MessageBox("Yes or no?", MessageButtons::kYesNo), kIdYes);
  const auto& boxes = backend_.MessageBoxes();
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[0].request.caption, default_caption);
  EXPECT_FALSE(boxes[0].answered_by_handler);
  EXPECT_EQ(boxes[1].request.text, "Discard?");
  EXPECT_EQ(boxes[1].request.caption, "Test Application");
  EXPECT_EQ(boxes[1].request.icon, MessageIcon::kStop);
  EXPECT_EQ(boxes[2].request.text, "Seven");
  EXPECT_EQ(boxes[2].request.buttons, MessageButtons::kYesNo);
  EXPECT_TRUE(boxes[2].answered_by_handler);
  EXPECT_FALSE(boxes[3].answered_by_handler);
  // The two are the box opened before there was a handler and the one whose answer was not on
  // offer.
  EXPECT_EQ(backend_.Unanswered(), 2);
  // Without a backend no box can be shown, and the result is 0 instead of a button's identifier.
  app_.SetBackend(nullptr);
  EXPECT_EQ(MessageBox("nowhere"), 0);
}

TEST_F(WindowServicesTest, HelpAndIconRequestsReachTheBackend) {
  app_.ShowHelp(HelpCommand::kContents);  // no help file yet: nothing
  app_.SetHelpFilePath(".\\videzev.hlp");
  app_.ShowHelp(HelpCommand::kContents, 0);
  ASSERT_EQ(backend_.HelpRequests().size(), 1u);
  EXPECT_EQ(backend_.HelpRequests()[0].file, ".\\videzev.hlp");
  EXPECT_EQ(backend_.HelpRequests()[0].command, HelpCommand::kContents);
  // This replaces the fixture's whole module, so the script must bring its own dialog 200 for the
  // window opened below.
  app_.SetResourceModule(ParseModule("2 ICON BEGIN COLOR \"a\" 0x123456 ROW \"a\" END 200 DIALOG 0,0,10,10 BEGIN END"));
  ASSERT_NE(app_.LoadIcon(2), nullptr);
  // The script gives only the colour; the loaded pixel carries 0xFF in its top byte as well.
  EXPECT_EQ(app_.LoadIcon(2)->pixels[0], 0xFF123456u);
  EXPECT_EQ(app_.LoadIcon(3), nullptr);
  Dialog dialog(200);
  Run(dialog, [](Dialog& d) {
    EXPECT_EQ(d.GetIcon(), 0);
    d.SetIcon(2);
    EXPECT_EQ(d.GetIcon(), 2);
  });
}

// InitInstance decides whether Run runs; Run's result is the exit code.
class LifecycleApp : public Application {
 public:
  bool init = true;
  std::vector<std::string> calls;
  bool InitInstance() override {
    calls.push_back("init");
    return init;
  }
  int Run() override {
    calls.push_back("run");
    return Application::Run();
  }
  // 7 comes from nowhere else in this class, so seeing it as Main's result shows that this return
  // value travels through Run to the caller.
  int ExitInstance() override {
    calls.push_back("exit");
    return 7;
  }
};

TEST(ApplicationObject, MainRunsInitThenRunAndReturnsItsResult) {
  // Declared outside the inner block because both application objects use it and it must outlive
  // them.
  headless::HeadlessBackend backend;
  {
    LifecycleApp app;
    EXPECT_EQ(GetApp(), &app);
    EXPECT_EQ(app.Main(backend), 7);
    EXPECT_EQ(app.calls, (Texts{"init", "run", "exit"}));
    EXPECT_EQ(GetBackend(), &backend);
  }
  EXPECT_EQ(GetApp(), nullptr);
  // When InitInstance refuses, Main returns 1 and calls neither Run nor ExitInstance.
  LifecycleApp refusing;
  refusing.init = false;
  EXPECT_EQ(refusing.Main(backend), 1);
  EXPECT_EQ(refusing.calls, (Texts{"init"}));
}

}  // namespace
}  // namespace bmx::ui::test
