// Registration of workstations and the merge of newclnts.INI into the client
// files: claims, known clients, leftovers, concurrent registrations, text
// that is not a registration, links and other files that are not regular
// ones, and a save held open while a merge waits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <random>
#include <set>

#include "admin/new_clients.hpp"
#include "admin/notices.hpp"
#include "admin/registrations.hpp"
#include "admin/store.hpp"
#include "platform/fault.hpp"
#include "platform/profile.hpp"
#include "platform/timestamp.hpp"
#include "store_fixture.hpp"

namespace bmx::admin {
namespace {

using test::read_bytes;
using test::write_bytes;

class NewClients : public test::StoreTest {
 protected:
  void TearDown() override {
    time_fix(nullptr);
    (void)notices_take();
    test::StoreTest::TearDown();
  }
  std::filesystem::path claim() const { return pending().parent_path() / "newclnts.CLM"; }
  std::filesystem::path kept_aside() const { return pending().parent_path() / "newclnts.BAD"; }
  std::vector<std::string> sections(const std::string& file) {
    std::vector<std::string> names;
    EXPECT_EQ(section_names(file, names), kOk);
    return names;
  }
  static std::string pending_dos() { return "S:\\BRIMAX\\CLIENTS\\newclnts.INI"; }
  std::string value(const std::string& file, const char* client, const char* key) {
    std::string v;
    EXPECT_EQ(section_key_read(file, client, key, v), kOk);
    return v;
  }
};

TEST_F(NewClients, RegistrationsAreMergedIntoBothClientFiles) {
  write_bytes(host("clients.INI"), "[OLD]\r\nOS=x\r\n");
  write_bytes(host("clientst.INI"), "[OLD]\r\nOS=x\r\n");
  ASSERT_EQ(register_client("WS1", "Windows", "3.11"), kOk);
  ASSERT_EQ(register_client("WS2", "Windows NT", "3.51"), kOk);
  ASSERT_EQ(merge_new_clients(), kOk);
  EXPECT_FALSE(std::filesystem::exists(pending()));
  EXPECT_FALSE(std::filesystem::exists(claim()));
  for (const std::string& f : {clients(), clients_work()}) {
    SCOPED_TRACE(f);
    EXPECT_EQ(sections(f), (std::vector<std::string>{"OLD", "WS1", "WS2"}));
    EXPECT_EQ(value(f, "WS2", "OS"), "Windows NT");
    EXPECT_EQ(value(f, "WS2", "CONFL"), "New Clients");
    EXPECT_EQ(value(f, "WS1", "ROLE"), "ADMINISTRATOR");
    EXPECT_EQ(value(f, "WS1", "EXE_HOME"), "SHARED");
  }
  // Nothing pending: nothing done.
  ASSERT_EQ(merge_new_clients(), kOk);
}

TEST_F(NewClients, AKnownClientTakesTheNewSystemAndKeepsItsSettings) {
  const std::string known = "[WS1]\r\nNUMCONFL=1\r\nCONFL1=Office\r\nOS=Windows\r\nOSVER=3.1\r\nROLE=user\r\n"
                            "EXE_HOME=local\r\nTIMESTAMP=2026.01.01.00.00.00\r\n";
  write_bytes(host("clients.INI"), known);
  write_bytes(host("clientst.INI"), known);
  ASSERT_EQ(register_client("ws1", "Windows NT", "4.0"), kOk);
  ASSERT_EQ(merge_new_clients(), kOk);
  for (const std::string& f : {clients(), clients_work()}) {
    SCOPED_TRACE(f);
    EXPECT_EQ(sections(f).size(), 1u) << "one section per client";
    EXPECT_EQ(value(f, "WS1", "OS"), "Windows NT");
    EXPECT_EQ(value(f, "WS1", "OSVER"), "4.0");
    EXPECT_EQ(value(f, "WS1", "CONFL"), "Office");
    EXPECT_EQ(value(f, "WS1", "ROLE"), "user");
    EXPECT_EQ(value(f, "WS1", "TIMESTAMP"), "2026.01.01.00.00.00");
  }
}

// An empty OS or OSVER in a registration says nothing: the stored one stays,
// as a new registration's empty values are not written either. Quoted values
// are stored so that they read back as the workstation's own read gives them.
TEST_F(NewClients, AnEmptyValueInARegistrationKeepsTheStoredOne) {
  const std::string known = "[WS1]\r\nNUMCONFL=1\r\nCONFL1=Office\r\nOS=Windows\r\nOSVER=3.1\r\n";
  write_bytes(host("clients.INI"), known);
  write_bytes(host("clientst.INI"), known);
  write_bytes(pending(), "[WS1]\r\nOS=\"Windows NT\"\r\nOSVER=\r\n[WS2]\r\nOS=\"\"\r\nOSVER=' 4.0 '\r\n");
  ASSERT_EQ(merge_new_clients(), kOk);
  for (const std::string& f : {clients(), clients_work()}) {
    SCOPED_TRACE(f);
    EXPECT_EQ(value(f, "WS1", "OS"), "Windows NT");
    EXPECT_EQ(value(f, "WS1", "OSVER"), "3.1");
    EXPECT_EQ(value(f, "WS2", "OS"), "");
    EXPECT_EQ(value(f, "WS2", "OSVER"), " 4.0 ");
  }
}

TEST_F(NewClients, AnInterruptedMergeIsCompletedByTheNext) {
  ASSERT_EQ(register_client("WS1", "Windows", "3.11"), kOk);
  // The claim is taken and clients.INI updated, then clientst.INI cannot be written back.
  fault_arm(kFaultRename, 3, EIO);
  EXPECT_NE(merge_new_clients(), kOk);
  ASSERT_TRUE(fault_fired());
  fault_disarm();
  EXPECT_TRUE(std::filesystem::exists(claim()));
  ASSERT_EQ(register_client("WS2", "Windows", "3.11"), kOk);  // a new newclnts.INI meanwhile
  ini_cache_clear();
  ASSERT_EQ(merge_new_clients(), kOk);
  for (const std::string& f : {clients(), clients_work()})
    EXPECT_EQ(sections(f), (std::vector<std::string>{"WS1", "WS2"})) << f;
  EXPECT_FALSE(std::filesystem::exists(claim()));
}

// Each file operation of a merge fails in turn; then a merge without the
// fault. With text that is not a registration between the two, that text is
// in newclnts.BAD afterwards (twice at most: a merge that stopped after
// keeping it aside and before removing its claim keeps it aside again) and
// never in a client file.
TEST_F(NewClients, FailingMergesLoseNoRegistration) {
  for (const std::string junk : {"", "[X=1\r\n"}) {
    for (long n = 1;; ++n) {
      SCOPED_TRACE("failing operation " + std::to_string(n) + (junk.empty() ? "" : " with junk"));
      std::filesystem::remove(host("clients.INI"));
      std::filesystem::remove(host("clientst.INI"));
      std::filesystem::remove(kept_aside());
      std::filesystem::remove_all(host("history"));
      ini_cache_clear();
      ASSERT_EQ(register_client("WS1", "Windows", "3.11"), kOk);
      if (!junk.empty()) write_bytes(pending(), read_bytes(pending()) + junk);
      ASSERT_EQ(register_client("WS2", "Windows", "3.11"), kOk);
      fault_arm(kFaultAny, n, EIO);
      Status st = merge_new_clients();
      const bool fired = fault_fired();
      fault_disarm();
      // A fault on the open of a file that does not exist yet changes nothing.
      if (fired && st != kOk) {
        ini_cache_clear();
        ASSERT_EQ(merge_new_clients(), kOk);
      }
      for (const std::string& f : {clients(), clients_work()})
        EXPECT_EQ(sections(f), (std::vector<std::string>{"WS1", "WS2"})) << f;
      EXPECT_FALSE(std::filesystem::exists(claim()));
      const std::string kept = read_bytes(kept_aside());
      std::size_t copies = 0;
      for (std::size_t at = kept.find(junk); !junk.empty() && at != std::string::npos; at = kept.find(junk, at + 1))
        ++copies;
      if (junk.empty()) {
        EXPECT_FALSE(std::filesystem::exists(kept_aside()));
      } else {
        EXPECT_TRUE(copies == 1 || (copies == 2 && st != kOk)) << copies << " copies";
      }
      EXPECT_EQ(read_bytes(host("clients.INI")).find("X=1"), std::string::npos);
      (void)notices_take();
      if (!fired) break;
    }
  }
}

TEST_F(NewClients, RegistrationsDuringMergesAreAllFound) {
  constexpr int kPerWriter = 150;
  std::vector<pid_t> writers;
  for (int w = 0; w < 2; ++w) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 0; i < kPerWriter; ++i)
        if (register_client("W" + std::to_string(w) + "-" + std::to_string(i), "Windows", "3.11") != kOk) _exit(1);
      _exit(0);
    }
    writers.push_back(pid);
  }
  int merges = 0;
  for (;;) {
    ASSERT_EQ(merge_new_clients(), kOk);
    ++merges;
    int status = 0;
    bool running = false;
    for (pid_t pid : writers) running |= ::waitpid(pid, &status, WNOHANG) == 0;
    if (!running) break;
  }
  for (pid_t pid : writers) ::waitpid(pid, nullptr, 0);
  ASSERT_EQ(merge_new_clients(), kOk);
  std::vector<std::string> names = sections(clients());
  std::set<std::string> unique(names.begin(), names.end());
  EXPECT_EQ(names.size(), 2u * kPerWriter);
  EXPECT_EQ(unique.size(), 2u * kPerWriter) << "after " << merges << " merges";
}

