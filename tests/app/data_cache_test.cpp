// The administration data cache on real store files: what a load reads and
// in which order it stops, the error box, the OS and settings texts, the
// save and delete of configurations with their failures, and the conflict
// resolution.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/data_cache.hpp"
#include "app_fixture.hpp"
#include "platform/fault.hpp"
#include "platform/profile.hpp"

namespace bmx::app::test {
namespace {

using DataCache = AppTest;

// An unresolved reference has no entry to take a name from, so it is written as "?" followed by
// its index. A product that is not installed carries index -1 and comes out as "?-1".
std::vector<std::string> Names(const std::vector<CProductRef>& refs) {
  std::vector<std::string> out;
  for (const CProductRef& r : refs)
    out.push_back(r.IsResolved() ? r.GetEntry()->name : "?" + std::to_string(r.Index()));
  return out;
}

// The overload for clients writes a bare "?" for an unresolved reference, without its index.
std::vector<std::string> Names(const std::vector<CClientRef>& refs) {
  std::vector<std::string> out;
  for (const CClientRef& r : refs) out.push_back(r.IsResolved() ? r.GetEntry()->name : "?");
  return out;
}

// Builds the whole text of an error box. With an empty message it ends after the blank line, which
// gives the head that other tests look for at the start of a box when the message text itself is
// not pinned.
std::string Box(const std::string& operation, const std::string& message) {
  return "An error occurred in the Installer API:" + operation + ":\n\n" + message;
}

TEST_F(DataCache, LoadAllReadsProductsConfigurationsAndClients) {
  CDataCache cache;
  ASSERT_TRUE(cache.LoadAll());
  EXPECT_TRUE(backend_.MessageBoxes().empty());

  // The size is an ASSERT because the lines below index into the list: a shorter list ends the
  // test here instead of being read past its end. The same pattern guards the other lists.
  ASSERT_EQ(cache.Products().size(), 4u);
  const CProductEntry& core = *cache.Products()[0];
  EXPECT_EQ(core.index, 0);
  EXPECT_EQ(core.name, "CORE");
  EXPECT_EQ(core.label, "Core Services");
  EXPECT_EQ(core.version, "3.1");
  EXPECT_EQ(core.os_kind, 4);
  EXPECT_EQ(core.size, "6144");
  EXPECT_EQ(cache.Products()[3]->index, 3);

  ASSERT_EQ(cache.Configurations().size(), 2u);
  const CConfigEntry& office = *cache.Configurations()[0];
  EXPECT_EQ(office.name, "Office");
  EXPECT_EQ(office.index, 0);
  EXPECT_EQ(office.os_code, 4);
  // The three settings are the administrator flag, the mandatory flag and the executable home,
  // where 0 is shared, 1 is local and 2 is download. Office is therefore user, mandatory, shared.
  EXPECT_EQ(office.settings, (CConfigSettings{0, 1, 0}));
  EXPECT_EQ(Names(office.products), (std::vector<std::string>{"CORE", "MAIL"}));
  EXPECT_EQ(Names(office.clients), (std::vector<std::string>{"WS1", "WS2"}));
  const CConfigEntry& lab = *cache.Configurations()[1];
  EXPECT_EQ(lab.index, 1);
  EXPECT_EQ(lab.os_code, 2);
  // Administrator, optional and local, so each field differs from Office's and a mix-up of the two
  // entries would show.
  EXPECT_EQ(lab.settings, (CConfigSettings{1, 0, 1}));
  // The product that is not installed keeps an unresolved reference and its name.
  EXPECT_EQ(Names(lab.products), (std::vector<std::string>{"CORE", "SQL", "?-1"}));
  EXPECT_EQ(lab.uninstalled_products, (std::vector<std::string>{"GONE"}));
  EXPECT_EQ(Names(lab.clients), (std::vector<std::string>{"WS2", "WS3"}));

  ASSERT_EQ(cache.Clients().size(), 4u);
  struct Row {
    const char* name;
    int os_code;
    const char* version;
  };
  // WS4 stands for a client without usable OS values: its code is 0 and its version is empty, and
  // the load still succeeds.
  const Row rows[] = {{"WS1", 1, "3.11"}, {"WS2", 2, "3.51"}, {"WS3", 5, "4.0"}, {"WS4", 0, ""}};
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    const CClientEntry& c = *cache.Clients()[i];
    EXPECT_EQ(c.index, static_cast<int>(i));
    EXPECT_EQ(c.name, rows[i].name);
    EXPECT_EQ(c.os_code, rows[i].os_code);
    EXPECT_EQ(c.os_version, rows[i].version);
  }

