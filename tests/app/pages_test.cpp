// The client assignments and conflict resolution pages, and the three pages
// together in one host as the main window holds them: the shared selection
// across pages, refills after a new or deleted configuration, and what OK
// leaves in the group and client files.
#include <gtest/gtest.h>

#include <map>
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

// Drives the three pages inside one TestHost with simulated user actions and compares what the
// controls show, then, where a test presses OK, what reaches the store files. A test passes its
// steps to Open, which runs them while the host is modal; checks on files come after Open returns,
// once the save is done. The pages are members, so they outlive the host that keeps plain pointers
// to them, and gtest builds a new fixture, with fresh pages and cache, for each test. NameWith and
// AnswerBoxes must be called before the click that raises the dialog or box they answer.
class Pages : public PageTest {
 protected:
  // A failed ASSERT in the body leaves only the body: Run then cancels the host and the test goes
  // on after Open. Without OK save_ok_ stays false, so an EXPECT_TRUE on it also catches a session
  // that was cut short.
  void Open(const std::function<void(TestHost&)>& body) {
    TestHost host(cache_);
    // The order of these calls fixes both the selector's entries and the order in which OK
    // collects from the pages. The first page added is the one shown when the body starts, so
    // tests may use config_ without choosing a page.
    host.AddPage(config_, "Configurations");
    host.AddPage(assignments_, "Client Assignments");
    host.AddPage(conflicts_, "Conflict Resolution");
    Run(host, body);
    save_ok_ = host.save_ok;
  }
  // The role, kind and executable-home buttons of either set by what they stand for.
  static std::string ControlName(int id) {
    // Both sets map to the same words, so one form of expected text serves either set. An id
    // outside the map comes out as its number.
    static const std::map<int, std::string> kNames = {
        {kIdConfigAdministrator, "administrator"}, {kIdConfigMandatory, "mandatory"},
        {kIdConfigShared, "shared"},               {kIdConfigLocal, "local"},
        {kIdConfigDownload, "download"},           {kIdConflictAdministrator, "administrator"},
        {kIdConflictMandatory, "mandatory"},       {kIdConflictShared, "shared"},
        {kIdConflictLocal, "local"},               {kIdConflictDownload, "download"}};
    const auto it = kNames.find(id);
    return it != kNames.end() ? it->second : std::to_string(id);
  }
  // The checked state of controls, as one text: "administrator=1 mandatory=0 ...".
  std::string Checks(const std::vector<int>& ids) const {
    // The text follows the order of the ids, so expected strings must list the controls as
    // kConfigSet and kConflictSet do. Both sets are read from conflicts_, even though one
    // describes the chosen configuration and the other the conflict resolution.
    std::string out;
    for (int id : ids)
      out += (out.empty() ? "" : " ") + ControlName(id) + "=" + std::to_string(person::Checked(conflicts_, id));
    return out;
  }
  std::string Enables(const std::vector<int>& ids) const {
    std::string out;
    // One digit for each id and no separator: "000" means all three executable-home buttons are
    // disabled, "111" that all are enabled.
    for (int id : ids) out += person::Enabled(conflicts_, id) ? "1" : "0";
    return out;
  }
  void NameWith(const std::string& name) {
    // The name is captured by value because the handler runs later, when a click on New opens the
    // dialog. Calling this again before the next New changes the name that is typed.
    backend_.OnModal(kNameDialogTemplate, [name](ui::Dialog& d) {
      ASSERT_TRUE(person::Type(d, kIdNameEdit, name));
      ASSERT_TRUE(person::Click(d, ui::kIdOk));
    });
  }

  const std::vector<int> kConfigSet = {kIdConfigAdministrator, kIdConfigMandatory, kIdConfigShared, kIdConfigLocal,
                                       kIdConfigDownload};
  const std::vector<int> kConflictSet = {kIdConflictAdministrator, kIdConflictMandatory, kIdConflictShared,
                                         kIdConflictLocal, kIdConflictDownload};
  // Only the executable-home buttons are listed here, because they are the ones whose enabled
  // state follows the administrator check.
  const std::vector<int> kConfigRadios = {kIdConfigShared, kIdConfigLocal, kIdConfigDownload};
  const std::vector<int> kConflictRadios = {kIdConflictShared, kIdConflictLocal, kIdConflictDownload};

