// Registration of workstations and the merge of newclnts.INI into the client
// files: claims, known clients, leftovers, concurrent registrations, text
// that is not a registration, links and other files that are not regular
// ones, and a save held open while a merge waits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <set>

#include "admin/history.hpp"
#include "admin/new_clients.hpp"
#include "admin/notices.hpp"
#include "admin/registrations.hpp"
#include "admin/store.hpp"
#include "platform/fault.hpp"
#include "platform/profile.hpp"
#include "platform/timestamp.hpp"
#include "store_fixture.hpp"

namespace bmx::admin {
namespace {

using test::read_bytes;
using test::write_bytes;

class NewClients : public test::StoreTest {
 protected:
  void TearDown() override {
    time_fix(nullptr);
    (void)notices_take();
    test::StoreTest::TearDown();
  }
  std::filesystem::path claim() const { return pending().parent_path() / "newclnts.CLM"; }
  std::filesystem::path kept_aside() const { return pending().parent_path() / "newclnts.BAD"; }
  std::vector<std::string> sections(const std::string& file) {
    std::vector<std::string> names;
    EXPECT_EQ(section_names(file, names), kOk);
    return names;
  }
  static std::string pending_dos() { return "S:\\BRIMAX\\CLIENTS\\newclnts.INI"; }
  std::string value(const std::string& file, const char* client, const char* key) {
    std::string v;
    EXPECT_EQ(section_key_read(file, client, key, v), kOk);
    return v;
  }
  // Dates the claim two hours back, as if it had been quiet since. A claim
  // takes its time from the file system, which may run a second ahead of the
  // clock the merge compares it with: where a claim must go, the tests age it
  // rather than rely on the quiet time 0 alone.
  void quieten_claim() {
    std::filesystem::last_write_time(claim(), std::filesystem::last_write_time(claim()) - std::chrono::hours(2));
  }
  // A merge claims newclnts.INI and writes nothing, its registrations being
  // merged already; once quiet, the claim goes (and nothing is written).
  void claim_and_retire_unchanged() {
    const std::string merged = read_bytes(host("clients.INI")), merged_work = read_bytes(host("clientst.INI"));
    const std::string registrations = read_bytes(pending());
    const std::size_t made = generations();
    new_clients_set_claim_quiet(3600);
    ASSERT_EQ(merge_new_clients(), kOk);
    EXPECT_FALSE(std::filesystem::exists(pending()));
    EXPECT_EQ(read_bytes(claim()), registrations);
    quieten_claim();
    ASSERT_EQ(merge_new_clients(), kOk);
    new_clients_set_claim_quiet(0);
    EXPECT_FALSE(std::filesystem::exists(claim()));
    EXPECT_EQ(read_bytes(host("clients.INI")), merged);
    EXPECT_EQ(read_bytes(host("clientst.INI")), merged_work);
    EXPECT_EQ(generations(), made);
  }
  // A merge whose claim stays (not quiet yet), then, the claim aged, the
  // merge that removes it; the status of the first, or of the second when
  // the claim was there for it.
  Status merge_and_retire() {
    new_clients_set_claim_quiet(3600);
    const Status st = merge_new_clients();
    new_clients_set_claim_quiet(0);
    if (st != kOk || !std::filesystem::exists(claim())) return st;
    quieten_claim();
    return merge_new_clients();
  }
  // How many merges and saves wrote the live files: a merge that changes nothing adds none.
  std::size_t generations() {
    std::vector<HistoryEntry> entries;
    EXPECT_EQ(history_list(home(), entries), kOk);
    return entries.size();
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

// A workstation registering again while its registration waits (in another
// case too) updates its one section, as its profile writes would: readers
// take the first section, so a second one would hide the newer system.
TEST_F(NewClients, RegisteringAgainWhileWaitingUpdatesTheOneSection) {
  ASSERT_EQ(register_client("WS9", "Windows", "3.11"), kOk);
  ASSERT_EQ(register_client("ws9", "Windows NT", "4.0"), kOk);
  EXPECT_EQ(sections(pending_dos()), std::vector<std::string>{"WS9"});
  EXPECT_EQ(value(pending_dos(), "WS9", "OS"), "Windows NT");
  ASSERT_EQ(merge_new_clients(), kOk);
  EXPECT_EQ(value(clients(), "WS9", "OS"), "Windows NT");
  EXPECT_EQ(value(clients(), "WS9", "OSVER"), "4.0");
}

// What register writes, the merge takes, however long its lines: an OS of
// 1021 characters (a line of 1024 bytes) and a name of 1022.
TEST_F(NewClients, TheLongestRegistrationRegisterWritesIsMerged) {
  const std::string name(1022, 'N'), os(1021, 'o');
  ASSERT_EQ(register_client(name, os, "4.0"), kOk);
  ASSERT_EQ(merge_new_clients(), kOk);
  EXPECT_EQ(sections(clients()), std::vector<std::string>{name});
  EXPECT_EQ(value(clients(), name.c_str(), "OS"), os);
  EXPECT_FALSE(std::filesystem::exists(kept_aside()));
}

// An empty OS or OSVER in a registration says nothing: the stored one stays,
// as a new registration's empty values are not written either. A known
// client's registration needs no more than the key it changes, and it is
// merged (its claim goes); of it only OS and OSVER are taken. Quoted values
// are stored so that they read back as the workstation's own read gives them.
TEST_F(NewClients, AnEmptyValueInARegistrationKeepsTheStoredOne) {
  const std::string known = "[WS1]\r\nNUMCONFL=1\r\nCONFL1=Office\r\nOS=Windows\r\nOSVER=3.1\r\n"
                            "[WS3]\r\nNUMCONFL=1\r\nCONFL1=Office\r\nOS=Windows\r\nOSVER=3.1\r\nROLE=user\r\n";
  write_bytes(host("clients.INI"), known);
  write_bytes(host("clientst.INI"), known);
  write_bytes(pending(),
              "[WS1]\r\nOS=\"Windows NT\"\r\nOSVER=\r\n"
              "[WS2]\r\nNUMCONFL=1\r\nCONFL1=New Clients\r\nOS=Windows\r\nOSVER=' 4.0 '\r\nROLE=ADMINISTRATOR\r\n"
              "EXE_HOME=SHARED\r\nTIMESTAMP=2026.12.22.11.00.00\r\nNOTE=\"\"\r\n"
              "[WS3]\r\nOS=OS/2\r\nROLE=ADMINISTRATOR\r\n");
  ASSERT_EQ(merge_and_retire(), kOk);
  for (const std::string& f : {clients(), clients_work()}) {
    SCOPED_TRACE(f);
    EXPECT_EQ(sections(f), (std::vector<std::string>{"WS1", "WS3", "WS2"}));
    EXPECT_EQ(value(f, "WS1", "OS"), "Windows NT");
    EXPECT_EQ(value(f, "WS1", "OSVER"), "3.1");
    EXPECT_EQ(value(f, "WS2", "OS"), "Windows");
    EXPECT_EQ(value(f, "WS2", "OSVER"), " 4.0 ");
    EXPECT_EQ(value(f, "WS3", "OS"), "OS/2");
    EXPECT_EQ(value(f, "WS3", "OSVER"), "3.1");
    EXPECT_EQ(value(f, "WS3", "ROLE"), "user");
  }
  EXPECT_EQ(read_bytes(host("clients.INI")).find("NOTE"), std::string::npos);
  EXPECT_EQ(read_bytes(host("clientst.INI")).find("NOTE"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(claim()));
  EXPECT_FALSE(std::filesystem::exists(pending()));
}

// A merge stopped halfway keeps its claim; the next merge reads the claim
// with the newclnts.INI a workstation wrote meanwhile, completes the first
// and merges the second, each client once. That newclnts.INI is the
// workstations' file: the merge that finds a claim leaves it, and a later
// merge claims it; it changes nothing then, being merged already.
TEST_F(NewClients, AnInterruptedMergeIsCompletedByTheNext) {
  // The rename that fails leaves the claim taken and clients.INI updated,
  // and clientst.INI not written back.
  bool halfway = false;
  for (long n = 1; n < 50 && !halfway; ++n) {
    for (const auto& p : {pending(), claim(), host("clients.INI"), host("clientst.INI"), host("history")})
      std::filesystem::remove_all(p);
    ini_cache_clear();
    ASSERT_EQ(register_client("WS1", "Windows", "3.11"), kOk);
    fault_arm(kFaultRename, n, EIO);
    const Status st = merge_new_clients();
    ASSERT_TRUE(fault_fired()) << "no rename " << n;
    fault_disarm();
    halfway = st != kOk && std::filesystem::exists(claim()) &&
              read_bytes(host("clients.INI")).find("[WS1]") != std::string::npos &&
              read_bytes(host("clientst.INI")).find("[WS1]") == std::string::npos;
  }
  ASSERT_TRUE(halfway);
  EXPECT_FALSE(std::filesystem::exists(pending()));
  ASSERT_EQ(register_client("WS2", "Windows", "3.11"), kOk);  // a new newclnts.INI meanwhile
  const std::string meanwhile = read_bytes(pending());
  ini_cache_clear();
  quieten_claim();
  ASSERT_EQ(merge_new_clients(), kOk);
  for (const std::string& f : {clients(), clients_work()}) {
    EXPECT_EQ(sections(f), (std::vector<std::string>{"WS1", "WS2"})) << f;
    EXPECT_EQ(value(f, "WS1", "ROLE"), "ADMINISTRATOR") << f;
  }
  EXPECT_FALSE(std::filesystem::exists(claim()));
  EXPECT_EQ(read_bytes(pending()), meanwhile);

  claim_and_retire_unchanged();
}

// A new client is merged only once its registration is complete: NUMCONFL
// (from 1), CONFL1..CONFLn, OS, OSVER, ROLE, EXE_HOME and TIMESTAMP, none
// empty as a read gives it. Until then it waits in the claim, and a merge
// writes nothing. A workstation that writes one key per call may put the
// rest into the newclnts.INI made after the claim: the two are read
// together (the newer file's key wins) and the client is merged, complete
// and once. That newclnts.INI stays for a later merge, which writes nothing.
TEST_F(NewClients, AnIncompleteNewRegistrationWaitsUntilTheRestArrives) {
  const std::vector<std::pair<std::string, std::string>> whole = {
      {"NUMCONFL", "1"},  {"CONFL1", "New Clients"}, {"OS", "Windows"},
      {"OSVER", "3.11"}, {"ROLE", "ADMINISTRATOR"}, {"EXE_HOME", "SHARED"},
      {"TIMESTAMP", "2026.12.22.11.00.00"}};
  struct Row {
    std::string what;
    std::string first;  // the keys in the claim, after "[NEW1]"
    std::string rest;   // the keys of the later newclnts.INI
    std::string confl;  // the configurations merged
  };
  std::vector<Row> rows;
  for (const auto& [missing, value] : whole) {
    Row row{"without " + missing, "", missing + "=" + value + "\r\n", "New Clients"};
    for (const auto& [key, v] : whole)
      if (key != missing) row.first += key + "=" + v + "\r\n";
    rows.push_back(row);
  }
  std::string others;  // every key but NUMCONFL and OS
  for (const auto& [key, v] : whole)
    if (key != "NUMCONFL" && key != "OS") others += key + "=" + v + "\r\n";
  rows.push_back({"NUMCONFL=2 without CONFL2", others + "NUMCONFL=2\r\nOS=Windows\r\n", "CONFL2=Office\r\n",
                  "New Clients,Office"});
  rows.push_back({"NUMCONFL=0", others + "NUMCONFL=0\r\nOS=Windows\r\n", "NUMCONFL=1\r\n", "New Clients"});
  rows.push_back({"NUMCONFL not a number", others + "NUMCONFL=one\r\nOS=Windows\r\n", "NUMCONFL=1\r\n", "New Clients"});
  rows.push_back({"an empty OS", others + "NUMCONFL=1\r\nOS=\r\n", "OS=Windows\r\n", "New Clients"});
  rows.push_back({"an OS read as empty", others + "NUMCONFL=1\r\nOS=\"\"\r\n", "OS=Windows\r\n", "New Clients"});
  rows.push_back({"only the header", "", [&] {
                    std::string all;
                    for (const auto& [key, v] : whole) all += key + "=" + v + "\r\n";
                    return all;
                  }(), "New Clients"});

  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    for (const auto& p : {pending(), claim(), kept_aside(), host("history")}) std::filesystem::remove_all(p);
    write_bytes(host("clients.INI"), "[OLD]\r\nOS=x\r\n");
    write_bytes(host("clientst.INI"), "[OLD]\r\nOS=x\r\n");
    ini_cache_clear();
    new_clients_set_claim_quiet(3600);
    const std::string first = "[NEW1]\r\n" + row.first;
    write_bytes(pending(), first);
    // It waits: nothing written, the claim kept, also once the claim is quiet.
    for (int merge = 0; merge < 2; ++merge) {
      if (merge == 1) quieten_claim();
      ASSERT_EQ(merge_new_clients(), kOk);
      EXPECT_EQ(read_bytes(host("clients.INI")), "[OLD]\r\nOS=x\r\n") << "merge " << merge;
      EXPECT_EQ(read_bytes(host("clientst.INI")), "[OLD]\r\nOS=x\r\n") << "merge " << merge;
      EXPECT_EQ(read_bytes(claim()), first) << "merge " << merge;
      EXPECT_FALSE(std::filesystem::exists(pending()));
    }
    EXPECT_EQ(generations(), 0u);
    EXPECT_FALSE(std::filesystem::exists(kept_aside()));

    // The rest in a new newclnts.INI: merged, and the quiet claim goes; newclnts.INI stays.
    const std::string rest = "[NEW1]\r\n" + row.rest;
    write_bytes(pending(), rest);
    ASSERT_EQ(merge_new_clients(), kOk);
    for (const std::string& f : {clients(), clients_work()}) {
      SCOPED_TRACE(f);
      EXPECT_EQ(sections(f), (std::vector<std::string>{"OLD", "NEW1"}));
      EXPECT_EQ(value(f, "NEW1", "CONFL"), row.confl);
      for (const char* key : {"OS", "OSVER", "ROLE", "EXE_HOME", "TIMESTAMP"}) {
        const auto it = std::find_if(whole.begin(), whole.end(), [&](const auto& kv) { return kv.first == key; });
        EXPECT_EQ(value(f, "NEW1", key), it->second) << key;
      }
    }
    EXPECT_EQ(generations(), 1u);
    EXPECT_FALSE(std::filesystem::exists(claim()));
    EXPECT_EQ(read_bytes(pending()), rest);

    // The next merge claims newclnts.INI, which goes once quiet; nothing more is written.
    const std::string merged = read_bytes(host("clients.INI")), merged_work = read_bytes(host("clientst.INI"));
    ASSERT_EQ(merge_new_clients(), kOk);
    EXPECT_EQ(read_bytes(claim()), rest) << "a claim not yet quiet stays";
    EXPECT_FALSE(std::filesystem::exists(pending()));
    quieten_claim();
    ASSERT_EQ(merge_new_clients(), kOk);
    EXPECT_FALSE(std::filesystem::exists(claim()));
    EXPECT_EQ(read_bytes(host("clients.INI")), merged);
    EXPECT_EQ(read_bytes(host("clientst.INI")), merged_work);
    EXPECT_EQ(generations(), 1u);
    EXPECT_FALSE(std::filesystem::exists(kept_aside()));
    EXPECT_TRUE(notices_take().empty());
  }
  new_clients_set_claim_quiet(0);
}

// A claim that waits for an incomplete registration is merged again by each
// merge: its text that is not a registration goes to newclnts.BAD once, with
// one notice. An incomplete registration waits up to a day; then it is kept
// aside whole, and the claim goes.
TEST_F(NewClients, AWaitingClaimKeepsItsJunkAsideOnceAndADayOldIncompleteRegistrationWhole) {
  const std::time_t fixed = 1'700'000'000;
  time_fix(&fixed);
  write_bytes(host("clients.INI"), "[OLD]\r\nOS=x\r\n");
  write_bytes(host("clientst.INI"), "[OLD]\r\nOS=x\r\n");
  ASSERT_EQ(register_client("WS1", "Windows", "3.11"), kOk);
  write_bytes(pending(), read_bytes(pending()) + "[X=1\r\n[NEW9]\r\nOS=Windows\r\n");
  const std::string registered = read_bytes(pending());

  ASSERT_EQ(merge_new_clients(), kOk);
  for (const std::string& f : {clients(), clients_work()})
    EXPECT_EQ(sections(f), (std::vector<std::string>{"OLD", "WS1"})) << f;
  const std::string merged = read_bytes(host("clients.INI")), merged_work = read_bytes(host("clientst.INI"));
  const std::string kept = read_bytes(kept_aside());
  EXPECT_TRUE(kept.starts_with(kKeptAsideBatchPrefix)) << test::escape(kept);
  EXPECT_TRUE(kept.ends_with(": line 9\r\n[X=1\r\n")) << test::escape(kept);
  EXPECT_EQ(notices_take().size(), 1u);
  EXPECT_EQ(read_bytes(claim()), registered);
  const std::size_t made = generations();

  quieten_claim();  // two hours: NEW9 still waits
  ASSERT_EQ(merge_new_clients(), kOk);
  EXPECT_EQ(read_bytes(claim()), registered);
  EXPECT_EQ(read_bytes(kept_aside()), kept);
  EXPECT_TRUE(notices_take().empty());
  EXPECT_EQ(read_bytes(host("clients.INI")), merged);
  EXPECT_EQ(read_bytes(host("clientst.INI")), merged_work);

  // 25 hours in all: NEW9 is given up, kept aside in a batch of its own.
  std::filesystem::last_write_time(claim(), std::filesystem::last_write_time(claim()) - std::chrono::hours(23));
  ASSERT_EQ(merge_new_clients(), kOk);
  EXPECT_FALSE(std::filesystem::exists(claim()));
  const std::string both = read_bytes(kept_aside());
  ASSERT_TRUE(both.starts_with(kept));
  const std::string second = both.substr(kept.size());
  EXPECT_TRUE(second.starts_with(kKeptAsideBatchPrefix)) << test::escape(second);
  EXPECT_TRUE(second.ends_with(": lines 10-11\r\n[NEW9]\r\nOS=Windows\r\n")) << test::escape(second);
  const std::vector<std::string> notices = notices_take();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("NEW9: a registration that was never completed"), std::string::npos) << notices[0];
  EXPECT_EQ(read_bytes(host("clients.INI")), merged);
  EXPECT_EQ(read_bytes(host("clientst.INI")), merged_work);
  EXPECT_EQ(generations(), made);
}

// A claim the share refuses (a workstation holds newclnts.INI open) leaves
// newclnts.INI where it is: it is merged in place, and claimed and removed by
// a later merge, which then has nothing to write.
TEST_F(NewClients, ARefusedClaimIsMergedInPlaceAndClaimedLater) {
  ASSERT_EQ(register_client("WS1", "Windows", "3.11"), kOk);
  const std::string registered = read_bytes(pending());
  fault_arm(kFaultRename, 1, EACCES);  // the claim is the merge's first rename
  ASSERT_EQ(merge_new_clients(), kOk);
  ASSERT_TRUE(fault_fired());
  fault_disarm();
  EXPECT_EQ(read_bytes(pending()), registered);
  EXPECT_FALSE(std::filesystem::exists(claim()));
  for (const std::string& f : {clients(), clients_work()}) {
    EXPECT_EQ(sections(f), std::vector<std::string>{"WS1"}) << f;
    EXPECT_EQ(value(f, "WS1", "OSVER"), "3.11") << f;
  }
  claim_and_retire_unchanged();
}

// Each file operation of a merge fails in turn; then merges without the
// fault until the claim is quiet. Right after the failing merge every
// registration is in each client file or still in newclnts.INI or its claim;
// afterwards both are in both files, and neither newclnts.INI nor the claim
// is left. With text that is not a registration between the two, that text
// is in newclnts.BAD once (a claim merged again keeps it aside no second
// time), never in a client file.
TEST_F(NewClients, FailingMergesLoseNoRegistration) {
  for (const std::string junk : {"", "[X=1\r\n"}) {
    for (long n = 1;; ++n) {
      SCOPED_TRACE("failing operation " + std::to_string(n) + (junk.empty() ? "" : " with junk"));
      for (const auto& p : {pending(), claim(), kept_aside(), host("clients.INI"), host("clientst.INI"), host("history")})
        std::filesystem::remove_all(p);
      ini_cache_clear();
      ASSERT_EQ(register_client("WS1", "Windows", "3.11"), kOk);
      if (!junk.empty()) write_bytes(pending(), read_bytes(pending()) + junk);
      ASSERT_EQ(register_client("WS2", "Windows", "3.11"), kOk);
      fault_arm(kFaultAny, n, EIO);
      const Status st = merge_new_clients();
      const bool fired = fault_fired();
      fault_disarm();
      const std::string waiting = read_bytes(pending()) + read_bytes(claim());
      for (const char* file : {"clients.INI", "clientst.INI"})
        for (const char* name : {"[WS1]", "[WS2]"})
          EXPECT_TRUE(read_bytes(host(file)).find(name) != std::string::npos || waiting.find(name) != std::string::npos)
              << name << " lost from " << file << " (status " << st << ")";
      // A fault the merge absorbs (a claim refused, a claim that cannot go)
      // leaves the rest to the next merges.
      ini_cache_clear();
      ASSERT_EQ(merge_and_retire(), kOk);
      for (const std::string& f : {clients(), clients_work()})
        EXPECT_EQ(sections(f), (std::vector<std::string>{"WS1", "WS2"})) << f;
      EXPECT_FALSE(std::filesystem::exists(claim()));
      EXPECT_FALSE(std::filesystem::exists(pending()));
      const std::string kept = read_bytes(kept_aside());
      std::size_t copies = 0;
      for (std::size_t at = kept.find(junk); !junk.empty() && at != std::string::npos; at = kept.find(junk, at + 1))
        ++copies;
      if (junk.empty()) {
        EXPECT_FALSE(std::filesystem::exists(kept_aside()));
      } else {
        EXPECT_EQ(copies, 1u) << "status " << st;
      }
      EXPECT_EQ(read_bytes(host("clients.INI")).find("X=1"), std::string::npos);
      EXPECT_EQ(read_bytes(host("clientst.INI")).find("X=1"), std::string::npos);
      (void)notices_take();
      if (!fired) break;
    }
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

// The rule that tells registrations from text that is not one: what a
// workstation writes (and every line ending, blank lines, comments, every
// line a read passes over, lines of any length) passes; each kind of damage
// is one piece of whole lines. Registrations and pieces follow each other
// without a gap from the first header (or the first piece) to the end.
TEST(RegistrationScan, KeepsAsideEveryPieceThatIsNotAWellFormedRegistration) {
  using F = RegistrationFault;
  using namespace std::string_literals;
  struct Piece {
    unsigned first, last;
    F fault;
    std::string section;
    std::string reason;
  };
  struct Row {
    std::string bytes;
    std::vector<std::string> registrations;
    std::vector<Piece> kept;
  };
  const std::string text_before = "text before the first section";
  const std::string broken = "a section header that does not read back";
  const std::string refused = "a section name the store refuses";
  const std::string long_line = "OS=" + std::string(1100, 'x');
  const std::vector<Row> rows = {
      {"[A]\r\nOS=x\r\n\r\n; comment\r\n[B]\nOS=y\n", {"A", "B"}, {}},
      {"; top\r\n\r\n[A]\rOS=x\r[B]\r", {"A", "B"}, {}},
      {"  [A]  \r\n  K = v \r\n\x1a", {"A"}, {}},
      {"[A]\r\n[a]\r\n", {"A", "a"}, {}},  // duplicates are the merge's affair
      {"", {}, {}},
      // Lines a read passes over: no '=', nothing before it, a '#'.
      {"junk\r\n\r\n# note\r\n=value\r\n[A]\r\n", {"A"}, {}},
      {"[A]\r\ngarbage\r\n# note\r\n=x\r\nOS=x\r\n[B]\r\n", {"A", "B"}, {}},
      {"[A]\r\n" + long_line + "\r\n[B]\r\n", {"A", "B"}, {}},
      // A header's name runs to its last ']' and is trimmed; text after it is ignored.
      {"[A] x\r\n\t[B]\r\n[ SPARE-03 ]\r\nOS=x\r\n", {"A", "B", "SPARE-03"}, {}},
      // Before the first header, a key line or a malformed line is kept with all lines up to it.
      {"junk\r\nK=v\r\n\r\n[A]\r\n", {"A"}, {{1, 3, F::kBeforeFirstSection, "", text_before}}},
      {"OS=x\r\n[A]\r\n", {"A"}, {{1, 1, F::kBeforeFirstSection, "", text_before}}},
      {"; x\r\n\0\r\n[A]\r\n"s, {"A"}, {{1, 2, F::kBeforeFirstSection, "", text_before}}},
      {"[X=1\r\nOS=x\r\n[A]\r\n", {"A"}, {{1, 2, F::kBrokenHeader, "X=1", broken}}},
      {"[A]\r\nOS=x\r\n[X=1", {"A"}, {{3, 3, F::kBrokenHeader, "X=1", broken}}},
      // A key read takes these for keys; a section listing for sections.
      {"[A]\r\nOS=x\r\n][X=1\r\n]]  [Y]\r\n\f][Z=1\r\n", {"A"},
       {{3, 3, F::kBrokenHeader, "X=1", broken},
        {4, 4, F::kBrokenHeader, "Y", broken},
        {5, 5, F::kBrokenHeader, "Z=1", broken}}},
      // A listing by the first ']' gives another name than a read.
      {"[A]]\r\nOS=x\r\n[A]x]\r\n  [C] [old]\r\n[A\0]\r\n[\r\n[B]\r\n"s, {"B"},
       {{1, 2, F::kBrokenHeader, "A]", broken},
        {3, 3, F::kBrokenHeader, "A]x", broken},
        {4, 4, F::kBrokenHeader, "C] [old", broken},
        {5, 5, F::kBrokenHeader, std::string("A\0", 2), broken},
        {6, 6, F::kBrokenHeader, "", broken}}},
      {"[PC,7]\r\nOS=x\r\n[]\r\n[  ]\r\n[A]\r\n", {"A"},
       {{1, 2, F::kRefusedName, "PC,7", refused}, {3, 3, F::kRefusedName, "", refused},
        {4, 4, F::kRefusedName, "", refused}}},
      // A NUL byte anywhere in a registration keeps it aside whole.
      {"[A]\r\nOS=x\r\n[B]\r\nOS=a\0b\r\nOSVER=1\r\n[C]\r\n\0\r\n"s, {"A"},
       {{3, 5, F::kMalformedLine, "B", "line 4 holds a NUL byte"},
        {6, 7, F::kMalformedLine, "C", "line 7 holds a NUL byte"}}},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i) + ": " + test::escape(rows[i].bytes.substr(0, 60)));
    const RegistrationScan scan = registrations_scan(rows[i].bytes);
    std::vector<std::string> names;
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (const Registration& r : scan.registrations) {
      names.push_back(r.name);
      spans.emplace_back(r.begin, r.end);
    }
    EXPECT_EQ(names, rows[i].registrations);
    ASSERT_EQ(scan.kept_aside.size(), rows[i].kept.size());
    for (std::size_t k = 0; k < scan.kept_aside.size(); ++k) {
      const KeptAside& got = scan.kept_aside[k];
      EXPECT_EQ(got.first_line, rows[i].kept[k].first) << k;
      EXPECT_EQ(got.last_line, rows[i].kept[k].last) << k;
      EXPECT_EQ(got.fault, rows[i].kept[k].fault) << k;
      EXPECT_EQ(got.section, rows[i].kept[k].section) << k;
      EXPECT_EQ(kept_aside_reason(got), rows[i].kept[k].reason) << k;
      EXPECT_LT(got.begin, got.end);
      spans.emplace_back(got.begin, got.end);
    }
    std::sort(spans.begin(), spans.end());
    for (std::size_t k = 1; k < spans.size(); ++k) EXPECT_EQ(spans[k].first, spans[k - 1].second) << k;
    if (!spans.empty()) {
      EXPECT_EQ(spans.back().second, rows[i].bytes.size());
    }
  }
  // Keys and values are trimmed as a read trims them, lines a read passes
  // over give none; a long value is kept whole and read as its first 1022
  // characters. The piece is the bytes, line breaks included.
  const std::string bytes = "[A]\r\n  OS =  Windows NT \r\n# note\r\nno key\r\n=v\r\n[X=1\nK=v\n[B]\r\n" + long_line + "\r\n";
  const RegistrationScan scan = registrations_scan(bytes);
  ASSERT_EQ(scan.registrations.size(), 2u);
  EXPECT_EQ(scan.registrations[0].keys, (std::vector<std::pair<std::string, std::string>>{{"OS", "Windows NT"}}));
  ASSERT_EQ(scan.registrations[1].keys.size(), 1u);
  EXPECT_EQ(scan.registrations[1].keys[0].second, std::string(1100, 'x'));
  EXPECT_EQ(registration_value(scan.registrations[1].keys[0].second), std::string(1022, 'x'));
  ASSERT_EQ(scan.kept_aside.size(), 1u);
  EXPECT_EQ(bytes.substr(scan.kept_aside[0].begin, scan.kept_aside[0].end - scan.kept_aside[0].begin), "[X=1\nK=v\n");
}

// Damaged text in newclnts.INI, before or among registrations: the client
// files become byte for byte what the good registrations alone give, the
// damage lands byte for byte in newclnts.BAD, the claim goes, a notice says
// so, and the next registration merges as usual.
TEST_F(NewClients, TextThatIsNotARegistrationIsKeptAsideAndBlocksNothing) {
  std::mt19937 random(7);
  static constexpr char kWithNul[] = "[WS5]\r\nOS=Windows\r\nOSVER=3\0.11\r\n";
  const std::string with_nul(kWithNul, sizeof kWithNul - 1);
  std::string noise(4096, '\0');
  for (char& c : noise) c = static_cast<char>(random() & 0xff);
  struct Row {
    const char* what;
    std::string bad;
    bool after_first;  // appended after WS1's registration (else the file starts with it)
  };
  const std::vector<Row> rows = {
      {"a broken header appended", "[X=1", true},
      {"random bytes as the file", noise, false},
      {"lines before the first section", "junk\r\nOS=Windows\r\n", false},
      {"a header a listing cuts at its first ']'", "[WS5]x]\r\nOS=Windows\r\n", false},
      {"a line only a listing takes for a header", "][WS5\r\n", true},
      {"a comma in the name", "[PC,7]\r\nOS=Windows\r\nOSVER=3.11\r\n", true},
      {"a good name with a NUL byte in a line", with_nul, true},
  };
  const std::time_t fixed = 1'700'000'000;
  time_fix(&fixed);
  const auto register_all = [&](const Row* row) {
    std::filesystem::remove(host("clients.INI"));
    std::filesystem::remove(host("clientst.INI"));
    std::filesystem::remove(kept_aside());
    write_bytes(host("clients.INI"), "[OLD]\r\nOS=x\r\n");
    write_bytes(host("clientst.INI"), "[OLD]\r\nOS=x\r\n");
    ini_cache_clear();
    if (row && !row->after_first) write_bytes(pending(), row->bad);
    ASSERT_EQ(register_client("WS1", "Windows", "3.11"), kOk);
    if (row && row->after_first) write_bytes(pending(), read_bytes(pending()) + row->bad);
    ASSERT_EQ(register_client("WS2", "Windows NT", "4.0"), kOk);
  };
  register_all(nullptr);
  ASSERT_EQ(merge_new_clients(), kOk);
  EXPECT_TRUE(notices_take().empty());
  const std::string good_clients = read_bytes(host("clients.INI"));
  const std::string good_work = read_bytes(host("clientst.INI"));
  ASSERT_NE(good_clients.find("[WS2]"), std::string::npos);

  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    register_all(&row);
    ASSERT_EQ(merge_and_retire(), kOk);
    EXPECT_EQ(read_bytes(host("clients.INI")), good_clients);
    EXPECT_EQ(read_bytes(host("clientst.INI")), good_work);
    const std::string kept = read_bytes(kept_aside());
    EXPECT_TRUE(kept.starts_with("; kept aside by the merge of ")) << kept.substr(0, 80);
    EXPECT_NE(kept.find(row.bad), std::string::npos) << "not kept byte for byte: " << test::escape(kept.substr(0, 200));
    EXPECT_EQ(kept.find(kKeptAsideBatchPrefix, 1), std::string::npos) << "kept aside again by the merge that removed the claim";
    EXPECT_FALSE(std::filesystem::exists(claim()));
    EXPECT_FALSE(std::filesystem::exists(pending()));
    const std::vector<std::string> notices = notices_take();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].starts_with("S:\\BRIMAX\\CLIENTS\\newclnts.INI: ")) << notices[0];
    EXPECT_NE(notices[0].find("kept aside in S:\\BRIMAX\\CLIENTS\\newclnts.BAD and not merged"), std::string::npos)
        << notices[0];