TEST_F(NewClients, RegistrationRefusesWhatCouldNotBeStored) {
  EXPECT_EQ(register_client("bad\r\nname", "Windows", "3.11"), kNoRecord);
  EXPECT_EQ(register_client(" lead", "Windows", "3.11"), kNoRecord);
  EXPECT_EQ(register_client("WS", "Windows\r\nROLE=x", "3.11"), kMalformed);
  EXPECT_FALSE(std::filesystem::exists(pending()));
}

// The rule that tells registrations from text that is not one: what a
// workstation writes (and every line ending, blank lines, comments) passes;
// each kind of damage is one piece of whole lines.
TEST(RegistrationScan, KeepsAsideEveryPieceThatIsNotAWellFormedRegistration) {
  using F = RegistrationFault;
  using namespace std::string_literals;
  struct Piece {
    unsigned first, last;
    F fault;
    std::string section;
  };
  struct Row {
    std::string bytes;
    std::vector<std::string> registrations;
    std::vector<Piece> kept;
  };
  const std::string long_line = "OS=" + std::string(1100, 'x');
  const std::vector<Row> rows = {
      {"[A]\r\nOS=x\r\n\r\n; comment\r\n[B]\nOS=y\n", {"A", "B"}, {}},
      {"; top\r\n\r\n[A]\rOS=x\r[B]\r", {"A", "B"}, {}},
      {"  [A]  \r\n  K = v \r\n\x1a", {"A"}, {}},
      {"[A]\r\n[a]\r\n", {"A", "a"}, {}},  // duplicates are the merge's affair
      {"", {}, {}},
      {"junk\r\n\r\n[A]\r\n", {"A"}, {{1, 2, F::kBeforeFirstSection, ""}}},
      {"OS=x\r\n[A]\r\n", {"A"}, {{1, 1, F::kBeforeFirstSection, ""}}},
      {"[X=1\r\nOS=x\r\n[A]\r\n", {"A"}, {{1, 2, F::kBrokenHeader, "X=1"}}},
      {"[A]\r\nOS=x\r\n[X=1", {"A"}, {{3, 3, F::kBrokenHeader, "X=1"}}},
      // A key read takes these for keys; a section listing for sections.
      {"[A]\r\nOS=x\r\n][X=1\r\n]]  [Y]\r\n\f][Z=1\r\n", {"A"},
       {{3, 3, F::kBrokenHeader, "X=1"}, {4, 4, F::kBrokenHeader, "Y"}, {5, 5, F::kBrokenHeader, "Z=1"}}},
      {"[A] x\r\n[A]]\r\n\t[A]\r\n[A\0]\r\n[\r\n"s, {},
       {{1, 1, F::kBrokenHeader, "A"}, {2, 2, F::kBrokenHeader, "A"}, {3, 3, F::kBrokenHeader, "A"},
        {4, 4, F::kBrokenHeader, std::string("A\0", 2)}, {5, 5, F::kBrokenHeader, ""}}},
      {"[ SPARE-03 ]\r\nOS=x\r\n[PC,7]\r\n[]\r\n", {},
       {{1, 2, F::kRefusedName, " SPARE-03 "}, {3, 3, F::kRefusedName, "PC,7"}, {4, 4, F::kRefusedName, ""}}},
      {"[A]\r\nOS=x\r\ngarbage\r\nOSVER=1\r\n[B]\r\n", {"B"}, {{1, 4, F::kMalformedLine, "A"}}},
      {"[A]\r\n=x\r\n[B]\r\nOS=a" + std::string(1, '\0') + "b\r\n[C]\r\n" + long_line + "\r\n", {},
       {{1, 2, F::kMalformedLine, "A"}, {3, 4, F::kMalformedLine, "B"}, {5, 6, F::kMalformedLine, "C"}}},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i) + ": " + test::escape(rows[i].bytes.substr(0, 60)));
    const RegistrationScan scan = registrations_scan(rows[i].bytes);
    std::vector<std::string> names;
    for (const Registration& r : scan.registrations) names.push_back(r.name);
    EXPECT_EQ(names, rows[i].registrations);
    ASSERT_EQ(scan.kept_aside.size(), rows[i].kept.size());
    std::size_t covered = 0;
    for (std::size_t k = 0; k < scan.kept_aside.size(); ++k) {
      const KeptAside& got = scan.kept_aside[k];
      EXPECT_EQ(got.first_line, rows[i].kept[k].first) << k;
      EXPECT_EQ(got.last_line, rows[i].kept[k].last) << k;
      EXPECT_EQ(got.fault, rows[i].kept[k].fault) << k;
      EXPECT_EQ(got.section, rows[i].kept[k].section) << k;
      EXPECT_LT(got.begin, got.end);
      covered += got.end - got.begin;
    }
    // Pieces and registrations together cover the file when there is no blank or comment preamble.
    if (scan.registrations.empty()) {
      EXPECT_EQ(covered, rows[i].bytes.size());
    }
  }
  // Keys and values are trimmed as a read trims them; the piece is the bytes, line breaks included.
  const RegistrationScan scan = registrations_scan("[A]\r\n  OS =  Windows NT \r\n[X=1\nK=v\n[B]\r\n");
  ASSERT_EQ(scan.registrations.size(), 2u);
  EXPECT_EQ(scan.registrations[0].keys, (std::vector<std::pair<std::string, std::string>>{{"OS", "Windows NT"}}));
  ASSERT_EQ(scan.kept_aside.size(), 1u);
  EXPECT_EQ(std::string("[A]\r\n  OS =  Windows NT \r\n[X=1\nK=v\n[B]\r\n")
                .substr(scan.kept_aside[0].begin, scan.kept_aside[0].end - scan.kept_aside[0].begin),
            "[X=1\nK=v\n");
}