  CClientConfig config_;
  CClientAssignments assignments_;
  CClientConflicts conflicts_;
  // Copied from the host when it closes; true only if OK ran and every step of its save succeeded.
  bool save_ok_ = false;
};

TEST_F(Pages, AssignmentsShowTheClientsOfEachConfiguration) {
  Open([&](TestHost& host) {
    ASSERT_TRUE(person::ChooseText(host, kIdPageSelector, "Client Assignments"));
    // No configuration has been chosen yet, and the page is expected to start with the first name
    // in the list, Lab.
    EXPECT_EQ(person::Selected(assignments_, kIdConfigSelector), (Texts{"Lab"}));
    EXPECT_EQ(person::Items(assignments_, kIdMemberList), (Texts{"WS2", "WS3"}));
    // The two lists split the four clients: whoever is not a member of the chosen configuration
    // stands on the other side. For Lab that is WS2 and WS3 against WS1 and WS4.
    EXPECT_EQ(person::Items(assignments_, kIdOtherList), (Texts{"WS1", "WS4"}));
    EXPECT_FALSE(person::Enabled(assignments_, kIdAddButton));
    EXPECT_FALSE(person::Enabled(assignments_, kIdRemoveButton));
    // WS2 belongs to both.
    ASSERT_TRUE(person::ChooseText(assignments_, kIdConfigSelector, "Office"));
    EXPECT_EQ(person::Items(assignments_, kIdMemberList), (Texts{"WS1", "WS2"}));
    EXPECT_EQ(person::Items(assignments_, kIdOtherList), (Texts{"WS3", "WS4"}));
    // Choosing another configuration refills both lists, which must not count as an edit.
    EXPECT_FALSE(assignments_.IsModified());
  });
}

TEST_F(Pages, TheLineUnderTheListsExplainsTheOneSelectedClient) {
  Open([&](TestHost& host) {
    ASSERT_TRUE(person::ChooseText(host, kIdPageSelector, "Client Assignments"));
    EXPECT_EQ(person::Text(assignments_, kIdClientExplanation), "");
    // WS2 is in Office and Lab, which disagree on both: the conflict resolution decides.
    ASSERT_TRUE(person::ClickItem(assignments_, kIdMemberList, 0));
    EXPECT_EQ(person::Text(assignments_, kIdClientExplanation),
              "WS2 (saved): ROLE user from CONFLICT RESOLUTION (Office=user, Lab=administrator disagree); "
              "EXE_HOME download from CONFLICT RESOLUTION (Office=shared, Lab=local disagree)");
    // Two selected: no one client to explain.
    ASSERT_TRUE(person::ClickItem(assignments_, kIdMemberList, 1));
    EXPECT_EQ(person::Text(assignments_, kIdClientExplanation), "");
    // A click toggles one item and leaves the rest selected. Items 0 and 1 are both on at this
    // point, so clicking 0 again turns WS2 off and leaves WS3 as the single client to explain.
    ASSERT_TRUE(person::ClickItem(assignments_, kIdMemberList, 0));
    EXPECT_EQ(person::Text(assignments_, kIdClientExplanation),
              "WS3 (saved): ROLE administrator from Lab=administrator (agree); EXE_HOME local from Lab=local (agree)");
    // Another configuration chosen: the selection and the line go.
    ASSERT_TRUE(person::ChooseText(assignments_, kIdConfigSelector, "Office"));
    EXPECT_EQ(person::Text(assignments_, kIdClientExplanation), "");
  });
}