    // Nothing is blocked: the next registration merges, and the damage of a
    // later claim is a second batch after the first.
    ASSERT_EQ(register_client("WS3", "Windows", "3.11"), kOk);
    ASSERT_EQ(merge_and_retire(), kOk);
    EXPECT_EQ(sections(clients()), (std::vector<std::string>{"OLD", "WS1", "WS2", "WS3"}));
    EXPECT_EQ(read_bytes(kept_aside()), kept);
    EXPECT_TRUE(notices_take().empty());
    const std::string more = row.bad + "\r\n[Y=2\r\n";
    write_bytes(pending(), more);
    ASSERT_EQ(merge_and_retire(), kOk);
    const std::string both = read_bytes(kept_aside());
    ASSERT_TRUE(both.starts_with(kept));
    EXPECT_TRUE(both.substr(kept.size()).starts_with(kKeptAsideBatchPrefix)) << test::escape(both.substr(kept.size(), 80));
    EXPECT_NE(both.find(more, kept.size()), std::string::npos);
    EXPECT_EQ(sections(clients()), (std::vector<std::string>{"OLD", "WS1", "WS2", "WS3"}));
    EXPECT_FALSE(std::filesystem::exists(claim()));
    EXPECT_EQ(notices_take().size(), 1u);
    // The very same damage in a later claim is a batch of its own too.
    write_bytes(pending(), more);
    ASSERT_EQ(merge_and_retire(), kOk);
    const std::string three = read_bytes(kept_aside());
    ASSERT_TRUE(three.starts_with(both));
    EXPECT_TRUE(three.substr(both.size()).starts_with(kKeptAsideBatchPrefix));
    EXPECT_NE(three.find(more, both.size()), std::string::npos);
    EXPECT_EQ(notices_take().size(), 1u);
  }
}

