// The store's writers in more than one process: the lock that makes a second
// save wait and then give up, the refusal of a commit over a live file that
// someone changed without the lock, a commit interrupted between its two
// renames and finished by the next command, and the leftovers of killed saves.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <functional>

#include "admin/api.hpp"
#include "admin/notices.hpp"
#include "admin/store.hpp"
#include "admin/store_edit.hpp"
#include "admin/store_lock.hpp"
#include "platform/host.hpp"
#include "platform/ini_cache.hpp"
#include "store_fixture.hpp"

namespace bmx::admin {
namespace {

using test::read_bytes;
using test::write_bytes;

const std::string kGroups = "[Office]\r\nROLE=user\r\nEXE_HOME=shared\r\n[CONFLICT RESOLUTION]\r\nROLE=user\r\n";
// WS2 starts under New Clients, so its move to Office in the first test shows up as a changed
// CONFL1 line.
const std::string kClients = "[WS1]\r\nOS=Windows\r\nNUMCONFL=1\r\nCONFL1=Office\r\n[WS2]\r\nNUMCONFL=1\r\nCONFL1=New Clients\r\n";

class StoreEdit : public test::StoreTest {
 protected:
  // Each test starts from the same two live files. They are written before admin_init, so the API
  // starts up on a store that already holds them.
  void SetUp() override {
    StoreTest::SetUp();
    prepare_api();
    write_bytes(host("groups.INI"), kGroups);
    write_bytes(host("clients.INI"), kClients);
    ASSERT_EQ(admin_init(), kOk);
  }
  // The lock wait and the commit hook outlive a single test in this process, so both are put back
  // here; otherwise a 0.1 wait set by one test would carry over into the next.
  void TearDown() override {
    admin_term();
    edit_wait_set(10);
    store_commit_hook_set(nullptr);
    StoreTest::TearDown();
  }