TEST_F(Pages, AMovedClientStaysWithItsConfigurationAcrossSwitchesAndIsSaved) {
  Open([&](TestHost& host) {
    ASSERT_TRUE(person::ChooseText(host, kIdPageSelector, "Client Assignments"));
    // Lab: WS4 in (double click), WS3 out (button).
    ASSERT_TRUE(person::DoubleClickItem(assignments_, kIdOtherList, 1));
    EXPECT_EQ(person::Items(assignments_, kIdMemberList), (Texts{"WS2", "WS3", "WS4"}));
    EXPECT_TRUE(assignments_.IsModified());
    // The moved client arrives selected. If it were not clicked off first, Remove would take WS4
    // out again together with WS3.
    ASSERT_TRUE(person::ClickItem(assignments_, kIdMemberList, 2));  // deselects WS4
    ASSERT_TRUE(person::ClickItem(assignments_, kIdMemberList, 1));
    ASSERT_TRUE(person::Click(assignments_, kIdRemoveButton));
    EXPECT_EQ(person::Items(assignments_, kIdMemberList), (Texts{"WS2", "WS4"}));

    // Going to Office and back refills the lists, so Lab can only show WS2 and WS4 again if the
    // page keeps the moves outside the list boxes. Nothing has been saved yet.
    ASSERT_TRUE(person::ChooseText(assignments_, kIdConfigSelector, "Office"));
    EXPECT_EQ(person::Items(assignments_, kIdMemberList), (Texts{"WS1", "WS2"}));
    ASSERT_TRUE(person::ChooseText(assignments_, kIdConfigSelector, "Lab"));
    EXPECT_EQ(person::Items(assignments_, kIdMemberList), (Texts{"WS2", "WS4"}));
    ASSERT_TRUE(person::Click(host, ui::kIdOk));
  });
  EXPECT_TRUE(save_ok_);
  EXPECT_EQ(Key("clients.INI", "WS4", "CONFL1"), "Lab");
  EXPECT_EQ(Key("clients.INI", "WS4", "ROLE"), "administrator") << "derived again from Lab";
  // Lab was the only configuration of WS3, so leaving it puts the client in New Clients instead of
  // leaving the key empty.
  EXPECT_EQ(Key("clients.INI", "WS3", "CONFL1"), "New Clients");
  // WS2 was not moved, and both its configurations must still be there in their order.
  EXPECT_EQ(Key("clients.INI", "WS2", "CONFL1"), "Office,Lab");
}

TEST_F(Pages, ConflictPageShowsBothSetsOfSettings) {
  Open([&](TestHost& host) {
    ASSERT_TRUE(person::ChooseText(host, kIdPageSelector, "Conflict Resolution"));
    // The conflict resolution: user, optional, download; its buttons off with the role.
    EXPECT_EQ(Checks(kConflictSet), "administrator=0 mandatory=0 shared=0 local=0 download=1");
    // The role is user, so the buttons are disabled, yet download stays checked: the disabled
    // state does not clear the choice.
    EXPECT_EQ(Enables(kConflictRadios), "000");
    // Lab: administrator, optional, local.
    EXPECT_EQ(Checks(kConfigSet), "administrator=1 mandatory=0 shared=0 local=1 download=0");
    EXPECT_EQ(Enables(kConfigRadios), "111");
    ASSERT_TRUE(person::ChooseText(conflicts_, kIdConfigSelector, "Office"));
    EXPECT_EQ(Checks(kConfigSet), "administrator=0 mandatory=1 shared=1 local=0 download=0");
    EXPECT_EQ(Enables(kConfigRadios), "000");
    EXPECT_FALSE(conflicts_.IsModified()) << "choosing a configuration is no change";
    // Filling the controls must not mark a page as changed either, including the pages that are
    // not shown.
    for (const CConfigPage* page : host.Pages()) EXPECT_FALSE(page->IsModified());
  });
}

