// bmxadmin check: a table of damaged sample installations, each with the
// lines the check prints for it (one per finding, file and section named) and
// its exit status; a clean store exits with 0; --json carries the same
// findings; and the check never writes a byte.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "cli/cli_run.hpp"

namespace bmx {
namespace {

namespace fs = std::filesystem;

std::string this_host() {
  char buf[256] = {};
  return ::gethostname(buf, sizeof buf - 1) == 0 ? std::string(buf) : std::string("unknown");
}
using Json = nlohmann::json;
using test::CliResult;
using test::tree_bytes;
using test::write_bytes;

// Files are named as they are spelled on disk: the folder is BMXINST.
const std::string kGroups = "S:\\BRIMAX\\BMXINST\\groups.INI";
const std::string kClients = "S:\\BRIMAX\\BMXINST\\clients.INI";
const std::string kPending = "S:\\BRIMAX\\CLIENTS\\newclnts.INI";

class Check : public test::SampleInstallation {
 public:
  // The sample without its three waiting registrations (two hours old), which the check reports with --pending-days 0.
  void no_pending() const { fs::remove(clients_dir() / "newclnts.INI"); }
  // A file beside the installation, outside it.
  fs::path outside() const { return dir_ / "outside.INI"; }
};

// An old registration's line tells its time and age; the sample's are stamped
// when the copy is written: STAMP and N stand for them.
const std::string kOld = "registered STAMP, N days ago, and not merged yet ('bmxadmin clients' merges it)";
std::string aged(const std::string& out) {
  static const std::regex days("registered [0-9.]+, [0-9]+ days ago, ");
  return std::regex_replace(out, days, "registered STAMP, N days ago, ");
}

TEST_F(Check, EachKindOfDamageIsOneLineNamingFileAndSection) {
  struct Row {
    std::function<void(Check&)> damage;
    std::vector<std::string> args;  // after "check"
    std::vector<std::string> lines;
  };
  const auto acct01 = [](Check& t, const std::string& from, const std::string& to) {
    t.edit(t.file("clients.INI"), "[ACCT-01]\r\nTIMESTAMP=1997.04.02.09.01.00\r\nOS=Windows\r\nOSVER=3.10\r\n" + from,
           "[ACCT-01]\r\nTIMESTAMP=1997.04.02.09.01.00\r\nOS=Windows\r\nOSVER=3.10\r\n" + to);
  };
  std::vector<Row> rows = {
      // The sample as shipped is clean; its registrations count as waiting too long only with no days allowed.
      {[](Check&) {}, {}, {}},
      {[](Check&) {}, {"--pending-days", "0"},
       {kPending + " [LAB-01]: " + kOld, kPending + " [LAB-02]: " + kOld, kPending + " [TEMP-01]: " + kOld}},
      {[](Check&) {}, {"--pending-days", "100000"}, {}},
      // A client whose NUMCONFL counts an entry that is missing: read only up to it.
      {[&](Check& t) {
         t.no_pending();
         t.edit(t.file("clients.INI"), "[ACCT-02]\r\nTIMESTAMP=1997.05.03.10.02.00\r\nOS=Windows\r\nOSVER=3.11\r\n"
                                       "ROLE=user\r\nEXE_HOME=local\r\nNUMCONFL=1\r\n",
                "[ACCT-02]\r\nTIMESTAMP=1997.05.03.10.02.00\r\nOS=Windows\r\nOSVER=3.11\r\n"
                "ROLE=user\r\nEXE_HOME=local\r\nNUMCONFL=2\r\n");
       },
       {},
       {kClients + " [ACCT-02]: NUMCONFL=2 counts CONFL entries that are missing: the client's configurations "
                   "are read only up to the first missing entry; an assign or unassign of the client writes the list "
                   "anew"}},
      // The same for a configuration's products.
      {[](Check& t) {
         t.no_pending();
         t.edit(t.file("groups.INI"), "OS=Windows for Workgroups\r\nNUMPRODL=1\r\n",
                "OS=Windows for Workgroups\r\nNUMPRODL=3\r\n");
       },
       {},
       {kGroups + " [Front Desk]: NUMPRODL=3 counts PRODUCTL entries that are missing: the configuration's "
                  "products cannot be read (status 6)"}},
      // A client naming a configuration that does not exist (it also changes what its settings come from).
      {[&](Check& t) {
         t.no_pending();
         t.edit(t.file("clients.INI"), "NUMCONFL=1\r\nCONFL1=Office,Accounting\r\n\r\n[MGR-02]",
                "NUMCONFL=1\r\nCONFL1=Office,Sales\r\n\r\n[MGR-02]");
       },
       {},
       {kClients + " [MGR-01]: names configuration \"Sales\", which groups.INI does not hold"}},
      // A configuration naming a product that no registry file holds.
      {[](Check& t) {
         t.no_pending();
         t.edit(t.file("groups.INI"), "PRODUCTL1=BMXCORE,BMXMAIL,BMXCAL\r\n",
                "PRODUCTL1=BMXCORE,BMXMAIL,BMXFAX,BMXCAL\r\n");
       },
       {},
       {kGroups + " [Front Desk]: names product \"BMXFAX\", which no installer home's registry file holds"}},
      // Duplicate sections (A-Z folded): the second is never read.
      {[](Check& t) {
         t.no_pending();
         t.append(t.file("groups.INI"), "\r\n[office]\r\nROLE=administrator\r\n");
         t.append(t.file("clients.INI"), "\r\n[eng-01]\r\nOS=Windows\r\n");
       },
       {},
       {kGroups + " [office]: the section is there more than once: only the first is read, and the tool changes "
                  "only the first",
        kClients + " [eng-01]: the section is there more than once: only the first is read, and the tool changes "
                   "only the first"}},
      // A workstation that registered twice is one client to the merge: no finding of its own.
      {[](Check& t) {
         t.append(t.clients_dir() / "newclnts.INI", "[lab-01]\r\nOS=Windows\r\nTIMESTAMP=1997.06.03.10.15.00\r\n");
       },
       {"--pending-days", "0"},
       {kPending + " [LAB-01]: " + kOld, kPending + " [LAB-02]: " + kOld, kPending + " [TEMP-01]: " + kOld}},
      // Stored ROLE and EXE_HOME that are not what the configurations give.
      {[&](Check& t) {
         t.no_pending();
         acct01(t, "ROLE=user\r\nEXE_HOME=local\r\n", "ROLE=administrator\r\n");
       },
       {},
       {kClients + " [ACCT-01]: ROLE is \"administrator\", its configurations give \"user\" (it is refreshed when it "
                   "is assigned or unassigned, or one of its configurations changes)",
        kClients + " [ACCT-01]: EXE_HOME is missing, its configurations give \"local\" (it is refreshed when it "
                   "is assigned or unassigned, or one of its configurations changes)"}},
      // Names the store would refuse: a section with a comma, a list entry with a blank before it.
      {[&](Check& t) {
         t.no_pending();
         t.append(t.file("clients.INI"), "\r\n[LAB-03,LAB-04]\r\nOS=Windows\r\n");
         t.edit(t.file("clients.INI"), "NUMCONFL=1\r\nCONFL1=Office,Accounting\r\n\r\n[MGR-03]",
                "NUMCONFL=1\r\nCONFL1=Office, Accounting\r\n\r\n[MGR-03]");
       },
       {},
       {kClients + " [LAB-03,LAB-04]: the client name \"LAB-03,LAB-04\" cannot be stored: a name must not be empty, "
                   "hold a comma or begin or end with a blank",
        kClients + " [MGR-02]: names configuration \" Accounting\", a name no configuration can have (empty, or "
                   "beginning or ending with a blank)"}},
      {[](Check& t) { t.append(t.clients_dir() / "newclnts.INI", "[LAB-05,LAB-06]\r\nOS=Windows\r\n"); },
       {"--pending-days", "100000"},
       {kPending + " [LAB-05,LAB-06]: the registration name \"LAB-05,LAB-06\" cannot be stored: a name must not be "
                   "empty, hold a comma or begin or end with a blank; the merge leaves this registration out"}},
      // Client lists that cannot be read at all; a product registry that does not parse.
      {[](Check& t) {
         t.no_pending();
         fs::remove(t.file("clients.INI"));
         fs::create_directory(t.file("clients.INI"));
       },
       {},
       {kClients + ": the list of sections cannot be read (status 20): it is not a readable text file, so every "
                   "client in it is unknown to the tool"}},
      // A registry entry that does not parse hides itself and the entries after it.
      {[](Check& t) {
         t.no_pending();
         t.edit(t.file("windows.RGS"), "13 BMXTERM BMXNET \"term.prd\"", "13 BMXTERM BMXNET [term.prd");
       },
       {},
       {"S:\\BRIMAX\\BMXINST\\windows.RGS: the entry starting on line 14 cannot be read: the tool stops reading "
        "there, so it and every entry after it count as not installed",
        kGroups + " [Engineering]: names product \"BMXTERM\", which no installer home's registry file holds"}},
      {[](Check& t) {
         t.no_pending();
         fs::remove(t.file("windows.RGS"));
       },
       {},
       {"S:\\BRIMAX\\BMXINST\\windows.RGS: the product registry cannot be opened: the installed products of this "
        "home are unknown"}},
  };
  // The files around the registrations, and what interrupted saves left.
  const std::string kClientsDir = "S:\\BRIMAX\\CLIENTS\\";
  const std::string kBmxinst = "S:\\BRIMAX\\BMXINST\\";
  const std::vector<Row> more = {
      // Text that is not a registration, by the merge's own rule.
      {[](Check& t) { t.append(t.clients_dir() / "newclnts.INI", "[X=1\r\n[PC,7]\r\nOS=Windows\r\n"); },
       {"--pending-days", "100000"},
       {kPending + " [X=1]: line 25 is not a registration (a section header that does not read back): the merge "
                   "keeps it aside in " + kClientsDir + "newclnts.BAD and merges nothing of it",
        kPending + " [PC,7]: the registration name \"PC,7\" cannot be stored: a name must not be empty, hold a "
                   "comma or begin or end with a blank; the merge leaves this registration out"}},
      // A link as newclnts.INI, a FIFO as the claim: refused, neither followed nor read.
      {[&](Check& t) {
         write_bytes(t.outside(), "[EVIL]\r\nOS=Windows\r\n");
         t.no_pending();
         fs::create_symlink(t.outside(), t.clients_dir() / "newclnts.INI");
         ASSERT_EQ(::mkfifo((t.clients_dir() / "newclnts.CLM").c_str(), 0666), 0);
       },
       {},
       {kPending + ": it is a symbolic link, where workstations and merges write plain files: the tool refuses it "
                   "(never follows or reads it), and no registration is merged while it is there; remove it",
        kClientsDir + "newclnts.CLM: it is a FIFO, where workstations and merges write plain files: the tool "
                      "refuses it (never follows or reads it), and no registration is merged while it is there; "
                      "remove it"}},
      // A claim a merge left an hour ago, with a broken line of its own.
      {[](Check& t) {
         t.no_pending();
         const fs::path claim = t.clients_dir() / "newclnts.CLM";
         write_bytes(claim, std::string("[LAB-09]\r\nOS=Windows\r\nbad\0line\r\n", 31));
         fs::last_write_time(claim, fs::file_time_type::clock::now() - std::chrono::hours(1));
       },
       {},
       {kClientsDir + "newclnts.CLM: registrations a merge claimed wait here: not all of them are complete yet, or "
                      "the claim could not be removed; the next merge ('bmxadmin clients') merges them again and "
                      "removes it when it can",
        kClientsDir + "newclnts.CLM [LAB-09]: lines 1-3 are not a registration (line 3 holds a NUL byte): the merge "
                      "keeps them aside in " + kClientsDir + "newclnts.BAD and merges nothing of them"}},
      // A registration written one key at a time, stopped halfway.
      {[](Check& t) {
         t.no_pending();
         write_bytes((t.clients_dir() / "newclnts.INI"), "[LAB-10]\r\nNUMCONFL=1\r\nCONFL1=New Clients\r\nOS=Windows\r\n");
         fs::last_write_time((t.clients_dir() / "newclnts.INI"), fs::file_time_type::clock::now() - std::chrono::seconds(120));
       },
       {},
       {kPending + " [LAB-10]: the registration lacks keys (a new client needs NUMCONFL, CONFL1.., OS, OSVER, ROLE, "
                   "EXE_HOME and TIMESTAMP) and was last written 120 s ago: the merge waits for the rest; a "
                   "workstation that gave up should register again"}},
      // Two batches merges kept aside.
      {[](Check& t) {
         t.no_pending();
         write_bytes(t.clients_dir() / "newclnts.BAD",
                     "; kept aside by the merge of 2026.01.01.00.00.00 from S:\\BRIMAX\\CLIENTS\\newclnts.INI: line 1\r\n"
                     "junk\r\n"
                     "; kept aside by the merge of 2026.01.02.00.00.00 from S:\\BRIMAX\\CLIENTS\\newclnts.INI: lines 3-4\r\n"
                     "[X=1\r\nOS=Windows\r\n");
       },
       {},
       {kClientsDir + "newclnts.BAD: holds 3 lines in 2 batches that merges kept aside from " + kPending +
        " (text that is not a registration): look at it, have those workstations register again if need be, then "
        "remove the file"}},
      // An interrupted commit's marker and a save's temporary file.
      {[](Check& t) {
         t.no_pending();
         write_bytes(t.bmxinst() / "commit.MRK", "clients .clients.INI.0123456789ab.tmp\r\n");
         write_bytes(t.bmxinst() / ".clients.INI.0123456789ab.tmp", "[ACCT-01]\r\n");
       },
       {},
       {kBmxinst + "commit.MRK: a save stopped while it replaced the live files: the next command that opens the "
                   "store finishes it"}},
      // A temporary file no marker names.
      {[](Check& t) {
         t.no_pending();
         write_bytes(t.bmxinst() / ".clients.INI.0123456789ab.tmp", "[ACCT-01]\r\n");
       },
       {},
       {kBmxinst + ".clients.INI.0123456789ab.tmp: a temporary file an interrupted save left: the next save "
                   "removes it"}},
      // A lock its holder left: this machine, a process that has ended.
      {[](Check& t) {
         write_bytes(t.bmxinst() / "store.LCK", "[Store Lock]\r\nHOST=" + this_host() +
                                                 "\r\nPID=999999999\r\nUSER=anna\r\nTIME=0\r\nTOKEN=ab\r\n");
       },
       {},
       {kBmxinst + "store.LCK: store.LCK, held by anna on " + this_host() +
        ", process 999999999 (stale: its process has ended): the next save breaks it, or 'bmxadmin unlock' now"}},
      // Drive entries that map nothing usable, here of letters the store does not use.
      {[](Check& t) {
         t.no_pending();
         t.append(t.inst() / "windows" / "WIN.INI", "Q=/nonexistent/q\r\nR=relative\r\nT=\r\n");
       },
       {},
       {"WIN.INI [Drives]: drive Q: maps to /nonexistent/q, which does not exist",
        "WIN.INI [Drives]: drive R: maps to relative, which is a relative path",
        "WIN.INI [Drives]: drive T: maps to nothing (its [Drives] value is empty)"}},
  };
  rows.insert(rows.end(), more.begin(), more.end());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    fresh_sample();
    rows[i].damage(*this);
    const auto before = tree_bytes(inst());
    std::vector<std::string> args = {"check"};
    args.insert(args.end(), rows[i].args.begin(), rows[i].args.end());
    const CliResult r = run(args);
    std::string expected;
    for (const std::string& line : rows[i].lines) expected += line + "\n";
    if (rows[i].lines.empty()) {
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_EQ(r.out, "no problems found\n");
    } else {
      const std::size_t n = rows[i].lines.size();
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(aged(r.out), expected + std::to_string(n) + (n == 1 ? " problem" : " problems") + " found\n");
    }
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(tree_bytes(inst()), before) << "the check wrote";
  }
}

// The store composes its folder as "bmxinst"; a finding names each component as the disk spells it.
// unlock breaks a lock whose holder is gone at once, a live-looking one only
// with --force, and says what it broke.
TEST_F(Check, UnlockBreaksAStaleLockAndALiveOneOnlyWithForce) {
  const fs::path lock = bmxinst() / "store.LCK";
  EXPECT_EQ(run({"unlock"}).out, "no store lock\n");
  write_bytes(lock, "[Store Lock]\r\nHOST=" + this_host() + "\r\nPID=999999999\r\nUSER=anna\r\nTIME=0\r\nTOKEN=ab\r\n");
  CliResult r = run({"unlock"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "broken: store.LCK, held by anna on " + this_host() +
                       ", process 999999999 (stale: its process has ended)\n");
  EXPECT_FALSE(fs::exists(lock));
  const std::string live = "[Store Lock]\r\nHOST=elsewhere\r\nPID=4711\r\nUSER=bert\r\nTIME=" +
                           std::to_string(std::time(nullptr)) + "\r\nTOKEN=cd\r\n";
  write_bytes(lock, live);
  r = run({"unlock"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("held by bert on elsewhere, process 4711"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("use --force"), std::string::npos) << r.err;
  EXPECT_EQ(test::read_bytes(lock), live);
  r = run({"unlock", "--force"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(fs::exists(lock));
}

TEST_F(Check, FilesAreNamedAsTheDiskSpellsThem) {
  no_pending();
  fs::rename(bmxinst(), inst() / "share" / "BRIMAX" / "BmxInst");
  const fs::path clients = inst() / "share" / "BRIMAX" / "BmxInst" / "clients.INI";
  write_bytes(clients, test::read_bytes(clients) + "\r\n[eng-01]\r\nOS=Windows\r\n");
  const CliResult r = run({"check"});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.out, "S:\\BRIMAX\\BmxInst\\clients.INI [eng-01]: the section is there more than once: only the first is "
                   "read, and the tool changes only the first\n1 problem found\n");
}

TEST_F(Check, JsonListsTheFindingsWithTheirKinds) {
  no_pending();
  edit(file("groups.INI"), "PRODUCTL1=BMXCORE,BMXMAIL,BMXCAL\r\n", "PRODUCTL1=BMXCORE,BMXMAIL,BMXFAX,BMXCAL\r\n");
  append(file("clients.INI"), "\r\n[eng-01]\r\nOS=Windows\r\n");
  const CliResult r = run({"check", "--json"});
  EXPECT_EQ(r.exit_code, 1);
  const Json doc = Json::parse(r.out, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << r.out;
  EXPECT_EQ(doc["clean"], false);
  ASSERT_EQ(doc["findings"].size(), 2u) << r.out;
  EXPECT_EQ(doc["findings"][0]["kind"], "product-not-installed");
  EXPECT_EQ(doc["findings"][0]["file"], kGroups);
  EXPECT_EQ(doc["findings"][0]["section"], "Front Desk");
  EXPECT_EQ(doc["findings"][1]["kind"], "duplicate-section");
  EXPECT_EQ(doc["findings"][1]["section"], "eng-01");

  // A clean store.
  fresh_sample();
  no_pending();
  EXPECT_EQ(Json::parse(run({"check", "--json"}).out), Json({{"clean", true}, {"findings", Json::array()}}));
}

TEST_F(Check, AStoreWithoutASharedHomeIsAnError) {
  no_shared_home();
  const CliResult r = run({"check"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "bmxadmin: checking the store: " + message_text(2601) + "\n");
}

}  // namespace
}  // namespace bmx