// Damaged text in newclnts.INI, before or among registrations: the client
// files become byte for byte what the good registrations alone give, the
// damage lands byte for byte in newclnts.BAD, the claim goes, a notice says
// so, and the next registration merges as usual.
TEST_F(NewClients, TextThatIsNotARegistrationIsKeptAsideAndBlocksNothing) {
  std::mt19937 random(7);
  std::string noise(4096, '\0');
  for (char& c : noise) c = static_cast<char>(random() & 0xff);
  struct Row {
    const char* what;
    std::string bad;
    bool after_first;  // appended after WS1's registration (else the file starts with it)
  };
  const std::vector<Row> rows = {
      {"a broken header appended", "[X=1", true},
      {"random bytes as the file", noise, false},
      {"lines before the first section", "junk\r\nOS=Windows\r\n", false},
      {"a blank inside the brackets", "[ SPARE-03 ]\r\nOS=Windows\r\n", false},
      {"a comma in the name", "[PC,7]\r\nOS=Windows\r\nOSVER=3.11\r\n", true},
      {"a good name with a junk line", "[WS5]\r\nOS=Windows\r\nthis is no key\r\n", true},
  };
  const std::time_t fixed = 1'700'000'000;
  time_fix(&fixed);
  const auto register_all = [&](const Row* row) {
    std::filesystem::remove(host("clients.INI"));
    std::filesystem::remove(host("clientst.INI"));
    std::filesystem::remove(kept_aside());
    write_bytes(host("clients.INI"), "[OLD]\r\nOS=x\r\n");
    write_bytes(host("clientst.INI"), "[OLD]\r\nOS=x\r\n");
    ini_cache_clear();
    if (row && !row->after_first) write_bytes(pending(), row->bad);
    ASSERT_EQ(register_client("WS1", "Windows", "3.11"), kOk);
    if (row && row->after_first) write_bytes(pending(), read_bytes(pending()) + row->bad);
    ASSERT_EQ(register_client("WS2", "Windows NT", "4.0"), kOk);
  };
  register_all(nullptr);
  ASSERT_EQ(merge_new_clients(), kOk);
  EXPECT_TRUE(notices_take().empty());
  const std::string good_clients = read_bytes(host("clients.INI"));
  const std::string good_work = read_bytes(host("clientst.INI"));
  ASSERT_NE(good_clients.find("[WS2]"), std::string::npos);

  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    register_all(&row);
    ASSERT_EQ(merge_new_clients(), kOk);
    EXPECT_EQ(read_bytes(host("clients.INI")), good_clients);
    EXPECT_EQ(read_bytes(host("clientst.INI")), good_work);
    const std::string kept = read_bytes(kept_aside());
    EXPECT_TRUE(kept.starts_with("; kept aside by the merge of ")) << kept.substr(0, 80);
    EXPECT_NE(kept.find(row.bad), std::string::npos) << "not kept byte for byte: " << test::escape(kept.substr(0, 200));
    EXPECT_FALSE(std::filesystem::exists(claim()));
    EXPECT_FALSE(std::filesystem::exists(pending()));
    const std::vector<std::string> notices = notices_take();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].starts_with("S:\\BRIMAX\\CLIENTS\\newclnts.INI: ")) << notices[0];
    EXPECT_NE(notices[0].find("kept aside in S:\\BRIMAX\\CLIENTS\\newclnts.BAD and not merged"), std::string::npos)
        << notices[0];

    // Nothing is blocked: the next registration merges, and a second batch goes after the first.
    ASSERT_EQ(register_client("WS3", "Windows", "3.11"), kOk);
    ASSERT_EQ(merge_new_clients(), kOk);
    EXPECT_EQ(sections(clients()), (std::vector<std::string>{"OLD", "WS1", "WS2", "WS3"}));
    EXPECT_EQ(read_bytes(kept_aside()), kept);
    write_bytes(pending(), row.bad);
    ASSERT_EQ(merge_new_clients(), kOk);
    EXPECT_EQ(read_bytes(kept_aside()).find(row.bad, kept.size()) != std::string::npos, true);
    EXPECT_EQ(sections(clients()), (std::vector<std::string>{"OLD", "WS1", "WS2", "WS3"}));
    (void)notices_take();
  }
}