  // Runs `body` in a child process; returns a pipe end that reads one byte
  // when the child calls `ready`, and the child's pid.
  static pid_t child(const std::function<void(const std::function<void()>& ready)>& body, int& ready_fd) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    // A forked child has its own copy of memory, so a hook or wait it sets does not reach the
    // parent, while the files on disk are shared by both. The child leaves through _exit, which
    // skips the test runner's own exit handling.
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      body([&] { (void)!::write(fds[1], "r", 1); });
      ::_exit(0);
    }
    ::close(fds[1]);
    // The parent has closed its write end by now. Were it still open, a child that died early
    // would leave await blocked for good, because read reports end of file only when no write end
    // remains.
    ready_fd = fds[0];
    return pid;
  }
  // Returns once the child has sent its byte. A read of 0 means that the child ended without
  // sending it, and the assertion then leaves only this helper, not the calling test.
  static void await(int fd) {
    char c;
    ASSERT_EQ(::read(fd, &c, 1), 1) << "the child died before it was ready";
    ::close(fd);
  }
  // Blocks until the child ends and reaps it. A child killed by a signal gives -1, which matches
  // none of the exit codes used below.
  static int exit_code(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // A save in a child process of Office's exe home, killed right after the
  // commit's first rename (clients.INI new, groups.INI old): its exit code, 9.
  int save_killed_after_first_rename() {
    int ready = -1;
    const pid_t pid = child(
        [](const std::function<void()>& signal) {
          signal();
          std::string m;
          if (edit_begin(m) != kOk) ::_exit(3);
          if (configuration_set("Office", {}, "administrator", "local", "", "", m) != kOk) ::_exit(4);
          store_commit_hook_set([](const char* step) {
            if (std::string(step) == "renamed") ::_exit(9);
          });
          (void)edit_commit(m);
          ::_exit(5);
        },
        ready);
    await(ready);
    return exit_code(pid);
  }

  std::string message_;
};

TEST_F(StoreEdit, ASecondSaveWaitsForTheFirstAndGivesUpAfterItsWait) {
  int ready = -1;
  // The child signals only after edit_begin and configuration_set succeed, so the parent competes
  // with an edit that is already open. Exit codes 3, 4 and 5 tell which of its calls failed.
  const pid_t pid = child(
      [](const std::function<void()>& signal) {
        std::string m;
        if (edit_begin(m) != kOk) ::_exit(3);
        if (configuration_set("Office", {}, "administrator", "shared", "", "", m) != kOk) ::_exit(4);
        signal();
        ::usleep(600 * 1000);
        ::_exit(edit_commit(m) == kOk ? 0 : 5);
      },
      ready);
  await(ready);

  // Waiting less than the other save takes: refused with its own message, nothing written.
  edit_wait_set(0.1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(edit_begin(message_), kFailure);
  // The limit lies between the 0.1 second wait and the 600 ms the child sleeps, so giving up in
  // time cannot be mistaken for the child having finished.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_EQ(admin_last_message_number(), 2621);
  EXPECT_NE(message_.find("in progress"), std::string::npos) << message_;

  // Waiting long enough: the second save starts from what the first one committed.
  edit_wait_set(10);
  message_.clear();
  ASSERT_EQ(edit_begin(message_), kOk) << message_;
  // The child is reaped only after edit_begin has returned, so it was the store's lock that the
  // parent waited on, not the end of the process.
  EXPECT_EQ(exit_code(pid), 0);
  ASSERT_EQ(configuration_clients_set("Office", {"WS1", "WS2"}, message_), kOk);
  ASSERT_EQ(edit_commit(message_), kOk) << message_;
  const std::string groups = read_bytes(host("groups.INI"));
  // This process never sets a role, so the new value can only come from the child's commit.
  EXPECT_NE(groups.find("ROLE=administrator"), std::string::npos) << "the first save's change is kept";
  const std::string clients = read_bytes(host("clients.INI"));
  EXPECT_NE(clients.find("[WS2]\r\nNUMCONFL=1\r\nCONFL1=Office\r\n"), std::string::npos) << clients;
}

// The lock file's holders: gone ones are broken by the next writer, live
// ones make it wait and give up naming them, and what is not a lock file is
// never followed nor removed.
TEST_F(StoreEdit, StaleLocksAreBrokenAndLiveOnesNamedWhileTheyHold) {
  char host_buf[256] = {};
  ASSERT_EQ(::gethostname(host_buf, sizeof host_buf - 1), 0);
  const std::string here = host_buf;
  const long long now = static_cast<long long>(std::time(nullptr));
  auto lock_text = [](const std::string& host, long pid, long long time) {
    return "[Store Lock]\r\nHOST=" + host + "\r\nPID=" + std::to_string(pid) + "\r\nUSER=anna\r\nTIME=" +
           std::to_string(time) + "\r\nTOKEN=0123abcd\r\n";
  };
  struct Row {
    const char* what;
    std::string text;
    bool broken;
  };
  const Row rows[] = {
      {"this machine, a process that has ended", lock_text(here, 999999999, now), true},
      {"this machine, a live process", lock_text(here, static_cast<long>(::getppid()), now), false},
      {"another machine, a minute old", lock_text("elsewhere", 4711, now - 60), false},
      {"another machine, an hour old", lock_text("elsewhere", 4711, now - 3600), true},
  };
  edit_wait_set(0.2);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    write_bytes(host("store.LCK"), row.text);
    message_.clear();
    const Status st = edit_begin(message_);
    if (row.broken) {
      EXPECT_EQ(st, kOk) << message_;
      store_end_edit();
      EXPECT_FALSE(std::filesystem::exists(host("store.LCK")));
    } else {
      EXPECT_EQ(st, kFailure);
      EXPECT_EQ(admin_last_message_number(), 2621);
      EXPECT_NE(admin_last_message_detail().find("held by anna on "), std::string::npos) << admin_last_message_detail();
      EXPECT_EQ(read_bytes(host("store.LCK")), row.text) << "a live lock is left alone";
      StoreLockHolder holder;
      EXPECT_EQ(store_lock_break(home(), false, holder), kFailure);
      EXPECT_TRUE(std::filesystem::exists(host("store.LCK")));
      EXPECT_EQ(store_lock_break(home(), true, holder), kOk);
      EXPECT_FALSE(std::filesystem::exists(host("store.LCK")));
    }
  }
  // A lock file that names no holder: one just made may be a writer naming
  // itself; one some seconds old was left by a writer that died.
  for (const bool old : {false, true}) {
    SCOPED_TRACE(old ? "unnamed, old" : "unnamed, new");
    write_bytes(host("store.LCK"), "");
    if (old)
      std::filesystem::last_write_time(host("store.LCK"),
                                       std::filesystem::file_time_type::clock::now() - std::chrono::seconds(20));
    const Status st = edit_begin(message_);
    EXPECT_EQ(st == kOk, old) << message_;
    store_end_edit();
    EXPECT_EQ(std::filesystem::exists(host("store.LCK")), !old);
    std::filesystem::remove(host("store.LCK"));
  }
  // Taking and releasing the lock leaves nothing beside it.
  ASSERT_EQ(edit_begin(message_), kOk);
  store_end_edit();
  for (const auto& e : std::filesystem::directory_iterator(host("").parent_path()))
    EXPECT_EQ(e.path().filename().string().find("store.LCK"), std::string::npos) << e.path();
  // A link as the lock file: refused, and neither it nor its target touched.
  write_bytes(dir_ / "target", "keep");
  std::filesystem::create_symlink(dir_ / "target", host("store.LCK"));
  EXPECT_NE(edit_begin(message_), kOk);
  EXPECT_EQ(admin_last_message_number(), 2630) << message_;
  EXPECT_TRUE(std::filesystem::is_symlink(host("store.LCK")));
  EXPECT_EQ(read_bytes(dir_ / "target"), "keep");
  std::filesystem::remove(host("store.LCK"));
}

TEST_F(StoreEdit, ACommitOverALiveFileChangedWithoutTheLockIsRefusedAndWritesNothing) {
  for (const char* changed : {"groups.INI", "clients.INI"}) {
    SCOPED_TRACE(changed);
    ini_cache_clear();
    write_bytes(host("groups.INI"), kGroups);
    write_bytes(host("clients.INI"), kClients);
    message_.clear();
    ASSERT_EQ(edit_begin(message_), kOk);
    ASSERT_EQ(configuration_set("Office", {}, "administrator", "local", "", "", message_), kOk);
    // A hand edit in the meantime, by someone who does not take the lock.
    const std::string edited = read_bytes(host(changed)) + "[Hand]\r\nX=1\r\n";
    write_bytes(host(changed), edited);
    // Both files are read after the hand edit, so the comparisons below prove that the edit itself
    // survives the refusal and that the other file is untouched too.
    const std::string groups = read_bytes(host("groups.INI"));
    const std::string clients = read_bytes(host("clients.INI"));

    EXPECT_EQ(edit_commit(message_), kFailure);
    EXPECT_EQ(admin_last_message_number(), 2622);
    EXPECT_NE(admin_last_message_detail().find(changed), std::string::npos) << "names the file: " << message_;
    EXPECT_EQ(read_bytes(host("groups.INI")), groups);
    EXPECT_EQ(read_bytes(host("clients.INI")), clients);
    // The next pass calls edit_begin again with no edit_end in between, so it relies on this.
    EXPECT_FALSE(store_lock_held()) << "a refused commit ends the edit";
  }
}

TEST_F(StoreEdit, ACommitInterruptedBetweenItsRenamesIsFinishedByTheNextCommand) {
  ASSERT_EQ(save_killed_after_first_rename(), 9);
  EXPECT_EQ(read_bytes(host("groups.INI")), kGroups) << "the interruption left groups.INI old";
  EXPECT_NE(read_bytes(host("clients.INI")), kClients) << "and clients.INI new";
  ASSERT_TRUE(std::filesystem::exists(host("commit.MRK")));

  // Any command: here a listing, in a process that starts afresh.
  admin_term();
  ini_cache_clear();
  ASSERT_EQ(admin_init(), kOk);
  std::vector<std::string> names;
  ASSERT_EQ(configurations_get(names, message_), kOk) << message_;
  EXPECT_FALSE(std::filesystem::exists(host("commit.MRK")));
  EXPECT_NE(read_bytes(host("groups.INI")).find("ROLE=administrator"), std::string::npos);
  std::string role, exe_home, selection, os;
  std::vector<std::string> products;
  ASSERT_EQ(configuration_get("Office", products, role, exe_home, selection, os, message_), kOk);
  EXPECT_EQ(exe_home, "local");
  for (const auto& e : std::filesystem::directory_iterator(host("").parent_path()))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

// The same interruption, then a hand edit of groups.INI before any command
// finishes the commit: the prepared groups.INI is never renamed over it.
// Readers go on with a warning, writers refuse naming the file, and the
// prepared file and the marker stay for the administrator to compare.
TEST_F(StoreEdit, AnInterruptedCommitIsNeverFinishedOverALiveFileChangedSince) {
  ASSERT_EQ(save_killed_after_first_rename(), 9);
  const std::string edited = kGroups + "[Hand]\r\nX=1\r\n";
  write_bytes(host("groups.INI"), edited);
  admin_term();
  ini_cache_clear();
  store_recover_reset();
  ASSERT_EQ(admin_init(), kOk);

  std::vector<std::string> names;
  ASSERT_EQ(configurations_get(names, message_), kOk) << message_;
  EXPECT_EQ(names, (std::vector<std::string>{"Office", "Hand"}));
  const std::vector<std::string> notices = notices_take();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("groups.INI changed after a save began"), std::string::npos) << notices[0];

  EXPECT_EQ(edit_begin(message_), kFailure);
  EXPECT_EQ(admin_last_message_number(), 2629);
  EXPECT_NE(admin_last_message_detail().find("groups.INI"), std::string::npos);
  EXPECT_EQ(read_bytes(host("groups.INI")), edited);
  EXPECT_TRUE(std::filesystem::exists(host("commit.MRK")));
  StoreMarkerState state;
  ASSERT_EQ(store_marker_state(home(), state), kOk);
  EXPECT_NE(state.problem.find("groups.INI changed after the save began"), std::string::npos) << state.problem;
  bool prepared = false;
  for (const auto& e : std::filesystem::directory_iterator(host("").parent_path()))
    prepared = prepared || e.path().filename().string().starts_with(".groups.INI.");
  EXPECT_TRUE(prepared) << "the prepared groups.INI is kept";
}

// A writer without the lock that had read clients.INI before the commit
// replaced it writes into the replaced file: the history keeps that file
// under a second name, so the write is seen there and reported.
std::string g_replaced_clients;
TEST_F(StoreEdit, AWriteIntoTheFileACommitReplacedIsReported) {
  ASSERT_EQ(edit_begin(message_), kOk);
  ASSERT_EQ(configuration_set("Office", {}, "administrator", "local", "", "", message_), kOk);
  (void)notices_take();
  store_commit_hook_set([](const char* step) {
    if (std::string(step) != "renamed" || g_replaced_clients.empty()) return;
    // The first rename replaced clients.INI; the old file lives on in the history.
    for (const auto& gen : std::filesystem::directory_iterator(std::filesystem::path(g_replaced_clients)))
      if (std::filesystem::exists(gen.path() / "clients.INI")) {
        test::write_bytes(gen.path() / "clients.INI", test::read_bytes(gen.path() / "clients.INI") + "[Hand]\r\nX=1\r\n");
        g_replaced_clients.clear();
      }
  });
  g_replaced_clients = host("history").string();
  ASSERT_EQ(edit_commit(message_), kOk) << message_;
  store_commit_hook_set(nullptr);
  ASSERT_TRUE(g_replaced_clients.empty()) << "the hook found the replaced file";
  const std::vector<std::string> notices = notices_take();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("clients.INI was written by someone else while this save replaced it"), std::string::npos)
      << notices[0];
  EXPECT_EQ(read_bytes(host("clients.INI")).find("[Hand]"), std::string::npos);
}

