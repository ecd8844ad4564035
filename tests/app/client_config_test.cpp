// The configuration page driven as a person would: choosing configurations
// and operating systems, moving products, naming new configurations (and
// the names refused), deleting, reverting, and what OK leaves in the group
// and client files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/client_config.hpp"
#include "page_fixture.hpp"
#include "ui/headless/person.hpp"

namespace bmx::app::test {
namespace {

namespace person = ui::headless;
using Texts = std::vector<std::string>;

// These are the labels of the four products in kRegistry. The expected lists below are in label
// order, so Drawing comes before Mail although DRAW is the last registry entry.
const char* const kCore = "Core Services (3.1)";
const char* const kDraw = "Drawing (1.0)";
const char* const kMail = "Mail (2.0)";
const char* const kSql = "SQL Client (6.5)";

// Each test edits inside the body given to Open, while the dialog is up, and checks the store
// files after Open has returned. The pages are members, so both the body and the helpers reach
// them directly. The two flags carry the host's save result out of Open.
class ClientConfig : public PageTest {
 protected:
  // The configuration page and a plain page standing for the other two.
  void Open(const std::function<void(TestHost&)>& body) {
    // The host lives only as long as this call, so its save results are copied to members after
    // Run. A test that needs the host must use it inside the body.
    TestHost host(cache_);
    host.AddPage(page_, "Configurations");
    host.AddPage(other_, "Other");
    Run(host, body);
    saved_ = host.saved;
    save_ok_ = host.save_ok;
  }
  // Answers the name dialog with `name` typed and OK (or Cancel).
  void NameWith(const std::string& name, bool ok = true) {
    // This only registers the answer, so it must be called before the click on New that opens the
    // dialog. The name and the choice are captured by value because the handler runs after
    // NameWith has returned.
    backend_.OnModal(kNameDialogTemplate, [name, ok](ui::Dialog& d) {
      EXPECT_FALSE(person::Enabled(d, ui::kIdOk)) << "no name yet";
      ASSERT_TRUE(person::Type(d, kIdNameEdit, name));
      // Any non-empty text enables OK, even one made of blanks. That lets the refusal test send "
      // " through the dialog and get the message box afterwards.
      EXPECT_EQ(person::Enabled(d, ui::kIdOk), !name.empty());
      ASSERT_TRUE(person::Click(d, ok ? ui::kIdOk : ui::kIdCancel));
    });
  }
  // Selects the items with these texts in a list box, as clicks.
  void Pick(int list, const Texts& texts) {
    // The clicks add to the selection, so several texts end up selected together. A click on an
    // item that is already selected would deselect it, so pass each text once and only for
    // unselected items. A failed assertion here leaves Pick, not the calling test.
    for (const std::string& t : texts) {
      const Texts items = person::Items(page_, list);
      const auto it = std::find(items.begin(), items.end(), t);
      ASSERT_NE(it, items.end()) << t;
      ASSERT_TRUE(person::ClickItem(page_, list, static_cast<int>(it - items.begin())));
    }
  }

