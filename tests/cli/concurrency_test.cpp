// Registrations and merges at the same time, as on a busy share: four
// processes each register their workstations one `bmxadmin register` at a
// time into newclnts.INI while another merges in a loop (`bmxadmin clients`).
// At the end clients.INI and clientst.INI hold every workstation exactly once
// and nothing is left pending.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "cli/cli_run.hpp"
#include "platform/ini_file.hpp"

#ifndef BMX_REGISTRATIONS_PER_WRITER
#define BMX_REGISTRATIONS_PER_WRITER 500
#endif

extern char** environ;

namespace bmx {
namespace {

namespace fs = std::filesystem;
using test::read_bytes;

// Runs bmxadmin with `args` (no shell), standard output discarded and
// standard error appended to `err`; its exit status, or -1.
int run_quiet(const std::vector<std::string>& args, const fs::path& err) {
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
  if (spawned != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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

TEST_F(Concurrency, FourWritersRegisteringWhileMergesRunLoseAndDuplicateNoWorkstation) {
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
      const fs::path err = dir_ / ("writer" + std::to_string(w) + ".err");
      for (int i = 0; i < kPerWriter; ++i) {
        const std::string name = "W" + std::to_string(w) + "-" + std::to_string(i);
        const std::vector<std::string> args = {"--windows-dir", windows_dir(), "register", name,
                                               "--os",          "Windows",     "--osver",  "3.11"};
        if (run_quiet(args, err) != 0) _exit(1);
      }
      _exit(0);
    }
    writers.push_back(pid);
  }

  // Merge until every writer is done, then once more for the last registrations.
  const fs::path merge_err = dir_ / "merge.err";
  int merges = 0, failed_merges = 0;
  for (bool running = true; running;) {
    failed_merges += run_quiet({"--windows-dir", windows_dir(), "clients"}, merge_err) != 0;
    ++merges;
    running = false;
    for (pid_t pid : writers) running |= ::waitpid(pid, nullptr, WNOHANG) == 0;
  }
  for (int w = 0; w < kWriters; ++w) {
    int status = 0;
    ::waitpid(writers[w], &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "writer " << w << ": " << read_bytes(dir_ / ("writer" + std::to_string(w) + ".err"));
  }
  EXPECT_EQ(run_quiet({"--windows-dir", windows_dir(), "clients"}, merge_err), 0);
  EXPECT_EQ(failed_merges, 0) << read_bytes(merge_err);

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
  EXPECT_FALSE(fs::exists(clients_dir() / "newclnts.INI"));
  EXPECT_FALSE(fs::exists(clients_dir() / "newclnts.CLM"));
  std::cout << kWriters << " x " << kPerWriter << " registrations with " << merges << " merges in "
            << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()
            << " ms\n";
}

}  // namespace
}  // namespace bmx