  // The reference lists for the pages, in cache order; look-ups by index and name.
  EXPECT_EQ(Names(cache.ProductRefs()), (std::vector<std::string>{"CORE", "MAIL", "SQL", "DRAW"}));
  EXPECT_EQ(Names(cache.ClientRefs()), (std::vector<std::string>{"WS1", "WS2", "WS3", "WS4"}));
  EXPECT_EQ(cache.ConfigRefs().size(), 2u);
  // The index counts from 0 in load order, so 2 gives the third client, WS3. An index past the
  // end, such as 9 with four clients, gives an unresolved reference rather than an error.
  EXPECT_EQ(cache.ClientByIndex(2).GetEntry()->name, "WS3");
  EXPECT_FALSE(cache.ClientByIndex(9).IsResolved());
  EXPECT_FALSE(cache.ProductByName("core").IsResolved()) << "names are compared with case";
  // References compare equal when they refer to the same entry, whichever look-up produced them.
  EXPECT_TRUE(cache.ProductByName("SQL") == cache.ProductByIndex(2));
}

// A second LoadAll appends every entry again; look-ups by name still give the
// first entry of each name, and the configurations loaded again refer to it.
TEST_F(DataCache, LoadingAgainKeepsNameLookUpsOnTheFirstEntries) {
  CDataCache cache;
  ASSERT_TRUE(cache.LoadAll());
  ASSERT_TRUE(cache.LoadAll());
  // Four clients, four products and two configurations are each doubled. The second copies start
  // at position 4 for clients and products and at position 2 for configurations.
  ASSERT_EQ(cache.Clients().size(), 8u);
  ASSERT_EQ(cache.Products().size(), 8u);
  ASSERT_EQ(cache.Configurations().size(), 4u);
  EXPECT_EQ(cache.ClientByName("WS3").GetEntry(), cache.Clients()[2].get());
  EXPECT_EQ(cache.ProductByName("DRAW").GetEntry(), cache.Products()[3].get());
  EXPECT_FALSE(cache.ClientByName("ws3").IsResolved()) << "names are compared with case";
  EXPECT_FALSE(cache.ClientByName("WS9").IsResolved());
  // Position 3 is the second copy of Lab: two entries from the first load, then Office and Lab
  // again.
  const CConfigEntry& lab_again = *cache.Configurations()[3];
  ASSERT_EQ(lab_again.clients.size(), 2u);
  // WS2 exists at positions 1 and 5 by now. The comparison is by address, because both copies have
  // the same name and only the pointer tells which one was found.
  EXPECT_EQ(lab_again.clients[0].GetEntry(), cache.Clients()[1].get());
  EXPECT_EQ(lab_again.clients[1].GetEntry(), cache.Clients()[2].get());
  EXPECT_EQ(lab_again.products[1].GetEntry(), cache.Products()[2].get());
}

// Past 65 536 clients every client keeps an index of its own, and a save
// writes the client it was given, not one 65 536 places earlier.
TEST_F(DataCache, SeventyThousandClientsKeepDistinctIndexesAndASaveWritesTheRightOne) {
  // The count has to exceed 65 536, so that an index cut to 16 bits would repeat: 65537 would
  // become 1.
  constexpr int kCount = 70000;
  std::string clients;
  // Every client starts in Office alone, so a client that gains Lab is told apart from an
  // untouched one by its CONFL1 value.
  for (int i = 0; i < kCount; ++i)
    clients += "[C" + std::to_string(i) + "]\r\nOS=Windows\r\nNUMCONFL=1\r\nCONFL1=Office\r\n";
  write_bytes(host("clients.INI"), clients);
  CDataCache cache;
  ASSERT_TRUE(cache.LoadAll());
  ASSERT_EQ(cache.Clients().size(), static_cast<std::size_t>(kCount));
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(cache.Clients()[i]->index, i);
  // The last index that fits 16 bits, the first two that do not, and the last client of all.
  for (const int i : {65535, 65536, 65537, kCount - 1}) {
    const CClientRef ref = cache.ClientByIndex(i);
    ASSERT_TRUE(ref.IsResolved()) << i;
    EXPECT_EQ(ref.GetEntry()->name, "C" + std::to_string(i));
    EXPECT_EQ(ref.Index(), i);
  }
  EXPECT_FALSE(cache.ClientByIndex(kCount).IsResolved());

  CConfigEntry& lab = *cache.Configurations()[1];
  ASSERT_EQ(lab.name, "Lab");
  // Lab's list becomes the single client 65537. If the index were shortened on the way to the
  // store, the save would add Lab to C1 instead, which is why C1 is checked as well.
  lab.clients = {cache.ClientByIndex(65537)};
  std::string message;
  // The edit must be open before the save. Until a commit, the results are looked for in the
  // working files, here clientst.INI, and not in the live clients.INI.
  ASSERT_EQ(admin::edit_begin(message), kOk);
  ASSERT_TRUE(cache.SaveConfigurations({CConfigRef(&lab)}));
  ASSERT_EQ(profile_flush(), kOk);
  EXPECT_EQ(Key("clientst.INI", "C65537", "CONFL1"), "Office,Lab");
  EXPECT_EQ(Key("clientst.INI", "C1", "CONFL1"), "Office");
  // Ends the edit without a commit, since the test only needs the working file.
  admin::edit_end();
}

TEST_F(DataCache, AProductWhoseDetailsCannotBeReadIsLeftOutAfterItsErrorBox) {
  // Row 2 has an empty label and row 3 an empty version. Each costs one box and drops its product,
  // while the load as a whole still returns true with CORE and DRAW.
  write_bytes(host("windows.RGS"),
              "1 CORE CORE \"core.prd\" \"3.1\" \"Core Services\" 6144 \"03/14/97 09:12:40 AM\" [] \"\" true\n"
              "2 MAIL CORE \"mail.prd\" \"2.0\" \"\" 3072 \"03/14/97 09:12:40 AM\" [CORE] \"\" true\n"
              "3 SQL CORE \"sql.prd\" \"\" \"SQL Client\" 4096 \"03/14/97 09:12:40 AM\" [CORE] \"\" true\n"
              "4 DRAW CORE \"draw.prd\" \"1.0\" \"Drawing\" 2048 \"03/14/97 09:12:40 AM\" [] \"\" true\n");
  CDataCache cache;
  ASSERT_TRUE(cache.LoadAll());
  ASSERT_EQ(backend_.MessageBoxes().size(), 2u);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // API's own message after the head is left open.
  EXPECT_EQ(BoxTexts()[0].rfind(Box("retrieving the label for an installed product", ""), 0), 0u) << BoxTexts()[0];
  EXPECT_EQ(BoxTexts()[1].rfind(Box("retrieving the version for an installed product", ""), 0), 0u) << BoxTexts()[1];
  EXPECT_EQ(backend_.MessageBoxes()[0].request.icon, ui::MessageIcon::kStop);
  EXPECT_EQ(backend_.MessageBoxes()[0].request.buttons, ui::MessageButtons::kOk);
  EXPECT_EQ(backend_.MessageBoxes()[0].request.caption, "Brimax Client Administration");
  // The others keep their place in the home's list as their index.
  ASSERT_EQ(cache.Products().size(), 2u);
  EXPECT_EQ(cache.Products()[1]->name, "DRAW");
  // DRAW is second in the cache but fourth in the registry, so a position in Products() and an
  // entry's index are not interchangeable once a product has been left out.
  EXPECT_EQ(cache.Products()[1]->index, 3);
  // Office's MAIL now counts as not installed.
  EXPECT_EQ(cache.Configurations()[0]->uninstalled_products, (std::vector<std::string>{"MAIL"}));
}

TEST_F(DataCache, ALoadFailureShowsItsOperationAndStopsTheLoad) {
  // The three counts are what the cache holds after the stop. They show how far the load came, as
  // products are read first, then configurations, then clients.
  struct Row {
    const char* what;
    std::function<void()> break_store;
    const char* operation;
    bool api_message;  // the API gives a message text
    std::size_t products, configurations, clients;
  };
  // The two arguments of WriteConfigFile switch the installer home and the shared home. Without
  // the shared home the four products are already loaded when the configurations fail, hence 4, 0,
  // 0.
  const Row rows[] = {
      {"no installer home", [&] { WriteConfigFile(false, true); }, "retrieving Brimax Homes", false, 0, 0, 0},
      {"no registry file", [&] { std::filesystem::remove(host("windows.RGS")); }, "retrieving Installed Products",
       true, 0, 0, 0},
      {"no shared home", [&] { WriteConfigFile(true, false); }, "getting all configurations", true, 4, 0, 0},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].what);
    // Every row starts from an intact store. Without this the registry file removed by the second
    // row would still be gone in the third, which would then stop at the products with the wrong
    // operation.
    WriteConfigFile(true, true);
    write_bytes(host("windows.RGS"), kRegistry);
    backend_.ClearRecords();
    rows[i].break_store();
    CDataCache cache;
    EXPECT_FALSE(cache.LoadAll());
    ASSERT_EQ(backend_.MessageBoxes().size(), 1u);
    const std::string text = BoxTexts()[0];
    const std::string head = Box(rows[i].operation, "");
    ASSERT_EQ(text.rfind(head, 0), 0u) << text;
    // The remainder after the head is the message itself. The ASSERT on the head comes first,
    // because the cut is meaningful only if the text begins with it.
    const std::string message = text.substr(head.size());
    if (rows[i].api_message) {
      EXPECT_NE(message, "NO MESSAGE PROVIDED");
      EXPECT_NE(message, "");
    } else {
      EXPECT_EQ(message, "NO MESSAGE PROVIDED");
    }
    EXPECT_EQ(cache.Products().size(), rows[i].products);
    EXPECT_EQ(cache.Configurations().size(), rows[i].configurations);
    EXPECT_EQ(cache.Clients().size(), rows[i].clients);
  }
}

