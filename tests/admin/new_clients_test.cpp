// Registration of workstations and the merge of newclnts.INI into the client
// files: claims, known clients, leftovers and concurrent registrations.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "admin/new_clients.hpp"
#include "admin/store.hpp"
#include "platform/fault.hpp"
#include "platform/profile.hpp"
#include "store_fixture.hpp"

namespace bmx::admin {
namespace {

using test::read_bytes;
using test::write_bytes;

class NewClients : public test::StoreTest {
 protected:
  std::filesystem::path claim() const { return pending().parent_path() / "newclnts.CLM"; }
  std::vector<std::string> sections(const std::string& file) {
    std::vector<std::string> names;
    EXPECT_EQ(section_names(file, names), kOk);
    return names;
  }
  std::string value(const std::string& file, const char* client, const char* key) {
    std::string v;
    EXPECT_EQ(section_key_read(file, client, key, v), kOk);
    return v;
  }
};

TEST_F(NewClients, RegistrationsAreMergedIntoBothClientFiles) {
  write_bytes(host("clients.INI"), "[OLD]\r\nOS=x\r\n");
  write_bytes(host("clientst.INI"), "[OLD]\r\nOS=x\r\n");
  ASSERT_EQ(register_client("WS1", "Windows", "3.11"), kOk);
  ASSERT_EQ(register_client("WS2", "Windows NT", "3.51"), kOk);
  ASSERT_EQ(merge_new_clients(), kOk);
  EXPECT_FALSE(std::filesystem::exists(pending()));
  EXPECT_FALSE(std::filesystem::exists(claim()));
  for (const std::string& f : {clients(), clients_work()}) {
    SCOPED_TRACE(f);
    EXPECT_EQ(sections(f), (std::vector<std::string>{"OLD", "WS1", "WS2"}));
    EXPECT_EQ(value(f, "WS2", "OS"), "Windows NT");
    EXPECT_EQ(value(f, "WS2", "CONFL"), "New Clients");
    EXPECT_EQ(value(f, "WS1", "ROLE"), "ADMINISTRATOR");
    EXPECT_EQ(value(f, "WS1", "EXE_HOME"), "SHARED");
  }
  // Nothing pending: nothing done.
  ASSERT_EQ(merge_new_clients(), kOk);
}

TEST_F(NewClients, AKnownClientTakesTheNewSystemAndKeepsItsSettings) {
  const std::string known = "[WS1]\r\nNUMCONFL=1\r\nCONFL1=Office\r\nOS=Windows\r\nOSVER=3.1\r\nROLE=user\r\n"
                            "EXE_HOME=local\r\nTIMESTAMP=2026.01.01.00.00.00\r\n";
  write_bytes(host("clients.INI"), known);
  write_bytes(host("clientst.INI"), known);
  ASSERT_EQ(register_client("ws1", "Windows NT", "4.0"), kOk);
  ASSERT_EQ(merge_new_clients(), kOk);
  for (const std::string& f : {clients(), clients_work()}) {
    SCOPED_TRACE(f);
    EXPECT_EQ(sections(f).size(), 1u) << "one section per client";
    EXPECT_EQ(value(f, "WS1", "OS"), "Windows NT");
    EXPECT_EQ(value(f, "WS1", "OSVER"), "4.0");
    EXPECT_EQ(value(f, "WS1", "CONFL"), "Office");
    EXPECT_EQ(value(f, "WS1", "ROLE"), "user");
    EXPECT_EQ(value(f, "WS1", "TIMESTAMP"), "2026.01.01.00.00.00");
  }
}

TEST_F(NewClients, AnInterruptedMergeIsCompletedByTheNext) {
  ASSERT_EQ(register_client("WS1", "Windows", "3.11"), kOk);
  // The claim is taken and clients.INI updated, then clientst.INI cannot be written back.
  fault_arm(kFaultRename, 3, EIO);
  EXPECT_NE(merge_new_clients(), kOk);
  ASSERT_TRUE(fault_fired());
  fault_disarm();
  EXPECT_TRUE(std::filesystem::exists(claim()));
  ASSERT_EQ(register_client("WS2", "Windows", "3.11"), kOk);  // a new newclnts.INI meanwhile
  ini_cache_clear();
  ASSERT_EQ(merge_new_clients(), kOk);
  for (const std::string& f : {clients(), clients_work()})
    EXPECT_EQ(sections(f), (std::vector<std::string>{"WS1", "WS2"})) << f;
  EXPECT_FALSE(std::filesystem::exists(claim()));
}

TEST_F(NewClients, FailingMergesLoseNoRegistration) {
  for (long n = 1;; ++n) {
    SCOPED_TRACE("failing operation " + std::to_string(n));
    std::filesystem::remove(host("clients.INI"));
    std::filesystem::remove(host("clientst.INI"));
    ini_cache_clear();
    ASSERT_EQ(register_client("WS1", "Windows", "3.11"), kOk);
    ASSERT_EQ(register_client("WS2", "Windows", "3.11"), kOk);
    fault_arm(kFaultAny, n, EIO);
    Status st = merge_new_clients();
    const bool fired = fault_fired();
    fault_disarm();
    // A fault on the open of a file that does not exist yet changes nothing.
    if (fired && st != kOk) {
      ini_cache_clear();
      ASSERT_EQ(merge_new_clients(), kOk);
    }
    for (const std::string& f : {clients(), clients_work()})
      EXPECT_EQ(sections(f), (std::vector<std::string>{"WS1", "WS2"})) << f;
    if (!fired) break;
  }
}

TEST_F(NewClients, RegistrationsDuringMergesAreAllFound) {
  constexpr int kPerWriter = 150;
  std::vector<pid_t> writers;
  for (int w = 0; w < 2; ++w) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 0; i < kPerWriter; ++i)
        if (register_client("W" + std::to_string(w) + "-" + std::to_string(i), "Windows", "3.11") != kOk) _exit(1);
      _exit(0);
    }
    writers.push_back(pid);
  }
  int merges = 0;
  for (;;) {
    ASSERT_EQ(merge_new_clients(), kOk);
    ++merges;
    int status = 0;
    bool running = false;
    for (pid_t pid : writers) running |= ::waitpid(pid, &status, WNOHANG) == 0;
    if (!running) break;
  }
  for (pid_t pid : writers) ::waitpid(pid, nullptr, 0);
  ASSERT_EQ(merge_new_clients(), kOk);
  std::vector<std::string> names = sections(clients());
  std::set<std::string> unique(names.begin(), names.end());
  EXPECT_EQ(names.size(), 2u * kPerWriter);
  EXPECT_EQ(unique.size(), 2u * kPerWriter) << "after " << merges << " merges";
}

TEST_F(NewClients, RegistrationRefusesWhatCouldNotBeStored) {
  EXPECT_EQ(register_client("bad\r\nname", "Windows", "3.11"), kNoRecord);
  EXPECT_EQ(register_client(" lead", "Windows", "3.11"), kNoRecord);
  EXPECT_EQ(register_client("WS", "Windows\r\nROLE=x", "3.11"), kMalformed);
  EXPECT_FALSE(std::filesystem::exists(pending()));
}

}  // namespace
}  // namespace bmx::admin
