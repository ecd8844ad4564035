// Two administrator accounts of one group share the store, as on a file
// server: what the first makes in it (the history and its generations, the
// lock, the working files, the commit marker, the merge's files) takes the
// permissions and group of its folder, even under a umask that keeps
// everything to the first account, so the second can go on saving.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_run.hpp"
#include "common/other_account.hpp"
#include "common/scoped_restore.hpp"

namespace bmx {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The administrators' group, and the second administrator in it.
constexpr gid_t kAdmins = 4242;
constexpr uid_t kSecond = 4243;

class SharedAccounts : public test::SampleInstallation {
 protected:
  fs::path shared_home() const { return inst() / "share" / "BRIMAX"; }

  // The shared home as an installation for several administrators keeps it:
  // folders setgid and group-writable, files group-writable, all of the
  // administrators' group.
  void share_store() const {
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    for (const auto& e : fs::recursive_directory_iterator(shared_home())) share(e.path());
    share(shared_home());
  }
  static void share(const fs::path& p) {
    ASSERT_EQ(::chown(p.c_str(), static_cast<uid_t>(-1), kAdmins), 0) << p;
    ASSERT_EQ(::chmod(p.c_str(), fs::is_directory(p) ? 02775 : 0664), 0) << p;
  }

  // Every name in the shared home that is not group-writable and of the
  // administrators' group, with what it has.
  std::vector<std::string> not_shared() const {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(shared_home())) {
      struct stat st {};
      EXPECT_EQ(::lstat(e.path().c_str(), &st), 0);
      const mode_t wanted = S_ISDIR(st.st_mode) ? 02775 : 0664;
      if ((st.st_mode & 07777) != wanted || st.st_gid != kAdmins) {
        char text[64];
        std::snprintf(text, sizeof text, " %04o gid %u", static_cast<unsigned>(st.st_mode & 07777),
                      static_cast<unsigned>(st.st_gid));
        found.push_back(fs::relative(e.path(), shared_home()).string() + text);
      }
    }
    return found;
  }

  // bmxadmin ARGS... as the second administrator: its exit status, standard error in the report.
  test::AccountRun run_second(std::vector<std::string> args) const {
    const fs::path scratch = dir_ / "second";
    fs::create_directories(scratch);
    EXPECT_EQ(::chown(scratch.c_str(), kSecond, kAdmins), 0);
    args.insert(args.begin(), {"--windows-dir", windows_dir()});
    return test::run_as_account(kSecond, kAdmins, [&](std::string& report) {
      const test::CliResult r = test::run_cli(args, scratch);
      report = r.err;
      return r.exit_code;
    });
  }
};

TEST_F(SharedAccounts, ASecondAccountOfTheGroupSavesAfterTheFirstMadeTheHistoryAndTheLock) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can act as a second account";
  // A piece that is no registration: what the merge makes of it is shared as well.
  append(clients_dir() / "newclnts.INI", "[X=1\r\n");
  share_store();
  {
    // The first administrator (root) keeps what it makes to itself by its umask.
    const test::ScopedRestore umask{[old = ::umask(077)] { ::umask(old); }};
    const test::CliResult merged = run({"clients"});
    ASSERT_EQ(merged.exit_code, 0) << merged.err;
    const test::CliResult saved = run({"config", "set", "Office", "--role", "administrator"});
    ASSERT_EQ(saved.exit_code, 0) << saved.err;
  }
  ASSERT_TRUE(fs::is_directory(file("history")));
  EXPECT_EQ(not_shared(), std::vector<std::string>{});

  const test::AccountRun second = run_second({"assign", "Engineering", "SALES-01"});
  EXPECT_EQ(second.exit_code, 0) << second.report;
  EXPECT_EQ(second.report, "");
  EXPECT_EQ(not_shared(), std::vector<std::string>{});

  // And the first goes on after the second.
  const test::CliResult again = run({"unassign", "Engineering", "SALES-01"});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  const test::CliResult list = run({"history", "--json"});
  ASSERT_EQ(list.exit_code, 0) << list.err;
  const Json saves = Json::parse(list.out, nullptr, false);
  ASSERT_EQ(saves.size(), 4u) << saves;
  EXPECT_EQ(saves[1]["source"], "assign");
}

}  // namespace
}  // namespace bmx
