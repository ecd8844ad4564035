// bmxadmin sample DIR and --sample: the bundled installation written out of
// the executable, with its drives pointing into DIR and the compiled message
// files beside it, found by the message search from there.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <set>
#include <string>

#include "cli/cli_run.hpp"

namespace bmx {
namespace {

namespace fs = std::filesystem;
using test::CliResult;
using test::read_bytes;
using test::run_cli;
using test::tree_bytes;
using test::write_bytes;

const fs::path kSampleSource = fs::path(BMX_SOURCE_DIR) / "sample";
const fs::path kProgramDir = fs::path(BMXADMIN_PATH).parent_path();

std::string with_drives(std::string bytes, const fs::path& top) {
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"@LOCAL@", (top / "local").string()},
                                 {"@SHARE@", (top / "share").string()}})
    for (std::size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at))
      bytes.replace(at, from.size(), to);
  return bytes;
}

// The registration time stamps put back as the placeholder they were written from.
std::string with_stamp(std::string bytes, const std::string& stamp) {
  for (std::size_t at = bytes.find(stamp); at != std::string::npos; at = bytes.find(stamp, at))
    bytes.replace(at, stamp.size(), "@REGISTERED@");
  return bytes;
}

class SampleCommand : public test::TempDirTest {
 protected:
  CliResult run(const std::vector<std::string>& args) { return run_cli(args, dir_); }
};

TEST_F(SampleCommand, WritesEveryBundledFileAndTheMessageFilesIntoANewDirectory) {
  const fs::path top = dir_ / "new" / "deeper";  // parents are created too
  const std::time_t before = std::time(nullptr);
  const CliResult r = run({"sample", top.string()});
  const std::time_t after = std::time(nullptr);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("windows dir:         " + (top / "windows").string() + "\n"), std::string::npos) << r.out;

  std::map<std::string, std::string> expected;
  for (const auto& e : fs::recursive_directory_iterator(kSampleSource))
    if (e.is_regular_file())
      expected[fs::relative(e.path(), kSampleSource).string()] = with_drives(read_bytes(e.path()), top);
  const std::string mesg = "share/BRIMAX/BMXINST/MESG/";
  for (const char* msb : {"bxnUS.MSB", "bxnD.MSB"}) expected[mesg + msb] = read_bytes(kProgramDir / msb);

  std::map<std::string, std::string> written;
  for (const auto& [path, bytes] : tree_bytes(top))
    if (bytes != "(directory)") written[path] = bytes;
  // The waiting registrations are stamped two hours before the copy was written, local time.
  std::string& pending = written["share/BRIMAX/CLIENTS/newclnts.INI"];
  bool stamped = false;
  for (std::time_t t = before - 7200; t <= after - 7200 && !stamped; ++t) {
    std::tm local{};
    char stamp[32];
    ASSERT_NE(localtime_r(&t, &local), nullptr);
    ASSERT_NE(std::strftime(stamp, sizeof stamp, "%Y.%m.%d.%H.%M.%S", &local), 0u);
    if (pending.find(std::string("TIMESTAMP=") + stamp) == std::string::npos) continue;
    pending = with_stamp(pending, stamp);
    stamped = true;
  }
  EXPECT_TRUE(stamped) << pending;
  EXPECT_EQ(written, expected);
  // The placeholders are gone and the drives name DIR/local and DIR/share.
  EXPECT_NE(written["windows/WIN.INI"].find("L=" + (top / "local").string() + "\r\nS=" + (top / "share").string()),
            std::string::npos)
      << written["windows/WIN.INI"];
}

TEST_F(SampleCommand, RefusesADirectoryThatIsNotEmptyOrNotADirectory) {
  write_bytes(dir_ / "full" / "keep.txt", "mine");
  write_bytes(dir_ / "plain-file", "mine");
  struct Row {
    std::string dir;
    std::string says;
  };
  const Row rows[] = {
      {path("full"), path("full") + " is not empty; give a new or empty directory"},
      {path("plain-file"), path("plain-file") + " exists and is not a directory"},
      {path("line\nbreak"), "cannot be stored in WIN.INI"},
  };
  const auto before = tree_bytes(dir_);
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    const CliResult r = run({"sample", rows[i].dir});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("bmxadmin: writing the sample installation: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(rows[i].says), std::string::npos) << r.err;
    EXPECT_EQ(tree_bytes(dir_), before);
  }
  // An existing empty directory is fine.
  fs::create_directory(dir_ / "empty");
  EXPECT_EQ(run({"sample", path("empty")}).exit_code, 0);
  EXPECT_TRUE(fs::exists(dir_ / "empty" / "windows" / "WIN.INI"));
}

TEST_F(SampleCommand, TemporarySampleServesOneCommandAndIsRemovedAfterwards) {
  // locations prints the host paths of the temporary copy.
  const CliResult r = run({"--sample", "locations"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::size_t at = r.out.find("(/tmp/bmxadmin-sample.");
  ASSERT_NE(at, std::string::npos) << r.out;
  const std::string top = r.out.substr(at + 1, std::string("/tmp/bmxadmin-sample.XXXXXX").size());
  EXPECT_NE(r.out.find("shared home: S:\\BRIMAX  (" + top + "/share/BRIMAX)"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(top));

  // Each run starts from the bundled files: a change made in one is not seen by the next.
  EXPECT_EQ(run({"--sample", "assign", "Office", "ENG-01"}).exit_code, 0);
  const CliResult after = run({"--sample", "client", "show", "ENG-01"});
  EXPECT_NE(after.out.find("configurations: Engineering\n"), std::string::npos) << after.out;

  // The option may follow the command, and it does not mix with --windows-dir.
  EXPECT_EQ(run({"language", "--sample"}).out, "us\n");
  EXPECT_EQ(run({"--sample", "--windows-dir", path("x"), "language"}).exit_code, 2);
}

// The message search reaches the sample's own message directory through
// BMXINST of its BRIMAX.INI: a German file put there under the American name
// is what the program shows.
TEST_F(SampleCommand, MessagesAreFoundInTheSamplesMessageDirectory) {
  ASSERT_EQ(run({"sample", path("inst")}).exit_code, 0);
  const std::string windows = path("inst/windows");
  const fs::path mesg = dir_ / "inst/share/BRIMAX/BMXINST/MESG";
  const CliResult english = run({"--windows-dir", windows, "message", "2601"});
  EXPECT_EQ(english.out,
            "The shared home cannot be determined; check BMX_CONFIG in WIN.INI [Brimax] and SHARED_BRIMAX_HOME in the "
            "file it names.\n");

  fs::copy_file(kProgramDir / "bxnD.MSB", mesg / "bxnUS.MSB", fs::copy_options::overwrite_existing);
  const CliResult german = run({"--windows-dir", windows, "message", "2601"});
  EXPECT_EQ(german.out.rfind("Das gemeinsame Verzeichnis ist nicht bestimmbar", 0), 0u) << german.out;
  // JSON carries the ISO 8859-1 text as UTF-8.
  const CliResult json = run({"--windows-dir", windows, "--json", "message", "2601"});
  EXPECT_NE(json.out.find("pr\xC3\xBC" "fen"), std::string::npos) << json.out;
}

}  // namespace
}  // namespace bmx
