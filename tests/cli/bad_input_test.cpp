// Damaged installations through the command line: each row damages a fresh
// sample installation one way and runs a command on it. The command must give
// the status or message that damage calls for on one error line, exit with 1
// (2 for a value refused before anything runs), never crash, and write
// nothing: the installation is byte for byte as it was, save for the working
// copies groupst.INI and clientst.INI that a save starts with.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cli/cli_run.hpp"

namespace bmx {
namespace {

namespace fs = std::filesystem;
using test::CliResult;
using test::read_bytes;
using test::tree_bytes;
using test::write_bytes;

class BadInput : public test::SampleInstallation {
 public:
  fs::path shots() const { return dir_ / "shots"; }
  fs::path modules() const { return dir_ / "modules"; }
};

// The installation's files without the working copies.
std::map<std::string, std::string> without_working_copies(std::map<std::string, std::string> files) {
  std::erase_if(files,
                [](const auto& f) { return f.first.ends_with("groupst.INI") || f.first.ends_with("clientst.INI"); });
  return files;
}

// The first 4 KiB of a program: what a binary file put in the place of a store file holds.
std::string binary_bytes() {
  std::ifstream in(BMXADMIN_PATH, std::ios::binary);
  std::string bytes(4096, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// WIN.INI with drive S: (the shared home's) mapped to `to` instead.
void map_share_drive(BadInput& t, const std::string& to) {
  const fs::path win = t.inst() / "windows" / "WIN.INI";
  std::string text = read_bytes(win);
  const std::size_t at = text.find("\r\nS=");
  ASSERT_NE(at, std::string::npos);
  const std::size_t end = text.find("\r\n", at + 2);
  text.replace(at + 4, end - (at + 4), to);
  write_bytes(win, text);
}

TEST_F(BadInput, EachDamagedInstallationGivesItsErrorExitsNonZeroAndWritesNothing) {
  struct Row {
    const char* damage;
    std::function<void(BadInput&)> fixture;
    std::vector<std::string> args;
    int exit_code;
    std::string err;  // the whole error line; a row with `message` 0 checks only that it holds this text
    int message = 0;  // the message whose text ends the line
    std::string file = {};  // what that message is about (a file, a drive), shown after it; @inst@ is inst()
  };
  const std::vector<Row> rows = {
      {"groups.INI cannot be read (a directory stands in its place)",
       [](BadInput& t) {
         fs::remove(t.file("groups.INI"));
         fs::create_directory(t.file("groups.INI"));
       },
       {"configs"}, 1, "bmxadmin: listing the configurations: ", 2606},
      {"groups.INI is a binary file",
       [](BadInput& t) { write_bytes(t.file("groups.INI"), binary_bytes()); },
       {"configs"}, 1, "bmxadmin: listing the configurations: ", 2606},
      {"groups.INI is a binary file, and a save would write into it",
       [](BadInput& t) { write_bytes(t.file("groups.INI"), binary_bytes()); },
       {"config", "set", "Office", "--role", "user"}, 1, "bmxadmin: listing the configurations: ", 2606},
      {"clients.INI holds zero bytes a crash left behind",
       [](BadInput& t) {
         write_bytes(t.file("clients.INI"), read_bytes(t.file("clients.INI")) + std::string(100, '\0'));
       },
       {"configs"}, 1,
       "bmxadmin: listing the clients of configuration \"Office\": status 20 (a file cannot be read)\n"},
      {"a registry file with a broken entry in the middle (the products after it cannot be found)",
       [](BadInput& t) {
         t.edit(t.file("windows.RGS"), "6 BMXODBC BMXNET \"odbc.prd\"", "6 BMXODBC BMXNET [odbc.prd");
       },
       {"products", "BMXMAIL"}, 1, "bmxadmin: reading the label of product BMXMAIL in S:\\BRIMAX: ", 2652,
       "S:\\BRIMAX\\BMXINST\\windows.RGS"},
      {"a message file with a corrupt header (the program's own copy gives the text)",
       [](BadInput& t) {
         std::string msb = read_bytes(t.file("MESG/bxnUS.MSB"));
         msb.replace(50, 4, std::string("\x07\0\0\0", 4));  // version 7
         write_bytes(t.file("MESG/bxnUS.MSB"), msb);
         t.no_shared_home();
       },
       {"configs"}, 1, "bmxadmin: listing the configurations: ", 2601},
      {"the clients directory is missing (a registration cannot be written)",
       [](BadInput& t) { fs::remove_all(t.clients_dir()); },
       {"register", "LAB-09", "--os", "Windows", "--osver", "3.11"}, 1,
       "bmxadmin: registering client \"LAB-09\": status 21 (a file cannot be written)\n"},
      {"the clients directory is missing (a client's registry file cannot be read)",
       [](BadInput& t) { fs::remove_all(t.clients_dir()); },
       {"products", "--client", "ENG-01"}, 1, "bmxadmin: listing the products in S:\\BRIMAX for client \"ENG-01\": ",
       2651, "S:\\BRIMAX\\CLIENTS\\ENG-01.RGS"},
      {"a configuration name with a line break",
       [](BadInput&) {}, {"config", "set", "Office\nROLE=administrator", "--role", "user"}, 2,
       "cannot be a configuration name: it must not be empty, hold a comma, CR, LF or NUL, or begin or end with a "
       "blank or tab"},
      {"a resource module that does not parse",
       [](BadInput& t) {
         write_bytes(t.modules() / "kvxresus.dll", "STRINGTABLE BEGIN\n3 \"ok\"\n4 broken\nEND\n");
         fs::create_directories(t.shots());
       },
       {"ui-demo", "--screenshot", shots().string(), "--resource-dir", modules().string()}, 1,
       "error loading resource file: "},
      // A drive that maps nothing usable is an error, never an empty store.
      {"drive S: maps to a directory that does not exist",
       [](BadInput& t) { map_share_drive(t, (t.inst() / "gone").string()); },
       {"configs"}, 1, "bmxadmin: listing the configurations: ", 2606,
       "drive S: maps to @inst@/gone, which does not exist"},
      // The shared home's Brimax.INI cannot be read, so neither can the
      // clients directory it names: the listing fails before any merge.
      {"drive S: maps to a file",
       [](BadInput& t) { map_share_drive(t, (t.inst() / "windows" / "WIN.INI").string()); },
       {"clients"}, 1, "bmxadmin: listing the clients (merging newly registered clients first): ", 2619,
       "drive S: maps to @inst@/windows/WIN.INI, which is not a directory"},
      {"drive S: maps to a relative path", [](BadInput& t) { map_share_drive(t, "share"); },
       {"configs"}, 1, "bmxadmin: listing the configurations: ", 2606, "drive S: maps to share, which is a relative path"},
      {"drive S: maps to nothing", [](BadInput& t) { map_share_drive(t, ""); },
       {"configs"}, 1, "bmxadmin: listing the configurations: ", 2606,
       "drive S: maps to nothing (its [Drives] value is empty)"},
      {"WIN.INI without BMX_CONFIG",
       [](BadInput& t) { t.edit(t.inst() / "windows" / "WIN.INI", "BMX_CONFIG=L:\\BRIMAX.INI\r\n", ""); },
       {"configs"}, 1, "bmxadmin: listing the configurations: ", 2601},
      {"WIN.INI without BMX_CONFIG (a listing that merges first)",
       [](BadInput& t) { t.edit(t.inst() / "windows" / "WIN.INI", "BMX_CONFIG=L:\\BRIMAX.INI\r\n", ""); },
       {"clients"}, 1, "bmxadmin: listing the clients (merging newly registered clients first): ", 2601},
  };
  // ui-demo draws with Qt; without a display it runs on the offscreen platform.
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i) + ": " + rows[i].damage);
    fresh_sample();
    rows[i].fixture(*this);
    const auto before = without_working_copies(tree_bytes(inst()));
    const CliResult r = run(rows[i].args);
    EXPECT_EQ(r.exit_code, rows[i].exit_code) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    if (rows[i].message != 0) {
      std::string about = rows[i].file;
      if (const std::size_t at = about.find("@inst@"); at != std::string::npos) about.replace(at, 6, inst().string());
      EXPECT_EQ(r.err, rows[i].err + message_text(rows[i].message) + (about.empty() ? "" : " (" + about + ")") + "\n");
    } else if (rows[i].err.ends_with("\n")) {
      EXPECT_EQ(r.err, rows[i].err);
    } else {
      EXPECT_NE(r.err.find(rows[i].err), std::string::npos) << r.err;
    }
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
    EXPECT_EQ(without_working_copies(tree_bytes(inst())), before);
    if (fs::exists(shots())) {
      EXPECT_TRUE(fs::is_empty(shots())) << "a window was drawn";
    }
  }
}

// A client whose NUMCONFL counts entries that are missing (a registration
// merged halfway by an older tool) never stops the store: it is read as far
// as its entries go, with a warning naming it, and the next change of its
// list writes the list anew.
TEST_F(BadInput, AClientListWithMissingEntriesIsReadAsFarAsItGoesAndWrittenAnewByAChange) {
  fresh_sample();
  edit(file("clients.INI"), "EXE_HOME=local\r\nNUMCONFL=1\r\nCONFL1=Accounting\r\n",
       "EXE_HOME=local\r\nNUMCONFL=2\r\nCONFL1=Accounting\r\n");
  append(file("clients.INI"), "[BROKEN-1]\r\nNUMCONFL=1\r\nOS=DOS\r\nOSVER=6.22\r\n");
  const std::string warning =
      "bmxadmin: warning: S:\\BRIMAX\\bmxinst\\clients.INI: the configuration list of client \"ACCT-01\" counts 2 "
      "entries but CONFL2 is missing: it is read as \"Accounting\" ('bmxadmin assign' or 'unassign' of the client "
      "writes it anew)\n";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"clients"}, {"configs"}, {"config", "show", "Accounting"}, {"client", "show", "ACCT-01"}, {"export"}}) {
    SCOPED_TRACE(args[0]);
    const CliResult r = run(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find(warning), std::string::npos) << r.err;
  }
  EXPECT_NE(run({"client", "show", "ACCT-01"}).out.find("configurations: Accounting\n"), std::string::npos);
  EXPECT_NE(run({"check"}).out.find("[ACCT-01]: NUMCONFL=2 counts CONFL entries that are missing"), std::string::npos);
  // Changes write the lists anew: an unassignment, and a configuration
  // taken out of every client.
  EXPECT_EQ(run({"unassign", "Accounting", "ACCT-01"}).exit_code, 0);
  EXPECT_EQ(run({"assign", "Office", "BROKEN-1"}).exit_code, 0);
  const CliResult deleted = run({"config", "delete", "Office"});
  EXPECT_EQ(deleted.exit_code, 0) << deleted.err;
  const CliResult check = run({"check"});
  EXPECT_EQ(check.out.find("counts CONFL entries that are missing"), std::string::npos) << check.out;
  const CliResult shown = run({"client", "show", "BROKEN-1"});
  EXPECT_EQ(shown.exit_code, 0);
  EXPECT_EQ(shown.err, "");
  EXPECT_NE(shown.out.find("configurations: New Clients\n"), std::string::npos) << shown.out;
}

