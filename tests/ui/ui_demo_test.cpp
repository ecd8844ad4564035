// bmxadmin ui-demo, run as a program on the offscreen platform: it finds
// its module beside the executable (or in --resource-dir), falls back to
// English, draws both dialogs and saves them, and refuses a module that does
// not parse. The command stays out of the main help.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>

#include "common/temp_dir.hpp"

namespace bmx::ui::test {
namespace {

// Runs the bmxadmin program through the shell and judges it by exit status, output and saved
// pictures. RunBmxadmin collects these results in one Outcome, whose status stays -1 when the
// program could not be started or did not exit normally. The tests work in the fixture's temporary
// directory, which also takes the error output.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

Outcome RunBmxadmin(const std::string& args, const std::filesystem::path& dir) {
  const std::string err_file = (dir / "stderr.txt").string();
  // popen hands back one stream only, so stderr goes to a file that is read after the program has
  // ended. The shell splits args, so callers quote their paths.
  const std::string command = std::string(BMXADMIN_PATH) + " " + args + " 2>'" + err_file + "'";
  Outcome o;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return o;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) o.out.append(buf, n);
  // Called after the output has been read to its end, so the program is not cut off while writing.
  // The result is a wait status, not the exit code, and has to be unpacked.
  const int raw = ::pclose(pipe);
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  o.err = bmx::test::read_bytes(err_file);
  return o;
}

class UiDemoTest : public bmx::test::TempDirTest {};

struct DemoRow {
  const char* args;
  const char* module;  // the module it reports loading
};

TEST_F(UiDemoTest, ShowsTheNameDialogAndTheAboutBoxOfTheModule) {
  const DemoRow rows[] = {
      {"", "kvxresus.dll"},
      {"--language d", "kvxresd.dll"},
      {"--language f", "kvxresus.dll"},  // no kvxresf.dll: the English fallback
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    // Each row gets its own directory, so a picture from an earlier row cannot pass for this
    // one's.
    const std::filesystem::path shots = dir_ / ("shots" + std::to_string(i));
    std::filesystem::create_directories(shots);
    const Outcome o = RunBmxadmin(std::string("ui-demo ") + rows[i].args + " --screenshot '" + shots.string() + "'", dir_);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find(std::string("resource module: ")), std::string::npos) << o.out;
    EXPECT_NE(o.out.find(rows[i].module), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("name: Accounting"), std::string::npos) << o.out;
    for (const char* png : {"name.png", "about.png"}) {
      const QImage image(QString::fromStdString((shots / png).string()));
      EXPECT_FALSE(image.isNull()) << png;
      EXPECT_GT(image.width(), 100) << png;
    }
  }
}

TEST_F(UiDemoTest, RefusesAModuleThatDoesNotParse) {
  bmx::test::write_bytes(path("modules/kvxresus.dll"), "STRINGTABLE BEGIN\n3 \"ok\"\n4 broken\nEND\n");
  const Outcome o = RunBmxadmin("ui-demo --screenshot '" + dir_.string() + "' --resource-dir '" +
                                    path("modules") + "'", dir_);
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("error loading resource file"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("line 3:"), std::string::npos) << o.err;
  // This directory is never created, so the error must speak of a module not found and not of one
  // that fails to parse.
  const Outcome missing = RunBmxadmin("ui-demo --screenshot '" + dir_.string() + "' --resource-dir '" +
                                          path("nothing") + "'", dir_);
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("kvxresus.dll not found"), std::string::npos) << missing.err;
}

TEST_F(UiDemoTest, StaysOutOfTheMainHelp) {
  const Outcome help = RunBmxadmin("--help", dir_);
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.find("ui-demo"), std::string::npos);
  const Outcome own = RunBmxadmin("ui-demo --help", dir_);
  // Asked for by name, the command still explains its options.
  EXPECT_NE(own.out.find("--resource-dir"), std::string::npos);
}

}  // namespace
}  // namespace bmx::ui::test
