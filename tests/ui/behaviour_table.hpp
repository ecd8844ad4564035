// One table of what a person does to dialog 100 and what must follow: the
// notifications its message map receives (and the default processing of
// IDOK, IDCANCEL, close and system commands) and what the watched control
// then shows. Both backends run it, each with its own Person: the headless
// one through the model's input functions, the Qt one through real mouse and
// keyboard events on the drawn window.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ui/combo_box.hpp"
#include "ui/control_state.hpp"
#include "ui/dialog.hpp"
#include "ui/ids.hpp"
#include "ui/list_box.hpp"

namespace bmx::ui::test {

// The controls of dialog 100 (ui_fixture.hpp) the table acts on.
inline constexpr int kList = 10;        // Alpha, Beta, Gamma, Delta
inline constexpr int kSortedList = 11;  // sorted: Apple, fig, pear
inline constexpr int kColours = 20;     // combo box: Red, Green, Blue
inline constexpr int kEdit = 30;
inline constexpr int kCheck = 40;
inline constexpr int kRadioOne = 41;
inline constexpr int kRadioTwo = 42;
inline constexpr int kPush = 50;
inline constexpr int kOff = 51;  // disabled
inline constexpr int kHidden = 52;

// The name the control's notifications are logged under: kList => "list".
inline std::string ControlName(int id) {
  switch (id) {
    case kList: return "list";
    case kSortedList: return "sorted";
    case kColours: return "colours";
    case kEdit: return "edit";
    case kCheck: return "check";
    case kRadioOne: return "one";
    case kRadioTwo: return "two";
    case kPush: return "push";
    case kOff: return "off";
    case kHidden: return "hidden";
  }
  return std::to_string(id);
}

// Dialog 100, recording every notification, the OK / Cancel defaults
// (without ending the dialog), close and system commands.
class RecordingDialog : public Dialog {
 public:
  RecordingDialog() : Dialog(100) {
    for (int id : {kList, kSortedList, kColours, kEdit, kCheck, kRadioOne, kRadioTwo, kPush, kOff, kHidden})
      for (Notify n : {Notify::kClicked, Notify::kSelChange, Notify::kDoubleClicked, Notify::kSelEndOk, Notify::kChange})
        OnNotify(id, n, [this, id, n] { log.push_back(ControlName(id) + ":" + Name(n)); });
    // Only the first list takes Enter and Delete for itself.
    for (Notify n : {Notify::kEnterKey, Notify::kDeleteKey})
      OnNotify(kList, n, [this, n] { log.push_back(ControlName(kList) + ":" + Name(n)); });
  }
  std::vector<std::string> log;

  static const char* Name(Notify n) {
    switch (n) {
      case Notify::kClicked: return "clk";
      case Notify::kSelChange: return "sel";
      case Notify::kDoubleClicked: return "dbl";
      case Notify::kSelEndOk: return "endok";
      case Notify::kChange: return "chg";
      case Notify::kEnterKey: return "enter";
      case Notify::kDeleteKey: return "del";
    }
    return "?";
  }

