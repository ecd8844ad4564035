// API operations run inside one open call, as one command of the command line
// runs them: how often the file system is consulted for a listing of many
// clients, what the call still sees of changes made by this process and of
// changes made before the store lock was taken, and the operations that read
// many clients or configurations at once against their one-at-a-time forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin/api.hpp"
#include "platform/call_scope.hpp"
#include "platform/fault.hpp"
#include "platform/profile.hpp"
#include "store_fixture.hpp"

namespace bmx::admin {
namespace {

using test::read_bytes;
using test::write_bytes;

constexpr int kClients = 1000;

class CommandScope : public test::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    prepare_api();
    write_bytes(host("groups.INI"),
                "[Office]\r\nROLE=user\r\nEXE_HOME=shared\r\n[Lab]\r\nROLE=administrator\r\nEXE_HOME=local\r\n"
                "[CONFLICT RESOLUTION]\r\nROLE=user\r\nEXE_HOME=download\r\nSELECTION=optional\r\n");
    std::string clients;
    for (int i = 0; i < kClients; ++i) {
      const char* list = i % 3 == 0 ? "Office" : i % 3 == 1 ? "Lab,office" : "LAB,Lab";
      clients += "[PC" + std::to_string(i) + "]\r\nOS=Windows NT\r\nOSVER=4.0\r\nROLE=user\r\nEXE_HOME=shared\r\n"
                 "NUMCONFL=1\r\nCONFL1=" + list + "\r\nTIMESTAMP=1997.01.01.00.00.00\r\n";
    }
    write_bytes(host("clients.INI"), clients);
    ASSERT_EQ(admin_init(), kOk);
  }
  void TearDown() override {
    admin_term();
    StoreTest::TearDown();
  }

  // What 'bmxadmin clients' reads: the merge and the listing, then each
  // client's values. The values of the last client listed.
  std::vector<std::string> list_clients() {
    std::vector<std::string> names, values;
    EXPECT_EQ(clients_get(names, message_), kOk);
    EXPECT_EQ(names.size(), static_cast<std::size_t>(kClients));
    static const std::vector<std::string> keys = {"OS", "OSVER", "ROLE", "EXE_HOME", "CONFL", "TIMESTAMP"};
    for (const std::string& name : names) {
      std::size_t failed = 0;
      EXPECT_EQ(client_values_get(name, keys, values, failed, message_), kOk) << name;
    }
    return values;
  }

  std::string message_;
};

// Each file is resolved and identified once for the whole listing, not once
// per client or per operation: the count does not grow with the clients.
TEST_F(CommandScope, AListingOfAThousandClientsLooksAtEachFileOnce) {
  host_calls_reset();
  {
    CallScope command;
    const std::vector<std::string> last = list_clients();
    EXPECT_EQ(last, (std::vector<std::string>{"Windows NT", "4.0", "user", "shared", "Office",
                                              "1997.01.01.00.00.00"}));
  }
  EXPECT_LE(host_calls(kFaultStat), 50u) << "stat, lstat, access and the like";
  EXPECT_LE(host_calls(kFaultAny), 150u) << "every host call";
}

// Inside one call this process's own writes are seen at once: a write-back,
// a removal and a rename each make the next read look at the file again.
TEST_F(CommandScope, OwnWritesInsideTheCallAreSeenByItsNextOperations) {
  CallScope command;
  std::string os, message;
  ASSERT_EQ(client_os_get("PC1", os, message), kOk);
  EXPECT_EQ(os, "Windows NT");
  const std::string live = read_bytes(host("clients.INI"));
  // The command itself replaces the file (as a commit does, through sysio).
  ASSERT_EQ(profile_set("OS", "OS/2", clients().c_str(), "PC1", "windows"), kOk);
  ASSERT_EQ(profile_flush(), kOk);
  ASSERT_EQ(client_os_get("PC1", os, message), kOk);
  EXPECT_EQ(os, "OS/2");
  std::vector<std::string> names;
  ASSERT_EQ(clients_get(names, message), kOk);
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kClients));
  EXPECT_NE(read_bytes(host("clients.INI")), live);
}

