// How the administration commands fail: every message of the administration
// API that a user can provoke from the command line, as one error line and
// exit status 1 with the live files left as they were; names the store
// cannot hold, refused before anything is written (exit 2); client names that
// would lead out of the clients directory; and the usage errors and --help.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cli/cli_run.hpp"

namespace bmx {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test::CliResult;
using test::read_bytes;
using test::run_cli;
using test::tree_bytes;
using test::write_bytes;

class AdminErrors : public test::SampleInstallation {};

// The files of an installation without the working copies (and a claim a failed merge leaves).
std::map<std::string, std::string> live_files(std::map<std::string, std::string> files) {
  std::erase_if(files, [](const auto& f) {
    return f.first.ends_with("groupst.INI") || f.first.ends_with("clientst.INI") || f.first.ends_with(".CLM");
  });
  return files;
}

// Zero bytes: a file no profile write makes, which no listing trusts.
const std::string kZeroBytes = std::string("[Z]\r\n\0\0\0\r\n", 10);

TEST_F(AdminErrors, EachApiFailureIsOneLineWithItsMessageAndLeavesTheLiveFiles) {
  struct Row {
    int message;
    std::function<void(AdminErrors&)> fixture;
    std::vector<std::string> args;
    std::string doing;
    bool claims_registrations = false;  // a merge that fails keeps them claimed (newclnts.CLM)
    std::string file = {};  // the file the message is about, shown after it
  };
  const auto no_shared_home = [](AdminErrors& t) { t.no_shared_home(); };
  const auto nothing = [](AdminErrors&) {};
  const std::vector<Row> rows = {
      {2601, no_shared_home, {"configs"}, "listing the configurations"},
      {2601, no_shared_home, {"client", "show", "ACCT-01"}, "reading the OS of client \"ACCT-01\""},
      {2601, no_shared_home, {"clients"}, "listing the clients (merging newly registered clients first)"},
      // Every save starts with the copies, which need the shared home too.
      {2616, no_shared_home, {"assign", "Office", "ENG-01"},
       "starting the edit (copying the live files over the working files)"},
      {2616, [](AdminErrors& t) { fs::create_directory(t.file("groupst.INI")); }, {"config", "set", "Office", "--role", "user"},
       "starting the edit (copying the live files over the working files)"},
      // A product name longer than an entry can hold cannot be written.
      {2602, nothing, {"config", "set", "Lab", "--products", "BMXCORE," + std::string(1100, 'P')},
       "saving configuration \"Lab\""},
      // A numbered list with an entry missing cannot be read.
      {2603, [](AdminErrors& t) { t.append(t.file("groups.INI"), "[Broken]\r\nNUMPRODL=2\r\nPRODUCTL1=BMXCORE\r\n"); },
       {"config", "show", "broken"}, "reading configuration \"Broken\""},
      {2603, [](AdminErrors& t) { t.append(t.file("groups.INI"), "[Broken]\r\nNUMPRODL=2\r\nPRODUCTL1=BMXCORE\r\n"); },
       {"config", "set", "Broken", "--role", "user"}, "reading configuration \"Broken\""},
      {2606, [](AdminErrors& t) { t.append(t.file("groups.INI"), kZeroBytes); }, {"configs"}, "listing the configurations"},
      {2607, nothing, {"config", "delete", "new clients"}, "deleting configuration \"new clients\""},
      {2612, [](AdminErrors& t) { t.edit(t.file("clients.INI"), "OS=Windows\r\nOSVER=3.10\r\n", "OSVER=3.10\r\n"); },
       {"client", "show", "ACCT-01"}, "reading the OS of client \"ACCT-01\""},
      {2612, [](AdminErrors& t) { t.edit(t.file("clients.INI"), "OS=Windows\r\nOSVER=3.10\r\n", "OS=\r\nOSVER=3.10\r\n"); },
       {"client", "show", "ACCT-01"}, "reading the OS of client \"ACCT-01\""},
      {2613, [](AdminErrors& t) { t.edit(t.file("clients.INI"), "OSVER=3.10\r\n", ""); }, {"client", "show", "ACCT-01"},
       "reading the OS version of client \"ACCT-01\""},
      // The merge cannot list the clients it merges into (a directory as
      // newclnts.INI is refused with a notice instead: new_clients_test.cpp).
      {2617, [](AdminErrors& t) { t.append(t.file("clients.INI"), kZeroBytes); },
       {"clients"}, "listing the clients (merging newly registered clients first)", true},
      {2619, [](AdminErrors& t) {
         fs::remove(t.clients_dir() / "newclnts.INI");
         t.append(t.file("clients.INI"), kZeroBytes);
       },
       {"clients"}, "listing the clients (merging newly registered clients first)"},
      // No CLIENTS_DIR in the shared home's Brimax.INI: the listing fails, not the merge.
      {2619, [](AdminErrors& t) {
         t.edit(t.inst() / "share" / "BRIMAX" / "Brimax.INI", "CLIENTS_DIR=F:\\BRIMAX\\CLIENTS\r\n", "");
       },
       {"clients"}, "listing the clients (merging newly registered clients first)"},
      {2620, nothing, {"config", "set", "New Clients", "--role", "user"}, "saving configuration \"New Clients\""},
      {2620, nothing, {"assign", "NEW CLIENTS", "ENG-01"}, "assigning clients to configuration \"NEW CLIENTS\""},
      {2620, nothing, {"unassign", "New Clients", "SPARE-01"}, "taking clients out of configuration \"New Clients\""},
      {2651, [](AdminErrors& t) { fs::remove(t.file("windows.RGS")); }, {"products"}, "listing the products in S:\\BRIMAX",
       false, "S:\\BRIMAX\\BMXINST\\windows.RGS"},
      {2651, nothing, {"products", "--client", "NOBODY"}, "listing the products in S:\\BRIMAX for client \"NOBODY\"",
       false, "S:\\BRIMAX\\CLIENTS\\NOBODY.RGS"},
      {2652, nothing, {"products", "NOSUCH"}, "reading the label of product NOSUCH in S:\\BRIMAX", false,
       "S:\\BRIMAX\\BMXINST\\windows.RGS"},
      {2656, [](AdminErrors& t) {
         t.append(t.file("windows.RGS"), "16 BMXX BMXCORE \"x.prd\" \"\" \"Extra\" 1 \"03/14/97 09:12:40 AM\" [] \"\" true false\r\n");
       },
       {"products", "BMXX"}, "reading the version of product BMXX in S:\\BRIMAX"},
      {2658, [](AdminErrors& t) {
         t.append(t.file("windows.RGS"), "16 BMXX BMXCORE \"x.prd\" \"1.0\" \"\" 1 \"03/14/97 09:12:40 AM\" [] \"\" true false\r\n");
       },
       {"products", "BMXX"}, "reading the label of product BMXX in S:\\BRIMAX"},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i) + ": message " + std::to_string(rows[i].message));
    fresh_sample();
    rows[i].fixture(*this);
    const auto live_now = [&] {
      auto files = live_files(tree_bytes(inst()));
      if (rows[i].claims_registrations)
        std::erase_if(files, [](const auto& f) { return f.first.find("CLIENTS/newclnts.") != std::string::npos; });
      return files;
    };
    const auto before = live_now();
    const std::string shown =
        message_text(rows[i].message) + (rows[i].file.empty() ? "" : " (" + rows[i].file + ")");
    const std::string line = "bmxadmin: " + rows[i].doing + ": " + shown + "\n";

