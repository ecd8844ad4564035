// The page base on a page that records what the base asks of it: the
// selector filled from the working list, the store-then-load protocol of a
// change of configuration, the shared selection reapplied when a page is
// shown, the refill, revert and undo; and the list transfer on the lists and
// buttons of a page template.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/config_page.hpp"
#include "page_fixture.hpp"
#include "ui/headless/person.hpp"

namespace bmx::app::test {
namespace {

namespace person = ui::headless;

// Records every operation the base calls, with the current item's name.
class RecordingPage : public CConfigPage {
 public:
  RecordingPage() : CConfigPage(kClientAssignmentsTemplate) {}
  std::vector<std::string> trace;

 protected:
  std::string Current() const { return CurrentItem() ? CurrentItem()->name : "-"; }
  void StoreControls() override { trace.push_back("store " + Current()); }
  void LoadControls() override { trace.push_back("load " + Current()); }
  void ResetPage() override { trace.push_back("reset"); }
  void UndoControls() override { trace.push_back("undo " + Current()); }
  void InitControls() override { trace.push_back("init"); }
};

using Trace = std::vector<std::string>;

class ConfigPage : public PageTest {
 protected:
  // Two recording pages in a host; the first is shown.
  void Open(const std::function<void(TestHost&)>& body) {
    TestHost host(cache_);
    host.AddPage(first_, "First");
    host.AddPage(second_, "Second");
    Run(host, body);
  }
  RecordingPage first_;
  RecordingPage second_;
};

TEST_F(ConfigPage, InitialisationFillsTheSelectorAndShowsTheFirstConfiguration) {
  Open([&](TestHost& host) {
    EXPECT_EQ(first_.trace, (Trace{"init", "store -", "load Lab"}));
    EXPECT_EQ(person::Items(first_, kIdConfigSelector), (Trace{"Lab", "Office"})) << "the selector sorts";
    EXPECT_EQ(person::Selected(first_, kIdConfigSelector), (Trace{"Lab"}));
    EXPECT_EQ(host.SharedSelection(), 0);
    EXPECT_TRUE(first_.IsInitialised());
    EXPECT_FALSE(first_.IsModified());
    EXPECT_TRUE(person::Shown(first_));
    EXPECT_FALSE(person::Shown(second_));
    EXPECT_TRUE(host.PageSelector()->HasFocus()) << "the page selector has the focus after a page is shown";
  });
}

TEST_F(ConfigPage, ChoosingAConfigurationStoresTheOldOneAndSharesTheNewOne) {
  Open([&](TestHost& host) {
    first_.trace.clear();
    second_.trace.clear();
    ASSERT_TRUE(person::ChooseText(first_, kIdConfigSelector, "Office"));
    EXPECT_EQ(first_.trace, (Trace{"store Lab", "load Office"}));
    EXPECT_EQ(host.SharedSelection(), 1);
    EXPECT_EQ(first_.CurrentItem()->name, "Office");
    EXPECT_FALSE(first_.IsModified()) << "choosing a configuration changes nothing";

    // The other page shows the same configuration once it is shown.
    ASSERT_TRUE(person::ChooseText(host, kIdPageSelector, "Second"));
    EXPECT_EQ(second_.trace, (Trace{"store Lab", "load Office"}));
    EXPECT_EQ(person::Selected(second_, kIdConfigSelector), (Trace{"Office"}));
    EXPECT_TRUE(host.PageSelector()->HasFocus());

    // Shown again with the same selection: nothing to do.
    first_.trace.clear();
    ASSERT_TRUE(person::ChooseText(host, kIdPageSelector, "First"));
    EXPECT_EQ(first_.trace, Trace{});
  });
}

TEST_F(ConfigPage, ARefilledSelectorShowsTheConfigurationTheOtherPageSelected) {
  Open([&](TestHost& host) {
    // What the configuration page does for a new configuration and a deletion.
    CConfigItem added;
    added.name = "Accounting";
    added.is_new = 1;
    host.WorkingList().push_back(added);
    host.WorkingList().front().deleted = 1;  // Office
    ASSERT_EQ(host.WorkingList().front().name, "Office");
    second_.SetNeedsRefill();
    host.SharedSelection() = 0;  // Accounting, first in the sorted selector that now holds Accounting and Lab
    second_.trace.clear();
    ASSERT_TRUE(person::ChooseText(host, kIdPageSelector, "Second"));
    EXPECT_EQ(person::Items(second_, kIdConfigSelector), (Trace{"Accounting", "Lab"}));
    EXPECT_EQ(person::Selected(second_, kIdConfigSelector), (Trace{"Accounting"}));
    EXPECT_FALSE(second_.NeedsRefill());

    // The shared selection is an entry after the first: the refill must not replace it.
    first_.SetNeedsRefill();
    second_.SetNeedsRefill();
    host.SharedSelection() = 1;
    ASSERT_TRUE(person::ChooseText(host, kIdPageSelector, "First"));
    EXPECT_EQ(person::Selected(first_, kIdConfigSelector), (Trace{"Lab"}));
    ASSERT_TRUE(person::ChooseText(host, kIdPageSelector, "Second"));
    EXPECT_EQ(person::Selected(second_, kIdConfigSelector), (Trace{"Lab"}));
    EXPECT_EQ(second_.CurrentItem()->name, "Lab");
    EXPECT_EQ(host.SharedSelection(), 1);
  });
}

TEST_F(ConfigPage, RevertRefillsAndSelectsTheSameConfigurationAgain) {
  Open([&](TestHost& host) {
    ASSERT_TRUE(person::ChooseText(first_, kIdConfigSelector, "Office"));
    first_.SetModified();
    first_.trace.clear();
    host.RevertAll();
    EXPECT_EQ(first_.trace, (Trace{"reset", "store -", "load Lab", "store Lab", "load Office"}));
    EXPECT_EQ(person::Selected(first_, kIdConfigSelector), (Trace{"Office"}));
    EXPECT_EQ(first_.CurrentItem(), &host.WorkingList().front()) << "the item of the new working list";
    EXPECT_FALSE(first_.IsModified());

    // A configuration that is no longer there leaves the first one selected.
    CConfigItem added;
    added.name = "Zeta";
    host.WorkingList().push_back(added);
    first_.SetNeedsRefill();
    second_.SetNeedsRefill();
    host.SharedSelection() = 2;
    ASSERT_TRUE(person::ChooseText(host, kIdPageSelector, "Second"));
    ASSERT_TRUE(person::ChooseText(host, kIdPageSelector, "First"));
    ASSERT_EQ(person::Selected(first_, kIdConfigSelector), (Trace{"Zeta"}));
    host.RevertAll();
    EXPECT_EQ(person::Items(first_, kIdConfigSelector), (Trace{"Lab", "Office"}));
    EXPECT_EQ(person::Selected(first_, kIdConfigSelector), (Trace{"Lab"}));
  });
}

TEST_F(ConfigPage, UndoStoresNothingAndLoadsTheSelectedConfigurationAfresh) {
  Open([&](TestHost&) {
    first_.SetModified();
    first_.trace.clear();
    first_.Undo();
    EXPECT_EQ(first_.trace, (Trace{"undo -", "store -", "load Lab"}));
    EXPECT_TRUE(first_.IsModified());
  });
}

TEST_F(ConfigPage, BeforeInitialisationRevertUndoAndShowingDoNothing) {
  RecordingPage page;
  page.Revert();
  page.Undo();
  EXPECT_EQ(page.trace, Trace{});
  EXPECT_FALSE(page.IsInitialised());
}

TEST_F(ConfigPage, AnEmptyWorkingListSelectsNothing) {
  write_bytes(host("groups.INI"), "[CONFLICT RESOLUTION]\r\nROLE=user\r\n");
  CDataCache empty;
  ASSERT_TRUE(empty.LoadAll());
  TestHost host(empty);
  host.AddPage(first_, "First");
  Run(host, [&](TestHost& h) {
    EXPECT_EQ(person::Items(first_, kIdConfigSelector), Trace{});
    EXPECT_EQ(first_.CurrentItem(), nullptr);
    EXPECT_EQ(h.SharedSelection(), -1);
    EXPECT_EQ(first_.trace, (Trace{"init", "store -", "load -"}));
  });
}

// The transfer on the lists of the client assignments template, filled by the test.
class ListTransfer : public AppTest {
 protected:
  void Fill(ui::Dialog& d) {
    a_.Attach(d, kIdOtherList);
    b_.Attach(d, kIdMemberList);
    add_.Attach(d, kIdAddButton);
    remove_.Attach(d, kIdRemoveButton);
    for (const char* name : {"Delta", "Alpha", "Echo", "Charlie", "Bravo"}) {
      const int at = a_.AddString(name);
      a_.SetItemData(at, static_cast<ui::ItemData>(name[0]));
    }
    transfer_.Init(nullptr, &a_, &b_, &add_, &remove_);
  }
  // Runs `body` with dialog 28483 open modally.
  void Open(const std::function<void(ui::Dialog&)>& body) {
    ui::Dialog d(kClientAssignmentsTemplate);
    backend_.OnModal(kClientAssignmentsTemplate, [&](ui::Dialog& open) {
      d.OnNotify(kIdOtherList, ui::Notify::kSelChange, [&] { transfer_.SelectionChanged(&a_); });
      d.OnNotify(kIdMemberList, ui::Notify::kSelChange, [&] { transfer_.SelectionChanged(&b_); });
      d.OnNotify(kIdAddButton, ui::Notify::kClicked, [&] { transfer_.MoveAToB(); });
      d.OnNotify(kIdRemoveButton, ui::Notify::kClicked, [&] { transfer_.MoveBToA(); });
      Fill(open);
      body(open);
      open.EndDialog(ui::kIdOk);
    });
    d.DoModal();
  }
  ui::ListBox a_, b_;
  ui::Button add_, remove_;
  CListTransfer transfer_;
};

TEST_F(ListTransfer, MovesTheSelectedItemsWithTheirDataAndSwitchesTheButtons) {
  Open([&](ui::Dialog& d) {
    EXPECT_TRUE(transfer_.IsInitialised());
    EXPECT_FALSE(person::Enabled(d, kIdAddButton));
    EXPECT_FALSE(person::Enabled(d, kIdRemoveButton));
    ASSERT_EQ(person::Items(d, kIdOtherList), (Trace{"Alpha", "Bravo", "Charlie", "Delta", "Echo"}));

    ASSERT_TRUE(person::ClickItem(d, kIdOtherList, 4));
    ASSERT_TRUE(person::ClickItem(d, kIdOtherList, 0));
    EXPECT_TRUE(person::Enabled(d, kIdAddButton));
    ASSERT_TRUE(person::ClickItem(d, kIdOtherList, 2));
    ASSERT_TRUE(person::Click(d, kIdAddButton));
    EXPECT_EQ(person::Items(d, kIdMemberList), (Trace{"Alpha", "Charlie", "Echo"}));
    EXPECT_EQ(person::Selected(d, kIdMemberList), (Trace{"Alpha", "Charlie", "Echo"}));
    EXPECT_EQ(person::Items(d, kIdOtherList), (Trace{"Bravo", "Delta"}));
    EXPECT_EQ(b_.GetItemData(1), static_cast<ui::ItemData>('C'));
    EXPECT_EQ(a_.GetItemData(1), static_cast<ui::ItemData>('D'));
    EXPECT_FALSE(person::Enabled(d, kIdAddButton));
    EXPECT_TRUE(person::Enabled(d, kIdRemoveButton));

    // A selection in A clears B's and disables the button that moves from B.
    ASSERT_TRUE(person::ClickItem(d, kIdOtherList, 1));
    EXPECT_EQ(person::Selected(d, kIdMemberList), Trace{});
    EXPECT_TRUE(person::Enabled(d, kIdAddButton));
    EXPECT_FALSE(person::Enabled(d, kIdRemoveButton));
    // Deselecting it again disables its button.
    ASSERT_TRUE(person::ClickItem(d, kIdOtherList, 1));
    EXPECT_FALSE(person::Enabled(d, kIdAddButton));

    ASSERT_TRUE(person::ClickItem(d, kIdMemberList, 2));
    EXPECT_TRUE(person::Enabled(d, kIdRemoveButton));
    ASSERT_TRUE(person::Click(d, kIdRemoveButton));
    EXPECT_EQ(person::Items(d, kIdOtherList), (Trace{"Bravo", "Delta", "Echo"}));
    EXPECT_EQ(person::Selected(d, kIdOtherList), (Trace{"Echo"}));
    EXPECT_EQ(a_.GetItemData(2), static_cast<ui::ItemData>('E'));
    EXPECT_FALSE(person::Enabled(d, kIdRemoveButton));
    EXPECT_TRUE(person::Enabled(d, kIdAddButton));
  });
}

}  // namespace
}  // namespace bmx::app::test
