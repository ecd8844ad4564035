// Finding and loading module files: names, the directories searched and
// their override, case-insensitive names, and what makes a file not loadable;
// where the help file a module names is found.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "common/scoped_restore.hpp"
#include "common/temp_dir.hpp"
#include "platform/fault.hpp"
#include "platform/host.hpp"
#include "resources/module_file.hpp"

namespace bmx::res {
namespace {

class ModuleFileTest : public test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    std::filesystem::create_directories(path("bin"));
    host_set_program_dir(path("bin"));
    set_module_dir("");
  }
  void TearDown() override {
    set_module_dir("");
    TempDirTest::TearDown();
  }
  const test::ScopedRestore program_dir_{[old = host_program_dir()] { host_set_program_dir(old); }};
};

TEST(ModuleFileName, IsBuiltFromTheAbbreviation) {
  EXPECT_EQ(module_file_name("us"), "kvxresus.dll");
  EXPECT_EQ(module_file_name("d"), "kvxresd.dll");
  EXPECT_EQ(module_file_name(""), "kvxres.dll");
  EXPECT_EQ(module_file_name("us"), kFallbackModuleName);
}

TEST_F(ModuleFileTest, SearchesProgramDirThenShareAndHonoursTheOverride) {
  std::string found;
  EXPECT_FALSE(find_module("kvxresus.dll", found));
  test::write_bytes(path("share/bmxadmin/kvxresus.dll"), "x");
  ASSERT_TRUE(find_module("kvxresus.dll", found));
  EXPECT_TRUE(std::filesystem::equivalent(found, path("share/bmxadmin/kvxresus.dll")));
  // The program directory comes first; the name matches without regard to case.
  test::write_bytes(path("bin/KVXRESUS.DLL"), "y");
  ASSERT_TRUE(find_module("kvxresus.dll", found));
  EXPECT_EQ(found, path("bin/KVXRESUS.DLL"));
  // --resource-dir replaces both.
  set_module_dir(path("elsewhere"));
  EXPECT_FALSE(find_module("kvxresus.dll", found));
  test::write_bytes(path("elsewhere/kvxresd.dll"), "z");
  EXPECT_TRUE(find_module("kvxresd.dll", found));
  // A directory of that name is no module, and names cannot reach elsewhere.
  std::filesystem::create_directories(path("elsewhere/kvxresf.dll"));
  EXPECT_FALSE(find_module("kvxresf.dll", found));
  EXPECT_FALSE(find_module("../bin/KVXRESUS.DLL", found));
  EXPECT_FALSE(find_module("", found));
}

TEST_F(ModuleFileTest, HelpFileIsTheCurrentDirectorysElseTheDataDirectorysElseItsBareName) {
  std::filesystem::create_directories(path("cwd"));
  const std::filesystem::path old_cwd = std::filesystem::current_path();
  const test::ScopedRestore cwd{[old_cwd] { std::filesystem::current_path(old_cwd); }};
  std::filesystem::current_path(path("cwd"));
  EXPECT_EQ(help_file_path("videzevd.hlp"), ".\\videzevd.hlp") << "found nowhere: the bare name";
  test::write_bytes(path("share/bmxadmin/videzevd.hlp"), "x");
  EXPECT_TRUE(std::filesystem::equivalent(help_file_path("videzevd.hlp"), path("share/bmxadmin/videzevd.hlp")));
  // A directory of that name is passed over; the program directory comes
  // before share, its name matched without regard to case.
  std::filesystem::create_directories(path("bin/videzevd.hlp"));
  EXPECT_TRUE(std::filesystem::equivalent(help_file_path("videzevd.hlp"), path("share/bmxadmin/videzevd.hlp")));
  std::filesystem::remove(path("bin/videzevd.hlp"));
  test::write_bytes(path("bin/VIDEZEVD.HLP"), "y");
  EXPECT_EQ(help_file_path("videzevd.hlp"), path("bin/VIDEZEVD.HLP"));
  // The current directory's copy wins, named as the program was told.
  test::write_bytes(path("cwd/videzevd.hlp"), "z");
  EXPECT_EQ(help_file_path("videzevd.hlp"), ".\\videzevd.hlp");
  EXPECT_EQ(help_file_path("../videzevd.hlp"), ".\\../videzevd.hlp") << "names cannot reach elsewhere";
}

// A help file whose examination fails for another reason than its absence
// is not passed over for another copy: the viewer shows that it cannot be
// opened.
TEST_F(ModuleFileTest, HelpFileThatCannotBeExaminedIsNotTakenForMissing) {
  test::write_bytes(path("bin/videzev.hlp"), "x");
  test::write_bytes(path("share/bmxadmin/videzev.hlp"), "y");
  set_module_dir("");
  std::string with_fault;
  for (long nth = 1; nth < 20; ++nth) {
    fault_arm(kFaultStat, nth, EIO);
    with_fault = help_file_path("videzev.hlp");
    const bool fired = fault_fired();
    fault_disarm();
    if (!fired) break;
    EXPECT_EQ(with_fault.find("share"), std::string::npos) << "stat " << nth << " failing: " << with_fault;
  }
  EXPECT_EQ(with_fault, path("bin/videzev.hlp"));
}

TEST_F(ModuleFileTest, LoadsExactlyWhatParses) {
  ResourceModule m;
  ScriptError e;
  test::write_bytes(path("good.dll"), "STRINGTABLE BEGIN 0xE000 \"Title\" END\n");
  ASSERT_TRUE(load_module(path("good.dll"), m, e)) << e.text();
  std::string title;
  EXPECT_TRUE(m.string(0xE000, title));
  EXPECT_EQ(title, "Title");

  // A real library (or anything else) exists but does not parse: not loadable.
  test::write_bytes(path("binary.dll"), std::string("MZ\x90\0\3\0\0\0", 8));
  EXPECT_FALSE(load_module(path("binary.dll"), m, e));
  EXPECT_EQ(e.line, 1);
  EXPECT_TRUE(m.strings().empty());

  test::write_bytes(path("broken.dll"), "STRINGTABLE BEGIN\n3 \"ok\"\n4 oops\nEND\n");
  EXPECT_FALSE(load_module(path("broken.dll"), m, e));
  EXPECT_EQ(e.text(), "line 3: expected the string in quotes, found 'oops'");

  EXPECT_FALSE(load_module(path("missing.dll"), m, e));
  EXPECT_EQ(e.line, 0);

  test::write_bytes(path("huge.dll"), "STRINGTABLE BEGIN END //" + std::string(kMaxModuleBytes, 'x'));
  EXPECT_FALSE(load_module(path("huge.dll"), m, e));
  EXPECT_NE(e.message.find("larger than 1 MiB"), std::string::npos);

  // A FIFO is refused without waiting for a writer; so is /dev/zero behind a link.
  ::alarm(20);  // a safety net only
  ASSERT_EQ(::mkfifo(path("fifo.dll").c_str(), 0644), 0);
  EXPECT_FALSE(load_module(path("fifo.dll"), m, e));
  EXPECT_NE(e.message.find("not a regular file"), std::string::npos) << e.message;
  ASSERT_EQ(::symlink("/dev/zero", path("zero.dll").c_str()), 0);
  EXPECT_FALSE(load_module(path("zero.dll"), m, e));
  EXPECT_NE(e.message.find("not a regular file"), std::string::npos) << e.message;
  ::alarm(0);
}

}  // namespace
}  // namespace bmx::res
