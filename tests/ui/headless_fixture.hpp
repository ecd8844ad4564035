// Fixture of the headless tests: an application with the test script's
// module on a headless backend, and a helper that runs test code inside a
// dialog's modal run.
#pragma once
#include <gtest/gtest.h>

#include <functional>

#include "ui/dialog.hpp"
#include "ui/headless/headless_backend.hpp"
#include "ui/headless/person.hpp"
#include "ui_fixture.hpp"

namespace bmx::ui::test {

class HeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.SetBackend(&backend_);
    app_.SetResourceModule(ParseModule(kTestScript));
  }
  // Runs `body` while `dialog` is open modally; ends it with kIdOk unless
  // the body ended it. Returns DoModal's result.
  int Run(Dialog& dialog, std::function<void(Dialog&)> body) {
    backend_.OnModal(dialog.TemplateId(), [body](Dialog& d) {
      body(d);
      if (!d.HasEnded()) d.EndDialog(kIdOk);
    });
    return dialog.DoModal();
  }

  headless::HeadlessBackend backend_;
  TestApp app_;
};

}  // namespace bmx::ui::test