// Another process that saved while this command waited for the store lock:
// once the lock is taken, what the command checked before is checked again,
// so the edit starts from the file as that save left it.
TEST_F(CommandScope, TakingTheStoreLockSeesWhatAnotherProcessWroteBefore) {
  CallScope command;
  std::string os, message;
  ASSERT_EQ(client_os_get("PC2", os, message), kOk);
  ASSERT_EQ(os, "Windows NT");
  // Another process's save: a new file renamed over the live one, same size.
  std::string changed = read_bytes(host("clients.INI"));
  const std::size_t at = changed.find("[PC2]\r\nOS=Windows NT");
  ASSERT_NE(at, std::string::npos);
  changed.replace(at, 20, "[PC2]\r\nOS=Windows XP");
  write_bytes(host("clients.INI.new"), changed);
  std::filesystem::rename(host("clients.INI.new"), host("clients.INI"));
  ASSERT_EQ(edit_begin(message), kOk);
  ASSERT_EQ(client_os_get("PC2", os, message), kOk);
  EXPECT_EQ(os, "Windows XP") << "the read after the lock sees the other process's save";
  EXPECT_EQ(read_bytes(host("clientst.INI")), changed) << "the edit copied the saved file";
  edit_end();
}

// The operations over many clients at once answer what their one-at-a-time
// forms answer: names matched without regard to case, a name listed twice
// by a client or asked for twice, a name no client has, keys that are lists.
TEST_F(CommandScope, ManyAtOnceAnswersAsOneAtATime) {
  CallScope command;
  const std::vector<std::string> configurations = {"Lab", "office", "Nowhere", "LAB"};
  std::vector<std::vector<std::string>> together;
  ASSERT_EQ(configurations_clients_get(configurations, together, message_), kOk);
  ASSERT_EQ(together.size(), configurations.size());
  for (std::size_t i = 0; i < configurations.size(); ++i) {
    std::vector<std::string> alone;
    ASSERT_EQ(configuration_clients_get(configurations[i], alone, message_), kOk);
    EXPECT_EQ(together[i], alone) << configurations[i];
  }
  EXPECT_EQ(together[0].size(), static_cast<std::size_t>(kClients * 2 / 3)) << "\"LAB,Lab\" lists a client once";
  EXPECT_TRUE(together[2].empty());

  const std::vector<std::string> keys = {"CONFL", "os", "MISSING", "NUMCONFL"};
  std::vector<std::string> values;
  std::size_t failed = 0;
  ASSERT_EQ(client_values_get("pc4", keys, values, failed, message_), kOk);
  ASSERT_EQ(values.size(), keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    std::string alone;
    ASSERT_EQ(client_value_get("pc4", keys[i], alone, message_), kOk);
    EXPECT_EQ(values[i], alone) << keys[i];
  }
  EXPECT_EQ(values[0], "Lab,office");
}

// A store that cannot be opened fails the operations over many at once as
// the first one-at-a-time operation fails, with its message and no results.
TEST_F(CommandScope, ManyAtOnceFailLikeTheFirstOneAtATime) {
  write_bytes(dir_ / "local" / "BRIMAX.INI", "[Brimax]\r\nBRIMAX_HOME=S:\\BRIMAX\r\n");
  CallScope command;
  std::vector<std::vector<std::string>> lists{{"stale"}};
  std::string together, alone;
  const Status many = configurations_clients_get({"Lab"}, lists, together);
  std::vector<std::string> one;
  EXPECT_EQ(many, configuration_clients_get("Lab", one, alone));
  EXPECT_NE(many, kOk);
  EXPECT_TRUE(lists.empty());
  std::vector<std::string> values{"stale"};
  std::size_t failed = 0;
  together.clear();
  alone.clear();
  std::string value;
  EXPECT_EQ(client_values_get("PC1", {"OS", "ROLE"}, values, failed, together),
            client_value_get("PC1", "OS", value, alone));
  EXPECT_EQ(failed, 2u) << "the store itself, not a key";
  EXPECT_TRUE(values.empty());
  EXPECT_EQ(together, alone);
  EXPECT_FALSE(together.empty());
}

}  // namespace
}  // namespace bmx::admin
