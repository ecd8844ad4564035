// Driving the bmxadmin executable from a test: its exit status, standard
// output and standard error apart; a fixture with a fresh copy of the sample
// installation written by `bmxadmin sample`; and helpers to compare the files
// it leaves.
#pragma once
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "common/temp_dir.hpp"

namespace bmx::test {

struct CliResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs bmxadmin with each element of `args` as one argument (single-quoted for
// the shell, so no argument is ever read as shell text); standard error goes
// through a file in `scratch`; standard input is `input` (no input by
// default). The program prints stored texts in the locale's character set, so
// every run gets a known one: LANG=`locale`, LC_ALL and LC_CTYPE unset
// (whatever the test's own environment holds).
inline CliResult run_cli(const std::vector<std::string>& args, const std::filesystem::path& scratch,
                         const std::string& locale = "C", const std::filesystem::path& input = "/dev/null") {
  const auto quote = [](const std::string& a) {
    std::string q = "'";
    for (char c : a) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  };
  const std::filesystem::path err_file = scratch / ".bmxadmin-stderr";
  std::string cmd = "env -u LC_ALL -u LC_CTYPE LANG=" + quote(locale) + " " + quote(BMXADMIN_PATH);
  for (const std::string& a : args) cmd += " " + quote(a);
  cmd += " 2>" + quote(err_file.string()) + " <" + quote(input.string());
  CliResult r;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int status = ::pclose(p);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.err = read_bytes(err_file);
  std::filesystem::remove(err_file);
  return r;
}

// Every file below `top` (relative path => bytes), to show that nothing was
// written. The store's lock file, empty and made by the first writer, holds no data.
inline std::map<std::string, std::string> tree_bytes(const std::filesystem::path& top) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(top)) {
    if (e.path().filename() == "store.LCK") continue;
    const std::string rel = std::filesystem::relative(e.path(), top).string();
    files[rel] = e.is_regular_file() ? read_bytes(e.path()) : std::string("(directory)");
  }
  return files;
}

// Time stamps written by this run (the sample's are all from 1997) become
// "(now)", so files with fresh TIMESTAMP keys compare byte for byte. A
// TIMESTAMP of another form is left as it is and shows in the comparison.
inline std::string masked_timestamps(const std::string& bytes) {
  static const std::regex fresh("TIMESTAMP=20[2-9][0-9]\\.[01][0-9]\\.[0-3][0-9]\\.[0-2][0-9]\\.[0-5][0-9]\\.[0-5][0-9]");
  return std::regex_replace(bytes, fresh, "TIMESTAMP=(now)");
}

// Replaces the first `from` in `text` by `to`; a missing `from` fails the test.
inline std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << "not found: " << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// A test directory holding the sample installation in inst/, written by the
// program itself, and commands run against it.
class SampleInstallation : public TempDirTest {
 public:  // the helpers are used by the fixture functions of test tables too
  void SetUp() override {
    TempDirTest::SetUp();
    fresh_sample();
  }

  // Replaces inst/ by a new copy of the sample.
  void fresh_sample() {
    std::filesystem::remove_all(inst());
    const CliResult r = run_cli({"sample", inst().string()}, dir_);
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }

  std::filesystem::path inst() const { return dir_ / "inst"; }
  std::filesystem::path bmxinst() const { return inst() / "share" / "BRIMAX" / "BMXINST"; }
  std::filesystem::path clients_dir() const { return inst() / "share" / "BRIMAX" / "CLIENTS"; }
  std::string windows_dir() const { return (inst() / "windows").string(); }
  std::filesystem::path file(const char* name) const { return bmxinst() / name; }
  std::string live(const char* name) const { return read_bytes(file(name)); }

  // Damage for test tables: bytes added at the end of a file; the first `from` replaced by `to`.
  void append(const std::filesystem::path& path, const std::string& bytes) const {
    write_bytes(path, read_bytes(path) + bytes);
  }
  void edit(const std::filesystem::path& path, const std::string& from, const std::string& to) const {
    write_bytes(path, replaced(read_bytes(path), from, to));
  }
  // BRIMAX.INI without SHARED_BRIMAX_HOME: the shared home cannot be found (message 2601).
  void no_shared_home() const {
    edit(inst() / "local" / "BRIMAX.INI", "SHARED_BRIMAX_HOME=S:\\BRIMAX\r\n", "");
  }

  // bmxadmin --windows-dir <the sample's> ARGS..., in the "C" locale or the one given.
  CliResult run(std::vector<std::string> args, const std::string& locale = "C") const {
    args.insert(args.begin(), {"--windows-dir", windows_dir()});
    return run_cli(args, dir_, locale);
  }

  // The text of a message as the program shows it (from a pristine temporary sample).
  static std::string message_text(int number) {
    static std::map<int, std::string> texts;
    auto it = texts.find(number);
    if (it != texts.end()) return it->second;
    const CliResult r = run_cli({"--sample", "message", std::to_string(number)}, std::filesystem::temp_directory_path());
    std::string text = r.out;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return texts[number] = text;
  }
};

}  // namespace bmx::test
