// Client settings: effective values from the configurations and the conflict
// resolution, refreshes, and changes of a client's configuration list.
#include <gtest/gtest.h>

#include "admin/client_settings.hpp"
#include "admin/store.hpp"
#include "platform/profile.hpp"
#include "store_fixture.hpp"

namespace bmx::admin {
namespace {

using test::read_bytes;
using test::write_bytes;

// Each test lays down the INI files as raw bytes through the StoreTest fixture, calls the
// operation, and reads the result back, so the expectations cover what is stored and not just what
// a call returns.
class ClientSettings : public test::StoreTest {
 protected:
  // Missing keys also come back as kOk with an empty string, so an expected "" cannot tell a
  // deleted key from one stored empty.
  std::string value(const char* client, const char* key) {
    std::string v;
    EXPECT_EQ(section_key_read(clients_work(), client, key, v), kOk);
    return v;
  }
};

// A value on which the client's configurations agree, ignoring case, is the effective one.
// Otherwise the [CONFLICT RESOLUTION] value applies, except that a client with no configuration
// list gets an empty value.
TEST_F(ClientSettings, EffectiveValueFollowsAgreementOrTheConflictResolution) {
  write_bytes(host("groupst.INI"),
              "[A]\r\nROLE=administrator\r\nEXE_HOME=shared\r\n[B]\r\nROLE=Administrator\r\nEXE_HOME=local\r\n"
              "[NoHome]\r\nROLE=user\r\n[Empty]\r\nROLE=\r\n"
              "[CONFLICT RESOLUTION]\r\nROLE=user\r\nEXE_HOME=download\r\n");
  // AB and BA hold the same two configurations in opposite order, which shows whose spelling is
  // kept. New Clients has no section in groupst.INI, so NC falls through to the conflict
  // resolution, while None has a section but no list at all.
  write_bytes(host("clientst.INI"),
              "[AB]\r\nNUMCONFL=1\r\nCONFL1=A,B\r\n[BA]\r\nNUMCONFL=1\r\nCONFL1=B,A\r\n[N]\r\nNUMCONFL=1\r\nCONFL1=NoHome\r\n"
              "[AE]\r\nNUMCONFL=1\r\nCONFL1=A,Empty\r\n[NC]\r\nNUMCONFL=1\r\nCONFL1=New Clients\r\n[None]\r\nOS=x\r\n");
  struct Row {
    const char* client;
    const char* key;
    const char* expected;
  };
  const Row rows[] = {
      {"AB", "ROLE", "administrator"}, {"BA", "ROLE", "Administrator"},  // the first configuration's case
      {"AB", "EXE_HOME", "download"},  {"N", "EXE_HOME", "download"},    // one configuration without a value
      {"N", "ROLE", "user"},           {"AE", "ROLE", "user"},           // empty later value disagrees
      {"NC", "ROLE", "user"},          {"NC", "EXE_HOME", "download"},   {"None", "ROLE", ""},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(std::string(rows[i].client) + " " + rows[i].key);
    // The old content must be overwritten even when the answer is empty, as it is for None.
    std::string v = "stale";
    EXPECT_EQ(effective_value(rows[i].client, rows[i].key, v), kOk);
    EXPECT_EQ(v, rows[i].expected);
  }
}

// The same derivation is run with and without the full explanation; both must give the same value,
// origin and reason.
TEST_F(ClientSettings, TheExplainedDerivationGivesWhatARefreshWritesAndSaysWhy) {
  write_bytes(host("groups.INI"),
              "[A]\r\nROLE=administrator\r\nEXE_HOME=shared\r\n[B]\r\nROLE=Administrator\r\nEXE_HOME=local\r\n"
              "[C]\r\nROLE=user\r\n[CONFLICT RESOLUTION]\r\nROLE=user\r\nEXE_HOME=download\r\n");
  struct Row {
    std::vector<std::string> configurations;
    const char* key;
    const char* value;
    DerivedFrom from;
    DerivedWhy why;
    std::size_t sources;  // read with `all`: every configuration
  };
  // In the third row C and A already disagree on ROLE (user against administrator), yet the
  // explained run must still report B, giving 3 sources. A lone configuration without the key
  // reports kEmpty, not kDisagree.
  const Row rows[] = {
      {{"A", "B"}, "ROLE", "administrator", DerivedFrom::kConfigurations, DerivedWhy::kAgree, 2},
      {{"A", "B", "C"}, "ROLE", "user", DerivedFrom::kConflictResolution, DerivedWhy::kDisagree, 3},
      {{"C", "A", "B"}, "ROLE", "user", DerivedFrom::kConflictResolution, DerivedWhy::kDisagree, 3},
      {{"A", "B"}, "EXE_HOME", "download", DerivedFrom::kConflictResolution, DerivedWhy::kDisagree, 2},
      {{"C"}, "EXE_HOME", "download", DerivedFrom::kConflictResolution, DerivedWhy::kEmpty, 1},
      {{}, "ROLE", "", DerivedFrom::kNothing, DerivedWhy::kNoConfigurations, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.configurations.size()) + " configurations, " + r.key);
    Derivation quick, explained;
    ASSERT_EQ(derive_value(groups(), r.configurations, r.key, quick), kOk);
    ASSERT_EQ(derive_value(groups(), r.configurations, r.key, explained, true), kOk);
    for (const Derivation* d : {&quick, &explained}) {
      EXPECT_EQ(d->value, r.value);
      EXPECT_EQ(d->from, r.from);
      EXPECT_EQ(d->why, r.why);
    }
    // Only the explained run promises a complete source list, in the order of the client's
    // configurations; the quick run's sources are left unchecked.
    ASSERT_EQ(explained.sources.size(), r.sources);
    for (std::size_t i = 0; i < r.sources; ++i) EXPECT_EQ(explained.sources[i].configuration, r.configurations[i]);
  }
}

// The stale uppercase ROLE and EXE_HOME must not survive a refresh whose derived values are empty.
TEST_F(ClientSettings, RefreshWritesTimestampAndDeletesEmptyEffectiveValues) {
  write_bytes(host("clientst.INI"), "[C]\r\nNUMCONFL=1\r\nCONFL1=New Clients\r\nROLE=ADMINISTRATOR\r\nEXE_HOME=SHARED\r\n");
  ASSERT_EQ(client_refresh("C", clients_work()), kOk);
  EXPECT_EQ(value("C", "ROLE"), "");
  EXPECT_EQ(value("C", "EXE_HOME"), "");
  const std::string stamp = value("C", "TIMESTAMP");
  // A stamp such as 1997.01.01.00.00.00 has 19 characters, with the first dot at index 4, right
  // after the year.
  ASSERT_EQ(stamp.size(), 19u);
  EXPECT_EQ(stamp[4], '.');
}

TEST_F(ClientSettings, AddingAndRemovingSwapsTheNewClientsPlaceholder) {
  write_bytes(host("groupst.INI"), "[A]\r\nROLE=user\r\nEXE_HOME=local\r\n");
  write_bytes(host("clientst.INI"), "[C]\r\nNUMCONFL=1\r\nCONFL1=New Clients\r\n");
  // The first real configuration replaces the placeholder instead of joining it, and the same call
  // refreshes the derived values from A.
  ASSERT_EQ(client_change_configuration("A", "C", true, clients_work()), kOk);
  // The list is stored as NUMCONFL and CONFL1 but read whole under the key CONFL.
  EXPECT_EQ(value("C", "CONFL"), "A");
  EXPECT_EQ(value("C", "ROLE"), "user");
  EXPECT_EQ(value("C", "EXE_HOME"), "local");
  bool has = false;
  ASSERT_EQ(client_has_configuration("a", "C", clients_work(), has), kOk);
  EXPECT_TRUE(has);
  // Removing the last configuration brings the placeholder back, and the role derived from A goes
  // with it.
  ASSERT_EQ(client_change_configuration("A", "C", false, clients_work()), kOk);
  EXPECT_EQ(value("C", "CONFL"), "New Clients");
  EXPECT_EQ(value("C", "ROLE"), "");
}

TEST_F(ClientSettings, UnchangedListsWriteNothing) {
  const std::string text = "[C]\r\nNUMCONFL=1\r\nCONFL1=A\r\n[D]\r\nNUMCONFL=1\r\nCONFL1=New Clients\r\n";
  write_bytes(host("clientst.INI"), text);
  // Adding "a" to a client that holds A, and removing X from one that lacks it, both succeed as
  // no-ops because names match without regard to case.
  ASSERT_EQ(client_change_configuration("a", "C", true, clients_work()), kOk);
  ASSERT_EQ(client_change_configuration("X", "D", false, clients_work()), kOk);
  // Flushing first makes sure a write still held in memory would show up in the bytes compared
  // next.
  ASSERT_EQ(profile_flush(), kOk);
  EXPECT_EQ(read_bytes(host("clientst.INI")), text) << "not even TIMESTAMP";
}

TEST_F(ClientSettings, BadNamesAreRefusedBeforeAnythingIsWritten) {
  write_bytes(host("clientst.INI"), "[C]\r\n");
  // A line break in a client name could start a new section in the INI file, and a comma in a
  // configuration name would split into two list entries.
  EXPECT_EQ(client_change_configuration("A", "C\r\n[X]", true, clients_work()), kNoRecord);
  EXPECT_EQ(client_change_configuration("A,B", "C", true, clients_work()), kNoRecord);
  ASSERT_EQ(profile_flush(), kOk);
  EXPECT_EQ(read_bytes(host("clientst.INI")), "[C]\r\n");
}

TEST_F(ClientSettings, OperationsOverAllClients) {
  write_bytes(host("groupst.INI"), "[A]\r\nROLE=user\r\n[B]\r\nROLE=administrator\r\n");
  write_bytes(host("clients.INI"), "[C1]\r\n[C2]\r\n[C3]\r\n");
  write_bytes(host("clientst.INI"),
              "[C1]\r\nNUMCONFL=1\r\nCONFL1=A,B\r\n[C2]\r\nNUMCONFL=1\r\nCONFL1=A\r\n[C3]\r\nNUMCONFL=1\r\nCONFL1=B\r\n");
  // Only C1 and C2 list A, so C3 must stay without the TIMESTAMP that a refresh writes.
  ASSERT_EQ(configuration_refresh_clients("A", clients_work()), kOk);
  EXPECT_EQ(value("C2", "ROLE"), "user");
  EXPECT_EQ(value("C3", "TIMESTAMP"), "") << "C3 does not hold A";
  // C1 goes from A,B to B alone and so takes B's role, C2 loses its only configuration and gets
  // the placeholder, and C3 keeps its list.
  ASSERT_EQ(configuration_remove_from_clients("A", clients_work()), kOk);
  EXPECT_EQ(value("C1", "CONFL"), "B");
  EXPECT_EQ(value("C1", "ROLE"), "administrator");
  EXPECT_EQ(value("C2", "CONFL"), "New Clients");
  EXPECT_EQ(value("C3", "CONFL"), "B");
}

}  // namespace
}  // namespace bmx::admin
