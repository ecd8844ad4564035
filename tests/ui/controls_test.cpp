// Control handles as the application uses them: combo box entries and the
// chosen one, list box items and their selection marks, checked states,
// edit change notifications, and handles of windows that are gone.
#include <gtest/gtest.h>

#include "headless_fixture.hpp"
#include "ui/headless/person.hpp"
#include "ui/button.hpp"
#include "ui/combo_box.hpp"
#include "ui/edit.hpp"
#include "ui/list_box.hpp"
#include "ui/static_control.hpp"

namespace bmx::ui::test {
namespace {

using ControlsTest = HeadlessTest;

TEST_F(ControlsTest, ComboBoxChosenEntryFollowsInsertsAndDeletes) {
  Dialog dialog(100);
  Run(dialog, [](Dialog& d) {
    ComboBox& c = *d.GetItem<ComboBox>(21);  // sorted
    EXPECT_EQ(c.GetCurSel(), kErr);
    EXPECT_EQ(c.AddString("mango"), 0);
    EXPECT_EQ(c.AddString("Kiwi"), 0);
    EXPECT_EQ(c.AddString("peach"), 2);
    EXPECT_TRUE(c.SetItemData(1, 42));
    EXPECT_EQ(c.SetCurSel(1), 1);                // mango
    EXPECT_EQ(c.AddString("apple"), 0);          // before it
    EXPECT_EQ(c.GetCurSel(), 2);
    EXPECT_EQ(c.GetText(2), "mango");
    EXPECT_EQ(c.GetItemData(2), 42u);
    EXPECT_EQ(c.DeleteString(0), 3);             // count left
    EXPECT_EQ(c.GetCurSel(), 1);
    EXPECT_EQ(c.DeleteString(1), 2);             // the chosen one
    EXPECT_EQ(c.GetCurSel(), kErr);
    EXPECT_EQ(c.DeleteString(5), kErr);
    EXPECT_EQ(c.FindStringExact(-1, "PEACH"), 1);
    EXPECT_EQ(c.FindString(-1, "ki"), 0);
    EXPECT_EQ(c.FindString(0, "ki"), 0);         // wraps round to the start
    EXPECT_EQ(c.FindStringExact(-1, "pea"), kErr);
    EXPECT_EQ(c.SetCurSel(7), kErr);
    EXPECT_EQ(c.GetCurSel(), kErr);
    EXPECT_EQ(c.SetCurSel(0), 0);
    EXPECT_EQ(c.SetCurSel(-1), kErr);
    EXPECT_EQ(c.GetCurSel(), kErr);
    EXPECT_EQ(c.GetItemData(9), 0u);
    EXPECT_FALSE(c.SetItemData(9, 1));
    std::string text = "x";
    EXPECT_FALSE(c.GetText(9, text));
    EXPECT_EQ(text, "");
    c.SetCurSel(0);
    c.ResetContent();
    EXPECT_EQ(c.GetCount(), 0);
    EXPECT_EQ(c.GetCurSel(), kErr);
  });
}

TEST_F(ControlsTest, ListBoxSelectionMarksStayWithTheirItems) {
  Dialog dialog(100);
  int notified = 0;
  dialog.OnNotify(10, Notify::kSelChange, [&] { ++notified; });
  Run(dialog, [&](Dialog& d) {
    ListBox& l = *d.GetItem<ListBox>(10);  // unsorted
    for (const char* t : {"a", "b", "c", "d"}) l.AddString(t);
    for (int i = 0; i < 4; ++i) l.SetItemData(i, static_cast<ItemData>(100 + i));
    EXPECT_TRUE(l.SetSel(1));
    EXPECT_TRUE(l.SetSel(3));
    EXPECT_FALSE(l.SetSel(4));
    EXPECT_EQ(l.GetSelItems(), (std::vector<int>{1, 3}));
    EXPECT_EQ(l.DeleteString(0), 3);
    EXPECT_EQ(l.GetSelItems(), (std::vector<int>{0, 2}));
    EXPECT_EQ(l.GetText(0), "b");
    EXPECT_EQ(l.GetItemData(0), 101u);
    EXPECT_EQ(l.AddString("e"), 3);
    EXPECT_FALSE(l.GetSel(3));
    EXPECT_TRUE(l.SetSel(-1, true));
    EXPECT_EQ(l.GetSelCount(), 4);
    EXPECT_TRUE(l.SetSel(-1, false));
    EXPECT_EQ(l.GetSelCount(), 0);
    EXPECT_EQ(l.DeleteString(-1), kErr);
    // Programmatic selection sends nothing; only a person's click does.
    EXPECT_EQ(notified, 0);
    ListBox& sorted = *d.GetItem<ListBox>(11);
    EXPECT_EQ(sorted.AddString("b"), 0);
    EXPECT_EQ(sorted.AddString("A"), 0);
    EXPECT_EQ(sorted.AddString("c"), 2);
  });
}

// A filter hides items without removing them; what it hides is never
// selected, and a person reaches the shown items by their rows.
TEST_F(ControlsTest, AFilteredListSelectsOnlyWhatItShows) {
  Dialog dialog(100);
  int notified = 0;
  dialog.OnNotify(10, Notify::kSelChange, [&] { ++notified; });
  Run(dialog, [&](Dialog& d) {
    ListBox& l = *d.GetItem<ListBox>(10);
    std::vector<Item> items;
    for (const char* t : {"desk-1", "eng-1", "desk-2", "eng-2", "desk-3"}) items.push_back(Item{t});
    l.SetItems(items);
    EXPECT_TRUE(l.SetSel(1));
    l.SetFilter("DESK");
    EXPECT_EQ(l.GetFilter(), "DESK");
    EXPECT_EQ(l.GetCount(), 5);
    EXPECT_EQ(l.GetShownCount(), 3);
    EXPECT_FALSE(l.GetSel(1)) << "hidden, so deselected";
    EXPECT_FALSE(l.SetSel(3)) << "a hidden item cannot be selected";
    EXPECT_TRUE(l.SetSel(-1, true));
    EXPECT_EQ(l.GetSelItems(), (std::vector<int>{0, 2, 4}));
    EXPECT_TRUE(l.SetSel(-1, false));
    EXPECT_EQ(headless::Items(d, 10), (std::vector<std::string>{"desk-1", "desk-2", "desk-3"}));

    // Rows: row 1 is desk-2. Shift+click from it to row 2 passes over eng-2.
    ASSERT_TRUE(headless::ClickItem(d, 10, 1));
    EXPECT_EQ(l.GetSelItems(), (std::vector<int>{2}));
    ASSERT_TRUE(headless::ClickItem(d, 10, 2, headless::ItemClick::kRange));
    EXPECT_EQ(l.GetSelItems(), (std::vector<int>{2, 4}));
    EXPECT_FALSE(headless::ClickItem(d, 10, 3)) << "no fourth row";
    ASSERT_TRUE(headless::SelectAllItems(d, 10));
    EXPECT_EQ(l.GetSelItems(), (std::vector<int>{0, 2, 4}));
    EXPECT_EQ(notified, 3);
    // Shift+click without an anchor (the content was replaced) selects the item alone.
    l.SetItems(l.GetItems());
    EXPECT_EQ(l.GetSelItems(), (std::vector<int>{0, 2, 4})) << "the selection goes with the items";
    l.SetSel(-1, false);
    ASSERT_TRUE(headless::ClickItem(d, 10, 2, headless::ItemClick::kRange));
    EXPECT_EQ(l.GetSelItems(), (std::vector<int>{4}));

    l.SetFilter("");
    EXPECT_EQ(headless::Items(d, 10).size(), 5u);
    EXPECT_EQ(l.GetSelItems(), (std::vector<int>{4}));
  });
}

// Enter and Delete in a list go to the dialog only when it maps them and the
// list has a selection; Enter in an edit field that maps it stays there.
TEST_F(ControlsTest, EnterAndDeleteInAListActOnItsSelection) {
  Dialog dialog(100);
  std::vector<std::string> log;
  dialog.OnNotify(10, Notify::kEnterKey, [&] { log.push_back("list:enter"); });
  dialog.OnNotify(10, Notify::kDeleteKey, [&] { log.push_back("list:del"); });
  dialog.OnNotify(30, Notify::kEnterKey, [&] { log.push_back("edit:enter"); });
  dialog.OnNotify(kIdOk, Notify::kClicked, [&] { log.push_back("ok"); });
  Run(dialog, [&](Dialog& d) {
    d.GetItem<ListBox>(10)->AddString("a");
    d.GetItem<ListBox>(11)->AddString("b");
    ASSERT_TRUE(headless::Focus(d, 10));
    EXPECT_TRUE(headless::PressEnter(d));
    EXPECT_FALSE(headless::PressDelete(d));
    ASSERT_TRUE(headless::ClickItem(d, 10, 0));
    EXPECT_TRUE(headless::PressEnter(d));
    EXPECT_TRUE(headless::PressDelete(d));
    ASSERT_TRUE(headless::ClickItem(d, 11, 0));  // a list that maps neither
    EXPECT_TRUE(headless::PressEnter(d));
    EXPECT_FALSE(headless::PressDelete(d));
    ASSERT_TRUE(headless::Focus(d, 30));
    EXPECT_TRUE(headless::PressEnter(d));
  });
  EXPECT_EQ(log, (std::vector<std::string>{"ok", "list:enter", "list:del", "ok", "edit:enter"}));
}

TEST_F(ControlsTest, ButtonsEditsAndStaticsServeTheirOwnKinds) {
  Dialog dialog(100);
  int changes = 0;
  dialog.OnNotify(30, Notify::kChange, [&] { ++changes; });
  Run(dialog, [&](Dialog& d) {
    EXPECT_EQ(d.GetItem<ListBox>(20), nullptr);  // 20 is a combo box
    EXPECT_NE(d.GetItem<Button>(40), nullptr);
    EXPECT_EQ(d.GetDlgItem(999), nullptr);
    Button& check = *d.GetItem<Button>(40);
    check.SetCheck(5);
    EXPECT_EQ(check.GetCheck(), 1);
    Button& push = *d.GetItem<Button>(50);
    push.SetCheck(1);
    EXPECT_EQ(push.GetCheck(), 0);
    // The program's change of an edit's text notifies like typing does.
    Edit& edit = *d.GetItem<Edit>(30);
    edit.SetWindowText("x");
    edit.SetWindowText("x");
    edit.SetWindowText("");
    EXPECT_EQ(changes, 2);
    // Other controls' texts change silently.
    d.GetDlgItem(50)->SetWindowText("Pushed");
    EXPECT_EQ(headless::Text(d, 50), "Pushed");
    ListBox attached;
    EXPECT_FALSE(attached.Attach(d, 20));
    EXPECT_FALSE(attached.IsAttached());
    EXPECT_TRUE(attached.Attach(d, 10));
    EXPECT_EQ(attached.GetDlgCtrlID(), 10);
  });
}

TEST_F(ControlsTest, HandlesOfAClosedWindowDoNothingAndBindAgainWhenItReopens) {
  Dialog dialog(100);
  ListBox member;
  Run(dialog, [&](Dialog& d) {
    ASSERT_TRUE(member.Attach(d, 10));
    member.AddString("kept?");
  });
  EXPECT_FALSE(member.IsAttached());
  EXPECT_EQ(member.AddString("x"), kErr);
  EXPECT_EQ(member.GetCount(), 0);
  EXPECT_EQ(member.GetText(0), "");
  member.EnableWindow(false);
  EXPECT_FALSE(member.IsWindowEnabled());
  EXPECT_EQ(dialog.GetDlgItem(10), nullptr);
  // A new window starts from its template again; the handle sees it.
  Run(dialog, [&](Dialog&) {
    EXPECT_TRUE(member.IsAttached());
    EXPECT_EQ(member.GetCount(), 0);
    EXPECT_TRUE(member.IsWindowEnabled());
  });
}

TEST_F(ControlsTest, TemplateStylesAndGeometryReachTheModel) {
  backend_.SetBaseUnits({8, 16});
  Dialog dialog(100);
  Run(dialog, [](Dialog& d) {
    EXPECT_FALSE(d.GetDlgItem(51)->IsWindowEnabled());
    EXPECT_FALSE(d.GetDlgItem(52)->IsWindowVisible());
    EXPECT_TRUE(d.GetDlgItem(50)->IsWindowVisible());
    // EDITTEXT 30 at 90, 66, 80 x 12 dialog units: x * 8 / 4, y * 16 / 8.
    EXPECT_EQ(d.GetDlgItem(30)->GetRect(), (Rect{180, 132, 340, 156}));
    EXPECT_EQ(d.GetClientSize(), (Size{500, 300}));
    EXPECT_EQ(d.GetWindowText(), "Behaviour");
    d.ShowWindow(false);
    EXPECT_FALSE(d.GetDlgItem(50)->IsWindowVisible());
    d.ShowWindow(true);
  });
}

}  // namespace
}  // namespace bmx::ui::test
