// The history of saves through the administration API on a real store in a
// temporary directory: generations of saves, merges and restores, restores
// that give back the very bytes, pruning, failing and interrupted saves.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <functional>
#include <random>
#include <set>
#include <tuple>

#include "admin/api.hpp"
#include "admin/history.hpp"
#include "admin/new_clients.hpp"
#include "platform/fault.hpp"
#include "platform/ini_cache.hpp"
#include "platform/timestamp.hpp"
#include "store_fixture.hpp"

namespace bmx::admin {
namespace {

using test::read_bytes;
using test::write_bytes;

// Runs saves as edit_begin, a change and edit_commit, then compares what the history calls report
// with the bytes in the store and in the history directory. The fixture starts a test from the two
// texts below, and its save() and restore() carry the changes. Failing commits are made with an
// armed fault, interrupted ones in a forked child that exits at a named step while the parent
// recovers. Source name, commit hook and fault are set through free functions, so they have to be
// put back after use. The last test needs no store: it counts the changes between pairs of files
// in two ways.
const std::string kGroups =
    "[Office]\r\nROLE=user\r\nEXE_HOME=shared\r\n[Lab]\r\nROLE=administrator\r\nEXE_HOME=local\r\n"
    "[CONFLICT RESOLUTION]\r\nROLE=user\r\nEXE_HOME=download\r\n";
const std::string kClients =
    "[WS1]\r\nOS=Windows\r\nOSVER=3.11\r\nROLE=user\r\nEXE_HOME=shared\r\nNUMCONFL=1\r\nCONFL1=Office\r\n"
    "[WS2]\r\nOS=Windows NT\r\nOSVER=3.51\r\nNUMCONFL=1\r\nCONFL1=New Clients\r\n";

class History : public test::StoreTest {
 protected:
  // Both files are written before admin_init, so the administration starts on known contents and
  // generation 1 replaces exactly kGroups and kClients.
  void SetUp() override {
    StoreTest::SetUp();
    prepare_api();
    write_bytes(host("groups.INI"), kGroups);
    write_bytes(host("clients.INI"), kClients);
    ASSERT_EQ(admin_init(), kOk);
    history_source_name("test");
  }
  // The hook and the source name are not members of the fixture, so they are put back here;
  // otherwise a later test in the same process would start with them. The administration ends
  // before the base class takes the store down.
  void TearDown() override {
    admin_term();
    store_commit_hook_set(nullptr);
    history_source_name("dialog");
    StoreTest::TearDown();
  }

