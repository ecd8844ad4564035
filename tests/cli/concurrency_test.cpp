// Registrations, merges and saves at the same time, as on a busy share: four
// processes each register their workstations one at a time into newclnts.INI
// (as a workstation does: the registration function in a process of its own)
// while one process merges in a loop (`bmxadmin clients`) and another saves
// in a loop (`bmxadmin assign` / `unassign`). At the end clients.INI and
// clientst.INI hold every workstation exactly once, nothing is left pending,
// and every save either is in the store or failed and said so. Also two
// saves started at the same moment, again and again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "admin/names.hpp"
#include "admin/new_clients.hpp"
#include "cli/cli_run.hpp"
#include "platform/host.hpp"
#include "platform/ini_file.hpp"

#ifndef BMX_REGISTRATIONS_PER_WRITER
#define BMX_REGISTRATIONS_PER_WRITER 500
#endif

extern char** environ;

namespace bmx {
namespace {

namespace fs = std::filesystem;
using test::read_bytes;

// Starts bmxadmin with `args` (no shell), standard output discarded and
// standard error appended to `err`; its process id, or -1.
pid_t start_quiet(const std::vector<std::string>& args, const fs::path& err) {
  std::vector<std::string> words = {BMXADMIN_PATH};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

// The exit status of a started process, or -1.
int finish(pid_t pid) {
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs bmxadmin with `args` as start_quiet does and waits for it: its exit status, or -1.
int run_quiet(const std::vector<std::string>& args, const fs::path& err) { return finish(start_quiet(args, err)); }

// Whether a client's configuration list in a client file names `configuration`.
bool has_configuration(const fs::path& file, const std::string& client, const std::string& configuration) {
  const std::string bytes = read_bytes(file);
  const IniFile ini = IniFile::parse(bytes);
  const std::optional<std::string_view> count = ini.find(client, "NUMCONFL");
  if (!count) return false;
  std::string list;
  for (int i = 1; i <= std::atoi(std::string(*count).c_str()); ++i)
    if (const std::optional<std::string_view> part = ini.find(client, "CONFL" + std::to_string(i))) list += "," + std::string(*part);
  for (const std::string& name : admin::comma_split(list))
    if (admin::names_equal(name, configuration)) return true;
  return false;
}

// A key of a section of an INI file, or "(none)".
std::string ini_value(const fs::path& file, const std::string& section, const std::string& key) {
  const std::string bytes = read_bytes(file);
  const IniFile ini = IniFile::parse(bytes);
  const std::optional<std::string_view> value = ini.find(section, key);
  return value ? std::string(*value) : "(none)";
}

// A save command and how it ended: exit 0 with its change in the store, or
// exit 1 with an error line and the store as before. Empty when that holds,
// else what went wrong.
std::string save_outcome(const std::string& what, int exit_code, const std::string& err, bool changed,
                         bool unchanged) {
  if (exit_code == 0 && changed) return "";
  if (exit_code == 1 && err.find("bmxadmin: ") != std::string::npos && unchanged) return "";
  return what + ": exit " + std::to_string(exit_code) + (changed ? ", change in" : ", change not in") +
         (unchanged ? ", store as before" : "") + ", stderr: " + err;
}

// How often each section name occurs in an INI file.
std::map<std::string, int> section_counts(const fs::path& file) {
  std::vector<std::string_view> names;
  const std::string bytes = read_bytes(file);
  const IniFile ini = IniFile::parse(bytes);
  ini.sections(names);
  std::map<std::string, int> counts;
  for (std::string_view n : names) ++counts[std::string(n)];
  return counts;
}

class Concurrency : public test::SampleInstallation {};

TEST_F(Concurrency, FourWritersRegisteringWhileMergesAndSavesRunLoseAndDuplicateNoWorkstation) {
  constexpr int kWriters = 4;
  constexpr int kPerWriter = BMX_REGISTRATIONS_PER_WRITER;
  const std::map<std::string, int> before = section_counts(bmxinst() / "clients.INI");
  const std::map<std::string, int> waiting = section_counts(clients_dir() / "newclnts.INI");
  const auto started = std::chrono::steady_clock::now();

  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      host_set_windows_dir(windows_dir());
      for (int i = 0; i < kPerWriter; ++i)
        if (admin::register_client("W" + std::to_string(w) + "-" + std::to_string(i), "Windows", "3.11") != kOk)
          _exit(1);
      _exit(0);
    }
    writers.push_back(pid);
  }
  const auto writers_running = [&] {
    bool running = false;
    for (pid_t pid : writers) running |= ::waitpid(pid, nullptr, WNOHANG) == 0;
    return running;
  };

  // The merging process: `bmxadmin clients` until told to stop; it writes how many ran and failed.
  const fs::path merge_err = dir_ / "merge.err", stop = dir_ / "stop", merge_count = dir_ / "merges";
  const pid_t merger = ::fork();
  ASSERT_GE(merger, 0);
  if (merger == 0) {
    int merges = 0, failed = 0;
    while (!fs::exists(stop)) {
      failed += run_quiet({"--windows-dir", windows_dir(), "clients"}, merge_err) != 0;
      ++merges;
    }
    test::write_bytes(merge_count, std::to_string(merges) + " " + std::to_string(failed));
    _exit(0);
  }

  // Meanwhile this process saves: SPARE-01 into Engineering and out again,
  // each save checked against clients.INI right after it.
  const fs::path save_err = dir_ / "save.err";
  std::vector<std::string> bad_saves;
  int saves = 0, failed_saves = 0;
  bool member = false;
  while (writers_running() || saves < 10) {
    const bool assign = !member;
    fs::remove(save_err);
    const int code =
        run_quiet({"--windows-dir", windows_dir(), assign ? "assign" : "unassign", "Engineering", "SPARE-01"}, save_err);
    const bool now = has_configuration(bmxinst() / "clients.INI", "SPARE-01", "Engineering");
    const std::string bad = save_outcome(std::string(assign ? "assign" : "unassign") + " " + std::to_string(saves),
                                         code, read_bytes(save_err), now == assign, now == member);
    if (!bad.empty()) bad_saves.push_back(bad);
    failed_saves += code != 0;
    member = now;
    ++saves;
  }
  test::write_bytes(stop, "");
  EXPECT_EQ(finish(merger), 0);
  for (int w = 0; w < kWriters; ++w) {
    int status = 0;
    ::waitpid(writers[w], &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer " << w;
  }
  EXPECT_EQ(run_quiet({"--windows-dir", windows_dir(), "clients"}, merge_err), 0);
  int merges = 0, failed_merges = -1;
  std::istringstream(read_bytes(merge_count)) >> merges >> failed_merges;
  EXPECT_EQ(failed_merges, 0) << read_bytes(merge_err);
  EXPECT_GT(merges, 0);
  EXPECT_EQ(bad_saves, std::vector<std::string>{});

  // Both client files hold every new workstation once; clients.INI also the
  // sample's clients and its earlier registrations, each once too.
  std::map<std::string, int> expected = before;
  for (const auto& [name, n] : waiting) expected[name] = 1;
  for (const char* file : {"clients.INI", "clientst.INI"}) {
    SCOPED_TRACE(file);
    std::map<std::string, int> counts = section_counts(bmxinst() / file);
    for (int w = 0; w < kWriters; ++w)
      for (int i = 0; i < kPerWriter; ++i) {
        const std::string name = "W" + std::to_string(w) + "-" + std::to_string(i);
        EXPECT_EQ(counts[name], 1) << name;
        counts.erase(name);
      }
    if (std::string(file) == "clients.INI") {
      EXPECT_EQ(counts, expected);
    }
  }
  EXPECT_EQ(has_configuration(bmxinst() / "clients.INI", "SPARE-01", "Engineering"), member);
  // The claim goes once it has been quiet: a merge after that (here the
  // claim made older, as time would) leaves nothing waiting.
  for (int round = 0; round < 3; ++round) {
    if (fs::exists(clients_dir() / "newclnts.CLM"))
      fs::last_write_time(clients_dir() / "newclnts.CLM", fs::file_time_type::clock::now() - std::chrono::minutes(1));
    EXPECT_EQ(run_quiet({"--windows-dir", windows_dir(), "clients"}, merge_err), 0);
  }
  EXPECT_FALSE(fs::exists(clients_dir() / "newclnts.INI"));
  EXPECT_FALSE(fs::exists(clients_dir() / "newclnts.CLM"));
  std::cout << kWriters << " x " << kPerWriter << " registrations with " << merges << " merges and " << saves
            << " saves (" << failed_saves << " failed) in "
            << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()
            << " ms\n";
}

// Two saves started at the same moment, twenty times: a configuration's
// settings and a client's assignment. Each is in the store, or its command
// failed (exit 1) with an error line and left the store as it was.
TEST_F(Concurrency, TwoSavesStartedTogetherBothLandOrOneSaysItFailed) {
  const fs::path config_err = dir_ / "config.err", assign_err = dir_ / "assign.err";
  std::vector<std::string> bad;
  std::string role = ini_value(bmxinst() / "groups.INI", "Office", "ROLE");
  bool member = has_configuration(bmxinst() / "clients.INI", "SPARE-01", "Engineering");
  for (int round = 0; round < 20; ++round) {
    const std::string wanted_role = round % 2 == 0 ? "administrator" : "user";
    const bool assign = !member;
    fs::remove(config_err);
    fs::remove(assign_err);
    const pid_t config = start_quiet({"--windows-dir", windows_dir(), "config", "set", "Office", "--role", wanted_role,
                                      "--exe-home", "local"},
                                     config_err);
    const pid_t assigning = start_quiet(
        {"--windows-dir", windows_dir(), assign ? "assign" : "unassign", "Engineering", "SPARE-01"}, assign_err);
    const int config_code = finish(config), assign_code = finish(assigning);
    const std::string role_now = ini_value(bmxinst() / "groups.INI", "Office", "ROLE");
    const bool member_now = has_configuration(bmxinst() / "clients.INI", "SPARE-01", "Engineering");
    for (const std::string& b :
         {save_outcome("round " + std::to_string(round) + " config set", config_code, read_bytes(config_err),
                       role_now == wanted_role, role_now == role),
          save_outcome("round " + std::to_string(round) + (assign ? " assign" : " unassign"), assign_code,
                       read_bytes(assign_err), member_now == assign, member_now == member)})
      if (!b.empty()) bad.push_back(b);
    if (config_code == 0) {
      EXPECT_EQ(ini_value(bmxinst() / "groups.INI", "Office", "EXE_HOME"), "local");
    }
    role = role_now;
    member = member_now;
  }
  EXPECT_EQ(bad, std::vector<std::string>{});
}

}  // namespace
}  // namespace bmx