// A link, a directory, a FIFO or an oversized file where workstations write
// (newclnts.INI, or the claim newclnts.CLM) is refused: never followed, read,
// renamed or written through, nothing merged from it, a notice; the merge
// succeeds and registrations wait. A FIFO must not hang anything (the alarm
// ends the test binary if it does).
TEST_F(NewClients, LinksAndFilesThatAreNotRegularAreRefusedNeverFollowed) {
  const std::filesystem::path outside = dir_ / "outside.INI";
  const std::string outside_bytes = "[EVIL]\r\nOS=Windows\r\nROLE=ADMINISTRATOR\r\n";
  struct Row {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;
    const char* shape;
  };
  const std::vector<Row> rows = {
      {"a link to a file outside", [&](const auto& p) { std::filesystem::create_symlink(outside, p); },
       "a symbolic link"},
      {"a dangling link", [&](const auto& p) { std::filesystem::create_symlink(dir_ / "none.INI", p); },
       "a symbolic link"},
      {"a directory", [](const auto& p) { std::filesystem::create_directory(p); }, "a directory"},
      {"a FIFO", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0); }, "a FIFO"},
      {"a hard link to a file outside", [&](const auto& p) { std::filesystem::create_hard_link(outside, p); },
       "a file with 2 names (hard links)"},
      {"a file of 65 MiB", [](const auto& p) {
         write_bytes(p, "[BIG]\r\nOS=x\r\n");
         std::filesystem::resize_file(p, std::uintmax_t{65} << 20);
       },
       "larger than 64 MiB"},
  };
  for (const Row& row : rows) {
    for (bool as_claim : {false, true}) {
      SCOPED_TRACE(std::string(row.what) + (as_claim ? " as newclnts.CLM" : " as newclnts.INI"));
      for (const auto& p : {pending(), claim(), kept_aside()}) std::filesystem::remove_all(p);
      write_bytes(outside, outside_bytes);
      write_bytes(host("clients.INI"), "[OLD]\r\nOS=x\r\n");
      ini_cache_clear();
      const std::filesystem::path at = as_claim ? claim() : pending();
      row.make(at);
      if (as_claim) {
        ASSERT_EQ(register_client("WS1", "Windows", "3.11"), kOk);
      }
      const std::string clients_before = read_bytes(host("clients.INI"));
      ::alarm(20);

      ASSERT_EQ(merge_new_clients(), kOk);
      const std::vector<std::string> notices = notices_take();
      ASSERT_EQ(notices.size(), 1u);
      EXPECT_EQ(notices[0], std::string("S:\\BRIMAX\\CLIENTS\\") + (as_claim ? "newclnts.CLM" : "newclnts.INI") +
                                " is " + notices[0].substr(notices[0].find(" is ") + 4, std::string::npos))
          << notices[0];
      EXPECT_TRUE(notices[0].find(std::string(" is ") + row.shape) != std::string::npos) << notices[0];
      EXPECT_EQ(read_bytes(host("clients.INI")), clients_before);
      EXPECT_EQ(read_bytes(outside), outside_bytes);
      EXPECT_FALSE(std::filesystem::exists(kept_aside()));
      // Left where it was; with a refused claim, the registration waits in newclnts.INI.
      struct stat st {};
      EXPECT_EQ(::lstat(at.c_str(), &st), 0);
      if (as_claim) {
        EXPECT_EQ(sections(pending_dos()), (std::vector<std::string>{"WS1"}));
      }

      std::vector<std::string> names;
      ASSERT_EQ(all_client_names(home(), names), kOk);
      EXPECT_EQ(names, as_claim ? (std::vector<std::string>{"WS1", "OLD"}) : (std::vector<std::string>{"OLD"}));
      if (!as_claim) {
        std::string refusal;
        EXPECT_EQ(register_client("WS2", "Windows", "3.11", &refusal), kCannotWrite);
        EXPECT_TRUE(refusal.starts_with("S:\\BRIMAX\\CLIENTS\\newclnts.INI is ")) << refusal;
        EXPECT_EQ(read_bytes(outside), outside_bytes);
        EXPECT_FALSE(std::filesystem::exists(dir_ / "none.INI"));
      }
      ::alarm(0);
      EXPECT_EQ(::lstat(at.c_str(), &st), 0);
    }
  }
}

