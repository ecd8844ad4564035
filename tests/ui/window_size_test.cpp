// Resizing and maximising windows: the layout rule on plain rectangles, a
// resizable main window with a page of two lists dragged larger and smaller
// by a person, maximise and restore with the system menu; and the window
// services beside them: the wait cursor and the F1 key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "headless_fixture.hpp"
#include "ui/busy_cursor.hpp"
#include "ui/framework_strings.hpp"
#include "ui/layout.hpp"
#include "ui/message_box.hpp"

namespace bmx::ui::test {
namespace {

// 400: a resizable main window with a frame that places page 401; its
// button row under the frame, the last button at the frame's right edge.
// 401: two lists side by side, a button between them, a label over the
// right list and a note under both. 402: a window that cannot be resized.
constexpr std::string_view kSizeScript = R"(
400 DIALOG 0, 0, 200, 140
CAPTION "Sizable"
STYLE SYSMENU | MINIMIZEBOX | MAXIMIZEBOX | THICKFRAME
BEGIN
    COMBOBOX        1021, 4, 4, 100, 60
    FRAME           1022, 4, 24, 192, 96
    DEFPUSHBUTTON   "OK", 1, 4, 124, 40, 14
    PUSHBUTTON      "Cancel", 2, 50, 124, 40, 14
    PUSHBUTTON      "Help", 9, 156, 124, 40, 14
END

401 DIALOG 0, 0, 192, 96
STYLE CHILD
BEGIN
    LISTBOX         10, 4, 14, 78, 60
    PUSHBUTTON      ">>", 13, 86, 30, 20, 14
    LTEXT           "Right:", 12, 110, 4, 78, 8
    LISTBOX         11, 110, 14, 78, 60
    LTEXT           "Note", 14, 4, 80, 184, 8
END

402 DIALOG 0, 0, 100, 40
CAPTION "Fixed"
STYLE SYSMENU | MINIMIZEBOX
BEGIN
    PUSHBUTTON      "OK", 1, 4, 20, 40, 14
END
)";

// ---- The layout rule on rectangles

struct LayoutCase {
  const char* what;
  std::vector<LayoutItem> items;
  Size extra;
  std::vector<Rect> expected;
};

TEST(LayoutRule, GrowersTakeTheExtraSpaceAndTheRestMovesWithThem) {
  const std::vector<LayoutCase> cases = {
      {"no extra space: the template's places", {{{0, 0, 100, 50}, true}, {{0, 60, 20, 70}, false}}, {0, 0},
       {{0, 0, 100, 50}, {0, 60, 20, 70}}},
      {"a smaller window counts as the minimum", {{{0, 0, 100, 50}, true}}, {-10, -5}, {{0, 0, 100, 50}}},
      {"one grower grows both ways", {{{0, 0, 100, 50}, true}}, {20, 10}, {{0, 0, 120, 60}}},
      {"side by side share the width, the remainder to the right one",
       {{{0, 0, 40, 50}, true}, {{60, 0, 100, 50}, true}},
       {21, 10},
       {{0, 0, 50, 60}, {70, 0, 121, 60}}},
      {"one above the other share the height, each takes the whole width",
       {{{0, 0, 100, 40}, true}, {{0, 50, 100, 90}, true}},
       {20, 10},
       {{0, 0, 120, 45}, {0, 55, 120, 100}}},
      {"below a grower: moves down the whole extra, keeps its size",
       {{{0, 0, 100, 50}, true}, {{0, 60, 20, 70}, false}},
       {20, 10},
       {{0, 0, 120, 60}, {0, 70, 20, 80}}},
      {"right of a grower: moves across the whole extra",
       {{{0, 0, 100, 50}, true}, {{110, 10, 130, 20}, false}},
       {20, 10},
       {{0, 0, 120, 60}, {130, 10, 150, 20}}},
      {"at the grower's right edge: stays there; at its left edge: stays",
       {{{0, 0, 100, 50}, true}, {{80, 60, 100, 70}, false}, {{0, 60, 20, 70}, false}},
       {20, 0},
       {{0, 0, 120, 50}, {100, 60, 120, 70}, {0, 60, 20, 70}}},
      {"inside the grower's span: stays, unless at its right edge (give or take 2 pixels)",
       {{{0, 0, 100, 50}, true}, {{40, 60, 60, 70}, false}, {{60, 60, 102, 70}, false}, {{60, 60, 97, 70}, false}},
       {20, 0},
       {{0, 0, 120, 50}, {40, 60, 60, 70}, {80, 60, 122, 70}, {60, 60, 97, 70}}},
      {"starting before a grower: does not move",
       {{{10, 20, 100, 50}, true}, {{0, 0, 60, 10}, false}},
       {20, 10},
       {{10, 20, 120, 60}, {0, 0, 60, 10}}},
      {"over the right one of two lists: moves with that list",
       {{{0, 10, 40, 50}, true}, {{60, 10, 100, 50}, true}, {{60, 0, 100, 8}, false}},
       {20, 0},
       {{0, 10, 50, 50}, {70, 10, 120, 50}, {70, 0, 110, 8}}},
      {"an edit field as wide as the list under it stays as wide; one narrower only moves",
       {{{0, 10, 40, 50}, true}, {{60, 10, 100, 50}, true}, {{0, 0, 40, 8}, false, true}, {{61, 0, 101, 8}, false, true},
        {{60, 52, 90, 60}, false, true}},
       {20, 10},
       {{0, 10, 50, 60}, {70, 10, 120, 60}, {0, 0, 50, 8}, {71, 0, 121, 8}, {70, 62, 100, 70}}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::vector<Rect> got = LayoutRects(cases[i].items, cases[i].extra);
    ASSERT_EQ(got.size(), cases[i].expected.size()) << cases[i].what;
    for (std::size_t k = 0; k < got.size(); ++k) {
      const Rect& g = got[k];
      const Rect& e = cases[i].expected[k];
      EXPECT_EQ(g, e) << "case " << i << " (" << cases[i].what << "), rectangle " << k << ": got {" << g.left << ","
                      << g.top << "," << g.right << "," << g.bottom << "} expected {" << e.left << "," << e.top << ","
                      << e.right << "," << e.bottom << "}";
    }
  }
}

// ---- Windows

class Page : public Dialog {
 public:
  Page() : Dialog(401) {}
};

// Places its page at the frame's corner, as the application's main window
// does, and adds the sizing items to its system menu; records F1.
class SizableWindow : public Dialog {
 public:
  SizableWindow() : Dialog(400) {}
  Page page;
  int help_presses = 0;

 protected:
  bool OnInitDialog() override {
    Dialog::OnInitDialog();
    SystemMenu* menu = GetSystemMenu();
    menu->InsertItem(0, kScRestore, "&Restore");
    menu->InsertItem(2, kScMaximize, FrameworkString(kStrMaximize));
    menu->InsertItem(3, kScSize, FrameworkString(kStrSize));
    if (page.Create(this)) {
      page.SetWindowPos(GetDlgItem(1022)->GetRect().TopLeft());
      page.ShowWindow(true);
    }
    return true;
  }
  void OnHelp() override { ++help_presses; }
};

class WindowSizeTest : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    app_.SetResourceModule(ParseModule(kSizeScript));
  }
};