TEST_F(DataCache, UnreadableDetailsAndMissingClientValuesLoadEmptyWithoutABox) {
  // NUMPRODL promises two entries and there is one: the details cannot be read.
  write_bytes(host("groups.INI"),
              "[Broken]\r\nROLE=administrator\r\nEXE_HOME=download\r\nOS=Windows\r\nNUMPRODL=2\r\nPRODUCTL1=CORE\r\n");
  CDataCache cache;
  ASSERT_TRUE(cache.LoadAll());
  EXPECT_TRUE(backend_.MessageBoxes().empty());
  ASSERT_EQ(cache.Configurations().size(), 1u);
  const CConfigEntry& broken = *cache.Configurations()[0];
  EXPECT_TRUE(broken.products.empty());
  // Nothing of the section is used when its details cannot be read. It says administrator and
  // download, yet the entry holds user, optional and local, the same values that empty setting
  // words give.
  EXPECT_EQ(broken.settings, (CConfigSettings{0, 0, 1}));
  EXPECT_EQ(broken.os_code, 0);
  EXPECT_EQ(cache.Clients()[3]->os_code, 0);
  EXPECT_EQ(cache.Clients()[3]->os_version, "");
}

TEST_F(DataCache, LoadsRunOnceAndLoadAllStopsAtTheFirstFailure) {
  CDataCache cache;
  ASSERT_TRUE(cache.LoadProducts());
  // With the registry file gone, a further read would fail. A true result from the next
  // LoadProducts therefore proves that it answered from memory.
  std::filesystem::remove(host("windows.RGS"));
  EXPECT_TRUE(cache.LoadProducts()) << "loaded already: nothing is read again";
  EXPECT_EQ(cache.Products().size(), 4u);
  EXPECT_TRUE(backend_.MessageBoxes().empty());
  EXPECT_FALSE(cache.LoadAll()) << "LoadAll loads afresh";
  EXPECT_EQ(backend_.MessageBoxes().size(), 1u);
  // An empty list shows that LoadAll returned at the failed products, since the configuration file
  // itself is still in place.
  EXPECT_TRUE(cache.Configurations().empty()) << "configurations are not loaded after the products failed";
}

