// A new user's first commands: a Windows directory or WIN.INI that is not
// there is an error that says how to start; locations and message fail on
// what they cannot find; --dry-run before the command's name; --version; and
// the manual page and the bash completion, which the program writes from its
// own command definitions, cover every command of --help.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "cli/cli_run.hpp"

namespace bmx {
namespace {

namespace fs = std::filesystem;
using test::CliResult;
using test::read_bytes;
using test::run_cli;
using test::write_bytes;

class FirstUse : public test::SampleInstallation {};

TEST_F(FirstUse, AMissingWindowsDirectoryOrWinIniNamesItAndSaysHowToStart) {
  fs::create_directories(dir_ / "empty");
  struct Row {
    std::string windows_dir;
    std::string says;
  };
  const Row rows[] = {
      {(dir_ / "nowhere").string(), "the Windows directory " + (dir_ / "nowhere").string() + " does not exist"},
      {(dir_ / "empty").string(), "there is no WIN.INI in the Windows directory " + (dir_ / "empty").string()},
  };
  for (const Row& row : rows) {
    for (const std::vector<std::string>& command : {std::vector<std::string>{"clients"}, {"configs"}, {"check"}}) {
      std::vector<std::string> args = {"--windows-dir", row.windows_dir};
      args.insert(args.end(), command.begin(), command.end());
      const CliResult r = run_cli(args, dir_);
      SCOPED_TRACE(row.windows_dir + " " + command[0]);
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err.rfind("bmxadmin: opening the installation: " + row.says + ". To try the program", 0), 0u)
          << r.err;
      for (const char* hint : {"'bmxadmin sample DIR'", "BMX_CONFIG", "SHARED_BRIMAX_HOME", "[Drives]"})
        EXPECT_NE(r.err.find(hint), std::string::npos) << hint << " in " << r.err;
    }
    // Nothing was made where the user pointed.
    EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
    EXPECT_TRUE(fs::is_empty(dir_ / "empty"));
  }
}

TEST_F(FirstUse, LocationsAndMessageFailOnWhatTheyCannotFind) {
  const CliResult found = run({"locations"});
  EXPECT_EQ(found.exit_code, 0) << found.err;
  EXPECT_EQ(found.out.find("not found"), std::string::npos) << found.out;

  no_shared_home();
  const CliResult lost = run({"locations"});
  EXPECT_EQ(lost.exit_code, 1);
  EXPECT_NE(lost.out.find("shared home: not found (status "), std::string::npos) << lost.out;
  EXPECT_NE(lost.err.find("bmxadmin: locations: "), std::string::npos) << lost.err;

  fresh_sample();
  const CliResult known = run({"message", "2601"});
  EXPECT_EQ(known.exit_code, 0) << known.err;
  const CliResult unknown = run({"--json", "message", "1"});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_EQ(unknown.err, "bmxadmin: reading message 1: the message file of facility bxn has no message 1\n");
  // A failure the command line finds has no message number and no status: the fields are left out.
  EXPECT_EQ(unknown.out,
            "{\n  \"error\": {\n    \"doing\": \"reading message 1\",\n    \"message\": \"the message file of facility "
            "bxn has no message 1\"\n  }\n}\n");
}

TEST_F(FirstUse, DryRunBeforeTheCommandNameIsTheCommandsOwn) {
  // A dry run writes the working files only: the live files stay as they are.
  const std::string groups = live("groups.INI"), clients = live("clients.INI");
  struct Row {
    std::vector<std::string> first, after;
  };
  const Row rows[] = {
      {{"--dry-run", "assign", "Engineering", "SPARE-01"}, {"assign", "Engineering", "SPARE-01", "--dry-run"}},
      {{"--dry-run", "config", "set", "Lab", "--role", "user"}, {"config", "set", "Lab", "--role", "user", "--dry-run"}},
      {{"--dry-run", "--json", "conflict", "set", "--role", "administrator"},
       {"conflict", "set", "--role", "administrator", "--dry-run", "--json"}},
      // Given twice is the same as once.
      {{"--dry-run", "unassign", "Office", "SALES-01", "--dry-run"}, {"unassign", "Office", "SALES-01", "--dry-run"}},
  };
  for (const Row& row : rows) {
    const CliResult first = run(row.first);
    const CliResult after = run(row.after);
    SCOPED_TRACE(row.first[1]);
    EXPECT_EQ(first.exit_code, 0) << first.err;
    // The refreshed clients' new time stamps are the seconds each run took place in.
    static const std::regex stamp("20[0-9][0-9](\\.[0-9][0-9]){5}");
    EXPECT_EQ(std::regex_replace(first.out, stamp, "(now)"), std::regex_replace(after.out, stamp, "(now)"));
    EXPECT_NE(first.out.find("dry"), std::string::npos) << first.out;
  }
  EXPECT_EQ(live("groups.INI"), groups);
  EXPECT_EQ(live("clients.INI"), clients);
  // A command that changes nothing has no dry run: a usage error.
  const CliResult refused = run({"--dry-run", "configs"});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_NE(refused.err.find("only a command that changes the store takes --dry-run"), std::string::npos)
      << refused.err;
}

// The commands --help lists: "  NAME  description" lines after "Subcommands:".
std::set<std::string> help_commands(const std::string& help) {
  std::set<std::string> names;
  const std::size_t at = help.find("Subcommands:");
  static const std::regex line("\n  ([a-z][a-z-]*)");
  if (at == std::string::npos) return names;
  const std::string rest = help.substr(at);
  for (auto it = std::sregex_iterator(rest.begin(), rest.end(), line); it != std::sregex_iterator(); ++it)
    names.insert((*it)[1]);
  return names;
}

TEST_F(FirstUse, VersionManPageAndCompletionFollowTheCommandDefinitions) {
  const CliResult version = run_cli({"--version"}, dir_);
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_TRUE(std::regex_match(version.out, std::regex("bmxadmin [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << version.out;

  const std::string man = run_cli({"help-man"}, dir_).out;
  const std::string completion = run_cli({"help-completion"}, dir_).out;
  EXPECT_NE(man.find(".TH BMXADMIN 1 \"\" \"" + version.out.substr(0, version.out.size() - 1) + "\""),
            std::string::npos);
  for (const char* part : {".SH EXIT STATUS", ".SH FILES", ".SH EXAMPLES", "WIN.INI", "newclnts.INI"})
    EXPECT_NE(man.find(part), std::string::npos) << part;
  // Every command and every option of every command's --help is in the page and the completion.
  const std::set<std::string> top = help_commands(run_cli({"--help"}, dir_).out);
  ASSERT_TRUE(top.count("clients") && top.count("config")) << run_cli({"--help"}, dir_).out;
  for (const std::string& command : top) {
    EXPECT_NE(man.find(".SS \\fB" + command), std::string::npos) << command;
    EXPECT_NE(completion.find(" " + command), std::string::npos) << command;
    std::vector<std::vector<std::string>> paths;
    const std::set<std::string> subs = help_commands(run_cli({command, "--help"}, dir_).out);
    if (subs.empty()) paths.push_back({command});
    for (const std::string& sub : subs) paths.push_back({command, sub});
    for (std::vector<std::string> path : paths) {
      // The command's own section of the page: from its heading to the next one.
      const std::string heading = ".SS \\fB" + path[0] + (path.size() > 1 ? " " + path[1] : "") + "\\fR";
      const std::size_t from = man.find(heading);
      ASSERT_NE(from, std::string::npos) << heading;
      const std::string section = man.substr(from, man.find("\n.S", from + 1) - from);
      path.push_back("--help");
      const std::string help = run_cli(path, dir_).out;
      static const std::regex option("\n  (--[a-z-]+)");
      for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[1];
        std::string in_roff;
        for (char c : name) in_roff += c == '-' ? std::string("\\-") : std::string(1, c);
        // The shared options are described once, under OPTIONS.
        const bool shared = name == "--help" || name == "--windows-dir" || name == "--json" || name == "--sample" ||
                            name == "--wait";
        EXPECT_NE((shared ? man : section).find("\\fB" + in_roff + "\\fR"), std::string::npos)
            << path[0] << " " << name;
        EXPECT_NE(completion.find(name), std::string::npos) << path[0] << " " << name;
      }
    }
  }
}

// The completion in a real bash: COMP_WORDS as the shell would fill them.
TEST_F(FirstUse, TheCompletionOffersCommandsOptionsAndTheStoresNames) {
  write_bytes(dir_ / "bmxadmin.bash", run_cli({"help-completion"}, dir_).out);
  const auto complete = [&](const std::string& words) {
    const std::string script = "source '" + (dir_ / "bmxadmin.bash").string() + "'; COMP_WORDS=(" + words +
                               "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _bmxadmin; printf '%s\\n' \"${COMPREPLY[@]}\"";
    write_bytes(dir_ / "complete.sh", script);
    std::string out;
    FILE* p = ::popen(("bash '" + (dir_ / "complete.sh").string() + "' 2>&1").c_str(), "r");
    char buf[4096];
    std::size_t n;
    while (p != nullptr && (n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    if (p != nullptr) (void)::pclose(p);
    return out;
  };
  const std::string w = "'" + windows_dir() + "'";
  const std::string exe = std::string("'") + BMXADMIN_PATH + "'";
  EXPECT_EQ(complete(exe + " con"), "configs\nconfig\nconflict\n");
  EXPECT_EQ(complete(exe + " config s"), "show\nset\n");
  EXPECT_EQ(complete(exe + " --windows-dir " + w + " config show E"), "Engineering\n");
  EXPECT_EQ(complete(exe + " --windows-dir " + w + " assign Office LAB"), "LAB-01\nLAB-02\n");
  EXPECT_EQ(complete(exe + " config set X --role a"), "administrator\n");
  EXPECT_EQ(complete(exe + " assign --d"), "--dry-run\n");
  // A store that is not there offers nothing, and says nothing.
  EXPECT_EQ(complete(exe + " --windows-dir '" + (dir_ / "nowhere").string() + "' client show L"), "\n");
}

}  // namespace
}  // namespace bmx
