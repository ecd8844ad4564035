// The dialog application's save (its OK) and the merge of new registrations
// on a failing disk: each file operation of the run fails once in turn (a
// write, a flush, a rename, an open, a short write, a full disk, a stat, an
// attribute change, the flush of a directory after a rename), and after
// each the live files are whole (old or new content, byte for byte), the
// failing call said so with its message, and running again without the fault
// completes the job.
#include <algorithm>
#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <map>
#include <optional>
#include <set>

#include "admin/api.hpp"
#include "admin/names.hpp"
#include "admin/store.hpp"
#include "platform/fault.hpp"
#include "platform/ini_cache.hpp"
#include "platform/profile.hpp"
#include "platform/timestamp.hpp"
#include "store_fixture.hpp"

namespace bmx::admin {
namespace {

using test::read_bytes;
using test::write_bytes;

const std::string kGroups =
    "; configurations\r\n"
    "[Office]\r\nROLE=user\r\nEXE_HOME=shared\r\nSELECTION=mandatory\r\nOS=Windows 3.1\r\nNUMPRODL=1\r\n"
    "PRODUCTL1=CORE,MAIL\r\n\r\n"
    "[Lab]\r\nROLE=administrator\r\nEXE_HOME=local\r\nSELECTION=optional\r\nNUMPRODL=1\r\nPRODUCTL1=CORE,SQL\r\n\r\n"
    "[Desk]\r\nROLE=user\r\nEXE_HOME=download\r\nNUMPRODL=1\r\nPRODUCTL1=CORE\r\n\r\n"
    "[CONFLICT RESOLUTION]\r\nROLE=user\r\nEXE_HOME=download\r\nSELECTION=optional\r\n";
const std::string kClients =
    "[WS1]\r\nOS=Windows\r\nOSVER=3.11\r\nROLE=user\r\nEXE_HOME=shared\r\nNUMCONFL=1\r\nCONFL1=Office\r\n"
    "TIMESTAMP=1997.01.01.00.00.00\r\n"
    "[WS2]\r\nOS=Windows NT\r\nOSVER=3.51\r\nROLE=user\r\nEXE_HOME=download\r\nNUMCONFL=1\r\nCONFL1=Office,Lab\r\n"
    "[WS3]\r\nOS=Windows NT\r\nOSVER=3.51\r\nROLE=administrator\r\nEXE_HOME=local\r\nNUMCONFL=1\r\nCONFL1=Lab\r\n"
    "[WS4]\r\nOS=Windows\r\nOSVER=3.10\r\nROLE=user\r\nEXE_HOME=download\r\nNUMCONFL=1\r\nCONFL1=Desk\r\n"
    "[WS5]\r\nOS=Windows\r\nOSVER=3.10\r\nROLE=user\r\nEXE_HOME=download\r\nNUMCONFL=1\r\nCONFL1=New Clients\r\n";

// What the administrator changed in the dialog before pressing OK: the working
// list of configurations (every one is saved, changed or not), the deleted
// ones and the conflict resolution.
struct Configuration {
  std::string name;
  std::vector<std::string> products;
  std::string role, exe_home, selection, os;
  std::vector<std::string> clients;
};
const std::vector<Configuration> kWorkingList = {
    {"Office", {"CORE", "MAIL"}, "user", "shared", "mandatory", "Windows 3.1", {"WS1", "WS5"}},  // WS5 joins
    {"Lab", {"CORE", "SQL", "DRAW"}, "administrator", "shared", "optional", "", {"WS2", "WS3"}},  // settings change
    {"Accounts", {"CORE", "LEDGER"}, "user", "local", "mandatory", "Windows 3.1", {"WS1"}},       // new
};
const std::vector<std::string> kDeleted = {"Desk"};

// The call of a save that failed, as the dialog would report it.
struct Failure {
  std::string call;
  Status status = kOk;
  std::string message;  // what the call put into its message
  int number = 0;       // admin_last_message_number() when the call gave a message
};

// The save of the dialog's OK: edit_begin, the conflict resolution, for every
// configuration configuration_set then configuration_clients_set, the
// deletions, edit_commit. Stops at the first call that fails.
std::optional<Failure> save() {
  std::optional<Failure> failure;
  auto step = [&](const std::string& call, auto&& run) {
    if (failure) return;
    std::string message;
    const Status st = run(message);
    if (st != kOk) failure = Failure{call, st, message, message.empty() ? 0 : admin_last_message_number()};
  };
  step("edit_begin", [](std::string& m) { return edit_begin(m); });
  step("conflict_resolution_set",
       [](std::string& m) { return conflict_resolution_set("user", "shared", "optional", m); });
  for (const Configuration& c : kWorkingList) {
    step("configuration_set", [&](std::string& m) {
      return configuration_set(c.name, c.products, c.role, c.exe_home, c.selection, c.os, m);
    });
    step("configuration_clients_set", [&](std::string& m) { return configuration_clients_set(c.name, c.clients, m); });
  }
  for (const std::string& name : kDeleted)
    step("configuration_delete", [&](std::string& m) { return configuration_delete(name, m); });
  step("edit_commit", [](std::string& m) { return edit_commit(m); });
  return failure;
}

// The messages each call of the save may fail with. Where the API gives a
// failure no message (a client refresh inside configuration_set, every
// failure of configuration_clients_set), the message may be missing.
struct CallMessages {
  std::set<int> numbers;
  bool always = false;  // every failure of the call carries a message
};
const std::map<std::string, CallMessages> kMessages = {
    {"edit_begin", {{2616}, true}},
    {"conflict_resolution_set", {{2601, 2602, 2603}, false}},
    {"configuration_set", {{2601, 2602, 2603}, false}},
    {"configuration_clients_set", {{2601}, false}},
    {"configuration_delete", {{2601, 2609, 2610}, true}},
    {"edit_commit", {{2616, 2623}, true}},
};

struct Fault {
  const char* name;
  unsigned ops;
  int error;
  bool short_write;
};
const Fault kFaults[] = {
    {"write", kFaultWrite, EIO, false},          {"flush", kFaultFlush, EIO, false},
    {"rename", kFaultRename, EIO, false},        {"open", kFaultOpen, EACCES, false},
    {"short write", kFaultWrite, ENOSPC, true},  {"full disk", kFaultWrite, ENOSPC, false},
    {"stat", kFaultStat, EIO, false},            {"attributes", kFaultAttr, EIO, false},
    {"directory flush", kFaultSyncDir, EIO, false},
};

class SaveFaults : public test::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    prepare_api();
    // Every save writes the same time stamps, so two saves give the same bytes.
    const std::time_t noon = 1767268800;
    time_fix(&noon);
    ASSERT_EQ(admin_init(), kOk);
  }
  void TearDown() override {
    admin_term();
    time_fix(nullptr);
    StoreTest::TearDown();
  }