TEST_F(Pages, RadioButtonsTurnTheOthersOfTheirSetOff) {
  // The rows are run in order within one session, and each starts from the state the row before it
  // left. Adding, removing or moving a row therefore changes what the later ones must expect. Each
  // row checks both sets, so a click that leaks into the other set is caught. The last two rows
  // click the mandatory boxes, which must leave the radio buttons alone.
  struct Row {
    int click;
    const char* config;    // checks of the configuration set afterwards
    const char* conflict;  // checks of the conflict-resolution set afterwards
  };
  // Lab is shown (local); the conflict resolution is made administrator first.
  const Row rows[] = {
      {kIdConfigDownload,
       "administrator=1 mandatory=0 shared=0 local=0 download=1",
       "administrator=1 mandatory=0 shared=0 local=0 download=1"},
      {kIdConfigShared,
       "administrator=1 mandatory=0 shared=1 local=0 download=0",
       "administrator=1 mandatory=0 shared=0 local=0 download=1"},
      {kIdConfigLocal,
       "administrator=1 mandatory=0 shared=0 local=1 download=0",
       "administrator=1 mandatory=0 shared=0 local=0 download=1"},
      {kIdConflictShared,
       "administrator=1 mandatory=0 shared=0 local=1 download=0",
       "administrator=1 mandatory=0 shared=1 local=0 download=0"},
      {kIdConflictLocal,
       "administrator=1 mandatory=0 shared=0 local=1 download=0",
       "administrator=1 mandatory=0 shared=0 local=1 download=0"},
      {kIdConflictDownload,
       "administrator=1 mandatory=0 shared=0 local=1 download=0",
       "administrator=1 mandatory=0 shared=0 local=0 download=1"},
      {kIdConflictMandatory,
       "administrator=1 mandatory=0 shared=0 local=1 download=0",
       "administrator=1 mandatory=1 shared=0 local=0 download=1"},
      {kIdConfigMandatory,
       "administrator=1 mandatory=1 shared=0 local=1 download=0",
       "administrator=1 mandatory=1 shared=0 local=0 download=1"},
  };
  Open([&](TestHost& host) {
    ASSERT_TRUE(person::ChooseText(host, kIdPageSelector, "Conflict Resolution"));
    // The stored role is user, which disables this set's radio buttons, and a click on a disabled
    // control fails. The rows that click them need the role switched on first.
    ASSERT_TRUE(person::Click(conflicts_, kIdConflictAdministrator));
    EXPECT_EQ(Enables(kConflictRadios), "111");
    EXPECT_TRUE(conflicts_.IsModified());
    for (std::size_t i = 0; i < std::size(rows); ++i) {
      // Puts the row's index into failure messages. A click that fails ends the loop, since the
      // later rows would start from the wrong state.
      SCOPED_TRACE(i);
      ASSERT_TRUE(person::Click(conflicts_, rows[i].click));
      EXPECT_EQ(Checks(kConfigSet), rows[i].config);
      EXPECT_EQ(Checks(kConflictSet), rows[i].conflict);
    }
  });
}

