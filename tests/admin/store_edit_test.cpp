// The store's writers in more than one process: the lock that makes a second
// save wait and then give up, the refusal of a commit over a live file that
// someone changed without the lock, a commit interrupted between its two
// renames and finished by the next command, and the leftovers of killed saves.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include "admin/api.hpp"
#include "admin/store.hpp"
#include "admin/store_edit.hpp"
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
  int ready = -1;
  const pid_t pid = child(
      [](const std::function<void()>& signal) {
        // Nothing has to overlap here, so the signal comes first and merely lets await return;
        // exit_code below does the real waiting.
        signal();
        std::string m;
        if (edit_begin(m) != kOk) ::_exit(3);
        if (configuration_set("Office", {}, "administrator", "local", "", "", m) != kOk) ::_exit(4);
        // Killed right after the first rename: clients.INI new, groups.INI old.
        store_commit_hook_set([](const char* step) {
          if (std::string(step) == "renamed") ::_exit(9);
        });
        (void)edit_commit(m);
        ::_exit(5);
      },
      ready);
  await(ready);
  // Only the hook exits with 9. A 5 would mean that edit_commit returned without reaching the
  // "renamed" step.
  ASSERT_EQ(exit_code(pid), 9);
  EXPECT_EQ(read_bytes(host("groups.INI")), kGroups) << "the interruption left groups.INI old";
  EXPECT_NE(read_bytes(host("clients.INI")), kClients) << "and clients.INI new";
  ASSERT_TRUE(std::filesystem::exists(host("commit.MRK")));

  // Any command: here a listing, in a process that starts afresh.
  admin_term();
  // The parent read the store through its own admin_init in SetUp, so the cached files are dropped
  // to make it act like a new process.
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