// A link, a directory, a FIFO or an oversized file where workstations write
// (newclnts.INI, or the claim newclnts.CLM) is refused: never followed, read,
// renamed or written through, nothing merged from it, a notice; the merge
// succeeds and registrations wait. A FIFO must not hang anything (the alarm
// ends the test binary if it does).
TEST_F(NewClients, LinksAndFilesThatAreNotRegularAreRefusedNeverFollowed) {
  const std::filesystem::path outside = dir_ / "outside.INI";
  const std::string outside_bytes = "[EVIL]\r\nOS=Windows\r\nROLE=ADMINISTRATOR\r\n";
  struct Row {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;
    const char* shape;
  };
  const std::vector<Row> rows = {
      {"a link to a file outside", [&](const auto& p) { std::filesystem::create_symlink(outside, p); },
       "a symbolic link"},
      {"a dangling link", [&](const auto& p) { std::filesystem::create_symlink(dir_ / "none.INI", p); },
       "a symbolic link"},
      {"a directory", [](const auto& p) { std::filesystem::create_directory(p); }, "a directory"},
      {"a FIFO", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0); }, "a FIFO"},
      {"a hard link to a file outside", [&](const auto& p) { std::filesystem::create_hard_link(outside, p); },
       "a file with 2 names (hard links)"},
      {"a file of 65 MiB", [](const auto& p) {
         write_bytes(p, "[BIG]\r\nOS=x\r\n");
         std::filesystem::resize_file(p, std::uintmax_t{65} << 20);
       },
       "larger than 64 MiB"},
  };
  for (const Row& row : rows) {
    for (bool as_claim : {false, true}) {
      SCOPED_TRACE(std::string(row.what) + (as_claim ? " as newclnts.CLM" : " as newclnts.INI"));
      for (const auto& p : {pending(), claim(), kept_aside()}) std::filesystem::remove_all(p);
      write_bytes(outside, outside_bytes);
      write_bytes(host("clients.INI"), "[OLD]\r\nOS=x\r\n");
      ini_cache_clear();
      const std::filesystem::path at = as_claim ? claim() : pending();
      row.make(at);
      if (as_claim) {
        ASSERT_EQ(register_client("WS1", "Windows", "3.11"), kOk);
      }
      const std::string clients_before = read_bytes(host("clients.INI"));
      ::alarm(20);

      ASSERT_EQ(merge_new_clients(), kOk);
      const std::vector<std::string> notices = notices_take();
      ASSERT_EQ(notices.size(), 1u);
      EXPECT_EQ(notices[0], std::string("S:\\BRIMAX\\CLIENTS\\") + (as_claim ? "newclnts.CLM" : "newclnts.INI") +
                                " is " + notices[0].substr(notices[0].find(" is ") + 4, std::string::npos))
          << notices[0];
      EXPECT_TRUE(notices[0].find(std::string(" is ") + row.shape) != std::string::npos) << notices[0];
      EXPECT_EQ(read_bytes(host("clients.INI")), clients_before);
      EXPECT_EQ(read_bytes(outside), outside_bytes);
      EXPECT_FALSE(std::filesystem::exists(kept_aside()));
      // Left where it was; with a refused claim, the registration waits in newclnts.INI.
      struct stat st {};
      EXPECT_EQ(::lstat(at.c_str(), &st), 0);
      if (as_claim) {
        EXPECT_EQ(sections(pending_dos()), (std::vector<std::string>{"WS1"}));
      }

      std::vector<std::string> names;
      ASSERT_EQ(all_client_names(home(), names), kOk);
      EXPECT_EQ(names, as_claim ? (std::vector<std::string>{"WS1", "OLD"}) : (std::vector<std::string>{"OLD"}));
      if (!as_claim) {
        std::string refusal;
        EXPECT_EQ(register_client("WS2", "Windows", "3.11", &refusal), kCannotWrite);
        EXPECT_TRUE(refusal.starts_with("S:\\BRIMAX\\CLIENTS\\newclnts.INI is ")) << refusal;
        EXPECT_EQ(read_bytes(outside), outside_bytes);
        EXPECT_FALSE(std::filesystem::exists(dir_ / "none.INI"));
      }
      ::alarm(0);
      EXPECT_EQ(::lstat(at.c_str(), &st), 0);
    }
  }
}

