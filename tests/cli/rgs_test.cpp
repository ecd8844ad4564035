// bmxadmin rgs FILE as a script sees it: one line per entry, the count, the
// line where an unreadable entry stopped the reading, and the exit codes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli_run.hpp"
#include "common/temp_dir.hpp"

namespace bmx {
namespace {

using test::write_bytes;

// Writes small registry files into a temporary directory, runs the rgs command on them and
// compares the printed text. The rgs helper calls run_bmxadmin, which puts --windows-dir in front
// and joins standard error to the output, so an exact comparison also proves that no error text
// was printed. kTwoEntries is the shared input, and kAlphaLine and kBetaLine are what its entries
// must print; the three have to be changed together.
class RgsCommand : public test::TempDirTest {
 protected:
  // Standard error follows standard output in `out`.
  test::CliResult run_bmxadmin(const std::string& windows_dir, const std::vector<std::string>& args) {
    std::vector<std::string> all{"--windows-dir", windows_dir};
    all.insert(all.end(), args.begin(), args.end());
    test::CliResult r = test::run_cli(all, dir_);
    r.out += r.err;
    return r;
  }
  test::CliResult rgs(const std::string& file) { return run_bmxadmin(dir_.string(), {"rgs", file}); }
};

const char kTwoEntries[] =
    "# home registry\r\n"
    "12 alpha base \"alpha.prd\" \"1.2.0.3\" \"Alpha Utilities\" 2048 \"03/06/97 06:53:09 PM\"\r\n"
    "  [beta, gamma] \"\" true false\r\n"
    "13 beta alpha \"%HOME%\\b.prd\" \"2\" \"Tab\there\" 0 \"not a date\" \"no list\" \"r\" false\r\n";

// The names come out in reverse order, the year 97 becomes 1997, and 06:53:09 PM becomes 18:53:09.
const char kAlphaLine[] =
    "number=12\tproduct=alpha\tparent=base\tfile=alpha.prd\tversion=1.2.0.3\tlabel=Alpha Utilities\t"
    "size=2048\tdate=03/06/1997 18:53:09\tnames=gamma,beta\tremark=\tvisible=true\topen=false\n";
// Tabs separate the fields, so the tab inside the label is printed as \x09 and the backslash in
// the file name is doubled. Beta's single boolean, false, still gives visible=true and open=false.
const char kBetaLine[] =
    "number=13\tproduct=beta\tparent=alpha\tfile=%HOME%\\\\b.prd\tversion=2\tlabel=Tab\\x09here\t"
    "size=0\tdate=(not a date)\tnames=(none)\tremark=r\tvisible=true\topen=false\n";

TEST_F(RgsCommand, ListsEveryEntryAndTheCount) {
  write_bytes(path("windows.rgs"), kTwoEntries);
  const test::CliResult r = rgs(path("windows.rgs"));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, std::string(kAlphaLine) + kBetaLine + "entries=2\n");
}

TEST_F(RgsCommand, SaysWhereAnUnreadableEntryStoppedTheReading) {
  struct Case {
    const char* what;
    std::string tail;
    std::string last_line;
  };
  const Case cases[] = {
      // The bad entry's number was read (and given back) while the one before ended in one boolean.
      {"right after a one-boolean entry", "14 gamma \"not a name\"", "entries=2\tstopped at line 5"},
      {"after blank lines and a comment", "\n\n# next\n  14 14", "entries=2\tstopped at line 8"},
      {"a word where the number is due", "\n zeta", "entries=2\tstopped at line 6"},
      {"cut short at the end", "14 gamma base", "entries=2\tstopped at line 5"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "row " << i << ": " << cases[i].what);
    // Two good entries follow the bad one, yet the count stays at 2: reading does not resume after
    // a stop.
    write_bytes(path("windows.rgs"), kTwoEntries + cases[i].tail + "\n" + kTwoEntries);
    const test::CliResult r = rgs(path("windows.rgs"));
    EXPECT_EQ(r.exit_code, 0);
    const std::string prefix = std::string(kAlphaLine) + kBetaLine + cases[i].last_line + ": ";
    EXPECT_EQ(r.out.substr(0, prefix.size()), prefix) << r.out;
    EXPECT_EQ(r.out.back(), '\n');
    // The reason after the colon is not compared, only that it ends the output on the same line.
    EXPECT_EQ(r.out.find('\n', prefix.size()), r.out.size() - 1) << "one closing line";
  }
}

TEST_F(RgsCommand, TakesDosPathTextsAndEmptyFiles) {
  write_bytes(path("BMXINST/windows.rgs"), kTwoEntries);
  write_bytes(path("empty.rgs"), "");
  // Z: is the host root; components match without regard to case.
  std::string dos = "Z:" + path("bmxinst/WINDOWS.RGS");
  for (char& c : dos)
    if (c == '/') c = '\\';
  EXPECT_EQ(rgs(dos).out, std::string(kAlphaLine) + kBetaLine + "entries=2\n");
  EXPECT_EQ(rgs("BMXINST\\windows.rgs").out, std::string(kAlphaLine) + kBetaLine + "entries=2\n");

  const test::CliResult empty = rgs(path("empty.rgs"));
  EXPECT_EQ(empty.exit_code, 0);
  EXPECT_EQ(empty.out, "entries=0\n");
}

TEST_F(RgsCommand, MissingFileFailsWithAMessage) {
  const test::CliResult r = rgs(path("missing.rgs"));
  // A file that cannot be opened exits with 1, whereas an entry that cannot be read still exits
  // with 0.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("cannot open registry file " + path("missing.rgs")), std::string::npos) << r.out;
}

TEST_F(RgsCommand, HiddenFromTheMainHelp) {
  const test::CliResult help = run_bmxadmin(dir_.string(), {"--help"});
  EXPECT_EQ(help.exit_code, 0);
  // Finding profile proves that the help did list commands, so the missing rgs means something.
  // The search covers the whole text: a word such as "args" in the help would fail it too.
  EXPECT_NE(help.out.find("profile"), std::string::npos);
  EXPECT_EQ(help.out.find("rgs"), std::string::npos) << help.out;
}

}  // namespace
}  // namespace bmx
