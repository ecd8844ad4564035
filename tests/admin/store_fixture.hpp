// A shared installation in a temporary directory: WIN.INI names the
// configuration file, which names the shared home S:\BRIMAX; the shared
// home's Brimax.INI names the clients directory as the server recorded it.
#pragma once
#include <string>

#include "admin/new_clients.hpp"
#include "admin/store_edit.hpp"
#include "common/temp_dir.hpp"
#include "platform/host.hpp"

namespace bmx::test {

class StoreTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // A claim goes at the merge that finds it merged, not seconds later.
    admin::new_clients_set_claim_quiet(0);
    write_bytes(dir_ / "share" / "BRIMAX" / "Brimax.INI",
                "[Shared Brimax]\r\nSHARED_BRIMAX_HOME=F:\\BRIMAX\r\nCLIENTS_DIR=F:\\BRIMAX\\CLIENTS\r\n");
    std::filesystem::create_directories(dir_ / "share" / "BRIMAX" / "BMXINST");
    std::filesystem::create_directories(dir_ / "share" / "BRIMAX" / "CLIENTS");
    write_bytes(dir_ / "local" / "BRIMAX.INI", "[Shared Brimax]\r\nSHARED_BRIMAX_HOME=S:\\BRIMAX\r\n");
    write_bytes(dir_ / "WIN.INI", "[Brimax]\r\nBMX_CONFIG=L:\\BRIMAX.INI\r\n[Drives]\r\nL=" + path("local") +
                                      "\r\nS=" + path("share") + "\r\n");
  }
  // For the administration API: the compiled message files (beside the
  // program) and a configuration file that also names the installer home.
  void prepare_api() {
    host_set_program_dir(BMX_MESSAGE_DIR);
    write_bytes(dir_ / "local" / "BRIMAX.INI",
                "[Brimax]\r\nBRIMAX_HOME=S:\\BRIMAX\r\n[Shared Brimax]\r\nSHARED_BRIMAX_HOME=S:\\BRIMAX\r\n");
  }
  // An edit a test left open ends with it, as admin_term ends it.
  void TearDown() override {
    admin::store_end_edit();
    admin::new_clients_set_claim_quiet(admin::kClaimQuietSecondsDefault);
    TempDirTest::TearDown();
  }
  // DOS path texts of the store files, as the store composes them.
  static std::string groups() { return "S:\\BRIMAX\\bmxinst\\groups.INI"; }
  static std::string groups_work() { return "S:\\BRIMAX\\bmxinst\\groupst.INI"; }
  static std::string clients() { return "S:\\BRIMAX\\bmxinst\\clients.INI"; }
  static std::string clients_work() { return "S:\\BRIMAX\\bmxinst\\clientst.INI"; }
  // Host paths of the same files.
  std::filesystem::path host(const char* name) const { return dir_ / "share" / "BRIMAX" / "BMXINST" / name; }
  std::filesystem::path pending() const { return dir_ / "share" / "BRIMAX" / "CLIENTS" / "newclnts.INI"; }
  static std::string home() { return "S:\\BRIMAX"; }
};

}  // namespace bmx::test