// A link planted as the marker while a save runs is never written through:
// the commit refuses, and the file it points to stays as it was.
std::string g_marker_link;
TEST_F(StoreEdit, AMarkerPlantedAsALinkDuringTheSaveIsNeverWrittenThrough) {
  write_bytes(dir_ / "victim", "victim");
  g_marker_link = host("commit.MRK").string();
  ASSERT_EQ(edit_begin(message_), kOk);
  ASSERT_EQ(configuration_set("Office", {}, "administrator", "local", "", "", message_), kOk);
  store_commit_hook_set([](const char* step) {
    if (std::string(step) == "recorded")
      std::filesystem::create_symlink(std::filesystem::path(g_marker_link).parent_path().parent_path().parent_path()
                                          .parent_path() / "victim", g_marker_link);
  });
  EXPECT_NE(edit_commit(message_), kOk);
  store_commit_hook_set(nullptr);
  EXPECT_EQ(read_bytes(dir_ / "victim"), "victim");
  EXPECT_EQ(read_bytes(host("groups.INI")), kGroups) << "nothing was saved";
  std::filesystem::remove(host("commit.MRK"));
}

// The markers cover a path that climbs out of the directory, a plain file name, a well-formed
// temporary name behind an unknown first word, and text with no second word.
TEST_F(StoreEdit, AMarkerNamingAnythingButTheStoresOwnTemporaryFilesIsRefused) {
  write_bytes(host("elsewhere"), "[X]\r\n");
  for (const std::string& marker : {std::string("groups ../../elsewhere\r\n"), std::string("groups elsewhere\r\n"),
                                    std::string("other .groups.INI.0123456789ab.tmp\r\n"), std::string("garbage")}) {
    SCOPED_TRACE(marker);
    write_bytes(host("commit.MRK"), marker);
    store_recover_reset();
    std::vector<std::string> names;
    EXPECT_NE(configurations_get(names, message_), kOk);
    EXPECT_EQ(read_bytes(host("groups.INI")), kGroups);
  }
}