TEST_F(Pages, TurningTheRoleOffKeepsTheExecutableHomeThatIsOn) {
  Open([&](TestHost& host) {
    ASSERT_TRUE(person::ChooseText(host, kIdPageSelector, "Conflict Resolution"));
    ASSERT_TRUE(person::Click(conflicts_, kIdConfigDownload));
    // Lab starts as administrator, so this click turns the role off. Download was chosen just
    // before, while the buttons were still enabled.
    ASSERT_TRUE(person::Click(conflicts_, kIdConfigAdministrator));
    EXPECT_EQ(Enables(kConfigRadios), "000");
    EXPECT_EQ(Checks(kConfigSet), "administrator=0 mandatory=0 shared=0 local=0 download=1");
    EXPECT_FALSE(person::Click(conflicts_, kIdConfigShared)) << "a disabled button cannot be used";
    // The conflict resolution: administrator, mandatory, shared.
    ASSERT_TRUE(person::Click(conflicts_, kIdConflictAdministrator));
    // Works only after the administrator click above, which enables this set's buttons.
    ASSERT_TRUE(person::Click(conflicts_, kIdConflictShared));
    ASSERT_TRUE(person::Click(conflicts_, kIdConflictMandatory));
    ASSERT_TRUE(person::Click(host, ui::kIdOk));
  });
  EXPECT_TRUE(save_ok_);
  EXPECT_EQ(Key("groups.INI", "Lab", "ROLE"), "user");
  // The executable home is written even though the role is user and its buttons were disabled, so
  // turning the role on again later finds the earlier choice.
  EXPECT_EQ(Key("groups.INI", "Lab", "EXE_HOME"), "download");
  EXPECT_EQ(Key("groups.INI", "CONFLICT RESOLUTION", "ROLE"), "administrator");
  EXPECT_EQ(Key("groups.INI", "CONFLICT RESOLUTION", "EXE_HOME"), "shared");
  EXPECT_EQ(Key("groups.INI", "CONFLICT RESOLUTION", "SELECTION"), "mandatory");
  // Clients take the conflict resolution only at their next refresh: WS1 is not in Lab.
  EXPECT_EQ(Key("clients.INI", "WS1", "EXE_HOME"), "shared");
}

TEST_F(Pages, UndoShowsTheStoredSettingsAgainAndStaysModified) {
  Open([&](TestHost& host) {
    ASSERT_TRUE(person::ChooseText(host, kIdPageSelector, "Conflict Resolution"));
    ASSERT_TRUE(person::Click(conflicts_, kIdConfigAdministrator));
    ASSERT_TRUE(person::Click(conflicts_, kIdConfigMandatory));
    ASSERT_TRUE(person::Click(conflicts_, kIdConflictMandatory));
    // Administrator has to come before shared here, because the stored role, user, keeps the radio
    // buttons disabled.
    ASSERT_TRUE(person::Click(conflicts_, kIdConflictAdministrator));
    ASSERT_TRUE(person::Click(conflicts_, kIdConflictShared));
    // Undo is called on the page itself. Both sets must return to the stored values, and the
    // enabled state must follow the restored roles: on for Lab, off for the conflict resolution.
    conflicts_.Undo();
    EXPECT_EQ(Checks(kConfigSet), "administrator=1 mandatory=0 shared=0 local=1 download=0");
    EXPECT_EQ(Checks(kConflictSet), "administrator=0 mandatory=0 shared=0 local=0 download=1");
    EXPECT_EQ(Enables(kConfigRadios), "111");
    EXPECT_EQ(Enables(kConflictRadios), "000");
    // The page still counts as changed after Undo; RevertAll, by contrast, clears the mark.
    EXPECT_TRUE(conflicts_.IsModified());
  });
}

TEST_F(Pages, AFailedReadShowsUserOptionalSharedAndAFailedWriteFailsTheSave) {
  // The cache is loaded; the shared home disappears before the pages are made.
  WriteConfigFile(true, false);
  Open([&](TestHost& host) {
    // Exactly one box by the time the body starts: the pages have been created, and only one of
    // them reports the failed read.
    ASSERT_EQ(backend_.MessageBoxes().size(), 1u);
    // rfind with position 0 tests whether the text starts with the prefix; the rest of the message
    // is left open.
    EXPECT_EQ(BoxTexts()[0].rfind("An error occurred in the Installer API:getting conflict resolution:\n\n", 0), 0u)
        << BoxTexts()[0];
    ASSERT_TRUE(person::ChooseText(host, kIdPageSelector, "Conflict Resolution"));
    EXPECT_EQ(Checks(kConflictSet), "administrator=0 mandatory=0 shared=1 local=0 download=0");
    // Drops the box from the failed read, so that the loop below sees only those raised by OK.
    backend_.ClearRecords();
    // No control was touched, yet OK is expected to try to write the conflict resolution and to
    // report that this failed.
    ASSERT_TRUE(person::Click(host, ui::kIdOk));
    bool conflict_box = false;
    // The whole list is searched because other steps of the save may raise boxes of their own.
    for (const std::string& text : BoxTexts())
      conflict_box |= text.rfind("An error occurred in the Installer API:setting conflict resolution:", 0) == 0;
    EXPECT_TRUE(conflict_box);
  });
  EXPECT_FALSE(save_ok_) << "a failed save is not reported as a successful one";
}