TEST_F(DataCache, ReportApiErrorShowsTheBoxAndReleasesTheMessage) {
  // The status alone decides the result and the box; the message only supplies the text. In both
  // cases the message string is empty afterwards, so a caller can pass the same one to its next
  // call.
  struct Row {
    Status status;
    const char* message;
    const char* operation;
    const char* box;  // null: no box
  };
  // The second row has a text left over from an earlier call together with a good status: it is
  // dropped without a box. The last has a failure with no text, which the placeholder replaces.
  const Row rows[] = {
      {kOk, "", "getting all clients", nullptr},
      {kOk, "left over", "getting all clients", nullptr},
      {kFailure, "Disk full.", "getting all clients",
       "An error occurred in the Installer API:getting all clients:\n\nDisk full."},
      {kNotFound, "", "saving a configuration",
       "An error occurred in the Installer API:saving a configuration:\n\nNO MESSAGE PROVIDED"},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    backend_.ClearRecords();
    std::string message = rows[i].message;
    // The call returns true when there was nothing to report, which is when the row names no box.
    EXPECT_EQ(CDataCache::ReportApiError(rows[i].status, message, rows[i].operation), rows[i].box == nullptr);
    EXPECT_EQ(message, "");
    if (rows[i].box == nullptr) {
      EXPECT_TRUE(backend_.MessageBoxes().empty());
    } else {
      ASSERT_EQ(backend_.MessageBoxes().size(), 1u);
      EXPECT_EQ(BoxTexts()[0], rows[i].box);
      EXPECT_EQ(backend_.MessageBoxes()[0].request.icon, ui::MessageIcon::kStop);
    }
  }
}

TEST_F(DataCache, OsTextsMapThroughTheResourceStrings) {
  struct Row {
    const char* text;
    int code;
    const char* back;  // the text the code gives
  };
  // The match is exact and with case, so "windows 3.1" gives 0. Code 0 reads back as "Unknown",
  // and any text outside the list loses its wording in the round trip, which matters when a save
  // must keep such a text.
  const Row rows[] = {
      {"Windows", 1, "Windows"},
      {"Windows NT", 2, "Windows NT"},
      {"Windows for Workgroups", 3, "Windows for Workgroups"},
      {"Windows 3.1", 4, "Windows 3.1"},
      {"Windows 95", 5, "Windows 95"},
      {"windows 3.1", 0, "Unknown"},
      {"OS/2", 0, "Unknown"},
      {"", 0, "Unknown"},
      {"Unknown", 0, "Unknown"},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(CDataCache::OsCodeFromText(rows[i].text), rows[i].code);
    EXPECT_EQ(CDataCache::OsTextFromCode(static_cast<std::int16_t>(rows[i].code)), rows[i].back);
  }
  // The codes just outside the range 0 to 5 on either side give the text for unknown as well, so a
  // bad code does not fail.
  EXPECT_EQ(CDataCache::OsTextFromCode(6), "Unknown");
  EXPECT_EQ(CDataCache::OsTextFromCode(-1), "Unknown");
}

TEST_F(DataCache, SettingsTextsMapBothWays) {
  struct Row {
    const char* role;
    const char* exe_home;
    const char* selection;
    CConfigSettings settings;
    const char* role_back;
    const char* exe_home_back;
    const char* selection_back;
  };
  // Each word counts only in its own place. In the fifth row "Mandatory" is no role and
  // "ADMINISTRATOR" no selection, so both flags stay 0, while "DOWNLOAD" is a valid home and gives
  // 2.
  const Row rows[] = {
      {"administrator", "shared", "mandatory", {1, 1, 0}, "administrator", "shared", "mandatory"},
      {"user", "local", "optional", {0, 0, 1}, "user", "local", "optional"},
      {"user", "download", "optional", {0, 0, 2}, "user", "download", "optional"},
      // The store reads setting words case-blind.
      {"Administrator", "Shared", "Mandatory", {1, 1, 0}, "administrator", "shared", "mandatory"},
      {"Mandatory", "DOWNLOAD", "ADMINISTRATOR", {0, 0, 2}, "user", "download", "optional"},
      {"", "", "", {0, 0, 1}, "user", "local", "optional"},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    const CConfigSettings s = CDataCache::SettingsFromTexts(rows[i].role, rows[i].exe_home, rows[i].selection);
    EXPECT_EQ(s, rows[i].settings);
    // Going back always yields the lower-case words, so a text such as "Administrator" does not
    // survive the round trip. A save that rebuilt all texts from the codes would alter stored
    // values nobody changed.
    const SettingsTexts t = CDataCache::TextsFromSettings(s);
    EXPECT_EQ(t.role, rows[i].role_back);
    EXPECT_EQ(t.exe_home, rows[i].exe_home_back);
    EXPECT_EQ(t.selection, rows[i].selection_back);
  }
}