 protected:
  bool OnInitDialog() override {
    Dialog::OnInitDialog();
    auto* a = GetItem<ListBox>(kList);
    for (const char* t : {"Alpha", "Beta", "Gamma", "Delta"}) a->AddString(t);
    auto* b = GetItem<ListBox>(kSortedList);
    for (const char* t : {"pear", "Apple", "fig"}) b->AddString(t);
    auto* c = GetItem<ComboBox>(kColours);
    for (const char* t : {"Red", "Green", "Blue"}) c->AddString(t);
    return true;
  }
  void OnOK() override { log.push_back("ok"); }
  void OnCancel() override { log.push_back("cancel"); }
  void OnClose() override {
    log.push_back("close");
    Dialog::OnClose();
  }
  void OnSysCommand(unsigned command) override {
    char buf[16];
    std::snprintf(buf, sizeof buf, "sys:%X", command);
    log.push_back(buf);
    Dialog::OnSysCommand(command);
  }
};

enum class Act {
  kClick, kClickItem, kShiftClickItem, kSelectAll, kDoubleClickItem, kChoose, kType, kErase, kFocus, kEnter,
  kDelete, kEscape,
  kPickSystemMenu, kMinimize, kRestore, kClose,
  kProgramDisable, kProgramGray,  // what the application does between the person's actions
};

// What a person at one backend can do.
class Person {
 public:
  virtual ~Person() = default;
  // True when the backend tells whether the person could act (headless);
  // a real window takes the event either way and the model refuses it.
  [[nodiscard]] virtual bool ReportsRefusal() const = 0;
  virtual bool Click(Dialog& d, int id) = 0;
  virtual bool ClickItem(Dialog& d, int id, int index) = 0;
  virtual bool ShiftClickItem(Dialog& d, int id, int index) = 0;
  virtual bool SelectAll(Dialog& d, int id) = 0;  // Ctrl+A
  virtual bool PressDelete(Dialog& d) = 0;
  virtual bool DoubleClickItem(Dialog& d, int id, int index) = 0;
  virtual bool Choose(Dialog& d, int id, int index) = 0;
  virtual bool Type(Dialog& d, int id, const std::string& text) = 0;
  virtual bool Erase(Dialog& d, int id) = 0;
  virtual bool Focus(Dialog& d, int id) = 0;
  virtual bool PressEnter(Dialog& d) = 0;
  virtual bool PressEscape(Dialog& d) = 0;
  virtual bool PickSystemMenu(Dialog& d, unsigned command) = 0;
  virtual bool Minimize(Dialog& d) = 0;
  virtual bool Restore(Dialog& d) = 0;
  virtual bool Close(Dialog& d) = 0;
  // Checks what is drawn against the model after each step.
  virtual void CheckDrawn(Dialog&) {}
};

struct Step {
  Act act;
  int id;            // control, or system command
  int index;         // item
  const char* text;  // typed text
  const char* log;   // notifications, space-separated
  int watch;         // control whose state is checked (0: the window)
  const char* shows;
  bool possible;     // a person can do it
};

// The state of a control (or, for 0, of the window) as a person sees it.
inline std::string Describe(const Dialog& d, int id) {
  if (id == 0) return d.IsIconic() ? "minimized" : "normal";
  const ControlState* c = d.FindControl(id);
  if (c == nullptr) return "missing";
  std::string out;
  switch (c->kind) {
    case res::ControlKind::kListBox:
      for (const Item& item : c->items.Items()) out += (out.empty() ? "" : "|") + std::string(item.selected ? "*" : "") + item.text;
      return out;
    case res::ControlKind::kComboBox:
      for (int i = 0; i < c->items.Count(); ++i)
        out += (i ? "|" : "") + (i == c->cur_sel ? "[" + c->items.At(i)->text + "]" : c->items.At(i)->text);
      return out;
    case res::ControlKind::kEdit: return "'" + c->text + "'";
    case res::ControlKind::kCheckBox:
    case res::ControlKind::kRadioButton: return c->check ? "on" : "off";
    default: return c->enabled ? "enabled" : "disabled";
  }
}

inline const Step kBehaviour[] = {
    {Act::kClickItem, kList, 1, "", "list:sel", kList, "Alpha|*Beta|Gamma|Delta", true},
    {Act::kClickItem, kList, 3, "", "list:sel", kList, "Alpha|*Beta|Gamma|*Delta", true},
    {Act::kClickItem, kList, 1, "", "list:sel", kList, "Alpha|Beta|Gamma|*Delta", true},
    {Act::kDoubleClickItem, kList, 0, "", "list:sel list:dbl", kList, "*Alpha|Beta|Gamma|*Delta", true},
    {Act::kDoubleClickItem, kList, 0, "", "list:sel list:sel list:dbl", kList, "*Alpha|Beta|Gamma|*Delta", true},
    // Shift+click selects from the last item clicked (the double click's) to this one.
    {Act::kShiftClickItem, kList, 2, "", "list:sel", kList, "*Alpha|*Beta|*Gamma|*Delta", true},
    {Act::kClickItem, kList, 1, "", "list:sel", kList, "*Alpha|Beta|*Gamma|*Delta", true},
    // From the anchor (Beta, just toggled off) to Delta: the range selected, nothing deselected.
    {Act::kShiftClickItem, kList, 3, "", "list:sel", kList, "*Alpha|*Beta|*Gamma|*Delta", true},
    // Enter and Delete in a list with a selection go to the list when its dialog maps them.
    {Act::kEnter, 0, 0, "", "list:enter", kList, "*Alpha|*Beta|*Gamma|*Delta", true},
    {Act::kDelete, 0, 0, "", "list:del", kList, "*Alpha|*Beta|*Gamma|*Delta", true},
    {Act::kClickItem, kList, 1, "", "list:sel", kList, "*Alpha|Beta|*Gamma|*Delta", true},
    {Act::kClickItem, kList, 2, "", "list:sel", kList, "*Alpha|Beta|Gamma|*Delta", true},
    {Act::kClickItem, kSortedList, 2, "", "sorted:sel", kSortedList, "Apple|fig|*pear", true},
    // Ctrl+A: everything selected, one notification; nothing more the second time.
    {Act::kSelectAll, kSortedList, 0, "", "sorted:sel", kSortedList, "*Apple|*fig|*pear", true},
    {Act::kSelectAll, kSortedList, 0, "", "", kSortedList, "*Apple|*fig|*pear", true},
    // A list that does not take them: Enter is the window's, Delete nothing.
    {Act::kDelete, 0, 0, "", "", kSortedList, "*Apple|*fig|*pear", false},
    {Act::kEnter, 0, 0, "", "ok", kSortedList, "*Apple|*fig|*pear", true},
    {Act::kClickItem, kSortedList, 0, "", "sorted:sel", kSortedList, "Apple|*fig|*pear", true},
    {Act::kClickItem, kSortedList, 1, "", "sorted:sel", kSortedList, "Apple|fig|*pear", true},
    {Act::kChoose, kColours, 1, "", "colours:endok", kColours, "Red|[Green]|Blue", true},
    {Act::kChoose, kColours, 1, "", "colours:endok", kColours, "Red|[Green]|Blue", true},
    {Act::kChoose, kColours, 2, "", "colours:endok", kColours, "Red|Green|[Blue]", true},
    {Act::kType, kEdit, 0, "ab", "edit:chg edit:chg", kEdit, "'ab'", true},
    {Act::kType, kEdit, 0, "\xC3\xBC", "edit:chg", kEdit, "'ab\xC3\xBC'", true},
    {Act::kErase, kEdit, 0, "", "edit:chg", kEdit, "''", true},
    {Act::kErase, kEdit, 0, "", "", kEdit, "''", true},
    {Act::kClick, kCheck, 0, "", "check:clk", kCheck, "on", true},
    {Act::kClick, kCheck, 0, "", "check:clk", kCheck, "off", true},
    {Act::kClick, kRadioOne, 0, "", "one:clk", kRadioOne, "on", true},
    {Act::kClick, kRadioTwo, 0, "", "two:clk", kRadioOne, "on", true},  // radio buttons are not grouped
    {Act::kClick, kRadioOne, 0, "", "one:clk", kRadioOne, "on", true},  // a radio button that is on stays on
    {Act::kClick, kOff, 0, "", "", kOff, "disabled", false},
    {Act::kClick, kPush, 0, "", "push:clk", kPush, "enabled", true},
    {Act::kFocus, kEdit, 0, "", "", kEdit, "''", true},
    {Act::kEnter, 0, 0, "", "ok", kIdOk, "enabled", true},  // the default button
    {Act::kFocus, kPush, 0, "", "", kPush, "enabled", true},
    {Act::kEnter, 0, 0, "", "push:clk", kPush, "enabled", true},  // the focused push button
    {Act::kEscape, 0, 0, "", "cancel", kIdCancel, "enabled", true},
    {Act::kProgramDisable, kIdOk, 0, "", "", kIdOk, "disabled", true},
    {Act::kFocus, kEdit, 0, "", "", kEdit, "''", true},
    {Act::kEnter, 0, 0, "", "", kIdOk, "disabled", false},  // the default button is disabled
    {Act::kPickSystemMenu, 0xF010, 0, "", "sys:F010", 0, "normal", true},
    {Act::kProgramGray, 0xF010, 0, "", "", 0, "normal", true},
    {Act::kPickSystemMenu, 0xF010, 0, "", "", 0, "normal", false},
    {Act::kMinimize, 0, 0, "", "sys:F020", 0, "minimized", true},
    {Act::kClickItem, kList, 2, "", "", kList, "*Alpha|Beta|Gamma|*Delta", false},
    {Act::kRestore, 0, 0, "", "sys:F120", 0, "normal", true},
    {Act::kClose, 0, 0, "", "sys:F060 close cancel", 0, "normal", true},
    {Act::kPickSystemMenu, 0xF060, 0, "", "sys:F060 close cancel", 0, "normal", true},
};

inline bool Perform(Person& p, Dialog& d, const Step& s) {
  switch (s.act) {
    case Act::kClick: return p.Click(d, s.id);
    case Act::kClickItem: return p.ClickItem(d, s.id, s.index);
    case Act::kShiftClickItem: return p.ShiftClickItem(d, s.id, s.index);
    case Act::kSelectAll: return p.SelectAll(d, s.id);
    case Act::kDelete: return p.PressDelete(d);
    case Act::kDoubleClickItem: return p.DoubleClickItem(d, s.id, s.index);
    case Act::kChoose: return p.Choose(d, s.id, s.index);
    case Act::kType: return p.Type(d, s.id, s.text);
    case Act::kErase: return p.Erase(d, s.id);
    case Act::kFocus: return p.Focus(d, s.id);
    case Act::kEnter: return p.PressEnter(d);
    case Act::kEscape: return p.PressEscape(d);
    case Act::kPickSystemMenu: return p.PickSystemMenu(d, static_cast<unsigned>(s.id));
    case Act::kMinimize: return p.Minimize(d);
    case Act::kRestore: return p.Restore(d);
    case Act::kClose: return p.Close(d);
    case Act::kProgramDisable: d.GetDlgItem(s.id)->EnableWindow(false); return true;
    case Act::kProgramGray: return d.GetSystemMenu()->GrayItem(static_cast<unsigned>(s.id));
  }
  return false;
}

inline std::string Joined(const std::vector<std::string>& log) {
  std::string out;
  for (const std::string& s : log) out += (out.empty() ? "" : " ") + s;
  return out;
}

// Runs the whole table on an open RecordingDialog.
inline void RunBehaviourTable(Person& person, RecordingDialog& dialog) {
  for (std::size_t i = 0; i < std::size(kBehaviour); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    const Step& step = kBehaviour[i];
    dialog.log.clear();
    const bool did = Perform(person, dialog, step);
    if (person.ReportsRefusal()) {
      EXPECT_EQ(did, step.possible);
    }
    EXPECT_EQ(Joined(dialog.log), step.log);
    EXPECT_EQ(Describe(dialog, step.watch), step.shows);
    person.CheckDrawn(dialog);
  }
}

}  // namespace bmx::ui::test
