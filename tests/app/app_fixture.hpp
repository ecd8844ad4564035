// Fixture of the dialog application's tests: a small shared installation in
// a temporary directory (four installed products, two configurations, four
// clients and the conflict resolution), the administration API opened on it,
// and an application object with the English resource module on the
// headless backend, so that message boxes and modal dialogs are answered by
// the test as a person would answer them.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "admin/api.hpp"
#include "admin/names.hpp"
#include "admin/store_fixture.hpp"
#include "common/scoped_restore.hpp"
#include "platform/host.hpp"
#include "platform/ini_cache.hpp"
#include "platform/profile.hpp"
#include "resources/module_file.hpp"
#include "ui/application.hpp"
#include "ui/headless/headless_backend.hpp"

namespace bmx::app::test {

using bmx::test::read_bytes;
using bmx::test::write_bytes;

// Four products; the list boxes show them as "label (version)".
inline const std::string kRegistry =
    "1 CORE CORE \"core.prd\" \"3.1\" \"Core Services\" 6144 \"03/14/97 09:12:40 AM\" [] \"\" true\n"
    "2 MAIL CORE \"mail.prd\" \"2.0\" \"Mail\" 3072 \"03/14/97 09:12:40 AM\" [CORE] \"\" true\n"
    "3 SQL CORE \"sql.prd\" \"6.5\" \"SQL Client\" 4096 \"03/14/97 09:12:40 AM\" [CORE] \"\" true\n"
    "4 DRAW CORE \"draw.prd\" \"1.0\" \"Drawing\" 2048 \"03/14/97 09:12:40 AM\" [] \"\" true\n";

// Lab names a product that is not installed (GONE).
inline const std::string kGroups =
    "[Office]\r\nROLE=user\r\nEXE_HOME=shared\r\nSELECTION=mandatory\r\nOS=Windows 3.1\r\nNUMPRODL=1\r\n"
    "PRODUCTL1=CORE,MAIL\r\n"
    "[Lab]\r\nROLE=administrator\r\nEXE_HOME=local\r\nSELECTION=optional\r\nOS=Windows NT\r\nNUMPRODL=1\r\n"
    "PRODUCTL1=CORE,SQL,GONE\r\n"
    "[CONFLICT RESOLUTION]\r\nROLE=user\r\nEXE_HOME=download\r\nSELECTION=optional\r\n";

inline const std::string kClients =
    "[WS1]\r\nOS=Windows\r\nOSVER=3.11\r\nROLE=user\r\nEXE_HOME=shared\r\nNUMCONFL=1\r\nCONFL1=Office\r\n"
    "[WS2]\r\nOS=Windows NT\r\nOSVER=3.51\r\nROLE=user\r\nEXE_HOME=download\r\nNUMCONFL=1\r\nCONFL1=Office,Lab\r\n"
    "[WS3]\r\nOS=Windows 95\r\nOSVER=4.0\r\nROLE=administrator\r\nEXE_HOME=local\r\nNUMCONFL=1\r\nCONFL1=Lab\r\n"
    "[WS4]\r\nNUMCONFL=1\r\nCONFL1=New Clients\r\n";

class TestApp : public ui::Application {};

class AppTest : public bmx::test::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    host_set_program_dir(BMX_MESSAGE_DIR);
    WriteConfigFile(true, true);
    write_bytes(host("groups.INI"), kGroups);
    write_bytes(host("clients.INI"), kClients);
    write_bytes(host("windows.RGS"), kRegistry);
    auto module = std::make_shared<res::ResourceModule>();
    res::ScriptError error;
    ASSERT_TRUE(res::load_module(BMX_RESOURCE_SCRIPT, *module, error)) << error.text();
    app_.SetBackend(&backend_);
    app_.SetResourceModule(std::move(module));
    app_.SetAppName(app_.LoadString(0xE000));
    ASSERT_EQ(admin::admin_init(), kOk);
  }
  void TearDown() override {
    admin::admin_term();
    StoreTest::TearDown();
  }

  // The workstation's configuration file, with or without the installer
  // home (BRIMAX_HOME) and the shared home (SHARED_BRIMAX_HOME).
  void WriteConfigFile(bool installer_home, bool shared_home) {
    std::string text;
    if (installer_home) text += "[Brimax]\r\nBRIMAX_HOME=S:\\BRIMAX\r\n";
    if (shared_home) text += "[Shared Brimax]\r\nSHARED_BRIMAX_HOME=S:\\BRIMAX\r\n";
    write_bytes(dir_ / "local" / "BRIMAX.INI", text);
  }

  // A key of a store file as the INI engine reads it (held writes included).
  std::string Key(const char* file, const char* section, const char* key) {
    char buffer[1024];
    ini_get_string(host(file).string(), section, key, "", buffer, sizeof buffer);
    return buffer;
  }
  // Whether the file has that section.
  bool HasSection(const char* file, const char* section) {
    char buffer[4096];
    const std::size_t n = ini_get_string(host(file).string(), nullptr, nullptr, "", buffer, sizeof buffer);
    for (std::size_t i = 0; i < n;) {
      const std::string name(buffer + i);
      if (admin::names_equal(name, section)) return true;
      i += name.size() + 1;
    }
    return false;
  }
  // Texts of the message boxes shown so far.
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const auto& b : backend_.MessageBoxes()) texts.push_back(b.request.text);
    return texts;
  }

  // SetUp points the program directory at the compiled message files; put back after each test.
  const bmx::test::ScopedRestore program_dir_{[old = host_program_dir()] { host_set_program_dir(old); }};
  ui::headless::HeadlessBackend backend_;
  TestApp app_;
};

}  // namespace bmx::app::test