    const CliResult text = run(rows[i].args);
    EXPECT_EQ(text.exit_code, 1);
    EXPECT_EQ(text.out, "");
    EXPECT_EQ(text.err, line);

    std::vector<std::string> args = rows[i].args;
    args.push_back("--json");
    const CliResult json = run(args);
    EXPECT_EQ(json.exit_code, 1);
    EXPECT_EQ(json.err, line);
    const Json error = Json::parse(json.out, nullptr, false)["error"];
    EXPECT_EQ(error["message_number"], rows[i].message) << json.out;
    EXPECT_EQ(error["doing"], rows[i].doing);

    // The live files and the registrations are as they were; only working files may differ.
    EXPECT_EQ(live_now(), before);
  }
}

// A configuration or client name the store cannot hold is a usage error:
// refused before the command runs, so no file is written, not even a working copy.
TEST_F(AdminErrors, NamesTheStoreCannotHoldAreRefusedBeforeAnythingIsWritten) {
  const std::vector<std::string> bad_configurations = {"a\r\nb", "a\nROLE=x", " Office", "Office ", "\tOffice",
                                                       "Office,Accounting", "", "CONFLICT RESOLUTION", "conflict resolution"};
  const std::vector<std::vector<std::string>> commands = {
      {"config", "set", "@", "--role", "user"}, {"config", "delete", "@"}, {"config", "show", "@"},
      {"assign", "@", "ENG-01"}, {"unassign", "@", "ENG-01"}};
  const auto before = tree_bytes(inst());
  std::size_t row = 0;
  for (const std::string& name : bad_configurations) {
    for (const auto& command : commands) {
      SCOPED_TRACE("row " + std::to_string(row++) + ": " + command[0] + " [" + name + "]");
      std::vector<std::string> args = command;
      for (std::string& a : args)
        if (a == "@") a = name;
      const CliResult r = run(args);
      EXPECT_EQ(r.exit_code, 2);
      EXPECT_EQ(r.out, "");
      const bool reserved = name == "CONFLICT RESOLUTION" || name == "conflict resolution";
      EXPECT_NE(r.err.find(reserved ? "is the conflict resolution, not a configuration: use 'bmxadmin conflict'"
                                    : "cannot be a configuration name: it must not be empty, hold a comma, CR, LF or NUL, "
                                      "or begin or end with a blank or tab"),
                std::string::npos)
          << r.err;
      EXPECT_EQ(tree_bytes(inst()), before);
    }
  }
  // Control characters are shown, not written to the terminal.
  EXPECT_NE(run({"config", "set", "a\r\nb"}).err.find("NAME: \"a\\r\\nb\" cannot be"), std::string::npos);

  const std::vector<std::vector<std::string>> bad_clients = {
      {"assign", "Office", "ENG-01", " ENG-02"}, {"unassign", "Office", "SALES-01\n"}, {"client", "show", "A,B"},
      {"register", "LAB-09\r\n[X]", "--os", "W", "--osver", "1"}, {"register", "LAB-09", "--os", "W\nX=1", "--osver", "1"},
      {"config", "set", "Office", "--os", "Windows\r\nNUMPRODL=9"}, {"config", "set", "Office", "--products", "A,,B"}};
  for (std::size_t i = 0; i < bad_clients.size(); ++i) {
    SCOPED_TRACE("client row " + std::to_string(i));
    const CliResult r = run(bad_clients[i]);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_EQ(tree_bytes(inst()), before);
  }
}