// Office is stored in the very words a save writes. Odd has a capitalised role, an empty home, an
// OS outside the list and a product that is not installed, so any needless rewriting shows up
// there.
class DataCacheSave : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    write_bytes(host("groups.INI"),
                "[Office]\r\nROLE=user\r\nEXE_HOME=shared\r\nSELECTION=mandatory\r\nOS=Windows 3.1\r\nNUMPRODL=1\r\n"
                "PRODUCTL1=CORE,MAIL\r\n"
                "[Odd]\r\nROLE=Administrator\r\nEXE_HOME=\r\nSELECTION=mandatory\r\nOS=OS/2\r\nNUMPRODL=1\r\n"
                "PRODUCTL1=GONE,SQL\r\n"
                "[CONFLICT RESOLUTION]\r\nROLE=user\r\nEXE_HOME=download\r\nSELECTION=optional\r\n");
    // The cache is loaded from the groups written just above, and the edit is opened after that.
    // Each test can then change entries and save at once.
    ASSERT_TRUE(cache_.LoadAll());
    ASSERT_EQ(admin::edit_begin(message_), kOk);
  }
  // Gives the cache's own entry, not a copy: 0 is Office and 1 is Odd. A change made through it is
  // what a save of a reference to that entry sees.
  CConfigEntry& Entry(std::size_t i) { return *cache_.Configurations()[i]; }

  CDataCache cache_;
  std::string message_;
};

TEST_F(DataCacheSave, UnchangedConfigurationsWriteNothing) {
  // Neither a configuration as stored (Office) nor one whose texts differ
  // from the words a save writes (Odd) is written again.
  ASSERT_TRUE(cache_.SaveConfigurations({CConfigRef(&Entry(1))}));
  // The comparison below reads the files as bytes, so pending profile writes are flushed before
  // each reading. The first snapshot is taken after one save, which makes it a comparison of one
  // save with the next.
  ASSERT_EQ(profile_flush(), kOk);
  const std::string groups = read_bytes(host("groupst.INI"));
  const std::string clients = read_bytes(host("clientst.INI"));
  ASSERT_TRUE(cache_.SaveConfigurations(cache_.ConfigRefs()));
  ASSERT_EQ(profile_flush(), kOk);
  EXPECT_EQ(read_bytes(host("groupst.INI")), groups);
  EXPECT_EQ(read_bytes(host("clientst.INI")), clients);
  EXPECT_TRUE(backend_.MessageBoxes().empty());
}

TEST_F(DataCacheSave, UnchangedTextsStayAndChangedOnesComeFromTheCodesAndUninstalledProductsAreKept) {
  // The empty home loads as local, although the store holds no such word. The save below must
  // leave the key empty instead of writing "local".
  EXPECT_EQ(Entry(1).settings, (CConfigSettings{1, 1, kExeHomeLocal})) << "\"Administrator\" is the administrator role";
  ASSERT_TRUE(cache_.SaveConfigurations(cache_.ConfigRefs()));
  EXPECT_EQ(Key("groupst.INI", "Odd", "ROLE"), "Administrator") << "unchanged: not written";
  EXPECT_EQ(Key("groupst.INI", "Odd", "EXE_HOME"), "");
  EXPECT_EQ(Key("groupst.INI", "Odd", "SELECTION"), "mandatory");
  EXPECT_EQ(Key("groupst.INI", "Odd", "OS"), "OS/2") << "an OS outside the list is kept";
  EXPECT_EQ(Key("groupst.INI", "Odd", "PRODUCTL1"), "GONE,SQL");

  // Only the role changed: the stored OS text and the uninstalled product stay.
  Entry(1).settings.administrator = 0;
  ASSERT_TRUE(cache_.SaveConfigurations({CConfigRef(&Entry(1))}));
  EXPECT_EQ(Key("groupst.INI", "Odd", "ROLE"), "user");
  EXPECT_EQ(Key("groupst.INI", "Odd", "OS"), "OS/2");
  // Once the configuration is written, installed products come first and the uninstalled ones
  // follow, so "GONE,SQL" turns into "SQL,GONE". The order above was kept only because nothing had
  // changed.
  EXPECT_EQ(Key("groupst.INI", "Odd", "PRODUCTL1"), "SQL,GONE");

  // The pages replace the products with those they show; GONE stays stored.
  Entry(1).products = {cache_.ProductByName("DRAW")};
  Entry(1).os_code = 5;
  // Administrator, optional, download: all three differ from what is stored now, so each key has
  // to be written.
  Entry(1).settings = {1, 0, 2};
  Entry(1).clients = {cache_.ClientByName("WS4"), cache_.ClientByName("WS1")};
  ASSERT_TRUE(cache_.SaveConfigurations({CConfigRef(&Entry(1))}));
  // SQL is gone because the new product list replaces the old one. GONE is appended from the
  // separate list of uninstalled products, which the assignment did not touch.
  EXPECT_EQ(Key("groupst.INI", "Odd", "PRODUCTL1"), "DRAW,GONE");
  EXPECT_EQ(Key("groupst.INI", "Odd", "OS"), "Windows 95");
  EXPECT_EQ(Key("groupst.INI", "Odd", "ROLE"), "administrator");
  EXPECT_EQ(Key("groupst.INI", "Odd", "EXE_HOME"), "download");
  EXPECT_EQ(Key("groupst.INI", "Odd", "SELECTION"), "optional");
  EXPECT_EQ(Key("clientst.INI", "WS4", "CONFL1"), "Odd");
  // WS1 already belonged to Office, so Odd is added behind it; WS4 had no such entry and gets Odd
  // alone.
  EXPECT_EQ(Key("clientst.INI", "WS1", "CONFL1"), "Office,Odd");
  EXPECT_EQ(Key("groupst.INI", "Office", "PRODUCTL1"), "CORE,MAIL") << "only the listed configurations are written";
  EXPECT_TRUE(backend_.MessageBoxes().empty());
}