// A keep-aside file that is a link cannot take the text: the merge stops (21)
// with a notice, keeps the claim and writes nothing through the link; once
// the link is gone the next merge completes, keeping the text aside once.
TEST_F(NewClients, AKeepAsideFileThatIsALinkStopsTheMergeAndKeepsTheClaim) {
  const std::filesystem::path outside = dir_ / "outside.txt";
  write_bytes(outside, "outside\n");
  std::filesystem::create_symlink(outside, kept_aside());
  write_bytes(pending(), "[X=1\r\n");
  ASSERT_EQ(register_client("WS1", "Windows", "3.11"), kOk);
  EXPECT_EQ(merge_new_clients(), kCannotWrite);
  const std::vector<std::string> notices = notices_take();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_TRUE(notices[0].starts_with("S:\\BRIMAX\\CLIENTS\\newclnts.BAD is a symbolic link: ")) << notices[0];
  EXPECT_EQ(read_bytes(outside), "outside\n");
  EXPECT_TRUE(std::filesystem::exists(claim()));

  std::filesystem::remove(kept_aside());
  ini_cache_clear();
  ASSERT_EQ(merge_new_clients(), kOk);
  EXPECT_FALSE(std::filesystem::exists(claim()));
  EXPECT_EQ(sections(clients()), std::vector<std::string>{"WS1"});
  const std::string kept = read_bytes(kept_aside());
  EXPECT_EQ(kept.substr(kept.find('\n') + 1), "[X=1\r\n");
}

