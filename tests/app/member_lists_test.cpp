// The member lists of the configuration and client assignments pages as a
// person uses them today: the filter fields and their counts, Ctrl+A, Enter
// and Delete moving the selection, and a filter that hides selected items;
// and the count text itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/client_assignments.hpp"
#include "app/client_config.hpp"
#include "app/client_conflicts.hpp"
#include "page_fixture.hpp"
#include "ui/headless/person.hpp"

namespace bmx::app::test {
namespace {

namespace person = ui::headless;
using Texts = std::vector<std::string>;

const char* const kDraw = "Drawing (1.0)";
const char* const kMail = "Mail (2.0)";
const char* const kSql = "SQL Client (6.5)";

class MemberLists : public PageTest {
 protected:
  void Open(const std::function<void(TestHost&)>& body) {
    TestHost host(cache_);
    host.AddPage(config_, "Configurations");
    host.AddPage(assignments_, "Client Assignments");
    host.AddPage(conflicts_, "Conflict Resolution");
    Run(host, body);
    save_ok_ = host.save_ok;
  }
  // The count texts below 1018 and 1020.
  static Texts Counts(const ui::Dialog& page) {
    return {person::Text(page, kIdOtherCount), person::Text(page, kIdMemberCount)};
  }
  // Clicks the shown item of that text.
  static void Pick(ui::Dialog& page, int list, const std::string& text) {
    const Texts items = person::Items(page, list);
    const auto it = std::find(items.begin(), items.end(), text);
    ASSERT_NE(it, items.end()) << text;
    ASSERT_TRUE(person::ClickItem(page, list, static_cast<int>(it - items.begin())));
  }