TEST_F(DataCacheSave, EveryFailingCallIsShownAndTheSaveGoesOnAndSaysItFailed) {
  // "New Clients" cannot be changed: both of its calls fail with a message.
  CConfigRef reserved = cache_.AppendConfiguration("New Clients", {}, 2);
  // Office needs a real change, because an unchanged configuration is not written and its saving
  // could not be seen.
  Entry(0).settings.administrator = 1;
  // The failing configuration is listed first on purpose: only then does Office's new role prove
  // that the save went on after the failures.
  EXPECT_FALSE(cache_.SaveConfigurations({reserved, CConfigRef(&Entry(0))}));
  ASSERT_EQ(backend_.MessageBoxes().size(), 2u);
  EXPECT_EQ(BoxTexts()[0].rfind(Box("saving a configuration", ""), 0), 0u) << BoxTexts()[0];
  EXPECT_EQ(BoxTexts()[1].rfind(Box("saving the clients of a configuration", ""), 0), 0u) << BoxTexts()[1];
  for (const std::string& text : BoxTexts()) EXPECT_EQ(text.find("NO MESSAGE PROVIDED"), std::string::npos);
  EXPECT_EQ(Key("groupst.INI", "Office", "ROLE"), "administrator") << "the configuration after the failure is saved";

  backend_.ClearRecords();
  // A deletion is one call and so gives one box, against the two of a save, which writes the
  // configuration and its clients separately.
  EXPECT_FALSE(cache_.DeleteConfiguration(reserved));
  ASSERT_EQ(backend_.MessageBoxes().size(), 1u);
  EXPECT_EQ(BoxTexts()[0].rfind(Box("deleting a configuration", ""), 0), 0u) << BoxTexts()[0];
}

TEST_F(DataCacheSave, AShareThatCannotBeWrittenFailsTheSave) {
  // The working file cannot be replaced: a directory stands in its place.
  ASSERT_EQ(profile_flush(), kOk);
  std::filesystem::remove(host("groupst.INI"));
  std::filesystem::create_directory(host("groupst.INI"));
  // Without a change there would be nothing to write, and the blocked file would go unnoticed.
  Entry(0).settings.mandatory = 0;
  EXPECT_FALSE(cache_.SaveConfigurations({CConfigRef(&Entry(0))}));
  // Only the first box is pinned, and the count is a lower bound, as later calls of the same save
  // may fail too.
  ASSERT_GE(backend_.MessageBoxes().size(), 1u);
  EXPECT_EQ(BoxTexts()[0].rfind(Box("saving a configuration", ""), 0), 0u) << BoxTexts()[0];
  backend_.ClearRecords();
  EXPECT_FALSE(cache_.DeleteConfiguration(CConfigRef(&Entry(1))));
  ASSERT_EQ(backend_.MessageBoxes().size(), 1u);
  EXPECT_EQ(BoxTexts()[0].rfind(Box("deleting a configuration", ""), 0), 0u) << BoxTexts()[0];
}

TEST_F(DataCacheSave, DeleteRemovesTheConfigurationUnlessTheSaveWroteItAgain) {
  // Office deleted and created again as "OFFICE" in the same run: the save
  // writes the new one, the delete of the old one must not remove it.
  CConfigRef again = cache_.AppendConfiguration("OFFICE", {0, 0, 2}, 0);
  again.GetEntry()->products = {cache_.ProductByName("DRAW")};
  again.GetEntry()->clients = {cache_.ClientByName("WS4")};
  ASSERT_TRUE(cache_.SaveConfigurations({again}));
  // The deletion reports success although it removes nothing: the name matches the one just
  // written without regard to case, and both spellings mean the same section.
  EXPECT_TRUE(cache_.DeleteConfiguration(CConfigRef(&Entry(0))));
  EXPECT_TRUE(HasSection("groupst.INI", "Office"));
  EXPECT_EQ(Key("groupst.INI", "Office", "PRODUCTL1"), "DRAW");
  EXPECT_EQ(Key("groupst.INI", "Office", "EXE_HOME"), "download");
  EXPECT_EQ(Key("clientst.INI", "WS4", "CONFL1"), "OFFICE");
  // WS1 was a client of the old Office, and the new one lists only WS4. Left without a
  // configuration, WS1 falls back to "New Clients".
  EXPECT_EQ(Key("clientst.INI", "WS1", "CONFL1"), "New Clients");

  // A configuration not written by the save is deleted.
  EXPECT_TRUE(cache_.DeleteConfiguration(CConfigRef(&Entry(1))));
  EXPECT_FALSE(HasSection("groupst.INI", "Odd"));
  EXPECT_TRUE(backend_.MessageBoxes().empty());
}