TEST_F(Pages, OkWithNothingChangedRewritesNothing) {
  // Read before Open: inside the body the name host means the TestHost parameter and hides the
  // fixture's function that gives the file path.
  const std::string groups = read_bytes(host("groups.INI"));
  const std::string clients = read_bytes(host("clients.INI"));
  Open([&](TestHost& host) {
    // Visiting each page and then choosing another configuration makes the pages fill their
    // controls, which must not lead to a write.
    for (const char* page : {"Client Assignments", "Conflict Resolution", "Configurations"})
      ASSERT_TRUE(person::ChooseText(host, kIdPageSelector, page));
    ASSERT_TRUE(person::ChooseText(config_, kIdConfigSelector, "Office"));
    ASSERT_TRUE(person::Click(host, ui::kIdOk));
  });
  EXPECT_TRUE(save_ok_);
  EXPECT_TRUE(backend_.MessageBoxes().empty());
  // Comparing the raw bytes also catches a rewrite that keeps the values but changes the layout,
  // the order or a time stamp.
  EXPECT_EQ(read_bytes(host("groups.INI")), groups);
  EXPECT_EQ(read_bytes(host("clients.INI")), clients);
}

TEST_F(Pages, EveryPageShowsTheConfigurationChosenLast) {
  NameWith("Accounting");
  Open([&](TestHost& host) {
    ASSERT_TRUE(person::ChooseText(config_, kIdConfigSelector, "Office"));
    ASSERT_TRUE(person::ChooseText(host, kIdPageSelector, "Client Assignments"));
    EXPECT_EQ(person::Selected(assignments_, kIdConfigSelector), (Texts{"Office"}));
    EXPECT_EQ(person::Items(assignments_, kIdMemberList), (Texts{"WS1", "WS2"}));
    // The choice now goes the other way, from the assignments page to the conflict page, so each
    // page has to both set the shared selection and follow it.
    ASSERT_TRUE(person::ChooseText(assignments_, kIdConfigSelector, "Lab"));
    ASSERT_TRUE(person::ChooseText(host, kIdPageSelector, "Conflict Resolution"));
    EXPECT_EQ(person::Selected(conflicts_, kIdConfigSelector), (Texts{"Lab"}));

    // A new configuration (sorted after the first entry) is shown on the other pages.
    ASSERT_TRUE(person::ChooseText(host, kIdPageSelector, "Configurations"));
    NameWith("Mail Room");
    ASSERT_TRUE(person::Click(config_, kIdNewButton));
    ASSERT_TRUE(person::ChooseText(host, kIdPageSelector, "Client Assignments"));
    // Mail Room sorts between Lab and Office and moves Office from the second place to the third.
    // A page that kept its old list, or its old place in it, would show the wrong configuration.
    EXPECT_EQ(person::Items(assignments_, kIdConfigSelector), (Texts{"Lab", "Mail Room", "Office"}));
    EXPECT_EQ(person::Selected(assignments_, kIdConfigSelector), (Texts{"Mail Room"}));
    EXPECT_EQ(person::Items(assignments_, kIdMemberList), Texts{});
    ASSERT_TRUE(person::ChooseText(host, kIdPageSelector, "Conflict Resolution"));
    EXPECT_EQ(person::Selected(conflicts_, kIdConfigSelector), (Texts{"Mail Room"}));
    // A new configuration starts as user, optional and shared.
    EXPECT_EQ(Checks(kConfigSet), "administrator=0 mandatory=0 shared=1 local=0 download=0");

    // The configuration page deletes the one shown and selects the first.
    ASSERT_TRUE(person::ChooseText(host, kIdPageSelector, "Configurations"));
    // Answers the question raised by Delete with Yes; boxes that are not yes/no questions get OK.
    AnswerBoxes(ui::kIdYes);
    ASSERT_TRUE(person::Click(config_, kIdDeleteButton));
    ASSERT_TRUE(person::ChooseText(config_, kIdConfigSelector, "Office"));
    ASSERT_TRUE(person::ChooseText(host, kIdPageSelector, "Conflict Resolution"));
    // The conflict page listed Mail Room when it was last shown, so this checks that its selector
    // is refilled after the deletion.
    EXPECT_EQ(person::Items(conflicts_, kIdConfigSelector), (Texts{"Lab", "Office"}));
    EXPECT_EQ(person::Selected(conflicts_, kIdConfigSelector), (Texts{"Office"}));
  });
}

