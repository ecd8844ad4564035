// The bmxadmin executable as a script sees it: output lines and exit codes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cli_run.hpp"
#include "common/temp_dir.hpp"

namespace bmx {
namespace {

using test::read_bytes;
using test::write_bytes;

class Cli : public test::TempDirTest {
 protected:
  // Runs bmxadmin with the test's directory as the Windows directory;
  // standard error follows standard output in `out`.
  test::CliResult run(std::vector<std::string> args) {
    // Goes in front of the subcommand. The tests below write WIN.INI into this same directory, so
    // lookups without --file read it.
    args.insert(args.begin(), {"--windows-dir", dir_.string()});
    test::CliResult r = test::run_cli(args, dir_);
    // Joining the streams makes an exact comparison of `out` also fail on unexpected error text;
    // `err` keeps its own copy.
    r.out += r.err;
    return r;
  }
};

TEST_F(Cli, ProfileGetPrintsStatusCountAndTheWholeBuffer) {
  write_bytes(dir_ / "WIN.INI", "[Brimax]\r\nA=x\\y\r\nB=\xE9t\xE9\r\n[Other]\r\nk=1\r\n");
  struct Row {
    std::vector<std::string> args;
    std::string out;
  };
  const Row rows[] = {
      {{"profile", "get", "A"}, "status 0\ncount 3\nbuffer x\\\\y\\0\n"},
      {{"profile", "get", "B"}, "status 0\ncount 3\nbuffer \\xE9t\\xE9\\0\n"},
      {{"profile", "get", ""}, "status 0\ncount 4\nbuffer A\\0B\\0\\0\n"},
      {{"profile", "get", "--size", "4", ""}, "status 4\ncount 2\nbuffer A\\0\\0\\0\n"},
      {{"profile", "get", "--size", "3", "A"}, "status 0\ncount 2\nbuffer x\\\\\\0\n"},
      {{"profile", "get", "--section", "Other", "k"}, "status 0\ncount 1\nbuffer 1\\0\n"},
      {{"profile", "get", "missing"}, "status 6\ncount 0\nbuffer \\0\n"},
      {{"profile", "get", "--host-variant", "nt", "A"}, "status 29\ncount 0\nbuffer \n"},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    test::CliResult r = run(rows[i].args);
    // Holds for statuses 4, 6 and 29 too: the lookup's status is printed, not turned into the exit
    // code.
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, rows[i].out);
  }
}

TEST_F(Cli, ProfileSetWritesAndDeletes) {
  write_bytes(dir_ / "g.ini", "; kept\r\n[S]\r\nk=1\r\n");
  const std::string f = path("g.ini");
  // A new key lands after the section's existing ones, and the comment line stays.
  EXPECT_EQ(run({"profile", "set", "--file", f, "--section", "S", "n", "2"}).out, "status 0\ncount 0\nbuffer \n");
  EXPECT_EQ(read_bytes(dir_ / "g.ini"), "; kept\r\n[S]\r\nk=1\r\nn=2\r\n");
  // Leaving out the value deletes the key.
  EXPECT_EQ(run({"profile", "set", "--file", f, "--section", "S", "k"}).out, "status 0\ncount 0\nbuffer \n");
  EXPECT_EQ(read_bytes(dir_ / "g.ini"), "; kept\r\n[S]\r\nn=2\r\n");
  EXPECT_EQ(run({"profile", "sections", f}).out, "status 0\ncount 2\nbuffer S\\0\\0\n");
}

TEST_F(Cli, TranslateShowsTheResultAndTheErrorRecord) {
  write_bytes(dir_ / "WIN.INI", "[Brimax]\r\nNLS_LANG=FRENCH_FRANCE.WE8ISO8859P1\r\n");
  test::CliResult ok = run({"translate", "NLS_LANG"});
  // On success the status is the length of the text, here 26 characters; on failure it is -1 and
  // the error record carries the reason.
  EXPECT_EQ(ok.out,
            "status 26\ncount 26\nbuffer FRENCH_FRANCE.WE8ISO8859P1\\0\nerror code 0 os_error 0 detail 0\n");
  test::CliResult undefined = run({"translate", "NOTHING"});
  EXPECT_EQ(undefined.out, "status -1\ncount 0\nbuffer \\0\nerror code 21000 os_error 0 detail 9999\n");
}

TEST_F(Cli, BadUsageFailsWithAMessage) {
  test::CliResult r = run({"profile", "get"});
  EXPECT_NE(r.exit_code, 0);
  // Found whichever stream the message went to, since `run` joins them.
  EXPECT_NE(r.out.find("KEY"), std::string::npos);
  EXPECT_NE(run({"no-such-command"}).exit_code, 0);
}

}  // namespace
}  // namespace bmx