Rect Base(const Dialog& d, int id) { return d.FindControl(id)->base_rect; }

Rect Moved(Rect r, int dx, int dy) { return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

Rect Grown(Rect r, int dx, int dy) { return {r.left, r.top, r.right + dx, r.bottom + dy}; }

TEST_F(WindowSizeTest, DraggingTheWindowLargerGrowsFrameListsAndPageAndMovesTheRest) {
  SizableWindow window;
  Run(window, [](Dialog& d) {
    auto& w = static_cast<SizableWindow&>(d);
    Page& page = w.page;
    const Size min = w.GetMinimumSize();
    const Rect page_before = page.GetWindowRect();
    ASSERT_EQ(w.GetClientSize(), min);
    ASSERT_TRUE(headless::ResizeWindow(w, {min.cx + 60, min.cy + 40}));
    EXPECT_EQ(w.GetClientSize(), (Size{min.cx + 60, min.cy + 40}));

    // Main window: the frame grows, the buttons go down with it and stay at
    // the left, but for the last, which keeps to the frame's right edge; the
    // selector above stays.
    EXPECT_EQ(headless::ControlRect(w, 1022), Grown(Base(w, 1022), 60, 40));
    EXPECT_EQ(headless::ControlRect(w, 1021), Base(w, 1021));
    EXPECT_EQ(headless::ControlRect(w, kIdOk), Moved(Base(w, kIdOk), 0, 40));
    EXPECT_EQ(headless::ControlRect(w, kIdCancel), Moved(Base(w, kIdCancel), 0, 40));
    EXPECT_EQ(headless::ControlRect(w, 9), Moved(Base(w, 9), 60, 40));

    // The page, placed at the frame's corner, grows with the frame ...
    EXPECT_EQ(page.GetWindowRect(), Grown(page_before, 60, 40));
    EXPECT_EQ(page.GetWindowRect(), headless::ControlRect(w, 1022));
    // ... and its two lists share the extra width, each taking all the height.
    EXPECT_EQ(headless::ControlRect(page, 10), Grown(Base(page, 10), 30, 40));
    EXPECT_EQ(headless::ControlRect(page, 11), Grown(Moved(Base(page, 11), 30, 0), 30, 40));
    // The label over the right list moves with it; the button between them
    // moves across with the left one; the note goes under both.
    EXPECT_EQ(headless::ControlRect(page, 12), Moved(Base(page, 12), 30, 0));
    const Rect between = headless::ControlRect(page, 13);
    EXPECT_EQ(between, Moved(Base(page, 13), 30, 0));
    EXPECT_EQ(headless::ControlRect(page, 14), Moved(Base(page, 14), 0, 40));
    EXPECT_LE(headless::ControlRect(page, 10).right, between.left);
    EXPECT_LE(between.right, headless::ControlRect(page, 11).left);

    // Dragged below the template's size: it stops there, every control back at its place.
    ASSERT_TRUE(headless::ResizeWindow(w, {min.cx - 50, 10}));
    EXPECT_EQ(w.GetClientSize(), min);
    for (const Dialog* dialog : {static_cast<const Dialog*>(&w), static_cast<const Dialog*>(&page)})
      for (const auto& c : dialog->ControlStates()) EXPECT_EQ(c->rect, c->base_rect) << "control " << c->id;
    EXPECT_EQ(page.GetWindowRect(), page_before);
  });
}

TEST_F(WindowSizeTest, APageCreatedOrPlacedInAnEnlargedWindowIsLaidOutForItsSize) {
  SizableWindow window;
  Run(window, [](Dialog& d) {
    auto& w = static_cast<SizableWindow&>(d);
    ASSERT_TRUE(headless::ResizeWindow(w, {w.GetMinimumSize().cx + 40, w.GetMinimumSize().cy + 20}));
    // Placed again at the frame's corner (its place at the minimum size): on the grown frame.
    w.page.SetWindowPos(Base(w, 1022).TopLeft());
    EXPECT_EQ(w.page.GetWindowRect(), headless::ControlRect(w, 1022));
    // A second page made now: at once as large as the first, once placed.
    Page late;
    ASSERT_TRUE(late.Create(&w));
    late.SetWindowPos(Base(w, 1022).TopLeft());
    EXPECT_EQ(late.GetWindowRect(), w.page.GetWindowRect());
    EXPECT_EQ(headless::ControlRect(late, 11), headless::ControlRect(w.page, 11));
    late.DestroyWindow();
  });
}

TEST_F(WindowSizeTest, OnlyAResizableWindowThatAPersonCanReachIsResized) {
  Dialog fixed(402);
  Run(fixed, [](Dialog& d) {
    const Size before = d.GetClientSize();
    EXPECT_FALSE(d.IsResizable());
    EXPECT_FALSE(headless::ResizeWindow(d, {before.cx + 50, before.cy + 50}));
    EXPECT_FALSE(headless::Maximize(d)) << "no MAXIMIZEBOX";
    EXPECT_EQ(d.GetClientSize(), before);
  });
  SizableWindow window;
  Run(window, [this](Dialog& d) {
    const Size before = d.GetClientSize();
    // Behind a message box, and minimised, the frame cannot be dragged.
    backend_.OnMessageBox([&](const MessageBoxRequest&) {
      EXPECT_FALSE(headless::ResizeWindow(d, {before.cx + 50, before.cy}));
      EXPECT_FALSE(headless::PressHelp(d));
      return kIdOk;
    });
    (void)MessageBox("Busy", MessageButtons::kOk, MessageIcon::kNone);
    ASSERT_TRUE(headless::Minimize(d));
    EXPECT_FALSE(headless::ResizeWindow(d, {before.cx + 50, before.cy}));
    ASSERT_TRUE(headless::Restore(d));
    EXPECT_EQ(d.GetClientSize(), before);
    EXPECT_EQ(static_cast<SizableWindow&>(d).help_presses, 0);
  });
}

TEST_F(WindowSizeTest, MaximiseFillsTheScreenAndRestoreGivesTheSizeBefore) {
  backend_.SetScreenSize({1024, 768});
  SizableWindow window;
  Run(window, [](Dialog& d) {
    auto& w = static_cast<SizableWindow&>(d);
    const Size min = w.GetMinimumSize();
    w.SetWindowPos({30, 40});
    ASSERT_TRUE(headless::ResizeWindow(w, {min.cx + 10, min.cy + 20}));
    const Rect before = w.GetWindowRect();
    EXPECT_EQ(headless::SystemMenuTexts(w),
              (std::vector<std::string>{"&Restore", "&Move", "Ma&ximize", "&Size", "&Close"}));

    ASSERT_TRUE(headless::Maximize(w));
    EXPECT_TRUE(w.IsZoomed());
    EXPECT_EQ(w.GetWindowRect(), (Rect{0, 0, 1024, 768}));
    EXPECT_EQ(w.page.GetWindowRect(), headless::ControlRect(w, 1022)) << "the page follows the frame";
    EXPECT_EQ(headless::ControlRect(w, 9).right, headless::ControlRect(w, 1022).right);
    EXPECT_EQ(headless::SystemMenuTexts(w),
              (std::vector<std::string>{"&Restore", "&Move", "Ma&ximize (grayed)", "&Size (grayed)", "&Close"}));
    EXPECT_FALSE(headless::Maximize(w)) << "already maximised";
    EXPECT_FALSE(headless::ResizeWindow(w, {min.cx + 90, min.cy})) << "a maximised window has no frame to drag";

    // Minimised from maximised, restoring the icon brings the maximised window back.
    ASSERT_TRUE(headless::Minimize(w));
    ASSERT_TRUE(headless::Restore(w));
    EXPECT_TRUE(w.IsZoomed());
    EXPECT_EQ(w.GetWindowRect(), (Rect{0, 0, 1024, 768}));

    ASSERT_TRUE(headless::PickSystemMenu(w, kScRestore));
    EXPECT_FALSE(w.IsZoomed());
    EXPECT_EQ(w.GetWindowRect(), before);
    EXPECT_EQ(headless::ControlRect(w, 1022), Grown(Base(w, 1022), 10, 20));
    EXPECT_EQ(headless::SystemMenuTexts(w),
              (std::vector<std::string>{"&Restore", "&Move", "Ma&ximize", "&Size", "&Close"}));
    // The system menu's Maximize does what the title bar's button does.
    ASSERT_TRUE(headless::PickSystemMenu(w, kScMaximize));
    EXPECT_TRUE(w.IsZoomed());
  });
}

TEST_F(WindowSizeTest, F1InTheWindowOrItsPageAsksTheTopLevelWindowForHelp) {
  SizableWindow window;
  Run(window, [](Dialog& d) {
    auto& w = static_cast<SizableWindow&>(d);
    EXPECT_TRUE(headless::PressHelp(w));
    EXPECT_TRUE(headless::PressHelp(w.page));
    EXPECT_EQ(w.help_presses, 2);
  });
  // The base window does nothing with it.
  Dialog fixed(402);
  Run(fixed, [this](Dialog& d) {
    EXPECT_TRUE(headless::PressHelp(d));
    EXPECT_TRUE(backend_.HelpRequests().empty());
  });
}

TEST_F(WindowSizeTest, TheWaitCursorIsOnOnceForNestedScopesAndLiftedForABox) {
  std::vector<bool> during_box;
  backend_.OnMessageBox([&](const MessageBoxRequest&) {
    during_box.push_back(backend_.BusyCursorShown());
    return kIdOk;
  });
  {
    const BusyCursor outer;
    EXPECT_TRUE(backend_.BusyCursorShown());
    {
      const BusyCursor inner;
      EXPECT_TRUE(BusyCursor::Active());
    }
    EXPECT_TRUE(backend_.BusyCursorShown()) << "the inner scope leaves it on";
    (void)MessageBox("Failed", MessageButtons::kOk, MessageIcon::kStop);
    EXPECT_TRUE(backend_.BusyCursorShown()) << "back on after the box";
  }
  EXPECT_FALSE(backend_.BusyCursorShown());
  EXPECT_FALSE(BusyCursor::Active());
  EXPECT_EQ(during_box, std::vector<bool>{false});
  EXPECT_EQ(backend_.BusyCursorChanges(), (std::vector<bool>{true, false, true, false}));
  // A box outside a busy scope changes nothing.
  (void)MessageBox("Idle", MessageButtons::kOk, MessageIcon::kNone);
  EXPECT_EQ(backend_.BusyCursorChanges().size(), 4u);
}

}  // namespace
}  // namespace bmx::ui::test