  // One save: edit_begin, `change`, edit_commit; the commit's status.
  Status save(const std::function<void()>& change) {
    std::string m;
    // If the edit cannot begin, the change does not run. An ASSERT that fails inside the change
    // leaves only that lambda: the commit still runs, and the test is marked as failed.
    if (Status st = edit_begin(m); st != kOk) return st;
    change();
    return edit_commit(m);
  }
  // Returns void because ASSERT_EQ needs a void function. It must be called within save() or
  // between edit_begin and edit_commit, as it only changes the open edit.
  void set_office(const std::string& role, const std::string& exe_home) {
    ASSERT_EQ(configuration_set("Office", {"CORE"}, role, exe_home, "", "", message_), kOk) << message_;
  }
  // The list comes newest first; the tests rely on this when they take front() or list[0] as the
  // latest save.
  std::vector<HistoryEntry> entries() {
    std::vector<HistoryEntry> list;
    EXPECT_EQ(history_get(list, message_), kOk) << message_;
    return list;
  }
  std::vector<long> numbers() {
    std::vector<long> n;
    for (const HistoryEntry& e : entries()) n.push_back(e.sequence);
    return n;
  }
  // Folders in the history directory, finished or not.
  std::vector<std::string> folders() const {
    std::vector<std::string> names;
    if (!std::filesystem::exists(host("history"))) return names;
    for (const auto& e : std::filesystem::directory_iterator(host("history"))) names.push_back(e.path().filename());
    // The order of a directory iteration is unspecified; sorting lets two listings be compared
    // with ==.
    std::sort(names.begin(), names.end());
    return names;
  }
  // Goes through save(), so a restore that changes something becomes a generation of its own. The
  // source name stays set afterwards, and a later plain save() in the same test is recorded under
  // it.
  Status restore(long n) {
    history_source_name("restore " + std::to_string(n));
    return save([&] { ASSERT_EQ(restore_to_working(n, message_), kOk) << message_; });
  }
  std::string message_;
};

TEST_F(History, EachSaveIsOneGenerationWithItsChangesAndASaveThatChangesNothingNone) {
  ASSERT_EQ(save([&] { set_office("administrator", "shared"); }), kOk);
  ASSERT_EQ(save([&] {}), kOk);  // nothing changed: no entry
  history_source_name("assign");
  ASSERT_EQ(save([&] { ASSERT_EQ(configuration_clients_set("Lab", {"WS2"}, message_), kOk); }), kOk);

  const std::vector<HistoryEntry> list = entries();
  ASSERT_EQ(list.size(), 2u);
  // The empty save in between used up no number: the second entry is 2, not 3.
  EXPECT_EQ(list[0].sequence, 2);
  EXPECT_EQ(list[0].source, "assign");
  EXPECT_EQ(list[1].sequence, 1);
  EXPECT_EQ(list[1].source, "test");
  EXPECT_FALSE(list[1].user.empty());
  EXPECT_FALSE(list[1].host.empty());
  EXPECT_EQ(list[1].time.size(), 20u) << list[1].time;
  // Seven characters cover the sequence padded to six digits and the dash after it.
  EXPECT_EQ(list[1].folder.substr(0, 7), "000001-");

  // The generation holds the replaced files byte for byte; its changes are what a dry run listed.
  EXPECT_EQ(read_bytes(host("history") / list[1].folder / "groups.INI"), kGroups);
  EXPECT_EQ(read_bytes(host("history") / list[1].folder / "clients.INI"), kClients);
  HistoryEntry entry;
  std::vector<PendingChange> changes;
  ASSERT_EQ(history_entry_get(1, entry, changes, message_), kOk) << message_;
  ASSERT_EQ(static_cast<long>(changes.size()), entry.changes);
  // Looks through all rows, so the test does not depend on their order or on what else the save
  // changed in Office.
  bool role_changed = false;
  for (const PendingChange& c : changes)
    role_changed |= c.file == "groups.INI" && c.section == "Office" && c.key == "ROLE" && c.old_value == "user" &&
                    c.new_value == "administrator";
  EXPECT_TRUE(role_changed);

  EXPECT_EQ(history_entry_get(7, entry, changes, message_), kNotFound);
  EXPECT_EQ(admin_last_message_number(), 2625);
}

TEST_F(History, RestoresGiveBackTheFilesOfEachSaveByteForByte) {
  std::vector<std::pair<std::string, std::string>> after;  // groups, clients right after save i+1
  const std::pair<const char*, const char*> settings[] = {
      {"administrator", "shared"}, {"user", "local"}, {"administrator", "download"}};
  // Each pair differs from the one before it, and the first from the user and shared of kGroups,
  // so every pass records a generation.
  for (auto [role, exe_home] : settings) {
    ASSERT_EQ(save([&] { set_office(role, exe_home); }), kOk);
    after.emplace_back(read_bytes(host("groups.INI")), read_bytes(host("clients.INI")));
  }
  // Save 4 removes a whole section, so going back to 1, 2 or 3 must bring Lab back and going to 4
  // must drop it again.
  ASSERT_EQ(save([&] { ASSERT_EQ(configuration_delete("Lab", message_), kOk); }), kOk);
  after.emplace_back(read_bytes(host("groups.INI")), read_bytes(host("clients.INI")));
  // The loop below finds the expected bytes of save n at after[n - 1], which holds only if the
  // four saves are numbered 1 to 4.
  ASSERT_EQ(numbers(), (std::vector<long>{4, 3, 2, 1}));

  // The order goes backward and forward and never names the state already in place, so each of the
  // five restores is recorded; with the four saves that makes nine entries.
  for (long n : {2L, 1L, 4L, 3L, 1L}) {
    SCOPED_TRACE("restore " + std::to_string(n));
    ASSERT_EQ(restore(n), kOk) << message_;
    EXPECT_EQ(read_bytes(host("groups.INI")), after[n - 1].first);
    EXPECT_EQ(read_bytes(host("clients.INI")), after[n - 1].second);
    // The restore is a save of its own.
    EXPECT_EQ(entries().front().source, "restore " + std::to_string(n));
  }
  // Restoring what is there changes nothing and records nothing.
  const std::size_t before = entries().size();
  // The loop ended with restore 1, so the files already are what save 1 left.
  ASSERT_EQ(restore(1), kOk);
  EXPECT_EQ(entries().size(), before);

  // A hand edit after a save is not part of what that save left.
  write_bytes(host("groups.INI"), kGroups + "[Hand]\r\nROLE=x\r\n");
  // The expected bytes have neither the Hand section nor Lab, which save 4 deleted.
  ASSERT_EQ(restore(4), kOk) << message_;
  EXPECT_EQ(read_bytes(host("groups.INI")), after[3].first);
  // Calls restore_to_working directly, since restore() asserts that it succeeds.
  EXPECT_EQ(restore_to_working(99, message_), kNotFound);
}

TEST_F(History, ARegistrationMergedAfterASaveSurvivesItsRestore) {
  ASSERT_EQ(save([&] { set_office("administrator", "shared"); }), kOk);
  const std::string groups_after_1 = read_bytes(host("groups.INI"));
  ASSERT_EQ(register_client("WS9", "Windows NT", "4.0"), kOk);
  std::vector<std::string> names;
  // Registering alone does not touch the client files; this read merges the waiting registration,
  // and the merge is recorded as a generation between the two saves.
  ASSERT_EQ(clients_get(names, message_), kOk) << message_;
  ASSERT_EQ(entries().front().source, "merge");
  ASSERT_EQ(save([&] { ASSERT_EQ(configuration_clients_set("Lab", {"WS9", "WS1"}, message_), kOk); }), kOk);
  // The lambda returns a value, so it uses EXPECT_EQ; ASSERT_EQ compiles only in a function
  // returning void.
  const std::string ws9_now = [&] {
    std::string v;
    EXPECT_EQ(client_value_get("WS9", "CONFL", v, message_), kOk);
    return v;
  }();
  ASSERT_EQ(ws9_now, "Lab");

  // WS1 registers again with a new system.
  ASSERT_EQ(register_client("WS1", "Windows 95", "4.00"), kOk);
  // Merges the second registration of WS1, so its new system is in the client files before the
  // restore.
  ASSERT_EQ(clients_get(names, message_), kOk) << message_;

  // Save 1 knew WS1 in Office with Windows 3.11 and did not know WS9. The restore therefore has to
  // combine its state with what the registrations brought since.
  ASSERT_EQ(restore(1), kOk) << message_;
  EXPECT_EQ(read_bytes(host("groups.INI")), groups_after_1);
  ASSERT_EQ(clients_get(names, message_), kOk);
  EXPECT_EQ(names, (std::vector<std::string>{"WS1", "WS2", "WS9"}));
  // WS9 is kept as it is now; WS1 is what save 1 left, with the system it reported since.
  for (auto [client, key, value] : {std::tuple{"WS9", "CONFL", "Lab"}, std::tuple{"WS9", "OS", "Windows NT"},
                                    std::tuple{"WS1", "CONFL", "Office"}, std::tuple{"WS1", "OS", "Windows 95"},
                                    std::tuple{"WS1", "OSVER", "4.00"}}) {
    std::string v;
    ASSERT_EQ(client_value_get(client, key, v, message_), kOk);
    EXPECT_EQ(v, value) << client << " " << key;
  }
}

// Nothing outside the history is ever removed through it: a link named like
// a generation (finished or not) and a link inside a generation are left
// alone, with what they point to, by the saves that prune and tidy up.
TEST_F(History, LinksInTheHistoryAreNeverFollowedNorRemoved) {
  const std::filesystem::path outside = dir_ / "outside";
  std::filesystem::create_directories(outside / "000001-20200101T000000Z");
  write_bytes(outside / "keep.txt", "keep");
  write_bytes(outside / "000001-20200101T000000Z" / "journal.INI", "[Save]\r\n");
  write_bytes(dir_ / "secret", "secret");
  ASSERT_EQ(save([&] { set_office("user", "local"); }), kOk);
  // An unfinished generation as a link, and one holding a link.
  std::filesystem::create_directory_symlink(outside, host("history") / "000009-20200101T000000Z");
  std::filesystem::create_directories(host("history") / "000008-20200101T000000Z");
  std::filesystem::create_symlink(dir_ / "secret", host("history") / "000008-20200101T000000Z" / "groups.INI");
  write_bytes(dir_ / "share" / "BRIMAX" / "Brimax.INI",
              read_bytes(dir_ / "share" / "BRIMAX" / "Brimax.INI") + "HISTORY_KEEP=1\r\n");
  ini_cache_clear();
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(save([&] { set_office(i % 2 ? "user" : "administrator", "s" + std::to_string(i)); }), kOk);
  EXPECT_EQ(read_bytes(outside / "keep.txt"), "keep");
  EXPECT_TRUE(std::filesystem::exists(outside / "000001-20200101T000000Z" / "journal.INI"));
  EXPECT_EQ(read_bytes(dir_ / "secret"), "secret");
  EXPECT_TRUE(std::filesystem::is_symlink(host("history") / "000009-20200101T000000Z"));
  EXPECT_TRUE(std::filesystem::is_symlink(host("history") / "000008-20200101T000000Z" / "groups.INI"));
  // The history folder itself as a link: the save is refused, nothing is written there.
  std::filesystem::remove_all(host("history"));
  std::filesystem::create_directory_symlink(outside, host("history"));
  const std::string groups = read_bytes(host("groups.INI"));
  EXPECT_NE(save([&] { set_office("user", "download"); }), kOk);
  EXPECT_EQ(read_bytes(host("groups.INI")), groups);
  EXPECT_EQ(read_bytes(outside / "keep.txt"), "keep");
  std::filesystem::remove(host("history"));
}

TEST_F(History, PruningKeepsExactlyTheConfiguredNumber) {
  struct Case {
    const char* keep;  // HISTORY_KEEP in the shared home's Brimax.INI; null: none
    std::size_t kept;
  };
  // The original text is kept so that each case adds one HISTORY_KEEP line to it, instead of
  // piling up lines from earlier cases.
  const std::string brimax = read_bytes(dir_ / "share" / "BRIMAX" / "Brimax.INI");
  EXPECT_EQ(history_keep(home()), kHistoryKeepDefault);
  // Zero, text that is no number and an empty value all give 100. The case 3 must stay last: its
  // file remains in place and sets the limit for the saves below.
  for (const Case c : {Case{"0", 100}, Case{"x", 100}, Case{"", 100}, Case{"12", 12}, Case{"3", 3}}) {
    write_bytes(dir_ / "share" / "BRIMAX" / "Brimax.INI", brimax + "HISTORY_KEEP=" + c.keep + "\r\n");
    // The file was rewritten behind the cache, so the cache is dropped before the value is read
    // again.
    ini_cache_clear();
    EXPECT_EQ(history_keep(home()), c.kept) << c.keep;
  }
  // The second setting is s0 to s4, different each time, so none of the five saves is empty.
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(save([&] { set_office(i % 2 ? "user" : "administrator", "s" + std::to_string(i)); }), kOk);
  EXPECT_EQ(numbers(), (std::vector<long>{5, 4, 3}));
  // Counts folders on disk, so a pruned generation must be removed and not merely left out of the
  // list.
  EXPECT_EQ(folders().size(), 3u);
  // Numbers go on from the highest kept.
  ASSERT_EQ(save([&] { set_office("user", "last"); }), kOk);
  EXPECT_EQ(numbers(), (std::vector<long>{6, 5, 4}));
}

TEST_F(History, AFailedSaveLeavesNoEntryAndACommittedOneItsEntry) {
  struct Fault {
    const char* name;
    unsigned ops;
    int error;
  };
  for (const Fault f : {Fault{"write", kFaultWrite, EIO}, Fault{"rename", kFaultRename, EIO},
                        Fault{"open", kFaultOpen, EACCES}, Fault{"directory flush", kFaultSyncDir, EIO}}) {
    // Fails the first operation of the kind, then the second, and so on. The round in which the
    // fault no longer fires is past the last such operation of the commit; it is still checked as
    // an ordinary save and ends the loop.
    for (long n = 1;; ++n) {
      SCOPED_TRACE(std::string(f.name) + " number " + std::to_string(n));
      std::filesystem::remove_all(host("history"));
      write_bytes(host("groups.INI"), kGroups);
      write_bytes(host("clients.INI"), kClients);
      ini_cache_clear();
      // Makes generation 1 without a fault, so each round can also show that an earlier entry
      // survives a failing save.
      ASSERT_EQ(save([&] { set_office("administrator", "shared"); }), kOk);
      const std::string old_groups = read_bytes(host("groups.INI")), old_clients = read_bytes(host("clients.INI"));
      const std::vector<std::string> before = folders();

      std::string m;
      ASSERT_EQ(edit_begin(m), kOk);
      set_office("user", "local");
      // Armed only after the edit has begun and been changed, so n counts the operations of the
      // commit alone.
      fault_arm(f.ops, n, f.error, false);
      const Status st = edit_commit(m);
      const bool fired = fault_fired();
      fault_disarm();
      // Judged by the file on disk, not by the status: a fault can hit after the new files are in
      // place. For a committed save the status is therefore left unchecked.
      const bool committed = read_bytes(host("groups.INI")) != old_groups;
      if (!committed) {
        EXPECT_NE(st, kOk);
        // With groups.INI unchanged, clients.INI must be unchanged too; a save takes effect in
        // both files or in neither.
        EXPECT_EQ(read_bytes(host("clients.INI")), old_clients);
        EXPECT_TRUE(admin_last_message_number() == 2616 || admin_last_message_number() == 2623)
            << admin_last_message_number();
      }
      // The next command finishes what a commit left; a save removes what a failed one left.
      std::vector<std::string> names;
      ASSERT_EQ(configurations_get(names, m), kOk) << m;
      // An empty save cleans up without adding an entry, so the numbers below still count only the
      // saves made above.
      ASSERT_EQ(save([] {}), kOk);
      if (committed) {
        EXPECT_EQ(numbers(), (std::vector<long>{2, 1}));
      } else {
        EXPECT_EQ(numbers(), (std::vector<long>{1}));
        EXPECT_EQ(folders(), before) << "a failed save leaves nothing in the history";
      }
      if (!fired) break;
    }
  }
}

// Kills a child process at a step of its commit; what is left in the history afterwards.
class HistoryInterrupted : public History {
 protected:
  // Returns the child's exit code: 9 when it reached the step, 3 or 4 when the edit could not
  // begin or change, 5 when the commit returned without reaching the step, and -1 when a signal
  // ended it.
  int save_killed_at(const char* step) {
    // Static, so that the hook lambda can read it without a capture.
    static std::string kill_step;
    kill_step = step;
    const pid_t pid = ::fork();
    if (pid == 0) {
      std::string m;
      // The child leaves by _exit everywhere, which runs no destructors or exit handlers; it
      // neither tears down the fixture's directory nor goes on with the parent's tests.
      if (edit_begin(m) != kOk) ::_exit(3);
      if (configuration_set("Office", {}, "administrator", "local", "", "", m) != kOk) ::_exit(4);
      store_commit_hook_set([](const char* s) {
        if (kill_step == s) ::_exit(9);
      });
      (void)edit_commit(m);
      ::_exit(5);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The parent's state and cache date from before the child wrote to the store, so the
    // administration is started afresh, as a new process would do.
    admin_term();
    ini_cache_clear();
    EXPECT_EQ(admin_init(), kOk);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(HistoryInterrupted, KilledBeforeTheMarkerTheSaveDidNotHappenAndHasNoEntry) {
  // At this step the generation is written but the commit marker is not, so the save does not
  // count.
  ASSERT_EQ(save_killed_at("recorded"), 9);
  EXPECT_EQ(folders().size(), 1u) << "the unfinished generation is there";
  EXPECT_EQ(numbers(), std::vector<long>{}) << "but is no save";
  EXPECT_EQ(read_bytes(host("groups.INI")), kGroups);
  // The next save takes its number and removes it.
  ASSERT_EQ(save([&] { set_office("user", "download"); }), kOk);
  // The number is 1 again because an unfinished generation does not use up its number.
  EXPECT_EQ(numbers(), std::vector<long>{1});
  EXPECT_EQ(folders().size(), 1u);
}

TEST_F(HistoryInterrupted, KilledAfterTheMarkerTheNextCommandFinishesTheSaveAndItsEntry) {
  for (const char* step : {"marked", "renamed"}) {
    SCOPED_TRACE(step);
    // The count carries over between steps: it is 0 for the first and 2 for the second, after the
    // finished save and the one that sets the old values back.
    const std::size_t before = numbers().size();
    ASSERT_EQ(save_killed_at(step), 9);
    ASSERT_TRUE(std::filesystem::exists(host("commit.MRK")));
    std::vector<std::string> names;
    ASSERT_EQ(configurations_get(names, message_), kOk);  // any command recovers
    EXPECT_FALSE(std::filesystem::exists(host("commit.MRK")));
    // Exactly one more entry: recovery completes the generation of the killed save and does not
    // record a second one for itself.
    ASSERT_EQ(numbers().size(), before + 1);
    HistoryEntry entry;
    std::vector<PendingChange> changes;
    ASSERT_EQ(history_entry_get(numbers().front(), entry, changes, message_), kOk);
    std::string groups, clients;
    // What the entry says the save left must equal what recovery put in the store.
    ASSERT_EQ(history_files_after(home(), entry, groups, clients), kOk);
    EXPECT_EQ(groups, read_bytes(host("groups.INI")));
    EXPECT_NE(groups.find("ROLE=administrator"), std::string::npos);
    // Back to the old settings for the next step.
    ASSERT_EQ(save([&] { set_office("user", "shared"); }), kOk);
  }
}

}  // namespace
}  // namespace bmx::admin

namespace bmx::admin {
namespace {

// The count a generation records is the number of rows `history show` lists
// for it (changes_between over the whole files), whatever the files hold:
// pairs with the awkward shapes, then pairs made by random edits of a store.
using HistoryChangeCount = test::TempDirTest;

// Each pair is counted from the whole texts by changes_between and from the two files by
// history_change_count; the results must agree, whatever the number is.
TEST_F(HistoryChangeCount, IsTheNumberOfRowsADryRunListsForThePair) {
  const std::string old_path = path("old"), new_path = path("new");
  const auto check = [&](const std::string& before, const std::string& after) {
    write_bytes(old_path, before);
    write_bytes(new_path, after);
    std::vector<PendingChange> rows;
    changes_between("clients.INI", before, after, rows);
    // No row count can be -1, so a call that leaves the count unset fails the comparison.
    long count = -1;
    bool same = true;
    ASSERT_EQ(history_change_count("clients.INI", old_path, new_path, count, same), kOk);
    EXPECT_EQ(count, static_cast<long>(rows.size())) << testing::PrintToString(before) << " => "
                                                     << testing::PrintToString(after);
    // This flag follows the bytes, not the rows: a pair that differs only in case, comments and
    // blanks must still report false.
    EXPECT_EQ(same, before == after);
  };
  const std::pair<std::string, std::string> pairs[] = {
      {"", ""},
      {"[a]\r\nk=1\r\n", "[a]\r\nk=1\r\n"},
      {"[a]\r\nk=1\r\n[b]\r\n", "[a]\r\nk=2\r\n"},                       // changed, section removed
      {"[a]\r\nk=1\r\n", "[a]\r\nk=1\r\n[b]\r\nx=1\r\ny=2\r\n"},         // section added with keys
      {"[a]\r\nk=1\r\n", "[A]\r\n;note\r\n\r\nK = 1\r\n"},               // case, comment and blanks only
      {"top=1\r\n[a]\r\nk=1\r\n", "top=2\r\n[a]\r\nk=1\r\n"},           // lines before the first header
      {"[a]\nk=1\r[b]\n\rj=2", "[a]\r\nk=1\r\n[b]\r\nj=3"},             // mixed line ends
      {"[a]\r\nk=1\r\n[a]\r\nk=2\r\n", "[a]\r\nk=3\r\n[a]\r\nk=2\r\n"}, // a name twice
      {"[a]\r\nk=1\r\n", "[a]\r\nk=1\r\n[A]\r\nk=9\r\n"},               // twice in the new file only
      {"[a]\r\n=1\r\nk\r\n[open\r\nk=1\r\n", "[a]\r\n=2\r\nk=\r\n[open\r\nk=2\r\n"},
      {"[ spaced ]\r\nk=1\r\n[x]y]\r\nk=1\r\n", "[spaced]\r\nk=1\r\n[x]y] tail\r\nk=2\r\n"},
      {"[]\r\nk=1\r\n", "[]\r\nk=2\r\n"},
  };
  for (const auto& [before, after] : pairs) check(before, after);

  // Random edits of a store-like file: values changed, keys and sections
  // added and removed, sections moved.
  std::mt19937 random(7);
  // Sections are kept as separate strings, so the edits below can replace, remove or swap whole
  // sections by index.
  const auto store = [&](int sections) {
    std::vector<std::string> out;
    for (int i = 0; i < sections; ++i)
      out.push_back("[PC" + std::to_string(i) + "]\r\nROLE=user\r\nOS=Windows NT\r\nCONFIGURATIONS=Office\r\n");
    return out;
  };
  for (int round = 0; round < 200; ++round) {
    std::vector<std::string> before = store(1 + static_cast<int>(random() % 30)), after = before;
    // Between none and five edits per round, so some pairs stay identical.
    for (int edit = static_cast<int>(random() % 6); edit > 0; --edit) {
      const std::size_t at = random() % after.size();
      // The edits may well produce names or keys that occur twice. Case 0 adds a second ROLE to a
      // section, and case 1 names the section after its index: with PC0 removed from PC0, PC1 and
      // PC2, replacing index 1 gives PC1 twice.
      switch (random() % 5) {
        case 0: after[at] += "ROLE=administrator\r\n"; break;
        case 1: after[at] = "[PC" + std::to_string(at) + "]\r\nROLE=administrator\r\n"; break;
        case 2: after.erase(after.begin() + static_cast<long>(at)); break;
        case 3: after.push_back("[NEW" + std::to_string(round) + "]\r\nROLE=user\r\n"); break;
        default: std::swap(after[at], after[random() % after.size()]); break;
      }
      // The next edit takes a remainder by the size, so the list must not be empty after a
      // removal.
      if (after.empty()) after.push_back("[X]\r\n");
    }
    std::string b, a;
    for (const std::string& s : before) b += s;
    for (const std::string& s : after) a += s;
    // The generator has a fixed seed, so a failing pair comes up again on the next run.
    check(b, a);
  }
}

}  // namespace
}  // namespace bmx::admin
