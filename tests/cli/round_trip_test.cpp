// What the commands write reads back as written, through every read the
// program makes (look-up, listing, numbered list, the next start-up), on the
// sample installation: names with "]" or quotes, values with quotes or blanks
// around them, lists and values at the length limit, and records written by
// something else that the store would refuse, which block nothing else.
#include <nlohmann/json.hpp>

#include "cli_run.hpp"

namespace bmx {
namespace {

using test::CliResult;
using test::read_bytes;
using Json = nlohmann::json;

// Stores values through the commands, or appends raw sections to the INI files, and then checks
// what other commands report and which bytes the live files hold. The json helper runs a command
// and parses its reply; names and has turn a listing into a membership test. Every test works on
// the sample's own configurations and clients, such as Office and SPARE-01, and depends on their
// being there.
class RoundTrip : public test::SampleInstallation {
 protected:
  Json json(std::vector<std::string> args) const {
    args.insert(args.begin(), "--json");
    const CliResult r = run(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return Json::parse(r.out, nullptr, false);
  }
  static std::vector<std::string> names(const Json& list) {
    std::vector<std::string> out;
    for (const Json& item : list) out.push_back(item["name"].get<std::string>());
    return out;
  }
  // The comparison is exact and respects case, so Office and office count as two different names
  // here.
  static bool has(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
  }
};

TEST_F(RoundTrip, ConfigurationNamesComeBackAsGivenThroughListingShowAndAssignment) {
  // The names hold characters with a meaning in INI syntax: brackets, quotes, a semicolon and an
  // equals sign. Each pass unassigns and deletes what it made, so the next name starts from the
  // same state and the final check should find no trace.
  for (const std::string name : {"Lab]B", "[Bracketed]", "\"Beta\"", "'Gamma'", "Semi;colon", "a=b"}) {
    SCOPED_TRACE(name);
    const CliResult set = run({"config", "set", name, "--role", "administrator", "--products", "BMXCORE"});
    ASSERT_EQ(set.exit_code, 0) << set.err;
    EXPECT_TRUE(has(names(json({"configs"})), name));
    const Json shown = json({"config", "show", name});
    EXPECT_EQ(shown["name"], name);
    EXPECT_EQ(shown["role"], "administrator");
    ASSERT_EQ(run({"assign", name, "SPARE-01"}).exit_code, 0);
    const Json client = json({"client", "show", "SPARE-01"});
    // The configuration just assigned is expected last in the client's list.
    EXPECT_EQ(client["configurations"].back(), name);
    EXPECT_EQ(client["role"], "administrator") << "the client takes the configuration's values";
    EXPECT_TRUE(has(json({"config", "show", name})["clients"].get<std::vector<std::string>>(), "SPARE-01"));
    ASSERT_EQ(run({"unassign", name, "SPARE-01"}).exit_code, 0);
    ASSERT_EQ(run({"config", "delete", name}).exit_code, 0);
    EXPECT_FALSE(has(names(json({"configs"})), name));
  }
  const CliResult check = run({"check"});
  // Some entries are fragments, such as Bracketed without its brackets, so that a name cut or
  // stripped on the way is noticed as well.
  for (const char* name : {"Lab]B", "Bracketed", "Beta", "Gamma", "Semi", "a=b"})
    EXPECT_EQ(check.out.find(name), std::string::npos) << name << ": " << check.out;
}

TEST_F(RoundTrip, ValuesWithQuotesOrBlanksAroundThemReadBackAndAnEqualSetWritesNothing) {
  // INI readers commonly drop blanks and one pair of quotes around a value, which would alter most
  // of these. The lone quote and the half-quoted text cover quotes without a partner.
  for (const std::string os : {"\"Windows 3.1\"", "'quoted'", "\"", "a \"b\"", "\"half", " padded ", "\tTab"}) {
    SCOPED_TRACE(os);
    ASSERT_EQ(run({"config", "set", "Office", "--os", os}).exit_code, 0);
    EXPECT_EQ(json({"config", "show", "Office"})["os"], os);
    // The snapshots are taken after the first set, so the second one has nothing to change. A
    // needless refresh would show up in clients.INI as a new time stamp.
    const std::string groups = live("groups.INI"), clients = live("clients.INI");
    ASSERT_EQ(run({"config", "set", "Office", "--os", os}).exit_code, 0);
    EXPECT_EQ(live("groups.INI"), groups) << "the same values again change nothing";
    EXPECT_EQ(live("clients.INI"), clients) << "and re-stamp no client";
  }
}

TEST_F(RoundTrip, ListsAndValuesAtTheLimitReadBackAndLongerOnesAreRefused) {
  // 150 products of 10 characters: one entry of 1 022 characters and the rest.
  std::string products;
  // Codes run from PROD100000 to PROD100149. Joined they take 150 * 10 + 149 = 1649 characters,
  // too many for one entry: 93 codes with 92 commas fill exactly 1022, and the other 57 take 626.
  for (int i = 0; i < 150; ++i) products += (i ? "," : "") + std::string("PROD") + std::to_string(100000 + i);
  ASSERT_EQ(run({"config", "set", "Office", "--products", products}).exit_code, 0);
  const Json shown = json({"config", "show", "Office"});
  ASSERT_EQ(shown["products"].size(), 150u);
  // The last code at the last index shows that the split neither dropped nor reordered the end of
  // the list.
  EXPECT_EQ(shown["products"][149], "PROD100149");
  EXPECT_EQ(run({"configs"}).exit_code, 0);
  EXPECT_EQ(run({"config", "set", "Office", "--role", "administrator"}).exit_code, 0) << "the file stays writable";

  const std::string longest(1022, 'W');
  ASSERT_EQ(run({"config", "set", "Office", "--os", longest}).exit_code, 0);
  EXPECT_EQ(json({"config", "show", "Office"})["os"], longest);
  const std::string groups = live("groups.INI");
  // One character over, 1023 in all, is a usage error with exit code 2, and groups.INI must stay
  // untouched.
  const CliResult too_long = run({"config", "set", "Office", "--os", longest + "W"});
  EXPECT_EQ(too_long.exit_code, 2) << too_long.err;
  EXPECT_NE(too_long.err.find("at most 1022 characters"), std::string::npos) << too_long.err;
  EXPECT_EQ(live("groups.INI"), groups);
  EXPECT_EQ(run({"configs"}).exit_code, 0);
}

TEST_F(RoundTrip, RecordsTheStoreWouldRefuseBlockNothingElse) {
  // Written by something else: a client with a comma, one with blanks inside
  // its brackets (trimmed as every look-up trims it), and a long header.
  append(file("clients.INI"),
         "[PC,7]\r\nNUMCONFL=1\r\nCONFL1=Office\r\n[ SPARE-03 ]\r\nOS=Windows\r\nOSVER=3.11\r\nNUMCONFL=1\r\n"
         "CONFL1=New Clients\r\n[" +
             std::string(1100, 'L') + "]\r\nNUMCONFL=1\r\nCONFL1=Office\r\n");
  ASSERT_EQ(run({"assign", "Engineering", "SPARE-01"}).exit_code, 0);
  // The comma record and the long one both list Office, so this change reaches a configuration
  // that has unacceptable clients and must succeed all the same.
  ASSERT_EQ(run({"config", "set", "Office", "--role", "administrator"}).exit_code, 0);
  ASSERT_EQ(run({"assign", "Engineering", "SPARE-03"}).exit_code, 0) << "found as its look-up finds it";
  // The appended record listed only New Clients; after the assignment Engineering stands alone.
  EXPECT_EQ(json({"client", "show", "SPARE-03"})["configurations"], Json::array({"Engineering"}));
  ASSERT_EQ(run({"config", "delete", "Front Desk"}).exit_code, 0);
  const CliResult listing = run({"clients"});
  EXPECT_EQ(listing.exit_code, 0) << listing.err;
  EXPECT_NE(listing.out.find("PC,7"), std::string::npos);
  const CliResult check = run({"check"});
  // The check exits with 1 because it has something to report, while the listing above shows the
  // same record and exits with 0.
  EXPECT_EQ(check.exit_code, 1);
  EXPECT_NE(check.out.find("PC,7"), std::string::npos) << check.out;
  // An operation on that very record names it.
  const CliResult refused = run({"assign", "Office", "PC,7"});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_NE(refused.err.find("PC,7"), std::string::npos) << refused.err;
}

TEST_F(RoundTrip, DeletingAConfigurationRemovesEverySectionOfItsName) {
  // This second section differs from Office only in case. Deleting Office must remove both, so
  // both spellings are looked up afterwards, and the raw file is searched in case a listing hides
  // a leftover.
  append(file("groups.INI"), "[office]\r\nROLE=administrator\r\n");
  ASSERT_EQ(run({"config", "delete", "Office"}).exit_code, 0);
  EXPECT_FALSE(has(names(json({"configs"})), "Office"));
  EXPECT_FALSE(has(names(json({"configs"})), "office"));
  EXPECT_EQ(live("groups.INI").find("[office]"), std::string::npos);
}

}  // namespace
}  // namespace bmx