  CClientConfig config_;
  CClientAssignments assignments_;
  CClientConflicts conflicts_;
  bool save_ok_ = false;
};

// Lab holds WS2 and WS3; WS1 and WS4 are the others.
TEST_F(MemberLists, AFilterNarrowsItsListAndAMoveTakesOnlyWhatIsShownAndSelected) {
  Open([&](TestHost& host) {
    ASSERT_TRUE(person::ChooseText(host, kIdPageSelector, "Client Assignments"));
    ui::Dialog& page = assignments_;
    EXPECT_EQ(Counts(page), (Texts{"2 of 2", "2 of 2"}));

    // WS1 selected, then hidden by the filter: it loses its selection, and
    // the button that would move it is disabled.
    Pick(page, kIdOtherList, "WS1");
    EXPECT_TRUE(person::Enabled(page, kIdAddButton));
    ASSERT_TRUE(person::Type(page, kIdOtherFilter, "s4"));
    EXPECT_EQ(person::Items(page, kIdOtherList), (Texts{"WS4"}));
    EXPECT_EQ(person::Selected(page, kIdOtherList), Texts{});
    EXPECT_FALSE(person::Enabled(page, kIdAddButton));
    EXPECT_EQ(Counts(page), (Texts{"1 of 2", "2 of 2"}));

    // Ctrl+A then Enter: only WS4 moves.
    ASSERT_TRUE(person::SelectAllItems(page, kIdOtherList));
    ASSERT_TRUE(person::PressEnter(host));
    EXPECT_FALSE(host.HasEnded()) << "Enter moved the selection, it did not press OK";
    EXPECT_EQ(person::Items(page, kIdMemberList), (Texts{"WS2", "WS3", "WS4"}));
    EXPECT_EQ(person::Items(page, kIdOtherList), Texts{});
    EXPECT_EQ(Counts(page), (Texts{"0 of 1", "3 of 3"}));
    EXPECT_TRUE(assignments_.IsModified());

    // Clearing the filter shows the rest again, unselected.
    ASSERT_TRUE(person::Erase(page, kIdOtherFilter));
    EXPECT_EQ(person::Items(page, kIdOtherList), (Texts{"WS1"}));
    EXPECT_EQ(person::Selected(page, kIdOtherList), Texts{});

    // In the members: the filter (case-blind), Ctrl+A and Delete take WS3 out.
    ASSERT_TRUE(person::Type(page, kIdMemberFilter, "ws3"));
    EXPECT_EQ(Counts(page), (Texts{"1 of 1", "1 of 3"}));
    ASSERT_TRUE(person::SelectAllItems(page, kIdMemberList));
    ASSERT_TRUE(person::PressDelete(host));
    EXPECT_EQ(person::Items(page, kIdMemberList), Texts{});
    EXPECT_EQ(person::Items(page, kIdOtherList), (Texts{"WS1", "WS3"}));
    EXPECT_EQ(Counts(page), (Texts{"2 of 2", "0 of 2"}));

    // Another configuration keeps the filter text and applies it to its lists.
    ASSERT_TRUE(person::ChooseText(page, kIdConfigSelector, "Office"));
    EXPECT_EQ(person::Text(page, kIdMemberFilter), "ws3");
    EXPECT_EQ(person::Items(page, kIdMemberList), Texts{});
    EXPECT_EQ(person::Items(page, kIdOtherList), (Texts{"WS3", "WS4"}));
    EXPECT_EQ(Counts(page), (Texts{"2 of 2", "0 of 2"}));
    ASSERT_TRUE(person::ChooseText(page, kIdConfigSelector, "Lab"));
    ASSERT_TRUE(person::Erase(page, kIdMemberFilter));
    EXPECT_EQ(person::Items(page, kIdMemberList), (Texts{"WS2", "WS4"}));
    ASSERT_TRUE(person::Click(host, ui::kIdOk));
  });
  EXPECT_TRUE(save_ok_);
  EXPECT_EQ(Key("clients.INI", "WS4", "CONFL1"), "Lab");
  EXPECT_EQ(Key("clients.INI", "WS3", "CONFL1"), "New Clients");
  EXPECT_EQ(Key("clients.INI", "WS1", "CONFL1"), "Office") << "hidden while selected, it stayed put";
}

// Both pages: Enter in the left list moves in, Enter or Delete in the right
// one moves out, Delete in the left one does nothing; with nothing selected
// the keys leave the lists alone.
TEST_F(MemberLists, EnterAndDeleteMoveTheSelectionOnBothPages) {
  struct Row {
    const char* page_name;
    ui::Dialog* page;
    std::string in, out;  // an item of 1018, one of 1020 (Office)
  };
  Open([&](TestHost& host) {
    for (const Row& row :
         {Row{"Configurations", &config_, kDraw, kMail}, Row{"Client Assignments", &assignments_, "WS3", "WS1"}}) {
      SCOPED_TRACE(row.page_name);
      ui::Dialog& page = *row.page;
      ASSERT_TRUE(person::ChooseText(host, kIdPageSelector, row.page_name));
      ASSERT_TRUE(person::ChooseText(page, kIdConfigSelector, "Office"));
      const Texts members = person::Items(page, kIdMemberList);
      const Texts others = person::Items(page, kIdOtherList);

      Pick(page, kIdOtherList, row.in);
      EXPECT_FALSE(person::PressDelete(host)) << "Delete does not move into the configuration";
      EXPECT_EQ(person::Items(page, kIdMemberList), members);
      ASSERT_TRUE(person::PressEnter(host));
      const Texts in = person::Items(page, kIdMemberList);
      EXPECT_NE(std::find(in.begin(), in.end(), row.in), in.end());
      EXPECT_EQ(person::Selected(page, kIdMemberList), Texts{row.in});

      // The moved item is selected in 1020: Enter there takes it back out.
      ASSERT_TRUE(person::Focus(page, kIdMemberList));
      ASSERT_TRUE(person::PressEnter(host));
      EXPECT_EQ(person::Items(page, kIdMemberList), members);
      EXPECT_EQ(person::Items(page, kIdOtherList), others);

      Pick(page, kIdMemberList, row.out);
      ASSERT_TRUE(person::PressDelete(host));
      const Texts out = person::Items(page, kIdOtherList);
      EXPECT_NE(std::find(out.begin(), out.end(), row.out), out.end());
      EXPECT_FALSE(host.HasEnded());

      // Enter in a filter field goes to its list, not to OK.
      ASSERT_TRUE(person::Type(page, kIdOtherFilter, "x"));
      ASSERT_TRUE(person::PressEnter(host));
      EXPECT_FALSE(host.HasEnded());
      EXPECT_EQ(page.GetFocus(), page.GetDlgItem(kIdOtherList));
      ASSERT_TRUE(person::Erase(page, kIdOtherFilter));
    }
  });
}

// The product lists filter too, and an OS choice refills the left list
// under the filter that stands.
TEST_F(MemberLists, TheProductFilterStaysAcrossAnOsChoiceAndRevertAll) {
  Open([&](TestHost& host) {
    ui::Dialog& page = config_;
    ASSERT_TRUE(person::ChooseText(page, kIdConfigSelector, "Office"));
    EXPECT_EQ(person::Items(page, kIdOtherList), (Texts{kDraw, kSql}));
    ASSERT_TRUE(person::Type(page, kIdOtherFilter, "SQL"));
    EXPECT_EQ(person::Items(page, kIdOtherList), (Texts{kSql}));
    ASSERT_TRUE(person::ChooseText(page, kIdOsSelector, "Windows 3.1"));
    EXPECT_EQ(person::Items(page, kIdOtherList), (Texts{kSql}));
    EXPECT_EQ(Counts(page), (Texts{"1 of 2", "2 of 2"}));
    ASSERT_TRUE(person::Type(page, kIdMemberFilter, "mail"));
    EXPECT_EQ(person::Items(page, kIdMemberList), (Texts{kMail}));
    EXPECT_EQ(Counts(page), (Texts{"1 of 2", "1 of 2"}));
    host.RevertAll();
    EXPECT_EQ(person::Text(page, kIdOtherFilter), "SQL");
    EXPECT_EQ(person::Items(page, kIdOtherList), (Texts{kSql}));
    EXPECT_EQ(person::Items(page, kIdMemberList), (Texts{kMail}));
    EXPECT_EQ(Counts(page), (Texts{"1 of 2", "1 of 2"}));
  });
}

TEST(ListCount, GroupsDigitsInThreesWithANarrowNoBreakSpace) {
  const std::string nb = "\u202F";
  struct Row {
    long long n;
    std::string text;
  };
  for (const Row& row : {Row{0, "0"}, Row{12, "12"}, Row{999, "999"}, Row{1000, "1" + nb + "000"},
                         Row{10000, "10" + nb + "000"}, Row{1234567, "1" + nb + "234" + nb + "567"},
                         Row{-20000, "-20" + nb + "000"},
                         Row{-9223372036854775807LL - 1,
                             "-9" + nb + "223" + nb + "372" + nb + "036" + nb + "854" + nb + "775" + nb + "808"}})
    EXPECT_EQ(GroupedNumber(row.n), row.text) << row.n;
  EXPECT_EQ(ListCountText("%s of %s", 12, 10000), "12 of 10" + nb + "000");
  EXPECT_EQ(ListCountText("%s von %s", 20000, 20000), "20" + nb + "000 von 20" + nb + "000");
  EXPECT_EQ(ListCountText("%s", 5, 7), "5") << "a pattern with one place";
}

}  // namespace
}  // namespace bmx::app::test
