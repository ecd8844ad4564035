// history, history show, restore and client show --explain on the sample
// installation, run as the administrator runs them; saves from several
// processes at once give one history without gaps or duplicates.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "cli/cli_run.hpp"

namespace bmx {
namespace {

using Json = nlohmann::json;
using test::read_bytes;

// Checks the save history by running commands on the sample installation and comparing their JSON,
// their text and the live groups.INI and clients.INI. Commands go through run, and json_of adds
// --json and parses the reply; the concurrent test calls run_cli itself, because its child
// processes need separate scratch directories. Save numbers follow the order of the commands
// within a test, so adding or moving a command that saves shifts the numbers given to history show
// and restore. GoogleTest builds a new fixture object for each test, so no test counts on
// another's saves.
class HistoryCommands : public test::SampleInstallation {
 protected:
  // The arguments are taken by value, so adding --json leaves the caller's list alone. The exit
  // code is checked with EXPECT because an ASSERT needs a function returning void; after a failed
  // run the output is still parsed.
  Json json_of(std::vector<std::string> args) {
    args.push_back("--json");
    const test::CliResult r = run(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // With exceptions turned off, text that is not JSON gives a discarded value here instead of a
    // parse error.
    return Json::parse(r.out, nullptr, false);
  }
};

TEST_F(HistoryCommands, SavesAreListedShownAndRestoredByteForByte) {
  const test::CliResult none = run({"history"});
  EXPECT_EQ(none.exit_code, 0);
  EXPECT_EQ(none.out, "no saves in the history\n");

  // A merge of the waiting registrations is a save of its own.
  ASSERT_EQ(run({"clients"}).exit_code, 0);
  ASSERT_EQ(run({"config", "set", "Office", "--role", "administrator"}).exit_code, 0);
  // Taken after save 2, whatever the suffix suggests: the merge is save 1, config set is save 2,
  // and the assign below becomes save 3. These are the bytes that restore 2 has to bring back.
  const std::string groups_1 = live("groups.INI"), clients_1 = live("clients.INI");
  ASSERT_EQ(run({"assign", "Engineering", "SALES-01"}).exit_code, 0);

  // The list is newest first, so index 0 is save 3 and index 2 is the merge.
  const Json list = json_of({"history"});
  ASSERT_EQ(list.size(), 3u) << list;
  EXPECT_EQ(list[0]["number"], 3);
  EXPECT_EQ(list[0]["source"], "assign");
  EXPECT_EQ(list[1]["source"], "config set");
  EXPECT_EQ(list[2]["source"], "merge");
  EXPECT_GT(list[2]["changes"].get<int>(), 0);
  const test::CliResult table = run({"history"});
  EXPECT_EQ(table.out.substr(0, table.out.find('\n')).find("N  TIME"), 0u) << table.out;

  const Json shown = json_of({"history", "show", "2"});
  EXPECT_EQ(shown["source"], "config set");
  bool role = false;
  // The old and new values are read only after file, section and key have matched, since a lookup
  // in a const nlohmann::json needs the key to exist.
  for (const Json& c : shown["changes"])
    role |= c["file"] == "groups.INI" && c["section"] == "Office" && c["key"] == "ROLE" && c["old"] == "user" &&
            c["new"] == "administrator";
  EXPECT_TRUE(role) << shown;

  // A dry run lists what the restore would change and writes nothing.
  const std::string groups_3 = live("groups.INI"), clients_3 = live("clients.INI");
  const Json dry = json_of({"restore", "2", "--dry-run"});
  ASSERT_EQ(json_of({"history"}).size(), 3u) << "a dry run records nothing";
  EXPECT_EQ(dry["dry_run"], true);
  bool back = false;
  for (const Json& c : dry["changes"]) back |= c["section"] == "SALES-01" && c["key"] == "CONFL1";
  EXPECT_TRUE(back) << dry;
  EXPECT_EQ(live("groups.INI"), groups_3);
  EXPECT_EQ(live("clients.INI"), clients_3);

  // A restore is a save of its own and leaves the later saves in place, so restore 3 can then go
  // forward again to the state after the assign.
  ASSERT_EQ(run({"restore", "2"}).exit_code, 0);
  EXPECT_EQ(live("groups.INI"), groups_1);
  EXPECT_EQ(live("clients.INI"), clients_1);
  EXPECT_EQ(json_of({"history"})[0]["source"], "restore 2");
  ASSERT_EQ(run({"restore", "3"}).exit_code, 0);
  EXPECT_EQ(live("groups.INI"), groups_3);
  EXPECT_EQ(live("clients.INI"), clients_3);

  const test::CliResult missing = run({"restore", "40"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.err.find("not in the history"), std::string::npos) << missing.err;
}

TEST_F(HistoryCommands, ARestoreKeepsAClientThatRegisteredSince) {
  ASSERT_EQ(run({"config", "set", "Office", "--role", "administrator"}).exit_code, 0);
  ASSERT_EQ(run({"register", "WS-NEW", "--os", "Windows NT", "--osver", "4.0"}).exit_code, 0);
  ASSERT_EQ(run({"clients"}).exit_code, 0);
  // Both the registration and this assignment come after save 1, so simply putting the old files
  // back would lose them.
  ASSERT_EQ(run({"assign", "Engineering", "WS-NEW"}).exit_code, 0);
  ASSERT_EQ(run({"restore", "1"}).exit_code, 0);
  const Json ws = json_of({"client", "show", "WS-NEW"});
  EXPECT_EQ(ws["os"], "Windows NT");
  EXPECT_EQ(ws["configurations"], Json::array({"Engineering"}));
  // A workstation still waiting in newclnts.INI is merged first, and kept.
  ASSERT_EQ(run({"register", "WS-LATE", "--os", "Windows", "--osver", "3.11"}).exit_code, 0);
  ASSERT_EQ(run({"restore", "1"}).exit_code, 0);
  EXPECT_EQ(json_of({"client", "show", "WS-LATE"})["os"], "Windows");
}

TEST_F(HistoryCommands, ExplainSaysWhereEachValueComesFrom) {
  // ENG-02: one configuration gives both values.
  const Json eng = json_of({"client", "show", "ENG-02", "--explain"});
  EXPECT_EQ(eng["explain"]["role"]["from"], "configurations");
  EXPECT_EQ(eng["explain"]["role"]["reason"], "agree");
  EXPECT_EQ(eng["explain"]["role"]["configurations"][0]["name"], "Engineering");
  EXPECT_EQ(eng["explain"]["role"]["up_to_date"], true);
  // MGR-01: Office says shared, Accounting local; the conflict resolution decides, and says so.
  const Json mgr = json_of({"client", "show", "MGR-01", "--explain"});
  const Json& exe = mgr["explain"]["exe_home"];
  EXPECT_EQ(exe["from"], "conflict resolution");
  EXPECT_EQ(exe["reason"], "disagree");
  EXPECT_EQ(exe["configurations"].size(), 2u);
  EXPECT_EQ(exe["value"], "shared");
  // A stored value that differs from the derived one: what a refresh would write.
  edit(file("clients.INI"), "[MGR-01]\r\nTIMESTAMP=1997.05.27.16.26.00\r\nOS=Windows\r\nOSVER=3.11\r\nROLE=user",
       "[MGR-01]\r\nTIMESTAMP=1997.05.27.16.26.00\r\nOS=Windows\r\nOSVER=3.11\r\nROLE=guest");
  // The edit bypasses the program: clients.INI now holds guest while the configurations still
  // yield user. Explaining only reports the difference, so the text run below still finds guest
  // stored.
  const Json stale = json_of({"client", "show", "MGR-01", "--explain"});
  EXPECT_EQ(stale["explain"]["role"]["stored"], "guest");
  EXPECT_EQ(stale["explain"]["role"]["up_to_date"], false);
  EXPECT_EQ(stale["explain"]["role"]["refresh_writes"], "user");
  const test::CliResult text = run({"client", "show", "MGR-01", "--explain"});
  EXPECT_NE(text.out.find("because its configurations disagree"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("guest (differs from the derived value)"), std::string::npos) << text.out;
}

TEST_F(HistoryCommands, ConcurrentSavesGiveAHistoryWithoutGapsOrDuplicates) {
  // Exactly one merge save results, which is the 1u in the expected total below.
  ASSERT_EQ(run({"clients"}).exit_code, 0);  // the waiting registrations merged first
  constexpr int kProcesses = 4, kSaves = 6;
  // One client per process keeps the sequences independent. Each process assigns at i = 0, 2, 4
  // and unassigns at i = 1, 3, 5, so no command merely repeats the one before it, and each is
  // expected to record a save.
  const char* clients[kProcesses] = {"ACCT-01", "SALES-02", "ENG-03", "ENG-04"};
  std::vector<pid_t> pids;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const std::filesystem::path scratch = dir_ / ("p" + std::to_string(p));
      std::filesystem::create_directories(scratch);
      int failed = 0;
      for (int i = 0; i < kSaves; ++i)
        failed += test::run_cli({"--windows-dir", windows_dir(), i % 2 ? "unassign" : "assign", "--wait", "60",
                                 "Front Desk", clients[p]},
                                scratch)
                      .exit_code != 0;
      // The child reports its number of failed runs, 0 to 6, as its exit status, because a
      // GoogleTest failure noted here would stay in the child's memory. Ending with _exit skips
      // the fixture's teardown and destructors, which are the parent's to run.
      _exit(failed);
    }
    pids.push_back(pid);
  }
  // The history is read only after the children have ended. WIFEXITED is tested first because
  // WEXITSTATUS means nothing for a child killed by a signal.
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save failed";
  }
  const Json list = json_of({"history"});
  ASSERT_EQ(list.size(), 1u + kProcesses * kSaves) << list;
  // One merge and 4 * 6 saves make 25 entries. If their numbers are 25 distinct values with 1 the
  // smallest and 25 the largest, none can be missing.
  std::set<long> numbers;
  int saves = 0;
  for (const Json& e : list) {
    numbers.insert(e["number"].get<long>());
    saves += e["source"] != "merge";
  }
  EXPECT_EQ(numbers.size(), list.size()) << "no duplicates";
  EXPECT_EQ(*numbers.begin(), 1);
  EXPECT_EQ(*numbers.rbegin(), static_cast<long>(list.size())) << "no gaps";
  EXPECT_EQ(saves, kProcesses * kSaves);
}

}  // namespace
}  // namespace bmx
