// The behaviour table on the headless backend: a person's actions through
// the model's input functions, with the refusals they report.
#include <gtest/gtest.h>

#include "behaviour_table.hpp"
#include "ui/headless/headless_backend.hpp"
#include "ui/headless/person.hpp"
#include "ui_fixture.hpp"

namespace bmx::ui::test {
namespace {

// Lets the shared behaviour table drive the headless model: each action forwards to the headless
// input function and hands back its result unchanged, so a refusal reaches the table as false.
class HeadlessPerson : public Person {
 public:
  bool ReportsRefusal() const override { return true; }
  bool Click(Dialog& d, int id) override { return headless::Click(d, id); }
  bool ClickItem(Dialog& d, int id, int index) override { return headless::ClickItem(d, id, index); }
  bool ShiftClickItem(Dialog& d, int id, int index) override {
    // A range click extends the selection from the last clicked item; without such an anchor it
    // selects the item alone.
    return headless::ClickItem(d, id, index, headless::ItemClick::kRange);
  }
  bool SelectAll(Dialog& d, int id) override { return headless::SelectAllItems(d, id); }
  bool PressDelete(Dialog& d) override { return headless::PressDelete(d); }
  bool DoubleClickItem(Dialog& d, int id, int index) override { return headless::DoubleClickItem(d, id, index); }
  bool Choose(Dialog& d, int id, int index) override { return headless::Choose(d, id, index); }
  bool Type(Dialog& d, int id, const std::string& text) override { return headless::Type(d, id, text); }
  bool Erase(Dialog& d, int id) override { return headless::Erase(d, id); }
  bool Focus(Dialog& d, int id) override { return headless::Focus(d, id); }
  bool PressEnter(Dialog& d) override { return headless::PressEnter(d); }
  bool PressEscape(Dialog& d) override { return headless::PressEscape(d); }
  bool PickSystemMenu(Dialog& d, unsigned command) override { return headless::PickSystemMenu(d, command); }
  bool Minimize(Dialog& d) override { return headless::Minimize(d); }
  bool Restore(Dialog& d) override { return headless::Restore(d); }
  bool Close(Dialog& d) override { return headless::CloseWindow(d); }
};

TEST(HeadlessBehaviour, EveryActionGivesTheTablesNotificationsAndState) {
  // Declared before `app`, which is given its address, so it is destroyed after it.
  headless::HeadlessBackend backend;
  TestApp app;
  app.SetBackend(&backend);
  app.SetResourceModule(ParseModule(kTestScript));
  RecordingDialog dialog;
  HeadlessPerson person;
  // Must be registered before DoModal, since a modal run without a handler is cancelled and
  // counted as unanswered.
  backend.OnModal(100, [&](Dialog& d) {
    // The downcast holds because the only dialog run in this test is the RecordingDialog above.
    RunBehaviourTable(person, static_cast<RecordingDialog&>(d));
    d.EndDialog(kIdOk);
  });
  // kIdOk shows that the handler ran to its end; an unhandled run would return kIdCancel.
  EXPECT_EQ(dialog.DoModal(), kIdOk);
  EXPECT_EQ(backend.Unanswered(), 0);
}

}  // namespace
}  // namespace bmx::ui::test