TEST_F(DataCacheSave, ConflictResolutionIsReadAndWritten) {
  EXPECT_EQ(cache_.ReadConflictResolution(), (CConfigSettings{0, 0, 2}));
  EXPECT_TRUE(cache_.WriteConflictResolution({1, 1, 0}));
  EXPECT_EQ(Key("groupst.INI", "CONFLICT RESOLUTION", "ROLE"), "administrator");
  EXPECT_EQ(Key("groupst.INI", "CONFLICT RESOLUTION", "EXE_HOME"), "shared");
  EXPECT_EQ(Key("groupst.INI", "CONFLICT RESOLUTION", "SELECTION"), "mandatory");
  EXPECT_TRUE(backend_.MessageBoxes().empty());

  // Without a shared home both fail with their boxes; the read gives 0, 0, 0.
  WriteConfigFile(true, false);
  // Starts as true so that the false expected below can only come from the call. The flag is
  // needed because 0, 0, 0 is also a valid result, namely user, optional, shared.
  bool ok = true;
  EXPECT_EQ(cache_.ReadConflictResolution(&ok), (CConfigSettings{0, 0, 0}));
  EXPECT_FALSE(ok);
  EXPECT_FALSE(cache_.WriteConflictResolution({1, 1, 0}));
  ASSERT_EQ(backend_.MessageBoxes().size(), 2u);
  EXPECT_EQ(BoxTexts()[0].rfind(Box("getting conflict resolution", ""), 0), 0u) << BoxTexts()[0];
  EXPECT_EQ(BoxTexts()[1].rfind(Box("setting conflict resolution", ""), 0), 0u) << BoxTexts()[1];
}

// The load and the save each look at every store file once, as one call for
// the profile caches, and a change another process makes between two saves is
// seen by the second one.
class DataCacheCalls : public AppTest {
 protected:
  static constexpr int kClients = 1000;
  void SetUp() override {
    AppTest::SetUp();
    write_bytes(host("groups.INI"),
                "[Office]\r\nROLE=user\r\nEXE_HOME=shared\r\nSELECTION=optional\r\nOS=Windows 3.1\r\n"
                "[Lab]\r\nROLE=user\r\nEXE_HOME=local\r\nSELECTION=optional\r\nOS=Windows 3.1\r\n"
                "[CONFLICT RESOLUTION]\r\nROLE=user\r\nEXE_HOME=download\r\nSELECTION=optional\r\n");
    std::string clients;
    // Even clients are in Office only, odd ones in Lab and Office. Office thus has all 1000
    // clients and Lab has 500.
    for (int i = 0; i < kClients; ++i)
      clients += "[PC" + std::to_string(i) + "]\r\nOS=Windows NT\r\nOSVER=4.0\r\nROLE=user\r\nEXE_HOME=shared\r\n" +
                 "NUMCONFL=1\r\nCONFL1=" + (i % 2 == 0 ? "Office" : "Lab,Office") + "\r\n";
    write_bytes(host("clients.INI"), clients);
  }
  // Switches the role of the configuration and saves it as OK does.
  Status SwitchRoleAndSave(CDataCache& cache, std::size_t config) {
    // The order is fixed: open the edit, change the entry, save, commit. If the edit cannot be
    // opened, the method returns before the role in the cache is touched.
    if (Status st = admin::edit_begin(message_); st != kOk) return st;
    CConfigEntry& entry = *cache.Configurations()[config];
    entry.settings.administrator = entry.settings.administrator == 1 ? 0 : 1;
    if (!cache.SaveConfigurations(cache.ConfigRefs())) {
      // A failed save closes the edit without a commit.
      admin::edit_end();
      return kFailure;
    }
    const Status st = admin::edit_commit(message_);
    // The cache is told of the commit only after it succeeded, so its idea of what is stored does
    // not run ahead of the live files.
    if (st == kOk) cache.SaveCommitted();
    return st;
  }
  std::string message_;
};

TEST_F(DataCacheCalls, StartUpAndSaveOfAThousandClientsLookAtEachFileOnce) {
  CDataCache cache;
  // Reset right before the load so that the file calls of the set-up are not counted.
  host_calls_reset();
  ASSERT_TRUE(cache.LoadAll());
  // The limit lies far below the 1000 clients, so even a single look at a file per client would
  // break it.
  EXPECT_LE(host_calls(kFaultStat), 100u) << "stat, lstat, access and the like of the load";
  ASSERT_EQ(cache.Clients().size(), static_cast<std::size_t>(kClients));
  ASSERT_EQ(cache.Configurations().size(), 2u);
  EXPECT_EQ(cache.Configurations()[0]->clients.size(), static_cast<std::size_t>(kClients));
  EXPECT_EQ(cache.Configurations()[1]->clients.size(), static_cast<std::size_t>(kClients / 2));
  EXPECT_EQ(cache.Clients()[kClients - 1]->os_version, "4.0");

  ASSERT_EQ(admin::edit_begin(message_), kOk);
  cache.Configurations()[0]->settings.administrator = 1;
  host_calls_reset();
  ASSERT_TRUE(cache.SaveConfigurations(cache.ConfigRefs()));
  EXPECT_LE(host_calls(kFaultStat), 60u) << "the save of a configuration of every client";
  ASSERT_EQ(admin::edit_commit(message_), kOk) << message_;
  EXPECT_EQ(Key("groups.INI", "Office", "ROLE"), "administrator");
  // PC998 is even and so belongs to Office alone. Its role was user, and the new value shows that
  // a changed configuration reaches its clients and, through the commit, the live file.
  EXPECT_EQ(Key("clients.INI", "PC998", "ROLE"), "administrator") << "the clients refreshed";
  EXPECT_TRUE(backend_.MessageBoxes().empty());
}