TEST_F(StoreEdit, TemporaryFilesOfKilledSavesAreListedAndTheNextSaveRemovesThem) {
  // The names are a dot, the store file's name, twelve hex digits and .tmp. The .notes.txt file
  // below follows the same pattern and differs only in the base name, so the pattern alone must
  // not get a file deleted.
  const std::vector<std::string> left = {".groups.INI.0123456789ab.tmp", ".clientst.INI.00000000ffff.tmp"};
  for (const std::string& n : left) write_bytes(host(n.c_str()), "partial");
  write_bytes(host(".notes.txt.0123456789ab.tmp"), "not ours");
  std::vector<std::string> found;
  ASSERT_EQ(store_leftovers("S:\\BRIMAX", found), kOk);
  EXPECT_EQ(found.size(), 2u);
  // No commit follows, so opening and ending an edit must be enough to clear the leftovers.
  ASSERT_EQ(edit_begin(message_), kOk);
  edit_end();
  for (const std::string& n : left) EXPECT_FALSE(std::filesystem::exists(host(n.c_str()))) << n;
  EXPECT_TRUE(std::filesystem::exists(host(".notes.txt.0123456789ab.tmp")));
  EXPECT_FALSE(store_lock_held());
}

// Renaming a new file onto a symbolic link replaces the link itself, so a commit has to put its
// result at the link's target for both checks at the end to hold.
TEST_F(StoreEdit, ALinkedLiveFileStaysALinkAndItsTargetGetsTheCommit) {
  const std::filesystem::path target = dir_ / "real-groups.INI";
  write_bytes(target, kGroups);
  std::filesystem::remove(host("groups.INI"));
  std::filesystem::create_symlink(target, host("groups.INI"));
  ASSERT_EQ(edit_begin(message_), kOk);
  ASSERT_EQ(configuration_set("Office", {}, "administrator", "local", "", "", message_), kOk);
  ASSERT_EQ(edit_commit(message_), kOk) << message_;
  EXPECT_TRUE(std::filesystem::is_symlink(host("groups.INI")));
  EXPECT_NE(read_bytes(target).find("ROLE=administrator"), std::string::npos);
}

}  // namespace
}  // namespace bmx::admin