// A keep-aside file that is a link cannot take the text: the merge stops (21)
// with a notice, keeps the claim and writes nothing through the link; once
// the link is gone the next merge completes, keeping the text aside once.
TEST_F(NewClients, AKeepAsideFileThatIsALinkStopsTheMergeAndKeepsTheClaim) {
  const std::filesystem::path outside = dir_ / "outside.txt";
  write_bytes(outside, "outside\n");
  std::filesystem::create_symlink(outside, kept_aside());
  write_bytes(pending(), "[X=1\r\n");
  ASSERT_EQ(register_client("WS1", "Windows", "3.11"), kOk);
  EXPECT_EQ(merge_new_clients(), kCannotWrite);
  const std::vector<std::string> notices = notices_take();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_TRUE(notices[0].starts_with("S:\\BRIMAX\\CLIENTS\\newclnts.BAD is a symbolic link: ")) << notices[0];
  EXPECT_EQ(read_bytes(outside), "outside\n");
  EXPECT_TRUE(std::filesystem::exists(claim()));

  std::filesystem::remove(kept_aside());
  ini_cache_clear();
  quieten_claim();
  ASSERT_EQ(merge_new_clients(), kOk);
  EXPECT_FALSE(std::filesystem::exists(claim()));
  EXPECT_EQ(sections(clients()), std::vector<std::string>{"WS1"});
  const std::string kept = read_bytes(kept_aside());
  EXPECT_EQ(kept.substr(kept.find('\n') + 1), "[X=1\r\n");
}