  // The store as it was before the save, in a process that has read nothing yet.
  void old_store() {
    ini_cache_clear();
    for (const char* f : {"groupst.INI", "clientst.INI"}) std::filesystem::remove(host(f));
    // Each run starts without the generations earlier runs recorded.
    std::filesystem::remove_all(host("history"));
    write_bytes(host("groups.INI"), kGroups);
    write_bytes(host("clients.INI"), kClients);
  }

  // Every name that is not a file the store keeps (a temporary left behind).
  std::vector<std::string> strays() const {
    std::vector<std::string> names;
    for (const auto& dir : {host("").parent_path(), pending().parent_path()})
      for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        if (n != "groups.INI" && n != "groupst.INI" && n != "clients.INI" && n != "clientst.INI" &&
            n != "newclnts.INI" && n != "newclnts.CLM" && n != "store.LCK" && n != "history")
          names.push_back(n);
      }
    return names;
  }
};

TEST_F(SaveFaults, EachFailingFileOperationOfASaveLeavesTheLiveFilesWholeAndTheNextSaveCompletes) {
  old_store();
  ASSERT_FALSE(save().has_value());
  const std::string new_groups = read_bytes(host("groups.INI"));
  const std::string new_clients = read_bytes(host("clients.INI"));
  ASSERT_NE(new_groups, kGroups);
  ASSERT_NE(new_clients, kClients);

  for (const Fault& f : kFaults) {
    for (long n = 1;; ++n) {
      SCOPED_TRACE(std::string(f.name) + " number " + std::to_string(n));
      old_store();
      fault_arm(f.ops, n, f.error, f.short_write);
      const std::optional<Failure> failure = save();
      const bool fired = fault_fired();
      fault_disarm();
      const std::string groups = read_bytes(host("groups.INI"));
      const std::string clients = read_bytes(host("clients.INI"));
      EXPECT_TRUE(groups == kGroups || groups == new_groups) << groups;
      EXPECT_TRUE(clients == kClients || clients == new_clients) << clients;
      EXPECT_EQ(strays(), std::vector<std::string>{});
      if (!fired) {
        EXPECT_FALSE(failure.has_value()) << failure->call;
        EXPECT_EQ(groups, new_groups);
        EXPECT_EQ(clients, new_clients);
        EXPECT_GT(n, 3) << "the save does file operations of this kind";
        break;
      }
      if (failure) {
        SCOPED_TRACE("failed in " + failure->call);
        EXPECT_NE(failure->status, kOk);
        const CallMessages& allowed = kMessages.at(failure->call);
        if (allowed.always) {
          EXPECT_NE(failure->message, "") << "the failure has no message";
        }
        if (!failure->message.empty()) {
          EXPECT_TRUE(allowed.numbers.count(failure->number)) << "message " << failure->number;
        }
      } else {
        // A fault the save got over on its own (a read tried again) must not show.
        EXPECT_EQ(groups, new_groups);
        EXPECT_EQ(clients, new_clients);
      }
      // The administrator presses OK again in the same process: the save completes.
      const std::optional<Failure> again = save();
      EXPECT_FALSE(again.has_value()) << again->call << ": " << again->message;
      EXPECT_EQ(read_bytes(host("groups.INI")), new_groups);
      EXPECT_EQ(read_bytes(host("clients.INI")), new_clients);
    }
  }
}