// Where a client's registry file would be read, a client name is a name, not
// a path: one that would reach another file (there is a readable registry
// file at every place these lead to) gets status 22 and message 2651 / 2652.
TEST_F(AdminErrors, ClientNamesThatWouldLeaveTheClientsDirectoryReadNoFile) {
  const std::string registry = read_bytes(file("windows.RGS"));
  write_bytes(clients_dir() / "sub" / "x.RGS", registry);
  write_bytes(dir_ / "outside.RGS", registry);
  write_bytes(clients_dir() / "..RGS", registry);
  const std::vector<std::string> names = {"../BMXINST/windows", "..\\BMXINST\\windows", "sub/x", "sub\\x",
                                          "S:\\BRIMAX\\BMXINST\\windows", "S:windows", (dir_ / "outside").string(),
                                          "..", "./../BMXINST/windows"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i) + ": " + names[i]);
    for (const bool listing : {true, false}) {
      std::vector<std::string> args = {"--json", "products", "--client", names[i]};
      if (!listing) args.push_back("BMXCORE");
      const CliResult r = run(args);
      EXPECT_EQ(r.exit_code, 1) << r.out;
      const Json error = Json::parse(r.out, nullptr, false)["error"];
      EXPECT_EQ(error["status"], 22) << r.out;
      EXPECT_EQ(error["message_number"], listing ? 2651 : 2652) << r.out;
    }
  }
  // The control: a plain client name reads CLIENTS\<name>.RGS.
  EXPECT_EQ(run({"products", "--client", "ENG-01", "BMXSQL"}).out,
            "home:   S:\\BRIMAX\nclient: ENG-01\nNAME    LABEL               VERSION  SIZE\n"
            "BMXSQL  Brimax SQL Console  3.0.2.0  1536\n");
}