TEST_F(Pages, ANewConfigurationGetsItsProductsClientsAndSettingsFromTheThreePages) {
  NameWith("Accounting");
  Open([&](TestHost& host) {
    ASSERT_TRUE(person::Click(config_, kIdNewButton));
    // The product must be added before the system is changed, because the change empties the list
    // it is taken from.
    ASSERT_TRUE(person::DoubleClickItem(config_, kIdOtherList, 1));  // Drawing
    // Every product is of the kind of Windows 3.1: choosing Windows 95 empties 1018, not 1020.
    ASSERT_TRUE(person::ChooseText(config_, kIdOsSelector, "Windows 95"));
    EXPECT_EQ(person::Items(config_, kIdOtherList), Texts{});
    ASSERT_TRUE(person::ChooseText(host, kIdPageSelector, "Client Assignments"));
    ASSERT_EQ(person::Selected(assignments_, kIdConfigSelector), (Texts{"Accounting"}));
    // A new configuration has no members, so all four clients are in the other list and item 3 is
    // WS4.
    ASSERT_TRUE(person::DoubleClickItem(assignments_, kIdOtherList, 3));  // WS4
    ASSERT_TRUE(person::ChooseText(host, kIdPageSelector, "Conflict Resolution"));
    ASSERT_TRUE(person::Click(conflicts_, kIdConfigAdministrator));
    // Possible only once the administrator click above has enabled the buttons.
    ASSERT_TRUE(person::Click(conflicts_, kIdConfigDownload));
    ASSERT_TRUE(person::Click(conflicts_, kIdConfigMandatory));
    // Deleted in the same run: Office, and a configuration made and dropped again.
    ASSERT_TRUE(person::ChooseText(host, kIdPageSelector, "Configurations"));
    ASSERT_TRUE(person::ChooseText(config_, kIdConfigSelector, "Office"));
    AnswerBoxes(ui::kIdYes);
    // Office is in the store, so OK removes it through the cache's delete, which runs after the
    // configurations have been saved.
    ASSERT_TRUE(person::Click(config_, kIdDeleteButton));
    NameWith("Scratch");
    ASSERT_TRUE(person::Click(config_, kIdNewButton));
    // Scratch was never stored. The host's OK passes only deleted items that are also stored to
    // the cache's delete, so this one must vanish without leaving a section behind.
    ASSERT_TRUE(person::Click(config_, kIdDeleteButton));
    ASSERT_TRUE(person::Click(host, ui::kIdOk));
  });
  EXPECT_TRUE(save_ok_);
  EXPECT_EQ(Key("groups.INI", "Accounting", "PRODUCTL1"), "DRAW");
  EXPECT_EQ(Key("groups.INI", "Accounting", "OS"), "Windows 95");
  EXPECT_EQ(Key("groups.INI", "Accounting", "ROLE"), "administrator");
  EXPECT_EQ(Key("groups.INI", "Accounting", "EXE_HOME"), "download");
  EXPECT_EQ(Key("groups.INI", "Accounting", "SELECTION"), "mandatory");
  EXPECT_EQ(Key("clients.INI", "WS4", "CONFL1"), "Accounting");
  // The client's own settings are derived in the same save: WS4 takes download from Accounting,
  // the configuration it was just put in.
  EXPECT_EQ(Key("clients.INI", "WS4", "EXE_HOME"), "download");
  EXPECT_FALSE(HasSection("groups.INI", "Office"));
  EXPECT_FALSE(HasSection("groups.INI", "Scratch"));
  // WS1 belonged only to Office, so deleting Office sends it to New Clients.
  EXPECT_EQ(Key("clients.INI", "WS1", "CONFL1"), "New Clients");
  // Lab was not edited, and its product line must come through the save unchanged.
  EXPECT_EQ(Key("groups.INI", "Lab", "PRODUCTL1"), "CORE,SQL,GONE");
}