  CClientConfig page_;
  CConfigPage other_{kClientAssignmentsTemplate};
  // Both stay false unless Open gets past Run, so a test expecting a save cannot pass on a dialog
  // that never finished.
  bool saved_ = false;
  bool save_ok_ = false;
};

TEST_F(ClientConfig, ShowsTheProductsAndTheOperatingSystemOfTheChosenConfiguration) {
  Open([&](TestHost& host) {
    // The selector is sorted, so Lab comes first although groups.INI starts with Office, and the
    // page opens on it. The CONFLICT RESOLUTION section is not offered as a configuration.
    EXPECT_EQ(person::Items(page_, kIdConfigSelector), (Texts{"Lab", "Office"}));
    EXPECT_EQ(person::Items(page_, kIdOsSelector),
              (Texts{"Windows", "Windows NT", "Windows for Workgroups", "Windows 3.1", "Windows 95"}));
    // Lab: CORE and SQL; GONE is not installed and shown nowhere.
    EXPECT_EQ(person::Items(page_, kIdMemberList), (Texts{kCore, kSql}));
    // Lab's system is Windows NT, yet products of the Windows 3.1 kind are listed here. Showing a
    // configuration does not filter this list; only a person's choice in the system selector does.
    EXPECT_EQ(person::Items(page_, kIdOtherList), (Texts{kDraw, kMail}));
    EXPECT_EQ(person::Selected(page_, kIdOsSelector), (Texts{"Windows NT"}));
    EXPECT_EQ(person::Selected(page_, kIdMemberList), Texts{});
    EXPECT_TRUE(person::Enabled(page_, kIdDeleteButton));
    EXPECT_FALSE(person::Enabled(page_, kIdAddButton));
    EXPECT_FALSE(person::Enabled(page_, kIdRemoveButton));
    EXPECT_FALSE(page_.IsModified());

    ASSERT_TRUE(person::ChooseText(page_, kIdConfigSelector, "Office"));
    EXPECT_EQ(person::Items(page_, kIdMemberList), (Texts{kCore, kMail}));
    EXPECT_EQ(person::Items(page_, kIdOtherList), (Texts{kDraw, kSql}));
    EXPECT_EQ(person::Selected(page_, kIdOsSelector), (Texts{"Windows 3.1"}));
    ASSERT_TRUE(person::ChooseText(page_, kIdConfigSelector, "Lab"));
    EXPECT_EQ(person::Selected(page_, kIdOsSelector), (Texts{"Windows NT"}));
    EXPECT_FALSE(page_.IsModified()) << "looking changes nothing";
    // Switching configurations also changes the selection in the system selector. If the page took
    // that for a person's choice, Lab's code 2 or Office's code 4 would be overwritten by the
    // other's.
    for (const CConfigItem& item : host.WorkingList()) {
      SCOPED_TRACE(item.name);
      EXPECT_EQ(item.os_code, item.name == "Lab" ? 2 : 4) << "neither configuration's OS changed";
    }
  });
}

TEST_F(ClientConfig, ANewConfigurationWithTwoProductsIsWrittenOnOk) {
  // The answer has to be in place before New is clicked, because the click runs the name dialog to
  // its end.
  NameWith("Accounting");
  Open([&](TestHost& host) {
    ASSERT_TRUE(person::Click(page_, kIdNewButton));
    EXPECT_EQ(person::Items(page_, kIdConfigSelector), (Texts{"Accounting", "Lab", "Office"}));
    EXPECT_EQ(person::Selected(page_, kIdConfigSelector), (Texts{"Accounting"}));
    // The selector position and the place in the working list differ for a new item: "Accounting"
    // sorts to position 0 here but is appended at the back of the working list.
    EXPECT_EQ(host.SharedSelection(), 0);
    EXPECT_EQ(person::Items(page_, kIdMemberList), Texts{});
    EXPECT_EQ(person::Items(page_, kIdOtherList), (Texts{kCore, kDraw, kMail, kSql}));
    EXPECT_EQ(person::Selected(page_, kIdOsSelector), Texts{}) << "a new configuration has no OS yet";
    EXPECT_TRUE(page_.IsModified());
    EXPECT_TRUE(other_.NeedsRefill());
    ASSERT_EQ(host.WorkingList().size(), 3u);
    const CConfigItem& made = host.WorkingList().back();
    EXPECT_EQ(made.name, "Accounting");
    EXPECT_EQ(made.is_new, 1);
    EXPECT_EQ(made.stored, 0);
    // A new item has no cache entry until the page collects for saving, so creating one and then
    // cancelling need not touch the cache.
    EXPECT_FALSE(made.cache_ref.IsResolved());
    EXPECT_EQ(made.settings, (CConfigSettings{0, 0, 0}));

    ASSERT_TRUE(person::ChooseText(page_, kIdOsSelector, "Windows 3.1"));
    // Mail is picked before Core on purpose: the member list and the saved PRODUCTL1 both come out
    // as Core, then Mail, so the order of clicks does not matter.
    Pick(kIdOtherList, {kMail, kCore});
    ASSERT_TRUE(person::Click(page_, kIdAddButton));
    EXPECT_EQ(person::Items(page_, kIdMemberList), (Texts{kCore, kMail}));
    EXPECT_EQ(person::Selected(page_, kIdMemberList), (Texts{kCore, kMail}));
    EXPECT_FALSE(person::Enabled(page_, kIdAddButton));

    // Collecting twice (a save tried again) makes one cache entry, not two.
    std::vector<CConfigRef> list;
    page_.CollectForSave(list);
    page_.CollectForSave(list);
    // The three entries are Office, Lab and one Accounting. A second entry would make four, so the
    // first collection must leave the item tied to its entry for the next one to find.
    EXPECT_EQ(cache_.Configurations().size(), 3u);
    EXPECT_EQ(cache_.Configurations().back()->index, 0) << "its place in the selector";
    ASSERT_TRUE(person::Click(host, ui::kIdOk));
  });
  // save_ok_ alone could not tell a failed save from one that was not attempted, so this is
  // settled before the files are read.
  ASSERT_TRUE(saved_);
  EXPECT_TRUE(save_ok_);
  EXPECT_TRUE(HasSection("groups.INI", "Accounting"));
  // The three zero settings of the new item are stored as user, shared and optional.
  EXPECT_EQ(Key("groups.INI", "Accounting", "ROLE"), "user");
  EXPECT_EQ(Key("groups.INI", "Accounting", "EXE_HOME"), "shared");
  EXPECT_EQ(Key("groups.INI", "Accounting", "SELECTION"), "optional");
  EXPECT_EQ(Key("groups.INI", "Accounting", "OS"), "Windows 3.1");
  // This counts the PRODUCTL lines, not the products: one line holds both CORE and MAIL.
  EXPECT_EQ(Key("groups.INI", "Accounting", "NUMPRODL"), "1");
  EXPECT_EQ(Key("groups.INI", "Accounting", "PRODUCTL1"), "CORE,MAIL");
  // The others are saved as they were; Lab keeps the product that is not installed.
  EXPECT_EQ(Key("groups.INI", "Lab", "PRODUCTL1"), "CORE,SQL,GONE");
  EXPECT_EQ(Key("groups.INI", "Office", "PRODUCTL1"), "CORE,MAIL");
  EXPECT_EQ(backend_.Unanswered(), 0);
}

TEST_F(ClientConfig, NamesTheStoreCannotTakeAreRefusedWithTheirMessage) {
  const char* const not_storable =
      "A configuration name cannot begin or end with a blank or hold a line break. Please choose another name.";
  struct Row {
    const char* name;
    const char* box;
  };
  // A comma separates configuration names in a client's CONFL1 line, as in "Office,Lab", so a name
  // holding one would read as two. The rows in another letter case show that reserved and existing
  // names are compared without regard to case.
  const Row rows[] = {
      {"Lab,Office", "A configuration name cannot contain a comma."},
      {"conflict resolution",
       "\"New Clients\" and \"Conflict Resolution\" are reserved names. Please choose another name."},
      {"NEW CLIENTS", "\"New Clients\" and \"Conflict Resolution\" are reserved names. Please choose another name."},
      {"office", "A configuration of that name exists already."},
      {" Padded", not_storable},
      {"Trailing ", not_storable},
      {"   ", not_storable},
  };
  Open([&](TestHost& host) {
    for (std::size_t i = 0; i < std::size(rows); ++i) {
      SCOPED_TRACE(rows[i].name);
      // Records add up over the rows, so they are cleared to make the count of one box below
      // belong to this row alone.
      backend_.ClearRecords();
      NameWith(rows[i].name);
      ASSERT_TRUE(person::Click(page_, kIdNewButton));
      ASSERT_EQ(backend_.MessageBoxes().size(), 1u);
      EXPECT_EQ(BoxTexts()[0], rows[i].box);
      EXPECT_EQ(backend_.MessageBoxes()[0].request.buttons, ui::MessageButtons::kOk);
      EXPECT_EQ(person::Items(page_, kIdConfigSelector), (Texts{"Lab", "Office"}));
      // A refusal must come before anything is added: no item, no modified mark and no refill
      // request for the other page. Otherwise a later row would start from a changed state.
      EXPECT_EQ(host.WorkingList().size(), 2u);
      EXPECT_FALSE(page_.IsModified());
      EXPECT_FALSE(other_.NeedsRefill());
    }
    // Cancel in the name dialog does nothing either.
    backend_.ClearRecords();
    NameWith("Spare", false);
    ASSERT_TRUE(person::Click(page_, kIdNewButton));
    EXPECT_TRUE(backend_.MessageBoxes().empty());
    EXPECT_EQ(host.WorkingList().size(), 2u);
  });
}

TEST_F(ClientConfig, DeletingAsksAndTheLastDeletionDisablesDelete) {
  Open([&](TestHost& host) {
    AnswerBoxes(ui::kIdNo);
    ASSERT_TRUE(person::Click(page_, kIdDeleteButton));
    ASSERT_EQ(backend_.MessageBoxes().size(), 1u);
    EXPECT_EQ(BoxTexts()[0], "Delete the configuration 'Lab'?");
    EXPECT_EQ(backend_.MessageBoxes()[0].request.default_button, ui::MessageDefault::kSecond) << "Enter answers No";
    EXPECT_EQ(backend_.MessageBoxes()[0].request.buttons, ui::MessageButtons::kYesNo);
    EXPECT_EQ(backend_.MessageBoxes()[0].request.icon, ui::MessageIcon::kQuestion);
    EXPECT_EQ(person::Items(page_, kIdConfigSelector), (Texts{"Lab", "Office"}));
    EXPECT_FALSE(page_.IsModified());

    AnswerBoxes(ui::kIdYes);
    ASSERT_TRUE(person::Click(page_, kIdDeleteButton));
    // Once the selected configuration is gone, the selection passes to the one that is left, so
    // the next Delete acts on Office without another choice.
    EXPECT_EQ(person::Items(page_, kIdConfigSelector), (Texts{"Office"}));
    EXPECT_EQ(person::Selected(page_, kIdConfigSelector), (Texts{"Office"}));
    // Delete again, answered by Enter alone: No, Office stays.
    backend_.OnMessageBox(nullptr);
    ASSERT_TRUE(person::Click(page_, kIdDeleteButton));
    EXPECT_EQ(BoxTexts().back(), "Delete the configuration 'Office'?");
    EXPECT_EQ(person::Items(page_, kIdConfigSelector), (Texts{"Office"}));
    // The previous step removed the handler to let the default button answer. This puts Yes back
    // for the last deletion.
    AnswerBoxes(ui::kIdYes);
    EXPECT_EQ(person::Items(page_, kIdMemberList), (Texts{kCore, kMail}));
    EXPECT_TRUE(page_.IsModified());
    EXPECT_TRUE(other_.NeedsRefill());
    EXPECT_TRUE(person::Enabled(page_, kIdDeleteButton));

    ASSERT_TRUE(person::Click(page_, kIdDeleteButton));
    EXPECT_EQ(person::Items(page_, kIdConfigSelector), Texts{});
    EXPECT_EQ(page_.CurrentItem(), nullptr);
    EXPECT_EQ(host.SharedSelection(), -1);
    EXPECT_FALSE(person::Enabled(page_, kIdDeleteButton));
    EXPECT_EQ(person::Items(page_, kIdMemberList), Texts{});
    EXPECT_EQ(person::Items(page_, kIdOtherList), (Texts{kCore, kDraw, kMail, kSql}));
    // Deleted items stay in the working list with a mark, so the save still knows which sections
    // to remove. Code walking this list must check the mark.
    for (const CConfigItem& item : host.WorkingList()) EXPECT_EQ(item.deleted, 1) << item.name;

    // The other page shows no configuration when next shown.
    ASSERT_TRUE(person::ChooseText(host, kIdPageSelector, "Other"));
    EXPECT_EQ(person::Items(other_, kIdConfigSelector), Texts{});
    EXPECT_EQ(other_.CurrentItem(), nullptr);
    ASSERT_TRUE(person::Click(host, ui::kIdOk));
  });
  EXPECT_TRUE(save_ok_);
  EXPECT_FALSE(HasSection("groups.INI", "Lab"));
  EXPECT_FALSE(HasSection("groups.INI", "Office"));
  // WS2 was assigned "Office,Lab". With both deleted its list would be empty, so it falls back to
  // New Clients.
  EXPECT_EQ(Key("clients.INI", "WS2", "CONFL1"), "New Clients");
}

TEST_F(ClientConfig, AConfigurationDeletedAndCreatedAgainIsKeptWithItsNewContent) {
  Open([&](TestHost& host) {
    ASSERT_TRUE(person::ChooseText(page_, kIdConfigSelector, "Office"));
    AnswerBoxes(ui::kIdYes);
    ASSERT_TRUE(person::Click(page_, kIdDeleteButton));
    // The name differs from the deleted one only in case, so the duplicate check would refuse it
    // if marked items still counted.
    NameWith("office");
    ASSERT_TRUE(person::Click(page_, kIdNewButton));
    EXPECT_TRUE(backend_.MessageBoxes().size() == 1u) << "only the delete question: the name is free again";
    Pick(kIdOtherList, {kDraw});
    ASSERT_TRUE(person::Click(page_, kIdAddButton));
    ASSERT_TRUE(person::ChooseText(page_, kIdOsSelector, "Windows 3.1"));
    ASSERT_TRUE(person::Click(host, ui::kIdOk));
  });
  EXPECT_TRUE(save_ok_);
  ASSERT_TRUE(HasSection("groups.INI", "office"));
  EXPECT_EQ(Key("groups.INI", "office", "PRODUCTL1"), "DRAW");
  // The old Office was mandatory. Optional here, like the single product DRAW above, shows that
  // nothing was carried over from the deleted configuration.
  EXPECT_EQ(Key("groups.INI", "office", "SELECTION"), "optional");
  EXPECT_EQ(Key("clients.INI", "WS1", "CONFL1"), "New Clients") << "the new one has no clients yet";
}

TEST_F(ClientConfig, EachOsChoiceShowsItsProductsAndNeverDropsAConfigurationsProducts) {
  Open([&](TestHost& host) {
    ASSERT_TRUE(person::ChooseText(page_, kIdConfigSelector, "Office"));
    // Every product is of the kind of "Windows 3.1": another OS empties the list.
    ASSERT_TRUE(person::ChooseText(page_, kIdOsSelector, "Windows NT"));
    EXPECT_EQ(person::Items(page_, kIdOtherList), Texts{});
    // The filter applies to the products on offer only. Members that do not match the chosen
    // system stay, or saving would lose them.
    EXPECT_EQ(person::Items(page_, kIdMemberList), (Texts{kCore, kMail}));
    EXPECT_TRUE(page_.IsModified());
    ASSERT_TRUE(person::ChooseText(page_, kIdOsSelector, "Windows 3.1"));
    EXPECT_EQ(person::Items(page_, kIdOtherList), (Texts{kDraw, kSql})) << "choosing the kind again refills";
    ASSERT_TRUE(person::ChooseText(page_, kIdOsSelector, "Windows NT"));
    page_.Undo();
    EXPECT_EQ(person::Items(page_, kIdOtherList), (Texts{kDraw, kSql})) << "Undo Page restores the list";
    EXPECT_EQ(person::Selected(page_, kIdOsSelector), (Texts{"Windows 3.1"}));
    ASSERT_TRUE(person::ChooseText(page_, kIdOsSelector, "Windows NT"));
    host.RevertAll();
    EXPECT_EQ(person::Items(page_, kIdOtherList), (Texts{kDraw, kSql})) << "Revert All restores the list";
    EXPECT_EQ(person::Selected(page_, kIdOsSelector), (Texts{"Windows 3.1"}));

    // Lab's SQL is kept out of 1018 by the filter: it is still Lab's product.
    ASSERT_TRUE(person::ChooseText(page_, kIdOsSelector, "Windows NT"));
    ASSERT_TRUE(person::ChooseText(page_, kIdConfigSelector, "Lab"));
    EXPECT_EQ(person::Items(page_, kIdMemberList), (Texts{kCore, kSql}));
    // Choosing Windows NT had emptied the list, and switching does not refill it. Mail is here
    // only because it left the member list with Office; Drawing, which belongs to neither
    // configuration, stays out until Windows 3.1 is chosen again.
    EXPECT_EQ(person::Items(page_, kIdOtherList), (Texts{kMail}));
    ASSERT_TRUE(person::ChooseText(page_, kIdConfigSelector, "Office"));
    EXPECT_EQ(person::Items(page_, kIdMemberList), (Texts{kCore, kMail}));
    // The same exchange in reverse: Mail becomes a member again and SQL Client is released from
    // Lab.
    EXPECT_EQ(person::Items(page_, kIdOtherList), (Texts{kSql}));
    ASSERT_TRUE(person::ChooseText(page_, kIdOsSelector, "Windows 3.1"));
    EXPECT_EQ(person::Items(page_, kIdOtherList), (Texts{kDraw, kSql}));
    ASSERT_TRUE(person::Click(host, ui::kIdOk));
  });
  EXPECT_EQ(Key("groups.INI", "Lab", "PRODUCTL1"), "CORE,SQL,GONE");
  EXPECT_EQ(Key("groups.INI", "Office", "PRODUCTL1"), "CORE,MAIL");
  EXPECT_EQ(Key("groups.INI", "Office", "OS"), "Windows 3.1");
  EXPECT_EQ(Key("groups.INI", "Lab", "OS"), "Windows NT");
}

TEST_F(ClientConfig, DoubleClicksMoveProductsAndTheChosenOsIsSaved) {
  Open([&](TestHost& host) {
    // Lab: DRAW in by a double click, SQL out by another; OS Windows 95.
    ASSERT_TRUE(person::DoubleClickItem(page_, kIdOtherList, 0));
    EXPECT_EQ(person::Items(page_, kIdMemberList), (Texts{kCore, kDraw, kSql}));
    EXPECT_TRUE(page_.IsModified());
    // What was moved stays selected (a double click acts on every selected item): deselect it first.
    EXPECT_EQ(person::Selected(page_, kIdMemberList), (Texts{kDraw}));
    // Item 1 of Core, Drawing, SQL Client is Drawing, and this click deselects it. Otherwise the
    // double click on item 2 would send Drawing back together with SQL Client.
    ASSERT_TRUE(person::ClickItem(page_, kIdMemberList, 1));
    ASSERT_TRUE(person::DoubleClickItem(page_, kIdMemberList, 2));
    EXPECT_EQ(person::Items(page_, kIdMemberList), (Texts{kCore, kDraw}));
    EXPECT_EQ(person::Items(page_, kIdOtherList), (Texts{kMail, kSql}));
    ASSERT_TRUE(person::ChooseText(page_, kIdOsSelector, "Windows 95"));
    ASSERT_TRUE(person::Click(host, ui::kIdOk));
  });
  // GONE is not installed and so not visible on the page, yet it survives an edit of the product
  // list. It follows the products taken from the member list.
  EXPECT_EQ(Key("groups.INI", "Lab", "PRODUCTL1"), "CORE,DRAW,GONE");
  EXPECT_EQ(Key("groups.INI", "Lab", "OS"), "Windows 95");
  EXPECT_EQ(Key("groups.INI", "Lab", "ROLE"), "administrator");
}

TEST_F(ClientConfig, RevertDropsTheEditsAndShowsTheSameConfiguration) {
  NameWith("Accounting");
  Open([&](TestHost& host) {
    ASSERT_TRUE(person::ChooseText(page_, kIdConfigSelector, "Office"));
    Pick(kIdOtherList, {kSql});
    ASSERT_TRUE(person::Click(page_, kIdAddButton));
    ASSERT_TRUE(person::ChooseText(page_, kIdConfigSelector, "Lab"));  // stores Office's edit
    ASSERT_TRUE(person::Click(page_, kIdNewButton));
    ASSERT_TRUE(person::ChooseText(page_, kIdConfigSelector, "Office"));
    // Office's edit has already been stored in the working list by the switch to Lab, so reverting
    // has to restore that list and not just the controls on screen.
    host.RevertAll();
    EXPECT_EQ(person::Items(page_, kIdConfigSelector), (Texts{"Lab", "Office"}));
    // Office was at position 2 while Accounting existed and is at position 1 now. The selection
    // has to follow the configuration, not its old position.
    EXPECT_EQ(person::Selected(page_, kIdConfigSelector), (Texts{"Office"}));
    EXPECT_EQ(person::Items(page_, kIdMemberList), (Texts{kCore, kMail}));
    EXPECT_EQ(person::Items(page_, kIdOtherList), (Texts{kDraw, kSql}));
    EXPECT_FALSE(page_.IsModified());
    ASSERT_TRUE(person::Click(host, ui::kIdOk));
  });
  // OK after the revert must write neither the new configuration nor the SQL Client added to
  // Office.
  EXPECT_FALSE(HasSection("groups.INI", "Accounting"));
  EXPECT_EQ(Key("groups.INI", "Office", "PRODUCTL1"), "CORE,MAIL");
}

}  // namespace
}  // namespace bmx::app::test
