// The administration API over a small installation: statuses, message
// numbers and texts, the save sequence, and registry access with its cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <functional>

#include "admin/api.hpp"
#include "admin/client_settings.hpp"
#include "admin/names.hpp"
#include "admin/store.hpp"
#include "common/scoped_restore.hpp"
#include "platform/ini_cache.hpp"
#include "nls/environment.hpp"
#include "platform/host.hpp"
#include "platform/profile.hpp"
#include "platform/timestamp.hpp"
#include "store_fixture.hpp"

namespace bmx::admin {
namespace {

using test::read_bytes;
using test::write_bytes;

// Fixture for the tests below. SetUp writes the same three files before each test, and the
// expected values rest on them: Office is held by WS1 and WS2, Lab by WS2 and WS3, and the
// CONFLICT RESOLUTION section gives the values used where a client's configurations disagree.
// Tests that need another store overwrite a file after SetUp.
class Api : public test::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    prepare_api();
    write_bytes(host("groups.INI"),
                "[Office]\r\nROLE=user\r\nEXE_HOME=shared\r\nSELECTION=mandatory\r\nOS=Windows 3.1\r\n"
                "NUMPRODL=1\r\nPRODUCTL1=CORE,MAIL\r\n[Lab]\r\nROLE=administrator\r\nEXE_HOME=local\r\n"
                "[CONFLICT RESOLUTION]\r\nROLE=user\r\nEXE_HOME=download\r\nSELECTION=optional\r\n");
    // The gaps here are deliberate inputs: WS3 has no OS and WS2 no OSVER, which the message table
    // below expects as 2612 and 2613. WS2 lists two configurations in one comma text.
    write_bytes(host("clients.INI"),
                "[WS1]\r\nOS=Windows\r\nOSVER=3.11\r\nNUMCONFL=1\r\nCONFL1=Office\r\n"
                "[WS2]\r\nOS=Windows NT\r\nNUMCONFL=1\r\nCONFL1=Office,Lab\r\n[WS3]\r\nNUMCONFL=1\r\nCONFL1=Lab\r\n");
    // CORE has a label, a version and a size, while MAIL's label is the empty text, so a look-up
    // of MAIL finds the record and still fails for its label (2658).
    write_bytes(host("windows.RGS"),
                "1 CORE CORE \"core.prd\" \"3.1.0.2\" \"Core Services\" 6144 \"03/14/97 09:12:40 AM\" [] \"\" true\n"
                "2 MAIL CORE \"mail.prd\" \"2.0\" \"\" 3072 \"03/14/97 09:12:40 AM\" [CORE] \"\" true false\n");
    // Runs after the files are in place. A failed assertion here keeps the test body from running,
    // but TearDown still follows.
    ASSERT_EQ(admin_init(), kOk);
  }
  // Undoes SetUp in reverse: the API is closed while the base fixture's directories are still set
  // up.
  void TearDown() override {
    admin_term();
    StoreTest::TearDown();
  }
  std::string message_;
};

// A writer that fails outside an edit holds nothing that reaches the disk
// later: its held writes go with it, before its lock is released.
TEST_F(Api, AWriterThatFailsOutsideAnEditLeavesNoHeldWritesBehind) {
  // The work copy starts with the bytes of the live file, so a removal of Office that reached the
  // disk would show as a difference between the two.
  write_bytes(host("groupst.INI"), read_bytes(host("groups.INI")));
  // The removal from the clients cannot read clientst.INI (a directory).
  std::filesystem::create_directory(host("clientst.INI"));
  ASSERT_NE(configuration_delete("Office", message_), kOk);
  EXPECT_EQ(admin_last_message_number(), 2609);
  // The flush has to come before the comparison: a write still held in memory would not be in the
  // file yet, and the two files would look equal for the wrong reason.
  ASSERT_EQ(ini_flush_all(), kOk);
  EXPECT_EQ(read_bytes(host("groupst.INI")), read_bytes(host("groups.INI")));
  EXPECT_FALSE(std::filesystem::exists(host("store.LCK")));
}