TEST_F(Pages, WithNoConfigurationLeftNoPageShowsMembership) {
  Open([&](TestHost& host) {
    AnswerBoxes(ui::kIdYes);
    ASSERT_TRUE(person::Click(config_, kIdDeleteButton));
    // After the first deletion the page selects the remaining configuration, so a second click
    // removes that one and the list is empty.
    ASSERT_TRUE(person::Click(config_, kIdDeleteButton));
    ASSERT_TRUE(person::ChooseText(host, kIdPageSelector, "Client Assignments"));
    EXPECT_EQ(person::Items(assignments_, kIdConfigSelector), Texts{});
    EXPECT_EQ(person::Items(assignments_, kIdMemberList), Texts{});
    // With nothing chosen no client can be a member, so all four stand on the other side, and both
    // buttons stay disabled because there is no configuration to move them into or out of.
    EXPECT_EQ(person::Items(assignments_, kIdOtherList), (Texts{"WS1", "WS2", "WS3", "WS4"}));
    EXPECT_FALSE(person::Enabled(assignments_, kIdAddButton));
    EXPECT_FALSE(person::Enabled(assignments_, kIdRemoveButton));
    ASSERT_TRUE(person::ChooseText(host, kIdPageSelector, "Conflict Resolution"));
    // Without a configuration the set falls back to user, optional and shared, the same values a
    // new configuration starts with.
    EXPECT_EQ(Checks(kConfigSet), "administrator=0 mandatory=0 shared=1 local=0 download=0");
    EXPECT_EQ(Enables(kConfigRadios), "000");
  });
}

TEST_F(Pages, RevertAllBringsEveryPageBackToTheStore) {
  Open([&](TestHost& host) {
    ASSERT_TRUE(person::ChooseText(host, kIdPageSelector, "Client Assignments"));
    ASSERT_TRUE(person::DoubleClickItem(assignments_, kIdOtherList, 0));  // WS1 into Lab
    ASSERT_TRUE(person::ChooseText(host, kIdPageSelector, "Conflict Resolution"));
    ASSERT_TRUE(person::Click(conflicts_, kIdConfigMandatory));
    ASSERT_TRUE(person::Click(conflicts_, kIdConflictAdministrator));
    // The host rebuilds the working list from the cache before it reverts the pages. In the other
    // order the pages would be reverted while the list still held the edits.
    host.RevertAll();
    for (const CConfigPage* page : host.Pages()) EXPECT_FALSE(page->IsModified());
    EXPECT_EQ(Checks(kConfigSet), "administrator=1 mandatory=0 shared=0 local=1 download=0");
    EXPECT_EQ(Checks(kConflictSet), "administrator=0 mandatory=0 shared=0 local=0 download=1");
    ASSERT_TRUE(person::ChooseText(host, kIdPageSelector, "Client Assignments"));
    // The assignments page was hidden during the revert, so showing it again checks that the move
    // of WS1 into Lab is gone there too.
    EXPECT_EQ(person::Items(assignments_, kIdMemberList), (Texts{"WS2", "WS3"}));
    EXPECT_EQ(person::Items(assignments_, kIdOtherList), (Texts{"WS1", "WS4"}));
  });
}

}  // namespace
}  // namespace bmx::app::test
