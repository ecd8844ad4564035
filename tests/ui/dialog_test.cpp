// Dialog windows: the modal run, child dialogs placed in another, the
// message map and the default processing of IDOK, IDCANCEL, Enter, Escape
// and the close box, modal blocking, focus and data exchange.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "headless_fixture.hpp"
#include "ui/button.hpp"
#include "ui/combo_box.hpp"
#include "ui/data_exchange.hpp"
#include "ui/edit.hpp"
#include "ui/list_box.hpp"
#include "ui/message_box.hpp"

namespace bmx::ui::test {
namespace {

using DialogTest = HeadlessTest;

// Records the order of what the framework calls.
class TracingDialog : public Dialog {
 public:
  explicit TracingDialog(int id, Dialog* parent = nullptr) : Dialog(id, parent) {}
  std::vector<std::string> trace;
  // Nonzero makes OnInitDialog end the dialog with this result; 0 means initialisation runs
  // through, so a result of 0 cannot be requested this way.
  int end_in_init = 0;
  // Returned from OnInitDialog. With false the framework sets no initial focus, which the focus
  // test relies on.
  bool init_result = true;

 protected:
  bool OnInitDialog() override {
    // Recorded before the base call, so the entry shows the visibility the window has on entering
    // initialisation.
    trace.push_back(std::string("init visible=") + (IsWindowVisible() ? "1" : "0"));
    Dialog::OnInitDialog();
    if (end_in_init) EndDialog(end_in_init);
    return init_result;
  }
  // Called on changes of the window's own shown state. It only records, so the trace holds one
  // entry per notification.
  void OnShowWindow(bool show) override { trace.push_back(show ? "show" : "hide"); }
  void OnOK() override {
    trace.push_back("ok");
    Dialog::OnOK();
  }
  void OnCancel() override {
    trace.push_back("cancel");
    Dialog::OnCancel();
  }
};

TEST_F(DialogTest, DoModalInitialisesShowsRunsAndReturnsTheEndResult) {
  TracingDialog dialog(300);
  const int result = Run(dialog, [&](Dialog& d) {
    EXPECT_TRUE(headless::Shown(d));
    EXPECT_TRUE(d.IsModal());
    EXPECT_EQ(Dialog::ActiveWindow(), &d);
    d.EndDialog(17);
    EXPECT_TRUE(d.IsOpen());  // until the handler returns
  });
  EXPECT_EQ(result, 17);
  // No "hide" follows "show": ending the run closes the window without a show notification.
  EXPECT_EQ(dialog.trace, (std::vector<std::string>{"init visible=0", "show"}));
  EXPECT_FALSE(dialog.IsOpen());
  EXPECT_TRUE(Dialog::TopLevels().empty());
  ASSERT_EQ(backend_.ModalRuns().size(), 1u);
  EXPECT_EQ(backend_.ModalRuns()[0].template_id, 300);
  EXPECT_EQ(backend_.ModalRuns()[0].result, 17);
}

TEST_F(DialogTest, EndDialogDuringInitialisationNeverShowsTheWindow) {
  TracingDialog dialog(300);
  dialog.end_in_init = 9;
  bool ran = false;
  // The handler is registered only to prove that it is not reached: a dialog ended in OnInitDialog
  // returns its result without entering the modal run, so the trace has no "show" either.
  backend_.OnModal(300, [&](Dialog&) { ran = true; });
  EXPECT_EQ(dialog.DoModal(), 9);
  EXPECT_FALSE(ran);
  EXPECT_EQ(dialog.trace, (std::vector<std::string>{"init visible=0"}));
}

TEST_F(DialogTest, CannotBeCreatedWithoutTemplateBackendOrParent) {
  Dialog missing(4242);
  EXPECT_EQ(missing.DoModal(), -1);
  Dialog child(201);
  Dialog closed(200);
  // A parent object is not enough, its window must be open; `closed` was never run, so Create
  // refuses it just as it refuses null.
  EXPECT_FALSE(child.Create(&closed));
  EXPECT_FALSE(child.Create(nullptr));
  app_.SetBackend(nullptr);
  Dialog plain(300);
  EXPECT_EQ(plain.DoModal(), -1);
  // The backend is put back first, so that the last failure can come only from the absent resource
  // module.
  app_.SetBackend(&backend_);
  app_.SetResourceModule(nullptr);
  EXPECT_EQ(plain.DoModal(), -1);
}

TEST_F(DialogTest, UnhandledModalDialogIsCancelledAndCounted) {
  Dialog dialog(300);
  // With no handler registered for template 300 the backend answers with kIdCancel instead of
  // waiting, and records the run as not handled.
  EXPECT_EQ(dialog.DoModal(), kIdCancel);
  EXPECT_EQ(backend_.Unanswered(), 1);
  EXPECT_FALSE(backend_.ModalRuns()[0].handled);
}

struct KeyRow {
  int template_id;
  const char* act;       // "enter", "escape", "close"
  int disable;           // control disabled first (0: none)
  unsigned gray;         // system command grayed first (0: none)
  // What the input function must return: false when the disabled button, the grayed command or the
  // absent system menu stops the action.
  bool possible;
  int result;            // DoModal's result (0: still open, ended by the test)
  const char* trace;
};

// Dialog 100 has a default button; 300 has OK and Cancel but no default
// button and no system menu; 301 has no buttons at all.
const KeyRow kKeyRows[] = {
    {100, "enter", 0, 0, true, kIdOk, "ok"},
    {100, "enter", 1, 0, false, 0, ""},
    {100, "escape", 0, 0, true, kIdCancel, "cancel"},
    {100, "escape", 2, 0, false, 0, ""},
    {100, "close", 0, 0, true, kIdCancel, "cancel"},
    {100, "close", 0, kScClose, false, 0, ""},
    {300, "enter", 0, 0, true, kIdOk, "ok"},
    {300, "enter", 1, 0, false, 0, ""},
    {300, "close", 0, 0, false, 0, ""},
    {301, "enter", 0, 0, true, kIdOk, "ok"},
    {301, "escape", 0, 0, true, kIdCancel, "cancel"},
};

// Each row opens a fresh dialog, prepares it, performs one action and then compares the return
// value, the modal result and the OnOK or OnCancel calls.
TEST_F(DialogTest, EnterEscapeAndTheCloseBoxReachOkAndCancel) {
  for (std::size_t i = 0; i < std::size(kKeyRows); ++i) {
    SCOPED_TRACE(i);
    const KeyRow& row = kKeyRows[i];
    TracingDialog dialog(row.template_id);
    const int result = Run(dialog, [&](Dialog& d) {
      if (row.disable) d.GetDlgItem(row.disable)->EnableWindow(false);
      if (row.gray) d.GetSystemMenu()->GrayItem(row.gray);
      const std::string act = row.act;
      const bool did = act == "enter"    ? headless::PressEnter(d)
                       : act == "escape" ? headless::PressEscape(d)
                                         : headless::CloseWindow(d);
      EXPECT_EQ(did, row.possible);
      // A refused action leaves the dialog open. Ending it here with 0 keeps Run from ending it
      // with kIdOk, which would make a refused Enter look like a successful one.
      if (!d.HasEnded()) d.EndDialog(0);
    });
    EXPECT_EQ(result, row.result);
    std::string trace;
    // The trace also holds the "init" and "show" entries, so only the command entries are joined:
    // init, show, ok gives "ok", and a refused action gives an empty string.
    for (const std::string& t : dialog.trace)
      if (t == "ok" || t == "cancel") trace += t;
    EXPECT_EQ(trace, row.trace);
  }
}

TEST_F(DialogTest, MessageMapEntriesWinOverTheDefaultsAndReplaceEachOther) {
  TracingDialog dialog(100);
  std::string seen;
  dialog.OnNotify(kIdOk, Notify::kClicked, [&] { seen += "first"; });
  // Same control and same notification as the line before, so this entry takes the place of the
  // first instead of running after it.
  dialog.OnNotify(kIdOk, Notify::kClicked, [&] { seen += "second"; });
  dialog.OnNotify(50, Notify::kClicked, [&] {
    seen += "+50";
    // Replacing the entry that is being run must not disturb the current call. The first click
    // adds "+50" and the new handler serves from the second click on.
    dialog.OnNotify(50, Notify::kClicked, [&] { seen += "+replaced"; });  // from inside a handler
  });
  Run(dialog, [&](Dialog& d) {
    EXPECT_TRUE(headless::Click(d, kIdOk));
    EXPECT_TRUE(headless::Click(d, 50));
    EXPECT_TRUE(headless::Click(d, 50));
    // A mapped IDOK keeps the default OnOK from running, so the click does not end the dialog; Run
    // does that after the body.
    EXPECT_FALSE(d.HasEnded());
  });
  EXPECT_EQ(seen, "second+50+replaced");
  EXPECT_EQ(std::count(dialog.trace.begin(), dialog.trace.end(), "ok"), 0);
}

TEST_F(DialogTest, ChildDialogsArePlacedHiddenAndShownInsideTheirParent) {
  Dialog main(200);
  TracingDialog page(201);
  // Both windows map id 7, so the two counters show that a click in the page reaches the page's
  // own map and not its parent's.
  int page_clicks = 0, main_clicks = 0;
  page.OnNotify(7, Notify::kClicked, [&] { ++page_clicks; });
  main.OnNotify(7, Notify::kClicked, [&] { ++main_clicks; });
  Run(main, [&](Dialog& d) {
    ASSERT_TRUE(page.Create(&d));
    EXPECT_TRUE(page.IsChild());
    EXPECT_EQ(page.GetParent(), &d);
    EXPECT_EQ(page.TopLevel(), &d);
    EXPECT_FALSE(headless::Shown(page));
    EXPECT_FALSE(headless::Click(page, 7));  // a hidden page cannot be used
    // Control 1022 of the main window marks the place for the page. Its rectangle and the page's
    // are in the same coordinates, so the corner can be passed on unchanged.
    const Rect frame = d.GetDlgItem(1022)->GetRect();
    page.SetWindowPos(frame.TopLeft());
    EXPECT_EQ(page.GetWindowRect().TopLeft(), frame.TopLeft());
    page.ShowWindow(true);
    page.ShowWindow(true);  // no change, no second notification
    EXPECT_TRUE(headless::Shown(page));
    EXPECT_TRUE(headless::Click(page, 7));
    d.ShowWindow(false);
    // Visibility depends on the parent as well, while IsShownItself keeps the page's own state;
    // showing the parent again therefore needs no call on the page.
    EXPECT_FALSE(page.IsWindowVisible());
    EXPECT_TRUE(page.IsShownItself());
    d.ShowWindow(true);
    page.ShowWindow(false);
    // Enter in a page presses the main window's default button.
    page.ShowWindow(true);
    EXPECT_TRUE(headless::Focus(page, 1019));
    EXPECT_TRUE(headless::PressEnter(page));
    EXPECT_TRUE(d.HasEnded());
    EXPECT_EQ(d.EndResult(), kIdOk);
  });
  EXPECT_EQ(page_clicks, 1);
  EXPECT_EQ(main_clicks, 0);
  // The repeated ShowWindow(true) and the hiding of the parent add nothing. The entries come from
  // the first show, the page's own hide and the show before Enter.
  EXPECT_EQ(page.trace, (std::vector<std::string>{"init visible=0", "show", "hide", "show"}));
  EXPECT_FALSE(page.IsOpen());  // destroyed with its parent
}

// A page's controls come in the tab order after the control it was placed
// after, a page without a place after all of the window's own controls;
// hidden pages, disabled and unfocusable controls are passed over.
TEST_F(DialogTest, TabVisitsEachPageWhereItWasPlacedAndPassesOverWhatCannotTakeTheFocus) {
  Dialog main(200);
  Dialog page(201), unplaced(202);
  // Asked of the main window, yet it also gives the ids of controls inside its pages; 0 stands for
  // no focus.
  const auto focused = [&main] { return main.FocusState() == nullptr ? 0 : main.FocusState()->id; };
  const auto round = [&](bool backward) {
    std::vector<int> ids;
    // Eight steps are more than the longest cycle here, six controls, so each round also shows the
    // wrap to the start.
    for (int i = 0; i < 8; ++i) {
      EXPECT_TRUE(headless::PressTab(main, backward));
      ids.push_back(focused());
    }
    return ids;
  };
  Run(main, [&](Dialog& d) {
    ASSERT_TRUE(page.Create(&d));
    ASSERT_TRUE(unplaced.Create(&d));
    page.SetTabOrderAfter(1021);
    page.ShowWindow(true);
    unplaced.ShowWindow(true);
    ASSERT_TRUE(headless::Focus(d, 1021));
    // From 1021 the focus enters the page placed after it (1019, 7), returns to the main window
    // (1, 2), visits the unplaced page (1023) and wraps to 1021. The round ends on 7, where the
    // backward one starts.
    EXPECT_EQ(round(false), (std::vector<int>{1019, 7, 1, 2, 1023, 1021, 1019, 7}));
    EXPECT_EQ(round(true), (std::vector<int>{1019, 1021, 1023, 2, 1, 7, 1019, 1021}));
    unplaced.ShowWindow(false);
    page.GetDlgItem(7)->EnableWindow(false);
    // With 1023 hidden and 7 disabled four stops remain, so the eight steps go round exactly
    // twice, starting from 1021 where the backward round ended.
    EXPECT_EQ(round(false), (std::vector<int>{1019, 1, 2, 1021, 1019, 1, 2, 1021}));
  });
}

TEST_F(DialogTest, AModalDialogAndAMessageBoxBlockTheirOwner) {
  Dialog main(200);
  Dialog inner(300, &main);
  // Runs nested, while the main dialog's own handler waits in inner.DoModal(), so both windows are
  // open and the owner's refusals can be checked.
  backend_.OnModal(300, [&](Dialog& d) {
    EXPECT_EQ(d.GetParent(), &main);
    EXPECT_FALSE(headless::Click(main, kIdOk));
    EXPECT_FALSE(headless::PressEscape(main));
    EXPECT_TRUE(headless::Click(d, 6));
    d.EndDialog(3);
  });
  backend_.OnMessageBox([&](const MessageBoxRequest&) {
    EXPECT_FALSE(headless::Choose(main, 1021, 0));
    return kIdOk;
  });
  Run(main, [&](Dialog& d) {
    // The combo box needs an entry, or Choose with index 0 could be refused for want of an item
    // and would prove nothing about blocking.
    d.GetItem<ComboBox>(1021)->AddString("page");
    EXPECT_EQ(inner.DoModal(), 3);
    EXPECT_EQ(MessageBox("hello"), kIdOk);
    EXPECT_TRUE(headless::Choose(d, 1021, 0));  // free again
  });
  EXPECT_EQ(backend_.Unanswered(), 0);
}

TEST_F(DialogTest, FocusGoesToTheFirstControlThatTakesItUnlessInitSaysOtherwise) {
  TracingDialog first(100);
  Run(first, [](Dialog& d) {
    ASSERT_NE(d.GetFocus(), nullptr);
    EXPECT_EQ(d.GetFocus()->GetDlgCtrlID(), 10);
    d.GetDlgItem(30)->SetFocus();
    EXPECT_TRUE(d.GetDlgItem(30)->HasFocus());
    EXPECT_FALSE(headless::Focus(d, 51));  // disabled
    EXPECT_TRUE(headless::Click(d, 40));
    EXPECT_EQ(d.GetFocus()->GetDlgCtrlID(), 40);
  });
  TracingDialog none(100);
  none.init_result = false;
  Run(none, [](Dialog& d) { EXPECT_EQ(d.GetFocus(), nullptr); });
}

// A dialog with members bound by data exchange.
class ExchangeDialog : public Dialog {
 public:
  ExchangeDialog() : Dialog(100) {}
  std::string name = "start";
  std::int16_t check = 1;
  int radio = 0;
  ListBox list;
  // Adds an exchange with control 4242, which the template does not have, so that UpdateData fails
  // on demand.
  bool with_missing = false;