TEST_F(Api, ReadsConfigurationsAndTheirClients) {
  std::vector<std::string> names;
  ASSERT_EQ(configurations_get(names, message_), kOk);
  // In file order. CONFLICT RESOLUTION is a section of the same file but is not listed as a
  // configuration.
  EXPECT_EQ(names, (std::vector<std::string>{"Office", "Lab"}));
  std::vector<std::string> products;
  std::string role, exe_home, selection, os;
  // Asked for as "office" and stored as "Office": names are matched without regard to case, as
  // with "LAB" below.
  ASSERT_EQ(configuration_get("office", products, role, exe_home, selection, os, message_), kOk);
  EXPECT_EQ(products, (std::vector<std::string>{"CORE", "MAIL"}));
  EXPECT_EQ(role, "user");
  EXPECT_EQ(os, "Windows 3.1");
  std::vector<std::string> clients;
  ASSERT_EQ(configuration_clients_get("LAB", clients, message_), kOk);
  // WS2 counts although Lab is the second name in its list "Office,Lab"; the clients come in the
  // order of clients.INI.
  EXPECT_EQ(clients, (std::vector<std::string>{"WS2", "WS3"}));
  ASSERT_EQ(conflict_resolution_get(role, exe_home, selection, message_), kOk);
  EXPECT_EQ(exe_home, "download");
  EXPECT_EQ(message_, "") << "no message on success";
}

TEST_F(Api, UnchangedConfigurationWritesNothing) {
  ASSERT_EQ(edit_begin(message_), kOk);
  // Both snapshots are taken from the work copies after edit_begin, since those are the files an
  // edit writes to.
  const std::string groups = read_bytes(host("groupst.INI"));
  const std::string clients = read_bytes(host("clientst.INI"));
  // The same configuration as stored, given in other letter case and with the products in the
  // other order ("mail", "core" against CORE,MAIL). Neither difference may count as a change, or
  // the section would be rewritten and its clients refreshed.
  ASSERT_EQ(configuration_set("OFFICE", {"mail", "core"}, "USER", "shared", "Mandatory", "windows 3.1", message_), kOk);
  // Pushes any held write to the disk, so that the comparisons see it.
  ASSERT_EQ(profile_flush(), kOk);
  EXPECT_EQ(read_bytes(host("groupst.INI")), groups);
  EXPECT_EQ(read_bytes(host("clientst.INI")), clients) << "no client refreshed";
}

TEST_F(Api, SaveSequenceChangesTheLiveFilesOnlyAtCommit) {
  ASSERT_EQ(edit_begin(message_), kOk);
  // Kept to show that nothing done before the commit touches the live file.
  const std::string live_clients = read_bytes(host("clients.INI"));
  ASSERT_EQ(conflict_resolution_set("administrator", "shared", "optional", message_), kOk);
  ASSERT_EQ(configuration_set("Lab", {"CORE"}, "administrator", "local", "optional", "Windows NT", message_), kOk);
  // Lab's client list becomes WS1 alone. WS1 goes from "Office" to "Office,Lab", WS2 from
  // "Office,Lab" to "Office", and WS3 loses its only configuration.
  ASSERT_EQ(configuration_clients_set("Lab", {"ws1"}, message_), kOk);
  // Deleting Office takes it out of the clients' lists too: WS1 is left with "Lab", and WS2, which
  // had only Office after the step above, is left with none.
  ASSERT_EQ(configuration_delete("Office", message_), kOk);
  ASSERT_EQ(profile_flush(), kOk);
  // Read after the flush, so the edit's writes are on the disk by now, and they went to the work
  // copies.
  EXPECT_EQ(read_bytes(host("clients.INI")), live_clients);
  ASSERT_EQ(edit_commit(message_), kOk);

  std::vector<std::string> names;
  ASSERT_EQ(configurations_get(names, message_), kOk);
  EXPECT_EQ(names, (std::vector<std::string>{"Lab"}));
  std::string value;
  ASSERT_EQ(client_value_get("WS1", "CONFL", value, message_), kOk);
  EXPECT_EQ(value, "Lab");
  ASSERT_EQ(client_value_get("WS1", "ROLE", value, message_), kOk);
  // WS1's role was refreshed from Lab, the one configuration it has left; under Office it would be
  // "user".
  EXPECT_EQ(value, "administrator");
  ASSERT_EQ(client_value_get("WS2", "CONFL", value, message_), kOk);
  EXPECT_EQ(value, "New Clients") << "removed from Lab and Office";
  // A client under "New Clients" takes its values from the conflict resolution. The fixture's was
  // "download", so "shared" can only come from the value set earlier in this edit.
  ASSERT_EQ(client_value_get("WS2", "EXE_HOME", value, message_), kOk);
  EXPECT_EQ(value, "shared") << "the new conflict resolution";
}

