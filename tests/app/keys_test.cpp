// The keyboard in the main window of the real application: Tab and Shift+Tab
// through the page list, the page shown and the buttons, and Alt+letter
// reaching the control its label names, in both language modules.
#include <string>
#include <vector>

#include "sample_fixture.hpp"

namespace bmx::app::test {
namespace {

using Keys = SampleTest;

int FocusedId(const ui::Dialog& main) {
  const ui::ControlState* f = main.FocusState();
  return f == nullptr ? 0 : f->id;
}

// Tab (or Shift+Tab) from the page list until the focus is back there.
std::vector<int> TabRound(CAdminDialog& main, bool backward) {
  std::vector<int> ids;
  EXPECT_TRUE(person::Focus(main, kIdPageSelector));
  for (int i = 0; i < 40; ++i) {
    EXPECT_TRUE(person::PressTab(main, backward));
    if (FocusedId(main) == kIdPageSelector) return ids;
    ids.push_back(FocusedId(main));
  }
  ADD_FAILURE() << "Tab never came back to the page list";
  return ids;
}

// Each page's own controls come between the page list and the buttons, in
// template order; disabled ones (Add and Remove with nothing selected, the
// executable homes of a user configuration) are passed over.
TEST_F(Keys, TabRunsFromThePageListThroughThePageToTheButtonsAndBack) {
  const std::vector<int> buttons = {ui::kIdOk, ui::kIdCancel, kIdRevertAll, kIdUndoPage, kIdHelp};
  const struct {
    int page;
    int administrator;  // check box turned on first (0: none)
    std::vector<int> own;
  } cases[] = {
      {0, 0,
       {kIdConfigSelector, kIdNewButton, kIdDeleteButton, kIdOsSelector, kIdOtherFilter, kIdOtherList,
        kIdMemberFilter, kIdMemberList}},
      {1, 0, {kIdConfigSelector, kIdOtherFilter, kIdOtherList, kIdMemberFilter, kIdMemberList}},
      {2, 0, {kIdConfigSelector, kIdConfigAdministrator, kIdConfigMandatory, kIdConflictAdministrator,
              kIdConflictMandatory}},
      {2, kIdConfigAdministrator,
       {kIdConfigSelector, kIdConfigAdministrator, kIdConfigMandatory, kIdConfigShared, kIdConfigLocal,
        kIdConfigDownload, kIdConflictAdministrator, kIdConflictMandatory}},
  };
  RunProgram([&](CAdminDialog& main) {
    for (const auto& c : cases) {
      SCOPED_TRACE("page " + std::to_string(c.page));
      ASSERT_TRUE(person::Choose(main, kIdPageSelector, c.page));
      if (c.administrator != 0) {
        ASSERT_TRUE(person::Click(*main.VisiblePage(), c.administrator));
      }
      std::vector<int> expected = c.own;
      expected.insert(expected.end(), buttons.begin(), buttons.end());
      EXPECT_EQ(TabRound(main, false), expected);
      EXPECT_EQ(TabRound(main, true), std::vector<int>(expected.rbegin(), expected.rend()));
    }
    person::Click(main, ui::kIdCancel);
  });
}

// Alt+letter in each language: a label's mnemonic gives the focus to the
// control after it (a list's label: the filter field above the list), a check box's or radio button's clicks it; the hidden
// pages' mnemonics and those of disabled buttons do nothing. The rows run in
// order in one session, so a check box turned on enables what follows it.
TEST_F(Keys, AltAndAMnemonicReachItsControlOnThePageShown) {
  struct Press {
    int page;
    char32_t key;
    int focus;    // the control focused after the press (0: the press does nothing)
    int checked;  // a check or radio button that is then on (0: none)
  };
  const struct {
    const char* language;
    std::vector<Press> presses;
  } cases[] = {
      {"us",
       {{0, U'p', kIdPageSelector, 0},
        {0, U'I', kIdOtherFilter, 0},
        {0, U'f', kIdMemberFilter, 0},
        {0, U'o', kIdOsSelector, 0},
        {0, U'c', kIdConfigSelector, 0},
        {0, U's', 0, 0},  // "A&ssign" and "&Shared" are on hidden pages
        {0, U'a', 0, 0},  // "&Add >>" is disabled
        {1, U'o', kIdOtherFilter, 0},
        {1, U'l', kIdMemberFilter, 0},
        {2, U'a', kIdConfigAdministrator, kIdConfigAdministrator},
        {2, U's', kIdConfigShared, kIdConfigShared},
        {2, U'o', kIdConflictAdministrator, kIdConflictAdministrator},
        {2, U'r', kIdConflictShared, kIdConflictShared},
        {2, U'n', kIdConflictDownload, kIdConflictDownload}}},
      {"d",
       {{0, U's', kIdPageSelector, 0},
        {0, U'p', kIdOtherFilter, 0},
        {0, U'F', kIdMemberFilter, 0},
        {0, U'b', kIdOsSelector, 0},
        {0, U'i', 0, 0},  // "H&inzufügen >>" is disabled
        {1, U'a', kIdOtherFilter, 0},
        {1, U'c', kIdMemberFilter, 0},
        {2, U'a', kIdConfigAdministrator, kIdConfigAdministrator},
        {2, U'e', kIdConfigDownload, kIdConfigDownload},
        {2, U'n', kIdConflictAdministrator, kIdConflictAdministrator},
        {2, U'd', kIdConflictDownload, kIdConflictDownload}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    FreshApp().language = c.language;
    RunProgram([&](CAdminDialog& main) {
      for (const Press& p : c.presses) {
        SCOPED_TRACE("page " + std::to_string(p.page) + ", Alt+" + std::string(1, static_cast<char>(p.key)));
        ASSERT_TRUE(person::Choose(main, kIdPageSelector, p.page));
        const int before = FocusedId(main);
        EXPECT_EQ(person::PressMnemonic(main, p.key), p.focus != 0);
        EXPECT_EQ(FocusedId(main), p.focus != 0 ? p.focus : before);
        if (p.checked != 0) {
          EXPECT_EQ(person::Checked(*main.VisiblePage(), p.checked), 1);
        }
      }
      // The main window's buttons answer on every page.
      ASSERT_TRUE(person::PressMnemonic(main, U'h'));
      person::Click(main, ui::kIdCancel);
    });
  }
  ASSERT_EQ(backend_.HelpRequests().size(), 2u);
}

}  // namespace
}  // namespace bmx::app::test