// Nor with the products or the configurations: each registry file is read
// once for all products' fields, and newclnts.INI looked at once however
// many configurations list their clients.
TEST_F(DataCacheCalls, StartUpCallsDoNotGrowWithProductsOrConfigurations) {
  // Writes a store of the given size, loads it into a fresh cache and returns the number of file
  // looks. A new cache for each call keeps the first load from helping the second.
  const auto load_calls = [&](int products, int configurations) {
    std::string registry, groups;
    for (int i = 1; i <= products; ++i) {
      const std::string n = std::to_string(i);
      registry += n + " P" + n + " CORE \"p" + n + ".prd\" \"1." + n + "\" \"Product " + n + "\" " + n +
                  " \"03/14/97 09:12:40 AM\" [] \"\" true\n";
    }
    // Every configuration lists P1, the one product that exists in both the small store and the
    // large one.
    for (int i = 1; i <= configurations; ++i)
      groups += "[Group" + std::to_string(i) + "]\r\nROLE=user\r\nEXE_HOME=shared\r\nNUMPRODL=1\r\nPRODUCTL1=P1\r\n";
    groups += "[CONFLICT RESOLUTION]\r\nROLE=user\r\nEXE_HOME=download\r\nSELECTION=optional\r\n";
    write_bytes(host("windows.RGS"), registry);
    write_bytes(host("groups.INI"), groups);
    CDataCache cache;
    host_calls_reset();
    EXPECT_TRUE(cache.LoadAll());
    // The counter is read before the checks that follow, so it covers the load and nothing else.
    const std::uint64_t calls = host_calls(kFaultStat);
    EXPECT_EQ(cache.Products().size(), static_cast<std::size_t>(products));
    EXPECT_EQ(cache.Configurations().size(), static_cast<std::size_t>(configurations));
    return calls;
  };
  const std::uint64_t few = load_calls(1, 1);
  const std::uint64_t many = load_calls(80, 40);
  // One extra look per product would add 79 and one per configuration 39, so a slack of 2 still
  // catches either.
  EXPECT_LE(many, few + 2) << "80 products and 40 configurations against one of each";
  EXPECT_TRUE(backend_.MessageBoxes().empty());
}

TEST_F(DataCacheCalls, ASecondSaveSeesWhatAnotherProcessWroteAfterTheFirst) {
  CDataCache cache;
  ASSERT_TRUE(cache.LoadAll());
  ASSERT_EQ(SwitchRoleAndSave(cache, 0), kOk) << message_;
  // Another process adds a key to a client between the two saves, through
  // the store lock's protocol (the live file replaced as a whole).
  std::string live = read_bytes(host("clients.INI"));
  // The header with its line end is seven characters long, so the key lands on the first line of
  // the section. The closing bracket keeps the search from stopping at PC10 or PC100.
  live.insert(live.find("[PC1]\r\n") + 7, "NOTE=theirs\r\n");
  write_bytes(host("clients.INI"), live);
  ASSERT_EQ(SwitchRoleAndSave(cache, 0), kOk) << message_;
  EXPECT_EQ(Key("clients.INI", "PC1", "NOTE"), "theirs") << "the second save started from their file";
  // The role was switched twice, from user to administrator and back, so "user" here shows that
  // the second save was written too.
  EXPECT_EQ(Key("groups.INI", "Office", "ROLE"), "user");
  EXPECT_EQ(Key("clients.INI", "PC0", "ROLE"), "user");
}

TEST_F(DataCacheCalls, AChangeByAnotherProcessDuringTheSaveStillStopsItsCommit) {
  CDataCache cache;
  ASSERT_TRUE(cache.LoadAll());
  // A complete save comes first, so the change is tried against a cache that has already been
  // through a commit.
  ASSERT_EQ(SwitchRoleAndSave(cache, 1), kOk) << message_;
  ASSERT_EQ(admin::edit_begin(message_), kOk);
  cache.Configurations()[0]->settings.administrator = 1;
  ASSERT_TRUE(cache.SaveConfigurations(cache.ConfigRefs()));
  // A writer that does not take the lock changes the live file meanwhile.
  const std::string theirs = read_bytes(host("clients.INI")) + "[PC-NEW]\r\nOS=Windows NT\r\n";
  write_bytes(host("clients.INI"), theirs);
  EXPECT_NE(admin::edit_commit(message_), kOk);
  // The message number tells this refusal from any other failure of the commit.
  EXPECT_EQ(admin::admin_last_message_number(), admin::kMessageLiveFileChanged);
  EXPECT_EQ(read_bytes(host("clients.INI")), theirs) << "nothing written over their change";
  // Only clients.INI was changed from outside, yet the groups keep their old role as well: the
  // commit is refused for the whole edit and not file by file.
  EXPECT_EQ(Key("groups.INI", "Office", "ROLE"), "user");
}

}  // namespace
}  // namespace bmx::app::test