TEST_F(Api, FailuresCarryTheirMessageNumbers) {
  // One failing call with the status and the message number it must give. The calls write their
  // results into the two variables below, which the lambdas hold by reference.
  struct Row {
    const char* what;
    Status status;
    int number;
    std::function<Status(std::string&)> call;
  };
  std::vector<std::string> out;
  std::string text;
  const Row rows[] = {
      {"set New Clients", kFailure, 2620,
       [](std::string& m) { return configuration_set("new clients", {}, "", "", "", "", m); }},
      {"assign New Clients", kFailure, 2620, [](std::string& m) { return configuration_clients_set("New Clients", {}, m); }},
      {"delete New Clients", kNewClientsDelete, 2607, [](std::string& m) { return configuration_delete("new clients", m); }},
      {"OS missing", kNotFound, 2612, [&](std::string& m) { return client_os_get("WS3", text, m); }},
      {"OSVER missing", kNotFound, 2613, [&](std::string& m) { return client_os_version_get("WS2", text, m); }},
      {"product not in file", kNotFound, 2652,
       [&](std::string& m) { return product_label_get("S:\\BRIMAX", "windows", nullptr, "NONE", text, m); }},
      {"empty label", kNotFound, 2658,
       [&](std::string& m) { return product_label_get("S:\\BRIMAX", "windows", nullptr, "mail", text, m); }},
      {"no registry file", kNoSuchFile, 2651,
       [&](std::string& m) { return products_get("S:\\BRIMAX", "dos", nullptr, out, m); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Preset so that a call which fails without setting its message is caught by the comparison
    // with the expected text.
    std::string message = "unset";
    EXPECT_EQ(r.call(message), r.status);
    // Read straight after the call, because the number belongs to the last message.
    EXPECT_EQ(admin_last_message_number(), r.number);
    std::string expected;
    ASSERT_EQ(message_get(r.number, expected), kOk);
    EXPECT_EQ(message, expected);
    // Equality alone would also hold if both texts were the same fallback wording, so a text
    // containing "not found" is ruled out separately.
    EXPECT_EQ(message.find("not found"), std::string::npos) << "our own text: " << message;
  }
}

// What the store cannot hold is refused before anything is written: a name
// that would not read back (98), a value that would break the file, and a
// product name holding a comma, which the stored comma text would split in two (7).
TEST_F(Api, ConfigurationsTheStoreCannotHoldAreRefusedAndNothingIsWritten) {
  // One refused configuration. In each row a single argument is bad and the others are acceptable,
  // so the status points to that argument.
  struct Row {
    const char* what;
    std::string name;
    std::vector<std::string> products;
    std::string role;
    Status status;
  };
  // The rows aim at the existing Lab as well as at a new name, Spare, which must not leave a new
  // section behind. The role holding a line break would otherwise start a second [Office] section
  // in the file.
  const Row rows[] = {
      {"name with a blank in front", " Lab", {"CORE"}, "user", kNoRecord},
      {"name with a comma", "Lab,2", {"CORE"}, "user", kNoRecord},
      {"product with a comma", "Lab", {"CORE,MAIL"}, "user", kMalformed},
      {"product with a comma, new configuration", "Spare", {"CORE", "MAIL,X"}, "user", kMalformed},
      {"role over two lines", "Lab", {"CORE"}, "user\r\n[Office]", kMalformed},
      {"role longer than a value", "Lab", {"CORE"}, std::string(1023, 'r'), kMalformed},
  };
  ASSERT_EQ(edit_begin(message_), kOk);
  // The snapshot below must be what is on the disk, so the writes made by edit_begin are flushed
  // first.
  ASSERT_EQ(profile_flush(), kOk);
  const std::string groups = read_bytes(host("groupst.INI"));
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(configuration_set(r.name, r.products, r.role, "local", "", "", message_), r.status);
    // Flushed for each row, so a partial write is reported under the row that caused it and not
    // under a later one.
    ASSERT_EQ(profile_flush(), kOk);
    EXPECT_EQ(read_bytes(host("groupst.INI")), groups);
  }
  edit_end();
}

TEST_F(Api, WithoutASharedHomeEveryStoreFunctionSays2601) {
  // Replaces the local file after admin_init has already succeeded, so the calls must notice that
  // the shared home is gone and not rely on what the start found.
  write_bytes(dir_ / "local" / "BRIMAX.INI", "[Brimax]\r\n");
  std::vector<std::string> names;
  std::string text;
  for (auto call : std::vector<std::function<Status(std::string&)>>{
           [&](std::string& m) { return configurations_get(names, m); },
           [&](std::string& m) { return clients_get(names, m); },
           [&](std::string& m) { return client_os_get("WS1", text, m); },
           [&](std::string& m) { return configuration_delete("Lab", m); },
       }) {
    // A fresh string for each call, so a text that is present was written by this call and not by
    // the one before.
    std::string message;
    EXPECT_EQ(call(message), kNotFound);
    EXPECT_EQ(admin_last_message_number(), 2601);
    EXPECT_FALSE(message.empty());
  }
  std::string message;
  EXPECT_NE(edit_begin(message), kOk);
  // The same missing home gives another number here: 2601 from a plain store call, 2616 from
  // edit_begin.
  EXPECT_EQ(admin_last_message_number(), 2616) << "a failed look-up in a copy is a copy failure";
}

TEST_F(Api, RegistryGettersShareOneReadThroughTheCache) {
  // The counter runs on across tests, so only differences from this starting value are compared.
  const long before = registry_files_opened();
  std::string label, version, size;
  ASSERT_EQ(product_label_get("S:\\BRIMAX", "windows", nullptr, "core", label, message_), kOk);
  // Home, platform and product are spelled in another case and the client is an empty text where
  // the first call passes null. These must count as the same registry, or the file would be opened
  // a second time.
  ASSERT_EQ(product_version_get("s:\\brimax", "WINDOWS", "", "CORE", version, message_), kOk);
  ASSERT_EQ(product_size_get("S:\\BRIMAX", "windows", nullptr, "Core", size, message_), kOk);
  EXPECT_EQ(label, "Core Services");
  EXPECT_EQ(version, "3.1.0.2");
  EXPECT_EQ(size, "6144");
  EXPECT_EQ(registry_files_opened() - before, 1);
  // A product that is not there reads the file again and keeps the cached record.
  EXPECT_EQ(product_label_get("S:\\BRIMAX", "windows", nullptr, "NONE", label, message_), kNotFound);
  ASSERT_EQ(product_version_get("S:\\BRIMAX", "windows", nullptr, "CORE", version, message_), kOk);
  // Two in all: one for the first three getters and one for the search for NONE. The version
  // look-up of CORE after it opened nothing, which shows that the failed search did not push out
  // the cached record.
  EXPECT_EQ(registry_files_opened() - before, 2);
  std::vector<std::string> products;
  ASSERT_EQ(products_get("S:\\BRIMAX", "windows", nullptr, products, message_), kOk);
  EXPECT_EQ(products, (std::vector<std::string>{"CORE", "MAIL"}));
}

// The fields of many products in one read give what one look-up of each
// gives, and fail where it fails, with its status, message and detail.
TEST_F(Api, DescriptionsOfManyProductsInOneReadAreEachOnesLookUp) {
  // One record for each outcome: MAIL has a label but no version, BARE a version but no label, and
  // CORE appears twice with different data to show which record wins.
  write_bytes(dir_ / "share" / "BRIMAX" / "BMXINST" / "windows.RGS",
              "1 CORE CORE \"core.prd\" \"3.1.0.2\" \"Core Services\" 6144 \"03/14/97 09:12:40 AM\" [] \"\" true\n"
              "2 MAIL MAIL \"mail.prd\" \"\" \"Mail\" 10 \"03/14/97 09:12:40 AM\" [] \"\" true\n"
              "3 BARE BARE \"bare.prd\" \"1.0\" \"\" 10 \"03/14/97 09:12:40 AM\" [] \"\" true\n"
              "4 CORE CORE \"core.prd\" \"9.9\" \"Second Core\" 1 \"03/14/97 09:12:40 AM\" [] \"\" true\n");
  // The results are matched to this list by position. NONE has no record, and "core" and "CORE"
  // are the same product asked for twice, which must give two entries.
  const std::vector<std::string> asked = {"MAIL", "NONE", "core", "CORE", "BARE"};
  std::vector<ProductDescription> described;
  const long before = registry_files_opened();
  ASSERT_EQ(products_describe("S:\\BRIMAX", "windows", nullptr, asked, described, message_), kOk);
  EXPECT_EQ(registry_files_opened() - before, 1);
  ASSERT_EQ(described.size(), asked.size());
  // The single getters serve as the reference, called in the order label, version, size. The first
  // one that fails for a product is the field its description must name in failed.
  for (std::size_t i = 0; i < asked.size(); ++i) {
    SCOPED_TRACE(asked[i]);
    std::string label, version, size, m;
    const Status label_st = product_label_get("S:\\BRIMAX", "windows", nullptr, asked[i], label, m);
    // Taken at once, because the next call may replace the last message and its detail.
    const std::string label_detail = admin_last_message_detail();
    const ProductDescription& d = described[i];
    if (label_st != kOk) {
      EXPECT_EQ(d.failed, ProductField::kLabel);
      EXPECT_EQ(d.status, label_st);
      EXPECT_EQ(d.message, m);
      EXPECT_EQ(d.detail, label_detail);
      EXPECT_EQ(d.number, admin_last_message_number());
      continue;
    }
    EXPECT_EQ(d.label, label);
    const Status version_st = product_version_get("S:\\BRIMAX", "windows", nullptr, asked[i], version, m);
    if (version_st != kOk) {
      EXPECT_EQ(d.failed, ProductField::kVersion);
      EXPECT_EQ(d.status, version_st);
      EXPECT_EQ(d.message, m);
      continue;
    }
    EXPECT_EQ(d.version, version);
    // An assertion, since the products that get this far, the two spellings of CORE, have a size.
    ASSERT_EQ(product_size_get("S:\\BRIMAX", "windows", nullptr, asked[i], size, m), kOk);
    EXPECT_EQ(d.size, size);
    EXPECT_EQ(d.failed, ProductField::kNone);
  }
  // The first record of a name is the one looked up; the failures are those of the getters.
  EXPECT_EQ(described[2].label, "Core Services");
  EXPECT_EQ(described[2].size, "6144");
  EXPECT_EQ(described[0].failed, ProductField::kVersion);
  EXPECT_EQ(described[1].failed, ProductField::kLabel);
  EXPECT_EQ(described[4].failed, ProductField::kLabel);
  // A failed label does not keep the later fields from being filled: failed names the first field
  // that is missing, and BARE's version is still delivered.
  EXPECT_EQ(described[4].version, "1.0");
  // A home without a registry file: the call fails, and so does each product.
  EXPECT_NE(products_describe("S:\\NOWHERE", "windows", nullptr, asked, described, message_), kOk);
  // The vector still held the results of the good read, where both CORE entries had kNone. Finding
  // kLabel in all five shows that the failed call replaced them.
  ASSERT_EQ(described.size(), asked.size());
  for (const ProductDescription& d : described) EXPECT_EQ(d.failed, ProductField::kLabel);
}

TEST_F(Api, ClientNamesCannotChooseAnotherFile) {
  // WS1's own registry holds one product where windows.RGS holds two, so the count of 1 below
  // shows which file was read.
  write_bytes(dir_ / "share" / "BRIMAX" / "CLIENTS" / "WS1.RGS",
              "1 CORE CORE \"core.prd\" \"3.1\" \"Core\" 1 \"03/14/97 09:12:40 AM\" [] \"\" true\n");
  std::vector<std::string> products;
  ASSERT_EQ(products_get("S:\\BRIMAX", "windows", "WS1", products, message_), kOk);
  EXPECT_EQ(products.size(), 1u);
  const long before = registry_files_opened();
  // Separators of both kinds, a drive prefix and the parent directory. The first two lead from
  // CLIENTS to the existing windows.RGS, so joined into a path unchecked they would succeed and
  // list its products.
  for (const char* bad : {"..\\BMXINST\\windows", "../BMXINST/windows", "C:WS1", "..", "a/b"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(products_get("S:\\BRIMAX", "windows", bad, products, message_), kNoSuchFile);
  }
  // The status is the one a missing file gives, so only the counter shows that the names were
  // refused before an open was tried.
  EXPECT_EQ(registry_files_opened(), before) << "no file opened";
}

TEST_F(Api, HomesByHostVariant) {
  std::vector<std::string> homes;
  ASSERT_EQ(homes_get("Windows", homes), kOk);
  EXPECT_EQ(homes, (std::vector<std::string>{"S:\\BRIMAX"}));
  EXPECT_EQ(homes_get("Netware", homes), kOk);
  // A known variant without homes succeeds and empties the vector, which still held S:\BRIMAX from
  // the call before. A variant it does not know, such as "nt" below, fails.
  EXPECT_TRUE(homes.empty());
  EXPECT_EQ(homes_get("nt", homes), kFailure);
}

TEST_F(Api, LanguageIsTheAbbreviationInSmallLetters) {
  std::string abbreviation;
  ASSERT_EQ(language_get(abbreviation, message_), kOk);
  EXPECT_EQ(abbreviation, "us");
  // It names the resource module kvxres<abbreviation>.dll: the table's letters
  // whatever the user's set, so an EBCDIC set gives "d", not its byte for "D".
  const test::ScopedRestore forget{[] { language_environment_forget(); }};
  const std::string section = "[Brimax]\r\n";
  const std::string win_ini = read_bytes(dir_ / "WIN.INI");
  // The loop cuts the section header off by its length, which is only right if the file starts
  // with exactly this header.
  ASSERT_EQ(win_ini.rfind(section, 0), 0u);
  struct Case {
    const char* nls_lang;
    const char* abbreviation;
  } cases[] = {
      {"GERMAN_GERMANY.WE8EBCDIC37", "d"},
      {"CANADIAN FRENCH_CANADA.WE8EBCDIC500", "frc"},
      {"JAPANESE_JAPAN.JA16SJIS", "ja"},
      {"GERMAN_GERMANY.WE8ISO8859P1", "d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nls_lang);
    // Built from the original text on each turn, so the NLS_LANG lines do not pile up; the new
    // line goes directly under the header and thus into the [Brimax] section.
    write_bytes(dir_ / "WIN.INI", section + "NLS_LANG=" + c.nls_lang + "\r\n" + win_ini.substr(section.size()));
    // The language environment is kept once it has been read, so without this the next call would
    // answer from the previous turn's setting.
    language_environment_forget();
    ASSERT_EQ(language_get(abbreviation, message_), kOk);
    EXPECT_EQ(abbreviation, c.abbreviation);
  }
}

TEST_F(Api, ClientsGetMergesRegistrationsFirst) {
  write_bytes(pending(),
              "[NEW1]\r\nNUMCONFL=1\r\nCONFL1=New Clients\r\nOS=Windows\r\nOSVER=3.11\r\nROLE=ADMINISTRATOR\r\n"
              "EXE_HOME=SHARED\r\nTIMESTAMP=2026.01.01.11.00.00\r\n");
  std::vector<std::string> clients;
  ASSERT_EQ(clients_get(clients, message_), kOk);
  // The merged registration comes after the stored clients, and its file is gone once it has been
  // taken in.
  EXPECT_EQ(clients, (std::vector<std::string>{"WS1", "WS2", "WS3", "NEW1"}));
  EXPECT_FALSE(std::filesystem::exists(pending()));
}

// The shared home's Brimax.INI without CLIENTS_DIR: no clients directory, so
// nothing is merged, and the listing fails as a listing (23, 2619), leaving
// every file as it was.
TEST_F(Api, WithoutAClientsDirectoryTheListingFailsAndNothingIsMerged) {
  write_bytes(dir_ / "share" / "BRIMAX" / "Brimax.INI", "[Shared Brimax]\r\nSHARED_BRIMAX_HOME=F:\\BRIMAX\r\n");
  const std::string registration = "[NEW1]\r\nNUMCONFL=1\r\nCONFL1=New Clients\r\nOS=Windows\r\n";
  write_bytes(pending(), registration);
  const std::string clients_before = read_bytes(host("clients.INI"));
  // Filled beforehand to show that a failed listing empties the vector and does not leave old
  // names for the caller.
  std::vector<std::string> clients = {"stale"};
  std::string message = "unset";
  EXPECT_EQ(clients_get(clients, message), kBadName);
  EXPECT_EQ(admin_last_message_number(), 2619);
  std::string expected;
  ASSERT_EQ(message_get(2619, expected), kOk);
  EXPECT_EQ(message, expected);
  EXPECT_EQ(clients, std::vector<std::string>{});
  EXPECT_EQ(read_bytes(pending()), registration);
  EXPECT_EQ(read_bytes(host("clients.INI")), clients_before);
  EXPECT_FALSE(std::filesystem::exists(host("clientst.INI")));
}

// What one call read is kept for the next only while the files stay as they
// were: a client list or a client changed by another process between two
// calls is what the second call sees.
TEST_F(Api, ChangesByAnotherProcessBetweenCallsAreSeen) {
  std::vector<std::string> clients;
  ASSERT_EQ(configuration_clients_get("Office", clients, message_), kOk);
  ASSERT_EQ(clients, (std::vector<std::string>{"WS1", "WS2"}));
  ASSERT_EQ(clients_get(clients, message_), kOk);
  ASSERT_EQ(clients, (std::vector<std::string>{"WS1", "WS2", "WS3"}));
  // Written past the API, as another process would. WS1 moves from Office to Lab, WS3 from Lab to
  // Office, and WS4 is new, so answers kept from the first calls would be wrong for both lists.
  write_bytes(host("clients.INI"),
              "[WS1]\r\nOS=Windows\r\nOSVER=3.11\r\nNUMCONFL=1\r\nCONFL1=Lab\r\n"
              "[WS2]\r\nOS=Windows NT\r\nNUMCONFL=1\r\nCONFL1=Office,Lab\r\n[WS3]\r\nNUMCONFL=1\r\nCONFL1=Office\r\n"
              "[WS4]\r\nOS=Windows\r\nNUMCONFL=1\r\nCONFL1=Office\r\n");
  ASSERT_EQ(configuration_clients_get("Office", clients, message_), kOk);
  EXPECT_EQ(clients, (std::vector<std::string>{"WS2", "WS3", "WS4"}));
  ASSERT_EQ(clients_get(clients, message_), kOk);
  EXPECT_EQ(clients, (std::vector<std::string>{"WS1", "WS2", "WS3", "WS4"}));
  std::string os;
  ASSERT_EQ(client_os_get("WS4", os, message_), kOk);
  EXPECT_EQ(os, "Windows");
}

// Within a save, each call sees what the calls before it wrote: the lists a
// configuration_clients_set changed are what the next operations read.
TEST_F(Api, EachCallOfASaveSeesWhatTheCallsBeforeItWrote) {
  ASSERT_EQ(edit_begin(message_), kOk);
  ASSERT_EQ(configuration_clients_set("Lab", {"WS1"}, message_), kOk);
  std::string list;
  ASSERT_EQ(section_key_read(clients_work(), "WS1", "CONFL", list), kOk);
  // The new configuration is added at the end of the client's list. WS2 drops to "Office" and WS3,
  // which had only Lab, falls back to "New Clients".
  EXPECT_EQ(list, "Office,Lab");
  ASSERT_EQ(section_key_read(clients_work(), "WS3", "CONFL", list), kOk);
  EXPECT_EQ(list, "New Clients");
  // An empty list removes Office from its clients: WS1 keeps "Lab", and WS2 has nothing left. This
  // is only right if the call reads the lists as the previous call left them.
  ASSERT_EQ(configuration_clients_set("Office", {}, message_), kOk);
  ASSERT_EQ(section_key_read(clients_work(), "WS1", "CONFL", list), kOk);
  EXPECT_EQ(list, "Lab");
  ASSERT_EQ(configuration_delete("Lab", message_), kOk);
  for (const char* client : {"WS1", "WS2", "WS3"}) {
    SCOPED_TRACE(client);
    ASSERT_EQ(section_key_read(clients_work(), client, "CONFL", list), kOk);
    EXPECT_EQ(list, "New Clients");
  }
  ASSERT_EQ(edit_commit(message_), kOk);
  std::vector<std::string> clients;
  ASSERT_EQ(configuration_clients_get("Office", clients, message_), kOk);
  // Office itself still exists, but its clients were taken away within the edit and the commit
  // made that live.
  EXPECT_TRUE(clients.empty());
}

// Each client's list stored as given, and each changed client refreshed as a
// refresh derives it; a list already stored so is not written; a name the
// store refuses, a client given twice or "New Clients" among other names
// stops the call before anything is written.
TEST_F(Api, ClientListsAreSetAsGivenAndRefreshedInOneCall) {
  ASSERT_EQ(edit_begin(message_), kOk);
  ASSERT_EQ(profile_flush(), kOk);
  const std::string before = read_bytes(host("clientst.INI"));
  // Each entry has one thing that must be refused. In the first three a valid change for WS1 comes
  // first, so a call that checked while writing would already have changed the file; in the third,
  // "ws1" and "WS1" are the same client.
  const std::vector<std::vector<ClientConfigurations>> refused = {
      {{"WS1", {"Lab"}}, {"WS2", {"a,b"}}},
      {{"WS1", {"Lab"}}, {" WS2", {}}},
      {{"ws1", {"Lab"}}, {"WS1", {}}},
      {{"WS1", {"New Clients", "Lab"}}}};
  for (std::size_t i = 0; i < refused.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(client_configurations_set(refused[i], message_), kOk);
    ASSERT_EQ(profile_flush(), kOk);
    EXPECT_EQ(read_bytes(host("clientst.INI")), before);
  }

  // WS1 changes from "Office" to two names, WS2 from two names to none, and WS3 is given the list
  // it already has.
  ASSERT_EQ(client_configurations_set({{"WS1", {"Lab", "Office"}}, {"WS2", {}}, {"WS3", {"Lab"}}}, message_), kOk);
  std::string value;
  ASSERT_EQ(section_key_read(clients_work(), "WS1", "CONFL", value), kOk);
  EXPECT_EQ(value, "Lab,Office") << "in the order given";
  ASSERT_EQ(section_key_read(clients_work(), "WS2", "CONFL", value), kOk);
  EXPECT_EQ(value, "New Clients");
  for (const char* client : {"WS1", "WS2"}) {
    for (const char* key : {"ROLE", "EXE_HOME"}) {
      SCOPED_TRACE(std::string(client) + " " + key);
      std::string stored, derived;
      ASSERT_EQ(section_key_read(clients_work(), client, key, stored), kOk);
      // effective_value works out what a refresh should store, so the check does not depend on
      // fixed texts.
      ASSERT_EQ(effective_value(client, key, derived), kOk);
      EXPECT_EQ(stored, derived);
    }
  }
  ASSERT_EQ(section_key_read(clients_work(), "WS1", "EXE_HOME", value), kOk);
  EXPECT_EQ(value, "download") << "Lab and Office disagree: the conflict resolution";
  ASSERT_EQ(section_key_read(clients_work(), "WS3", "TIMESTAMP", value), kOk);
  // The fixture gives no client a TIMESTAMP, so an empty value means that no refresh has touched
  // the section; WS1 below shows the other side.
  EXPECT_EQ(value, "") << "WS3's list was already stored so: not refreshed";
  ASSERT_EQ(section_key_read(clients_work(), "WS1", "TIMESTAMP", value), kOk);
  EXPECT_NE(value, "");
}

// Changing the membership of a few clients gives, byte for byte, what
// setting the configuration's whole client list gives: the lists, their
// refresh, "New Clients" dropped and given back. Only the named clients are
// looked at, each in the spelling the listing has.
TEST_F(Api, ChangingSomeClientsWritesWhatSettingTheWholeListWrites) {
  // A refresh stores a TIMESTAMP, so the clock is held still; otherwise the two runs could differ
  // in that key alone.
  const std::time_t now = 852076800;
  time_fix(&now);
  write_bytes(dir_ / "share" / "BRIMAX" / "CLIENTS" / "newclnts.INI",
              "[Pend]\r\nNUMCONFL=1\r\nCONFL1=New Clients\r\nOS=Windows NT\r\n");
  const std::string groups = read_bytes(host("groups.INI")), clients = read_bytes(host("clients.INI"));
  // One change of membership. changed holds the expected flag for each given client, by position.
  struct Case {
    const char* configuration;
    std::vector<std::string> clients;
    bool add;
    std::vector<bool> changed;
  };
  // In the fourth case "pend" and "WS1" join Lab, "NOPE" is no client, and the second "ws1" finds
  // the client already added by the first, giving true, false, true, false. The second and fifth
  // cases ask for what is already so and change nothing.
  const Case cases[] = {
      {"Lab", {"WS1"}, true, {true}},
      {"Lab", {"ws3"}, true, {false}},
      {"Office", {"WS1", "ws2"}, false, {true, true}},  // WS1's emptied list becomes "New Clients"
      {"Lab", {"pend", "NOPE", "WS1", "ws1"}, true, {true, false, true, false}},
      {"Office", {"WS3"}, false, {false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.configuration) + (c.add ? " add " : " remove ") + c.clients.front());
    std::string by_list, by_change;
    // Both ways start from the same live files, written back at the top of each run, so a
    // difference in the result can only come from the way the change was made.
    for (bool whole_list : {true, false}) {
      write_bytes(host("groups.INI"), groups);
      write_bytes(host("clients.INI"), clients);
      ASSERT_EQ(edit_begin(message_), kOk);
      if (whole_list) {
        std::vector<std::string> members, stored;
        ASSERT_EQ(configuration_clients_get(c.configuration, members, message_), kOk);
        // Turns the given names into the spelling of the listing, so the whole list is written
        // with the names the other way must also arrive at.
        ASSERT_EQ(client_names_get(c.clients, stored, message_), kOk);
        for (const std::string& n : stored) {
          if (n.empty()) continue;
          // Compared without regard to case, so a client given twice is added once, and one that
          // is not a member is left out of the removal.
          auto it = std::find_if(members.begin(), members.end(), [&](const std::string& m) { return names_equal(m, n); });
          if (c.add && it == members.end()) members.push_back(n);
          if (!c.add && it != members.end()) members.erase(it);
        }
        ASSERT_EQ(configuration_clients_set(c.configuration, members, message_), kOk);
      } else {
        std::vector<bool> changed;
        ASSERT_EQ(configuration_clients_change(c.configuration, c.clients, c.add, changed, message_), kOk);
        EXPECT_EQ(changed, c.changed);
      }
      ASSERT_EQ(profile_flush(), kOk);
      (whole_list ? by_list : by_change) = read_bytes(host("clientst.INI"));
      // Ends the edit without a commit, before the next run rewrites the live files and begins its
      // own.
      edit_end();
    }
    EXPECT_EQ(by_change, by_list);
  }
  std::vector<std::string> stored;
  ASSERT_EQ(client_names_get({"PEND", "ws2", "nope", ""}, stored, message_), kOk);
  // One entry for each name asked for, in the same order; an unknown name and an empty one both
  // give an empty text.
  EXPECT_EQ(stored, (std::vector<std::string>{"Pend", "WS2", "", ""}));
  std::vector<bool> changed;
  EXPECT_EQ(configuration_clients_change("New Clients", {"WS1"}, true, changed, message_), kFailure);
  EXPECT_EQ(admin_last_message_number(), 2620);
  time_fix(nullptr);
}

}  // namespace
}  // namespace bmx::admin