 protected:
  // One list of bindings serves both directions: UpdateData(true) copies from the controls to the
  // members, UpdateData(false) from the members to the controls.
  void DoDataExchange(DataExchange& dx) override {
    ExchangeControl(dx, 10, list);
    ExchangeText(dx, 30, name);
    ExchangeCheck(dx, 40, check);
    ExchangeCheck(dx, 41, radio);
    if (with_missing) ExchangeText(dx, 4242, name);
  }
};

TEST_F(DialogTest, DataExchangeCopiesBothWaysAndFailsOnMissingControls) {
  ExchangeDialog dialog;
  Run(dialog, [&](Dialog& d) {
    EXPECT_TRUE(dialog.list.IsAttached());  // bound by OnInitDialog's exchange
    EXPECT_EQ(headless::Text(d, 30), "start");
    EXPECT_EQ(headless::Checked(d, 40), 1);
    // Typing adds to the text already there, "start" plus "ed", which gives the "started" expected
    // after the copy.
    EXPECT_TRUE(headless::Type(d, 30, "ed"));
    EXPECT_TRUE(headless::Click(d, 40));
    EXPECT_TRUE(headless::Click(d, 41));
    EXPECT_EQ(dialog.name, "start");  // nothing copied yet
    EXPECT_TRUE(d.UpdateData(true));
    EXPECT_EQ(dialog.name, "started");
    EXPECT_EQ(dialog.check, 0);
    EXPECT_EQ(dialog.radio, 1);
    dialog.radio = 0;
    EXPECT_TRUE(d.UpdateData(false));
    EXPECT_EQ(headless::Checked(d, 41), 0);
    dialog.with_missing = true;
    EXPECT_FALSE(d.UpdateData(true));
    // The default OK stops at a failed exchange.
    EXPECT_TRUE(headless::PressEnter(d));
    // PressEnter reports true because the button could be pressed, but OnOK leaves the dialog open
    // when its exchange fails. Once the missing binding is gone the same key ends it.
    EXPECT_FALSE(d.HasEnded());
    dialog.with_missing = false;
    EXPECT_TRUE(headless::PressEnter(d));
    EXPECT_TRUE(d.HasEnded());
  });
}

}  // namespace
}  // namespace bmx::ui::test
