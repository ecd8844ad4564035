// The whole dialog application on a fresh copy of the sample installation:
// the files of sample/ written into a temporary directory with their drives
// pointing into it, WIN.INI's directory set there, the language resource
// modules and message files of the build, and the application object run on
// the headless backend, where the test answers the main window as a person.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <algorithm>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/admin_app.hpp"
#include "app/admin_dialog.hpp"
#include "app/resource_ids.hpp"
#include "common/scoped_restore.hpp"
#include "common/temp_dir.hpp"
#include "nls/environment.hpp"
#include "platform/host.hpp"
#include "platform/ini_cache.hpp"
#include "resources/module_file.hpp"
#include "ui/headless/headless_backend.hpp"
#include "ui/headless/person.hpp"

namespace bmx::app::test {

namespace fs = std::filesystem;
namespace person = ui::headless;
using bmx::test::read_bytes;
using bmx::test::write_bytes;

// The application with the two start-up questions open to a test: the
// language it is told, and the module files it tried.
class SampleApp : public CAdminApp {
 public:
  bool fail_language = false;
  std::string language;  // empty: the API's
  std::vector<std::string> tried;

 protected:
  Status GetLanguage(std::string& abbreviation, std::string& message) override {
    if (fail_language) return kFailure;
    if (language.empty()) return CAdminApp::GetLanguage(abbreviation, message);
    abbreviation = language;
    return kOk;
  }
  bool LoadModule(const std::string& file_name, std::shared_ptr<res::ResourceModule>& module) override {
    tried.push_back(file_name);
    return CAdminApp::LoadModule(file_name, module);
  }
};

class SampleTest : public bmx::test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    const fs::path source = fs::path(BMX_SOURCE_DIR) / "sample";
    for (const auto& e : fs::recursive_directory_iterator(source)) {
      if (!e.is_regular_file()) continue;
      std::string bytes = read_bytes(e.path());
      for (const auto& [from, to] : {std::pair<std::string, std::string>{"@LOCAL@", path("local")},
                                     {"@SHARE@", path("share")}})
        for (std::size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at))
          bytes.replace(at, from.size(), to);
      write_bytes(dir_ / fs::relative(e.path(), source), bytes);
    }
    host_set_windows_dir(path("windows"));
    host_set_program_dir(BMX_MESSAGE_DIR);
    modules_ = dir_ / "modules";
    fs::create_directories(modules_);
    for (const char* module : {"kvxresus.dll", "kvxresd.dll"})
      fs::copy_file(fs::path(BMX_MESSAGE_DIR) / module, modules_ / module);
    res::set_module_dir(modules_.string());
    language_environment_forget();
    ini_cache_clear();
  }
  void TearDown() override {
    res::set_module_dir("");
    language_environment_forget();
    TempDirTest::TearDown();
  }

  // Starts the program (InitInstance, Run); `session` acts on the main
  // window while it is open. Returns the program's exit code.
  int RunProgram(const std::function<void(CAdminDialog&)>& session) {
    backend_.OnModal(kMainWindowTemplate, [&](ui::Dialog& d) {
      auto* main = dynamic_cast<CAdminDialog*>(&d);
      ASSERT_NE(main, nullptr);
      session(*main);
    });
    return app_->Main(backend_);
  }
  // The main window's runs and their results.
  std::vector<int> MainResults() const {
    std::vector<int> results;
    for (const auto& m : backend_.ModalRuns())
      if (m.template_id == kMainWindowTemplate) results.push_back(m.result);
    return results;
  }
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const auto& b : backend_.MessageBoxes()) texts.push_back(b.request.text);
    return texts;
  }
  fs::path Store(const char* name) const { return dir_ / "share" / "BRIMAX" / "BMXINST" / name; }
  // The live store files, to compare before and after.
  std::map<std::string, std::string> LiveFiles() const {
    return {{"groups.INI", read_bytes(Store("groups.INI"))}, {"clients.INI", read_bytes(Store("clients.INI"))}};
  }
  void NameWith(const std::string& name) {
    backend_.OnModal(kNameDialogTemplate, [name](ui::Dialog& d) {
      ASSERT_TRUE(person::Type(d, kIdNameEdit, name));
      ASSERT_TRUE(person::Click(d, ui::kIdOk));
    });
  }

  // A new application object in place of the last one (only one is current at a time).
  SampleApp& FreshApp() {
    app_.reset();
    app_ = std::make_unique<SampleApp>();
    return *app_;
  }
  // The sample's pending registrations are merged into clients.INI by the
  // first client listing; without them a session that changes nothing
  // leaves the live files as they were.
  void DropPendingClients() { fs::remove(dir_ / "share" / "BRIMAX" / "CLIENTS" / "newclnts.INI"); }

  // A client's TIMESTAMP is the time of the save that changed it: every
  // stamp made while the test ran reads "(now)", so the files compare byte
  // for byte with the expected ones.
  static std::string Stamp(std::time_t t, bool local) {
    std::tm tm{};
    if (local) localtime_r(&t, &tm);
    else gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y.%m.%d.%H.%M.%S", &tm);
    return text;
  }
  std::string StampsOfThisRun(std::string text) const {
    const std::time_t now = std::time(nullptr);
    const std::string lo = std::min(Stamp(started_ - 1, true), Stamp(started_ - 1, false));
    const std::string hi = std::max(Stamp(now + 1, true), Stamp(now + 1, false));
    const std::string key = "TIMESTAMP=";
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
      const std::size_t from = at + key.size();
      const std::size_t end = text.find('\r', from);
      const std::string value = text.substr(from, end - from);
      if (value >= lo && value <= hi) text.replace(from, value.size(), "(now)");
    }
    return text;
  }
  std::string StoreFile(const char* name) const { return StampsOfThisRun(read_bytes(Store(name))); }
  static std::string Expected(const char* name) { return read_bytes(fs::path(BMX_EXPECTED_DIR) / name); }

  std::time_t started_ = std::time(nullptr);
  // The host's directories SetUp points at the sample, put back after each test.
  const bmx::test::ScopedRestore windows_dir_{[old = host_windows_dir()] { host_set_windows_dir(old); }};
  const bmx::test::ScopedRestore program_dir_{[old = host_program_dir()] { host_set_program_dir(old); }};
  fs::path modules_;
  ui::headless::HeadlessBackend backend_;
  std::unique_ptr<SampleApp> app_ = std::make_unique<SampleApp>();
};

}  // namespace bmx::app::test