TEST_F(AdminErrors, ConfigurationsAndClientsThatDoNotExistAreNamed) {
  struct Row {
    std::vector<std::string> args;
    std::string err;
  };
  const Row rows[] = {
      {{"config", "show", "Nope"},
       "bmxadmin: showing configuration \"Nope\": there is no configuration \"Nope\" ('bmxadmin configs' lists them)\n"},
      {{"config", "show", "New Clients"},
       "bmxadmin: showing configuration \"New Clients\": \"New Clients\" stands in the list of a client without "
       "configurations; it is not a configuration\n"},
      {{"assign", "Nope", "ENG-01"},
       "bmxadmin: assigning clients to configuration \"Nope\": there is no configuration \"Nope\" ('bmxadmin configs' "
       "lists them)\n"},
      {{"assign", "Office", "ENG-01", "NOBODY"},
       "bmxadmin: assigning clients to configuration \"Office\": there is no client \"NOBODY\" ('bmxadmin clients' "
       "lists them)\n"},
      {{"client", "show", "NOBODY"}, "bmxadmin: showing client \"NOBODY\": there is no client \"NOBODY\"\n"},
  };
  const auto before = tree_bytes(inst());
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    const CliResult r = run(rows[i].args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, rows[i].err);
    // Nothing assigned: ENG-01 stays out of Office even though it was named first.
    EXPECT_EQ(read_bytes(file("clients.INI")), before.at("share/BRIMAX/BMXINST/clients.INI"));
  }
  const Json error = Json::parse(run({"--json", "client", "show", "NOBODY"}).out, nullptr, false)["error"];
  EXPECT_EQ(error, Json({{"doing", "showing client \"NOBODY\""},
                         {"message", "there is no client \"NOBODY\""}}));
}

TEST_F(AdminErrors, OutputThatCannotBeWrittenIsAFailure) {
  // A full disk under standard output: the listing is lost, so the command failed.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"configs"},
                                               std::vector<std::string>{"--json", "clients"},
                                               std::vector<std::string>{"--help"}}) {
    std::string cmd = "'" + std::string(BMXADMIN_PATH) + "' --windows-dir '" + windows_dir() + "'";
    for (const std::string& a : args) cmd += " " + a;
    const std::filesystem::path err = dir_ / "err.txt";
    cmd += " >/dev/full 2>'" + err.string() + "'";
    const int status = std::system(cmd.c_str());
    SCOPED_TRACE(cmd);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(read_bytes(err).rfind("bmxadmin: writing the output: ", 0), 0u)
        << read_bytes(err);
  }
}

TEST_F(AdminErrors, UsageErrorsExitWithTwoAndHelpWithZero) {
  const std::vector<std::vector<std::string>> commands = {
      {"homes"},   {"products"},         {"configs"},        {"config", "show"}, {"config", "set"},
      {"config", "delete"}, {"clients"}, {"client", "show"}, {"assign"},         {"unassign"},
      {"conflict", "show"}, {"conflict", "set"}, {"language"}, {"message"},      {"register"},
      {"sample"}};
  for (std::size_t i = 0; i < commands.size(); ++i) {
    SCOPED_TRACE("help row " + std::to_string(i));
    std::vector<std::string> args = commands[i];
    args.push_back("--help");
    const CliResult r = run_cli(args, dir_);
    EXPECT_EQ(r.exit_code, 0);
    for (const char* option : {"--help", "--windows-dir DIR", "--json", "--sample"})
      EXPECT_NE(r.out.find(option), std::string::npos) << option << "\n" << r.out;
  }
  const std::vector<std::vector<std::string>> usage = {
      {},
      {"no-such-command"},
      {"config"},
      {"config", "show"},
      {"assign", "Office"},
      {"config", "set", "Office", "--role", "owner"},
      {"config", "set", "Office", "--exe-home", "remote"},
      {"conflict", "set", "--selection", "some"},
      {"message", "many"},
      {"message", "-1"},
      {"register", "LAB-09", "--os", "Windows"},
      {"configs", "--no-such-option"},
      {"sample"},
  };
  // No command without a display is a usage error; with one it would open the dialog application and wait.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) ::unsetenv(name);
  const auto before = tree_bytes(inst());
  for (std::size_t i = 0; i < usage.size(); ++i) {
    SCOPED_TRACE("usage row " + std::to_string(i));
    const CliResult r = run(usage[i]);
    EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
    EXPECT_NE(r.err, "");
  }
  EXPECT_EQ(tree_bytes(inst()), before);
}

}  // namespace
}  // namespace bmx