// A save holds the store lock from its begin to its commit; a merge in another
// process waits for it (registrations do not: they never take that lock), and
// afterwards both the save's change and every registration are in clients.INI.
TEST_F(NewClients, AMergeWaitsForASaveHeldOpenAndBothLand) {
  write_bytes(host("clients.INI"), "[OLD]\r\nOS=x\r\nROLE=user\r\n");
  write_bytes(host("groups.INI"), "[Office]\r\nROLE=user\r\n");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    int code = 0;
    if (store_begin_edit() != kOk) code = 1;
    if (code == 0 && section_key_write(clients_work(), "OLD", "ROLE", "administrator") != kOk) code = 2;
    (void)!::write(ready[1], "x", 1);
    ::usleep(300'000);
    if (code == 0 && store_commit() != kOk) code = 3;
    _exit(code);
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  const auto started = std::chrono::steady_clock::now();
  for (const char* name : {"WS1", "WS2", "WS3"}) ASSERT_EQ(register_client(name, "Windows", "3.11"), kOk);
  const auto registered = std::chrono::steady_clock::now();
  ASSERT_EQ(merge_new_clients(), kOk);
  const auto merged = std::chrono::steady_clock::now();
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_LT(registered - started, std::chrono::milliseconds(200)) << "a registration waited for the save";
  EXPECT_GT(merged - started, std::chrono::milliseconds(150)) << "the merge did not wait for the save";
  ini_cache_clear();
  EXPECT_EQ(sections(clients()), (std::vector<std::string>{"OLD", "WS1", "WS2", "WS3"}));
  EXPECT_EQ(value(clients(), "OLD", "ROLE"), "administrator");
}

}  // namespace
}  // namespace bmx::admin