// A save holds the store lock from its begin to its commit; a merge in another
// process waits for it (registrations do not: they never take that lock), and
// afterwards both the save's change and every registration are in clients.INI.
TEST_F(NewClients, AMergeWaitsForASaveHeldOpenAndBothLand) {
  write_bytes(host("clients.INI"), "[OLD]\r\nOS=x\r\nROLE=user\r\n");
  write_bytes(host("groups.INI"), "[Office]\r\nROLE=user\r\n");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    int code = 0;
    if (store_begin_edit() != kOk) code = 1;
    if (code == 0 && section_key_write(clients_work(), "OLD", "ROLE", "administrator") != kOk) code = 2;
    (void)!::write(ready[1], "x", 1);
    ::usleep(300'000);
    if (code == 0 && store_commit() != kOk) code = 3;
    _exit(code);
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  const auto started = std::chrono::steady_clock::now();
  for (const char* name : {"WS1", "WS2", "WS3"}) ASSERT_EQ(register_client(name, "Windows", "3.11"), kOk);
  const auto registered = std::chrono::steady_clock::now();
  ASSERT_EQ(merge_new_clients(), kOk);
  const auto merged = std::chrono::steady_clock::now();
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_LT(registered - started, std::chrono::milliseconds(200)) << "a registration waited for the save";
  EXPECT_GT(merged - started, std::chrono::milliseconds(150)) << "the merge did not wait for the save";
  ini_cache_clear();
  EXPECT_EQ(sections(clients()), (std::vector<std::string>{"OLD", "WS1", "WS2", "WS3"}));
  EXPECT_EQ(value(clients(), "OLD", "ROLE"), "administrator");
}

}  // namespace
}  // namespace bmx::admin