// The broken entry in the middle of a registry file, from its other sides: a
// listing shows the entries before it (a broken entry ends the reading, as
// the registry rules have it), and the check names its line.
TEST_F(BadInput, ABrokenRegistryEntryShowsInTheListingAndTheCheck) {
  edit(file("windows.RGS"), "6 BMXODBC BMXNET \"odbc.prd\"", "6 BMXODBC BMXNET [odbc.prd");
  const CliResult listing = run({"products"});
  EXPECT_EQ(listing.exit_code, 0) << listing.err;
  EXPECT_NE(listing.out.find("BMXSQL"), std::string::npos) << listing.out;
  EXPECT_EQ(listing.out.find("BMXODBC"), std::string::npos) << listing.out;
  const CliResult check = run({"check"});
  EXPECT_EQ(check.exit_code, 1);
  EXPECT_NE(check.out.find("S:\\BRIMAX\\BMXINST\\windows.RGS: the entry starting on line 7 cannot be read"),
            std::string::npos)
      << check.out;
}

// A product that cannot be described (no label, no version) is reported and
// left out; the others are listed. Only when none can be is the command a failure.
TEST_F(BadInput, ProductsThatCannotBeDescribedAreReportedAndTheRestListed) {
  edit(file("windows.RGS"), "\"Brimax Network Client\"", "\"\"");
  edit(file("windows.RGS"), "\"2.0.0.4\"", "\"\"");
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "json" : "text");
    const CliResult r = run(json ? std::vector<std::string>{"--json", "products"} : std::vector<std::string>{"products"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    for (const char* shown : {"BMXCORE", "BMXFORMS", "BMXHELP"}) EXPECT_NE(r.out.find(shown), std::string::npos) << shown;
    EXPECT_EQ(r.out.find("BMXNET"), std::string::npos);
    EXPECT_EQ(r.out.find("BMXMAIL"), std::string::npos);
    EXPECT_NE(r.err.find("bmxadmin: reading the label of product BMXNET in S:\\BRIMAX: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("bmxadmin: reading the version of product BMXMAIL in S:\\BRIMAX: "), std::string::npos)
        << r.err;
  }
  const CliResult none = run({"products", "BMXNET", "BMXMAIL"});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_EQ(none.out, "");
}

}  // namespace
}  // namespace bmx
