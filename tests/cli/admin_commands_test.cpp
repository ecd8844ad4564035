// The administration commands on the sample installation: what they show, as
// text and as JSON, and the files a change leaves: only the commit touches
// the live files, a dry run none, and every client whose configurations
// changed gets its derived ROLE and EXE_HOME and a fresh TIMESTAMP.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "cli/cli_run.hpp"

namespace bmx {
namespace {

using Json = nlohmann::json;
using test::CliResult;
using test::masked_timestamps;
using test::read_bytes;
using test::replaced;
using test::write_bytes;

class AdminCommands : public test::SampleInstallation {
 protected:
  // Runs a command that must succeed, and gives its standard output.
  std::string ok(const std::vector<std::string>& args) {
    const CliResult r = run(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r.out;
  }
  Json json(std::vector<std::string> args) {
    args.push_back("--json");
    const std::string out = ok(args);
    return Json::parse(out, nullptr, false);
  }
  // A section of an INI text, up to the next section's header.
  static std::string section(const std::string& bytes, const std::string& name) {
    const std::size_t at = bytes.find("[" + name + "]");
    const std::size_t end = bytes.find("\r\n[", at);
    return bytes.substr(at, end == std::string::npos ? std::string::npos : end + 2 - at);
  }
};

TEST_F(AdminCommands, HomesAndProductsShowTheRegistryOfTheHome) {
  EXPECT_EQ(ok({"homes"}), "HOME       HOST PATH\nS:\\BRIMAX  " + (inst() / "share" / "BRIMAX").string() + "\n");

  const std::string products = ok({"products"});
  EXPECT_EQ(products.substr(0, products.find("BMXFORMS")),
            "home: S:\\BRIMAX\n"
            "NAME        LABEL                    VERSION  SIZE\n"
            "BMXCORE     Brimax Core Services     3.1.0.2  6144\n"
            "BMXNET      Brimax Network Client    3.1.0.0  2304\n");
  EXPECT_NE(products.find("BMXHELP     Brimax Help Library      3.1.0.0  2560\n"), std::string::npos);

  // Named products in the order given, any case; a client's own registry file.
  EXPECT_EQ(ok({"products", "bmxterm", "BMXCAL"}),
            "home: S:\\BRIMAX\nNAME     LABEL            VERSION  SIZE\n"
            "bmxterm  Brimax Terminal  2.2.1.0  512\nBMXCAL   Brimax Calendar  2.0.0.1  1024\n");
  const Json client = json({"products", "--client", "ENG-01"});
  ASSERT_TRUE(client.is_array() && client.size() == 1) << client;
  EXPECT_EQ(client[0]["home"], "S:\\BRIMAX");
  EXPECT_EQ(client[0]["client"], "ENG-01");
  ASSERT_EQ(client[0]["products"].size(), 4u);
  EXPECT_EQ(client[0]["products"][3],
            Json({{"name", "BMXTERM"}, {"label", "Brimax Terminal"}, {"version", "2.2.1.0"}, {"size", 512}}));
  EXPECT_EQ(json({"products"})[0]["client"], nullptr);
}

TEST_F(AdminCommands, ConfigurationsShowSettingsProductsAndClients) {
  EXPECT_EQ(ok({"configs"}),
            "NAME         ROLE           EXE HOME  SELECTION  OS                      PRODUCTS  CLIENTS\n"
            "Office       user           shared    mandatory  Windows 3.1             6         11\n"
            "Accounting   user           local     mandatory  Windows 3.1             6         10\n"
            "Engineering  administrator  local     optional   Windows NT              6         6\n"
            "Front Desk   user           download  optional   Windows for Workgroups  3         4\n");
  // Looked up without regard to case; shown as stored.
  EXPECT_EQ(ok({"config", "show", "FRONT DESK"}),
            "name:      Front Desk\n"
            "products:  BMXCORE, BMXMAIL, BMXCAL\n"
            "role:      user\n"
            "exe home:  download\n"
            "selection: optional\n"
            "os:        Windows for Workgroups\n"
            "clients:   DESK-01, DESK-02, DESK-03, DESK-04\n");
  const Json all = json({"configs"});
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[2], json({"config", "show", "engineering"}));
  EXPECT_EQ(all[2], Json({{"name", "Engineering"},
                          {"products", {"BMXCORE", "BMXNET", "BMXSQL", "BMXODBC", "BMXTERM", "BMXDRAW"}},
                          {"role", "administrator"},
                          {"exe_home", "local"},
                          {"selection", "optional"},
                          {"os", "Windows NT"},
                          {"clients", {"ENG-01", "ENG-02", "ENG-03", "ENG-04", "ENG-05", "ENG-06"}}}));
  EXPECT_EQ(ok({"conflict", "show"}), "role:      user\nexe home:  shared\nselection: optional\n");
  EXPECT_EQ(json({"conflict", "show"}), Json({{"role", "user"}, {"exe_home", "shared"}, {"selection", "optional"}}));
  EXPECT_EQ(ok({"language"}), "us\n");
  EXPECT_EQ(json({"language"}), Json({{"language", "us"}}));
}

// Stored texts are bytes in the set NLS_LANG names. A terminal whose locale is
// UTF-8 gets them in UTF-8; another locale gets the bytes as stored; JSON is
// UTF-8 either way. The language abbreviation names files and is never converted.
TEST_F(AdminCommands, StoredTextsShowInTheTerminalsCharacterSet) {
  std::string nls_lang = "AMERICAN_AMERICA.WE8ISO8859P1";
  const auto use_nls_lang = [&](const std::string& value) {
    write_bytes(inst() / "local" / "BRIMAX.INI",
                replaced(read_bytes(inst() / "local" / "BRIMAX.INI"), "NLS_LANG=" + nls_lang, "NLS_LANG=" + value));
    nls_lang = value;
  };
  use_nls_lang("GERMAN_GERMANY.WE8ISO8859P1");
  // A workstation registers with a name in its set (\xDC is U-umlaut in ISO 8859-1).
  ok({"register", "M\xDCLLER-01", "--os", "Windows NT", "--osver", "4.0"});
  struct Case {
    const char* locale;
    std::vector<std::string> args;
    std::string out;  // found in standard output ("" for none)
    std::string err;  // found in standard error ("" for none)
  } cases[] = {
      {"C.UTF-8", {"message", "2607"}, "nicht l\xC3\xB6schbar", ""},
      {"C", {"message", "2607"}, "nicht l\xF6schbar", ""},
      {"C.UTF-8", {"--json", "message", "2607"}, "nicht l\xC3\xB6schbar", ""},
      {"C", {"--json", "message", "2607"}, "nicht l\xC3\xB6schbar", ""},
      {"C.UTF-8", {"clients"}, "M\xC3\x9CLLER-01  Windows NT", ""},
      {"C", {"clients"}, "M\xDCLLER-01  Windows NT", ""},
      {"C.UTF-8", {"client", "show", "M\xDCLLER-01"}, "name:           M\xC3\x9CLLER-01\n", ""},
      {"C.UTF-8", {"--json", "clients"}, "\"M\xC3\x9CLLER-01\"", ""},
      // The API's message on the error line is a stored text too.
      {"C.UTF-8", {"config", "delete", "New Clients"}, "", "nicht l\xC3\xB6schbar"},
      {"C", {"config", "delete", "New Clients"}, "", "nicht l\xF6schbar"},
      {"C.UTF-8", {"language"}, "d\n", ""},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const CliResult r = run(cases[i].args, cases[i].locale);
    if (cases[i].err.empty()) {
      EXPECT_EQ(r.exit_code, 0) << r.err;
    }
    EXPECT_NE(r.out.find(cases[i].out), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(cases[i].err), std::string::npos) << r.err;
  }
  // A table lines up by characters on a UTF-8 terminal: the umlaut takes one column.
  const std::string listing = run({"clients"}, "C.UTF-8").out;
  const std::size_t header_os = listing.find("OS");
  const std::size_t line = listing.find("M\xC3\x9CLLER-01");
  ASSERT_NE(line, std::string::npos);
  EXPECT_EQ(listing.find("Windows NT", line) - line - 1, header_os) << listing;

  // In an EBCDIC set the abbreviation is still "d" (it names kvxresd.dll), and
  // the messages come to a UTF-8 terminal readable.
  use_nls_lang("GERMAN_GERMANY.WE8EBCDIC37");
  for (const char* locale : {"C", "C.UTF-8"}) {
    SCOPED_TRACE(locale);
    EXPECT_EQ(run({"language"}, locale).out, "d\n");
    EXPECT_EQ(Json::parse(run({"--json", "language"}, locale).out, nullptr, false), Json({{"language", "d"}}));
  }
  EXPECT_NE(run({"message", "2607"}, "C.UTF-8").out.find("nicht l\xC3\xB6schbar"), std::string::npos);
  EXPECT_EQ(run({"message", "2607"}, "C").out.find("l\xF6schbar"), std::string::npos);
}

TEST_F(AdminCommands, ClientsMergesTheRegistrationsFirstAndClientShowReadsOne) {
  const std::string clients_before = live("clients.INI");
  const std::string pending = read_bytes(clients_dir() / "newclnts.INI");
  EXPECT_EQ(ok({"client", "show", "mgr-01"}),
            "name:           MGR-01\n"
            "os:             Windows\n"
            "os version:     3.11\n"
            "role:           user\n"
            "exe home:       shared\n"
            "configurations: Office, Accounting\n"
            "timestamp:      1997.05.27.16.26.00\n");
  // Not merged yet: its registration's values, marked waiting, and nothing is merged by showing it.
  const CliResult not_yet = run({"client", "show", "LAB-01"});
  EXPECT_EQ(not_yet.exit_code, 0) << not_yet.err;
  EXPECT_EQ(masked_timestamps("TIMESTAMP=" + not_yet.out.substr(not_yet.out.find("timestamp:") + 16)),
            "TIMESTAMP=(now)\n"
            "state:          registered, waiting in newclnts.INI ('bmxadmin clients' merges it)\n");
  EXPECT_EQ(not_yet.out.substr(0, not_yet.out.find("timestamp:")),
            "name:           LAB-01\n"
            "os:             Windows NT\n"
            "os version:     4.0\n"
            "role:           USER\n"
            "exe home:       SHARED\n"
            "configurations: New Clients\n");
  const Json waiting = json({"client", "show", "lab-01"});
  EXPECT_EQ(waiting["pending"], true) << waiting;
  EXPECT_EQ(waiting["os"], "Windows NT");
  EXPECT_EQ(live("clients.INI"), clients_before);
  EXPECT_EQ(read_bytes(clients_dir() / "newclnts.INI"), pending);

  const std::string listing = ok({"clients"});
  EXPECT_EQ(listing.substr(0, listing.find("ACCT-02")),
            "NAME      OS                      OSVER  ROLE           EXE HOME  CONFIGURATIONS\n"
            "ACCT-01   Windows                 3.10   user           local     Accounting\n");
  EXPECT_NE(listing.find("MGR-03    Windows for Workgroups  3.11   user           shared    Office, Accounting\n"
                         "SPARE-01  Windows                 3.10   user           shared    New Clients\n"),
            std::string::npos);
  EXPECT_NE(listing.find("\nLAB-01    Windows NT              4.0    USER           SHARED    New Clients\n"),
            std::string::npos)
      << listing;
  // The registrations are appended to the live file, byte for byte, and newclnts.INI is gone.
  EXPECT_EQ(live("clients.INI"), clients_before + pending);
  EXPECT_FALSE(std::filesystem::exists(clients_dir() / "newclnts.INI"));

  const Json lab = json({"client", "show", "lab-02"});
  // The sample's registrations are stamped when the copy is written.
  EXPECT_EQ(masked_timestamps("TIMESTAMP=" + lab.value("timestamp", "")), "TIMESTAMP=(now)");
  EXPECT_EQ(lab, Json({{"name", "LAB-02"},
                       {"os", "Windows"},
                       {"os_version", "3.11"},
                       {"role", "USER"},
                       {"exe_home", "SHARED"},
                       {"configurations", {"New Clients"}},
                       {"timestamp", lab.value("timestamp", "")}}));
  EXPECT_EQ(json({"clients"}).size(), 33u);
}

TEST_F(AdminCommands, AssignAndUnassignRefreshTheClientsAndCommitBothLiveFiles) {
  const std::string groups = live("groups.INI");
  const std::string clients = live("clients.INI");

  // SPARE-01 leaves "New Clients"; ENG-01 gets a second configuration that disagrees with its first.
  EXPECT_EQ(ok({"assign", "engineering", "spare-01", "ENG-01"}),
            "SPARE-01: assigned to \"Engineering\"\nENG-01: already in \"Engineering\"\nsaved\n");
  EXPECT_EQ(ok({"assign", "Office", "ENG-01"}), "ENG-01: assigned to \"Office\"\nsaved\n");
  std::string expected = replaced(clients, section(clients, "SPARE-01"),
                                  "[SPARE-01]\r\nTIMESTAMP=(now)\r\nOS=Windows\r\nOSVER=3.10\r\nROLE=administrator\r\n"
                                  "EXE_HOME=local\r\nNUMCONFL=1\r\nCONFL1=Engineering\r\n\r\n");
  // Engineering (administrator, local) and Office (user, shared) disagree: CONFLICT RESOLUTION decides.
  expected = replaced(expected, section(clients, "ENG-01"),
                      "[ENG-01]\r\nTIMESTAMP=(now)\r\nOS=Windows NT\r\nOSVER=3.51\r\nROLE=user\r\nEXE_HOME=shared\r\n"
                      "NUMCONFL=1\r\nCONFL1=Engineering,Office\r\n\r\n");
  EXPECT_EQ(masked_timestamps(live("clients.INI")), expected);
  EXPECT_EQ(live("clientst.INI"), live("clients.INI"));
  EXPECT_EQ(live("groups.INI"), groups);

  // Taking out the last configuration leaves "New Clients" with the conflict resolution's values.
  EXPECT_EQ(ok({"unassign", "Engineering", "SPARE-01", "SALES-01"}),
            "SPARE-01: taken out of \"Engineering\"\nSALES-01: not in \"Engineering\"\nsaved\n");
  expected = replaced(expected,
                      "ROLE=administrator\r\nEXE_HOME=local\r\nNUMCONFL=1\r\nCONFL1=Engineering\r\n\r\n[SPARE-02]",
                      "ROLE=user\r\nEXE_HOME=shared\r\nNUMCONFL=1\r\nCONFL1=New Clients\r\n\r\n[SPARE-02]");
  EXPECT_EQ(masked_timestamps(live("clients.INI")), expected);

  const Json outcome = json({"unassign", "Office", "ENG-01", "DESK-01"});
  EXPECT_EQ(outcome, Json({{"configuration", "Office"},
                           {"clients", {{{"client", "ENG-01"}, {"changed", true}}, {{"client", "DESK-01"}, {"changed", false}}}},
                           {"dry_run", false}}));
  EXPECT_NE(ok({"client", "show", "ENG-01"}).find("role:           administrator\nexe home:       local\n"),
            std::string::npos);
}

TEST_F(AdminCommands, ConfigSetKeepsWhatIsLeftOutAndCreatesAMissingConfiguration) {
  const std::string groups = live("groups.INI");
  const std::string clients = live("clients.INI");

  // The same products in another order and case, the same role in capitals: nothing is written at all.
  EXPECT_EQ(ok({"config", "set", "OFFICE", "--products", "BMXSPELL, bmxcal,BMXMAIL,BMXFORMS,BMXNET,BMXCORE", "--role",
                "USER"}),
            "configuration \"Office\" set\nsaved\n");
  EXPECT_EQ(live("groups.INI"), groups);
  EXPECT_EQ(live("clients.INI"), clients);

  // One setting changes; the others and the products stay; the clients of Office are refreshed.
  ok({"config", "set", "office", "--exe-home", "LOCAL"});
  EXPECT_EQ(live("groups.INI"), replaced(groups, "[Office]\r\nROLE=user\r\nEXE_HOME=shared", "[Office]\r\nROLE=user\r\nEXE_HOME=local"));
  const std::string now_clients = masked_timestamps(live("clients.INI"));
  EXPECT_NE(now_clients.find("[SALES-01]\r\nTIMESTAMP=(now)\r\nOS=Windows for Workgroups\r\nOSVER=3.11\r\nROLE=user\r\n"
                             "EXE_HOME=local\r\n"),
            std::string::npos);
  // MGR-01's Office and Accounting agree now.
  EXPECT_NE(now_clients.find("[MGR-01]\r\nTIMESTAMP=(now)\r\nOS=Windows\r\nOSVER=3.11\r\nROLE=user\r\nEXE_HOME=local\r\n"),
            std::string::npos);
  // Clients of other configurations are not touched.
  EXPECT_EQ(section(now_clients, "ENG-01").find("(now)"), std::string::npos);
  EXPECT_EQ(section(now_clients, "ACCT-01"), section(clients, "ACCT-01"));

  // A new configuration: the settings given, products trimmed of blanks.
  EXPECT_EQ(ok({"config", "set", "Lab", "--products", " BMXCORE , BMXTERM", "--role", "Administrator", "--os",
                "Windows NT"}),
            "configuration \"Lab\" created\nsaved\n");
  const auto lab = [&] { return live("groups.INI").substr(live("groups.INI").find("[Lab]")); };
  EXPECT_EQ(lab(),
            "[Lab]\r\nROLE=administrator\r\nOS=Windows NT\r\nPRODUCTL1=BMXCORE,BMXTERM\r\nNUMPRODL=1\r\n");
  // --products "" clears the list; --os "" deletes the key.
  ok({"config", "set", "lab", "--products", "", "--os", ""});
  EXPECT_EQ(lab(), "[Lab]\r\nROLE=administrator\r\n");
  EXPECT_EQ(live("groupst.INI"), live("groups.INI"));

  // Nothing to store for a new configuration is an error, and nothing is written.
  const CliResult empty = run({"config", "set", "Empty"});
  EXPECT_EQ(empty.exit_code, 1);
  EXPECT_EQ(empty.err,
            "bmxadmin: creating configuration \"Empty\": a new configuration needs at least one product or setting "
            "(--products, --role, --exe-home, --selection, --os)\n");
  EXPECT_EQ(live("groups.INI").find("[Empty]"), std::string::npos);
}

TEST_F(AdminCommands, ConfigDeleteTakesTheConfigurationFromEveryClient) {
  const std::string groups = live("groups.INI");
  const std::string clients = live("clients.INI");
  EXPECT_EQ(ok({"config", "delete", "accounting"}), "configuration \"Accounting\" deleted\nsaved\n");
  EXPECT_EQ(live("groups.INI"), replaced(groups, section(groups, "Accounting"), ""));
  // The accountants are left with "New Clients" and the conflict resolution's
  // values; the managers keep Office and its values. Nobody else changes.
  std::string expected = clients;
  const std::regex stamp("TIMESTAMP=1997[.0-9]*");
  for (const char* name : {"ACCT-01", "ACCT-02", "ACCT-03", "ACCT-04", "ACCT-05", "ACCT-06", "ACCT-07"}) {
    const std::string old_section = section(clients, name);
    std::string now = std::regex_replace(old_section, stamp, "TIMESTAMP=(now)");
    now = replaced(replaced(now, "EXE_HOME=local", "EXE_HOME=shared"), "CONFL1=Accounting", "CONFL1=New Clients");
    expected = replaced(expected, old_section, now);
  }
  for (const char* name : {"MGR-01", "MGR-02", "MGR-03"}) {
    const std::string old_section = section(clients, name);
    const std::string now = replaced(std::regex_replace(old_section, stamp, "TIMESTAMP=(now)"),
                                     "CONFL1=Office,Accounting", "CONFL1=Office");
    expected = replaced(expected, old_section, now);
  }
  EXPECT_EQ(masked_timestamps(live("clients.INI")), expected);

  // A name only a client still lists (its section long gone) can be deleted too: that takes it from the client.
  write_bytes(bmxinst() / "clients.INI",
              replaced(live("clients.INI"), "CONFL1=Front Desk\r\n\r\n[DESK-02]", "CONFL1=Front Desk,Gone\r\n\r\n[DESK-02]"));
  EXPECT_EQ(ok({"config", "delete", "gone"}), "configuration \"gone\" deleted\nsaved\n");
  EXPECT_NE(live("clients.INI").find("CONFL1=Front Desk\r\n\r\n[DESK-02]"), std::string::npos);

  // A name no configuration and no client holds.
  const CliResult none = run({"config", "delete", "Accounting"});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_EQ(none.err, "bmxadmin: deleting configuration \"Accounting\": there is no configuration \"Accounting\" "
                      "('bmxadmin configs' lists them)\n");
}

// The clients that take their values from the conflict resolution (none of
// their own, or configurations that disagree) get its new values in the same
// save; every other client stays byte for byte.
TEST_F(AdminCommands, ConflictSetRefreshesTheClientsThatTakeItsValues) {
  const std::string groups = live("groups.INI");
  const std::string clients = live("clients.INI");
  EXPECT_EQ(ok({"conflict", "set", "--exe-home", "download", "--role", "administrator"}),
            "role:      administrator\nexe home:  download\nselection: optional\nsaved\n");
  EXPECT_EQ(live("groups.INI"), replaced(groups, "[CONFLICT RESOLUTION]\r\nROLE=user\r\nEXE_HOME=shared",
                                         "[CONFLICT RESOLUTION]\r\nROLE=administrator\r\nEXE_HOME=download"));
  const std::string now = masked_timestamps(live("clients.INI"));
  // New Clients: both values from the conflict resolution.
  for (const char* spare : {"SPARE-01", "SPARE-02"})
    EXPECT_NE(section(now, spare).find("ROLE=administrator\r\nEXE_HOME=download\r\n"), std::string::npos) << spare;
  // Office and Accounting agree on the role and disagree on the executable home.
  for (const char* manager : {"MGR-01", "MGR-02", "MGR-03"})
    EXPECT_NE(section(now, manager).find("ROLE=user\r\nEXE_HOME=download\r\n"), std::string::npos) << manager;
  for (const char* other : {"ACCT-01", "SALES-03", "ENG-02", "DESK-04"})
    EXPECT_EQ(section(now, other), section(clients, other)) << other;
  const CliResult check = run({"check"});
  EXPECT_EQ(check.out.find("ROLE"), std::string::npos) << check.out;
}

// A dry run makes the change on the working files and lists what a commit
// would change; the live files stay byte for byte.
TEST_F(AdminCommands, DryRunListsTheChangesAndLeavesTheLiveFiles) {
  const std::string groups = live("groups.INI");
  const std::string clients = live("clients.INI");
  struct Row {
    std::vector<std::string> args;
    // Expected in the output in this order, with the blanks between columns written as one.
    std::vector<std::string> lines;
  };
  const Row rows[] = {
      {{"assign", "Engineering", "SPARE-01"},
       {"SPARE-01: would be assigned to \"Engineering\"", "FILE SECTION KEY OLD NEW",
        "clients.INI SPARE-01 TIMESTAMP 1997.08.03.10.29.00 20", "clients.INI SPARE-01 ROLE user administrator",
        "clients.INI SPARE-01 EXE_HOME shared local", "clients.INI SPARE-01 CONFL1 New Clients Engineering",
        "dry run: nothing was saved"}},
      {{"config", "set", "Office", "--selection", "optional"},
       {"configuration \"Office\" would be set", "groups.INI Office SELECTION mandatory optional",
        "clients.INI SALES-01 TIMESTAMP", "clients.INI MGR-03 TIMESTAMP", "dry run: nothing was saved"}},
      {{"config", "delete", "Front Desk"},
       {"configuration \"Front Desk\" would be deleted", "groups.INI Front Desk (section) (present) (absent)",
        "clients.INI DESK-04 CONFL1 Front Desk New Clients"}},
      {{"conflict", "set", "--selection", "mandatory"}, {"groups.INI CONFLICT RESOLUTION SELECTION optional mandatory"}},
      {{"config", "set", "Office", "--role", "user"}, {"no changes\ndry run: nothing was saved"}},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    std::vector<std::string> args = rows[i].args;
    args.push_back("--dry-run");
    const std::string out = std::regex_replace(ok(args), std::regex("  +"), " ");
    std::size_t from = 0;
    for (const std::string& line : rows[i].lines) {
      const std::size_t at = out.find(line, from);
      EXPECT_NE(at, std::string::npos) << "missing: " << line << "\nin:\n" << out;
      if (at != std::string::npos) from = at + line.size();
    }
    EXPECT_EQ(live("groups.INI"), groups);
    EXPECT_EQ(live("clients.INI"), clients);
  }
  const Json dry = json({"unassign", "Front Desk", "DESK-02", "--dry-run"});
  EXPECT_EQ(dry["dry_run"], true);
  ASSERT_EQ(dry["changes"].size(), 3u) << dry;
  EXPECT_EQ(dry["changes"][1],
            Json({{"file", "clients.INI"}, {"section", "DESK-02"}, {"key", "EXE_HOME"}, {"old", "download"}, {"new", "shared"}}));
  EXPECT_EQ(dry["changes"][2]["key"], "CONFL1");
  const Json created = json({"config", "set", "Lab", "--role", "user", "--dry-run"});
  EXPECT_EQ(created["created"], true);
  EXPECT_EQ(created["changes"][0], Json({{"file", "groups.INI"}, {"section", "Lab"}, {"key", nullptr}, {"old", false}, {"new", true}}));
  EXPECT_EQ(created["changes"][1], Json({{"file", "groups.INI"}, {"section", "Lab"}, {"key", "ROLE"}, {"old", nullptr}, {"new", "user"}}));
  EXPECT_EQ(live("groups.INI"), groups);
}

TEST_F(AdminCommands, RegisterAppendsARegistrationThatTheNextListingMerges) {
  const std::string pending = read_bytes(clients_dir() / "newclnts.INI");
  EXPECT_EQ(ok({"register", "LAB-09", "--os", "Windows NT", "--osver", "4.0"}),
            "client \"LAB-09\" registered in S:\\BRIMAX\\CLIENTS\\newclnts.INI; 'bmxadmin clients' merges it\n");
  EXPECT_EQ(masked_timestamps(read_bytes(clients_dir() / "newclnts.INI")),
            masked_timestamps(pending) + "[LAB-09]\r\nNUMCONFL=1\r\nCONFL1=New Clients\r\nOS=Windows NT\r\nOSVER=4.0\r\nROLE=ADMINISTRATOR\r\n"
                      "EXE_HOME=SHARED\r\nTIMESTAMP=(now)\r\n");
  ok({"clients"});
  EXPECT_NE(ok({"client", "show", "LAB-09"}).find("os version:     4.0\n"), std::string::npos);
  // Once merged, the workstation can be given a configuration like any other.
  ok({"assign", "Front Desk", "LAB-09"});
  EXPECT_NE(ok({"client", "show", "LAB-09"}).find("exe home:       download\nconfigurations: Front Desk\n"),
            std::string::npos);
}

// What a merge refuses or keeps aside does not stop the listing: the clients
// are listed and each notice is a warning line on standard error after the
// output (also with --json, whose output stays one document). A refused
// newclnts.INI also refuses registrations through it, writing nothing.
TEST_F(AdminCommands, ClientsWarnsOfWhatTheMergeKeptAsideOrRefusedAndListsTheRest) {
  const std::string warning =
      "bmxadmin: warning: S:\\BRIMAX\\CLIENTS\\newclnts.INI: 1 piece that is not a registration kept aside in "
      "S:\\BRIMAX\\CLIENTS\\newclnts.BAD and not merged: line 25 ([X=1: a section header that does not read back)\n";
  append(clients_dir() / "newclnts.INI", "[X=1");
  CliResult r = run({"clients"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, warning);
  EXPECT_NE(r.out.find("\nTEMP-01 "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("X=1"), std::string::npos) << r.out;
  EXPECT_EQ(read_bytes(clients_dir() / "newclnts.BAD").substr(read_bytes(clients_dir() / "newclnts.BAD").find('\n') + 1),
            "[X=1\r\n");
  EXPECT_EQ(read_bytes(file("clients.INI")).find("X=1"), std::string::npos);
  r = run({"check"});
  EXPECT_NE(r.out.find("S:\\BRIMAX\\CLIENTS\\newclnts.BAD: holds 1 line in 1 batch that merges kept aside"),
            std::string::npos)
      << r.out;

  fresh_sample();
  append(clients_dir() / "newclnts.INI", "[X=1");
  r = run({"clients", "--json"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, warning);
  const Json list = Json::parse(r.out, nullptr, false);
  ASSERT_TRUE(list.is_array()) << r.out;
  EXPECT_EQ(list.back()["name"], "TEMP-01");

  // newclnts.INI as a link to a file outside the installation: never read, never written through.
  fresh_sample();
  const std::filesystem::path outside = dir_ / "outside.INI";
  write_bytes(outside, "[EVIL]\r\nOS=Windows\r\n");
  std::filesystem::remove(clients_dir() / "newclnts.INI");
  std::filesystem::create_symlink(outside, clients_dir() / "newclnts.INI");
  const std::string clients_before = read_bytes(file("clients.INI"));
  r = run({"clients"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "bmxadmin: warning: S:\\BRIMAX\\CLIENTS\\newclnts.INI is a symbolic link: it is refused and left "
                   "as it is; nothing is merged from it\n");
  EXPECT_EQ(r.out.find("EVIL"), std::string::npos);
  r = run({"register", "LAB-09", "--os", "Windows NT", "--osver", "4.0"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "bmxadmin: registering client \"LAB-09\": S:\\BRIMAX\\CLIENTS\\newclnts.INI is a symbolic link: it "
                   "is refused and left as it is; no registration is written through it\n");
  EXPECT_EQ(read_bytes(outside), "[EVIL]\r\nOS=Windows\r\n");
  EXPECT_EQ(read_bytes(file("clients.INI")), clients_before);
  EXPECT_TRUE(std::filesystem::is_symlink(clients_dir() / "newclnts.INI"));

  // A FIFO hangs nothing (the alarm ends the test binary if it does).
  std::filesystem::remove(clients_dir() / "newclnts.INI");
  ASSERT_EQ(::mkfifo((clients_dir() / "newclnts.INI").c_str(), 0666), 0);
  ::alarm(20);
  r = run({"clients"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "bmxadmin: warning: S:\\BRIMAX\\CLIENTS\\newclnts.INI is a FIFO: it is refused and left as it "
                   "is; nothing is merged from it\n");
  EXPECT_EQ(run({"register", "LAB-09", "--os", "Windows NT", "--osver", "4.0"}).exit_code, 1);
  ::alarm(0);
}

}  // namespace
}  // namespace bmx