// Registrations waiting in newclnts.INI: two new workstations (one that
// registered twice), and a known one that registered again with a new system.
const std::string kRegistrations =
    "[WS6]\r\nNUMCONFL=1\r\nCONFL1=New Clients\r\nOS=Windows\r\nOSVER=3.11\r\nROLE=ADMINISTRATOR\r\n"
    "EXE_HOME=SHARED\r\nTIMESTAMP=2026.01.01.11.00.00\r\n"
    "[WS7]\r\nNUMCONFL=1\r\nCONFL1=New Clients\r\nOS=Windows NT\r\nOSVER=4.0\r\nROLE=ADMINISTRATOR\r\n"
    "EXE_HOME=SHARED\r\nTIMESTAMP=2026.01.01.11.00.00\r\n"
    "[ws6]\r\nNUMCONFL=1\r\nCONFL1=New Clients\r\nOS=Windows\r\nOSVER=3.11\r\nROLE=ADMINISTRATOR\r\n"
    "EXE_HOME=SHARED\r\nTIMESTAMP=2026.01.01.11.30.00\r\n"
    "[WS1]\r\nNUMCONFL=1\r\nCONFL1=New Clients\r\nOS=Windows NT\r\nOSVER=4.0\r\nROLE=ADMINISTRATOR\r\n"
    "EXE_HOME=SHARED\r\nTIMESTAMP=2026.01.01.11.00.00\r\n";

TEST_F(SaveFaults, EachFailingFileOperationOfAMergeLosesNoRegistrationAndDuplicatesNone) {
  const std::vector<std::string> everyone = {"WS1", "WS2", "WS3", "WS4", "WS5", "WS6", "WS7"};
  const auto pending_store = [&] {
    old_store();
    write_bytes(host("clientst.INI"), kClients);
    write_bytes(pending(), kRegistrations);
  };
  const auto claim = [&] { return pending().parent_path() / "newclnts.CLM"; };
  std::string message;
  std::vector<std::string> names;
  pending_store();
  ASSERT_EQ(clients_get(names, message), kOk);
  ASSERT_EQ(names, everyone);
  const std::string new_clients = read_bytes(host("clients.INI"));
  const std::string new_work = read_bytes(host("clientst.INI"));

  for (const Fault& f : kFaults) {
    for (long n = 1;; ++n) {
      SCOPED_TRACE(std::string(f.name) + " number " + std::to_string(n));
      pending_store();
      message.clear();
      fault_arm(f.ops, n, f.error, f.short_write);
      const Status st = clients_get(names, message);
      const bool fired = fault_fired();
      fault_disarm();
      const std::string clients = read_bytes(host("clients.INI"));
      EXPECT_TRUE(clients == kClients || clients == new_clients) << clients;
      EXPECT_EQ(strays(), std::vector<std::string>{});
      // Every registration is in clients.INI or still waiting to be merged.
      if (clients == kClients) {
        EXPECT_TRUE(std::filesystem::exists(pending()) || std::filesystem::exists(claim())) << "registrations lost";
      }
      if (!fired) {
        EXPECT_EQ(st, kOk);
        EXPECT_EQ(clients, new_clients);
        break;
      }
      if (st != kOk) {
        // The merge (2617), the look-up of the shared home before it (2601),
        // or the listing after it (2619), which a failing stat reaches; or
        // the merge's record in the history (2623).
        const int number = message.empty() ? 0 : admin_last_message_number();
        EXPECT_TRUE(number == 2617 || number == 2601 || number == 2619 || number == 2623) << number << ": " << message;
      } else {
        // Registrations merged where newclnts.INI could not be claimed are
        // still listed from there first.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, everyone);
      }
      // The next listing merges what is left: each client once in both files.
      message.clear();
      ASSERT_EQ(clients_get(names, message), kOk) << message;
      EXPECT_EQ(names, everyone);
      EXPECT_EQ(read_bytes(host("clients.INI")), new_clients);
      EXPECT_EQ(read_bytes(host("clientst.INI")), new_work);
      EXPECT_FALSE(std::filesystem::exists(pending()));
      EXPECT_FALSE(std::filesystem::exists(claim()));
    }
  }
}

}  // namespace
}  // namespace bmx::admin
