// export and apply on the sample and on generated stores: the export's form
// (checked against docs/store.schema.json), an export applied back changes no
// byte, a table of documents with the plans they print and the stores they
// leave, and a table of faulty documents, each refused at its place with
// nothing written.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "admin/store_edit.hpp"
#include "bench/store_gen.hpp"
#include "cli/cli_run.hpp"
#include "platform/host.hpp"

namespace bmx {
namespace {

using Json = nlohmann::ordered_json;
using test::CliResult;
using test::read_bytes;
using test::tree_bytes;
using test::write_bytes;

// Fixture for the tests of export and apply. A typical test takes the store's own export as JSON,
// changes it, writes it to a file of the test directory, hands that file to apply, and compares
// the installation's bytes before and after. The helpers are const because the table tests call
// them, and the checks of their rows, through a const reference.
class Documents : public test::SampleInstallation {
 protected:
  // Runs bmxadmin against any installation, so one test body can serve both the sample and a
  // generated store. `args` is a copy, so the words put in front of it never reach the caller.
  // `input` becomes standard input; by default it is at its end at once, and only `apply -` is
  // given a file.
  CliResult run_on(const std::string& windows_dir, std::vector<std::string> args,
                   const std::filesystem::path& input = "/dev/null") const {
    args.insert(args.begin(), {"--windows-dir", windows_dir});
    return test::run_cli(args, dir_, "C", input);
  }
  // Uses EXPECT and not ASSERT because a function that returns a value cannot contain ASSERT: a
  // failed export is reported and the test goes on with whatever was printed.
  Json export_of(const std::string& windows_dir) const {
    const CliResult r = run_on(windows_dir, {"export"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The last argument turns exceptions off: output that is not JSON gives a discarded value in
    // place of a throw.
    return Json::parse(r.out, nullptr, false);
  }
  // The document written to a file of the test directory; its path.
  std::string document(const std::string& text, const char* name = "doc.json") const {
    // A second call with the same name replaces the first document, so a test that needs two at
    // once must name them apart.
    write_bytes(dir_ / name, text);
    return (dir_ / name).string();
  }
  // The time stamps written by this run (the sample's are from 1997) as "(now)", in a table of changes.
  static std::string fresh_stamps(const std::string& text) {
    // Matches years 2020 to 2099 only: "2031.05.06.07.08.09" becomes "(now)", while
    // "1997.04.02.09.01.00" stays and is still compared exactly. The object is static so that the
    // expression is compiled once.
    static const std::regex fresh("20[2-9][0-9]\\.[01][0-9]\\.[0-3][0-9]\\.[0-2][0-9]\\.[0-5][0-9]\\.[0-5][0-9]");
    return std::regex_replace(text, fresh, "(now)");
  }
  // The plan lines of an apply's output: everything before the table of changes.
  static std::string plan_of(const std::string& out) {
    // Without a table the whole output comes back, closing line included. That is why a second
    // apply can be compared with "no changes; nothing was saved" through this same function.
    const std::size_t table = out.find("FILE ");
    return table == std::string::npos ? out : out.substr(0, table);
  }
  // Whether the export validates against the schema (python3-jsonschema, draft 2020-12); the errors otherwise.
  std::string schema_errors(const std::string& export_text) const {
    // Has a name of its own so that a doc.json the test has already written is left alone.
    const std::string file = document(export_text, "export.json");
    const std::string report = (dir_ / "schema.out").string();
    // The Python text stands in single quotes for the shell and so may use only double quotes
    // itself; the paths are single-quoted too and must hold no such quote. At most five messages
    // are printed, which keeps a failure readable when a large store breaks one rule many times.
    const std::string cmd =
        "python3 -c 'import json, sys, jsonschema\n"
        "schema = json.load(open(sys.argv[1]))\n"
        "jsonschema.Draft202012Validator.check_schema(schema)\n"
        "errors = [e.message for e in jsonschema.Draft202012Validator(schema).iter_errors(json.load(open(sys.argv[2])))]\n"
        "print(\"\\n\".join(errors[:5]))\n"
        "sys.exit(1 if errors else 0)' " BMX_SOURCE_DIR "/docs/store.schema.json '" + file + "' >'" + report +
        "' 2>&1";
    // This is a wait status and not the exit code, so an exit with 1 shows up as 256 on Linux. An
    // import error of jsonschema also ends nonzero, and its message reaches the report through the
    // redirection of standard error.
    const int status = std::system(cmd.c_str());
    return status == 0 ? std::string() : "status " + std::to_string(status) + ": " + read_bytes(report);
  }
};

// A generated store of `clients` clients with a few things a real store has:
// a capitalised role, a non-UTF-8 OS text, a client without configurations.
bench::GeneratedStore generated(const std::filesystem::path& root, int clients) {
  bench::StoreShape shape;
  shape.clients = clients;
  shape.configurations = 40;
  shape.products = 60;
  shape.working_copies = false;
  bench::GeneratedStore store;
  EXPECT_TRUE(bench::store_generate(shape, root, store));
  const std::filesystem::path groups = store.bmxinst() / "groups.INI";
  std::string text = read_bytes(groups);
  // The counts 9 and 13 are the lengths of "ROLE=user" and "OS=Windows NT". Both texts must occur
  // in the generated file: a failed find gives npos, and replace throws on that position. Only the
  // first occurrence of each is changed.
  text.replace(text.find("ROLE=user"), 9, "ROLE=User");
  // The byte C9 is a capital E with acute accent in ISO 8859-1, and followed by "d" it is not
  // valid UTF-8. The literal is split because "d" is a hexadecimal digit and would otherwise be
  // read as part of the escape.
  text.replace(text.find("OS=Windows NT"), 13, "OS=Windows \xC9" "dition");
  write_bytes(groups, text);
  const std::filesystem::path clients_ini = store.bmxinst() / "clients.INI";
  std::string c = read_bytes(clients_ini);
  const std::size_t list = c.find("CONFL1=");
  // Replaces the line up to, but not including, its CR LF, whatever the length of the old list.
  // "New Clients" alone is how the store writes a client that has no configuration.
  c.replace(list, c.find("\r\n", list) - list, "CONFL1=New Clients");
  write_bytes(clients_ini, c);
  return store;
}

// Compares two runs byte for byte first, then single values of the sample, then a larger store.
// The exact values guard what a schema cannot: which data lands under which key, and in what
// order.
TEST_F(Documents, ExportHasAStableFormThatTheSchemaAccepts) {
  const CliResult first = run({"export"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(run({"export"}).out, first.out);
  EXPECT_EQ(schema_errors(first.out), "");
  const Json doc = Json::parse(first.out);
  std::vector<std::string> keys;
  for (const auto& [key, value] : doc.items()) keys.push_back(key);
  // The order of the keys is part of the form. It can be checked only because Json is the ordered
  // variant; the default nlohmann type would sort the keys by name.
  EXPECT_EQ(keys, (std::vector<std::string>{"format_version", "configurations", "conflict_resolution", "clients",
                                            "facts"}));
  EXPECT_EQ(doc["configurations"][3],
            Json::parse(R"({"name": "Front Desk", "products": ["BMXCORE", "BMXMAIL", "BMXCAL"], "role": "user",
                            "exe_home": "download", "selection": "optional", "os": "Windows for Workgroups"})"));
  EXPECT_EQ(doc["conflict_resolution"], Json::parse(R"({"role": "user", "exe_home": "shared", "selection": "optional"})"));
  EXPECT_EQ(doc["clients"]["MGR-01"], Json::parse(R"(["Office", "Accounting"])"));
  // ACCT-01 has the single configuration Accounting, so the values stored for the client and the
  // derived ones agree here: user and local.
  EXPECT_EQ(doc["facts"]["clients"]["ACCT-01"],
            Json::parse(R"({"os": "Windows", "os_version": "3.10", "role": "user", "exe_home": "local",
                            "derived_role": "user", "derived_exe_home": "local", "timestamp": "1997.04.02.09.01.00"})"));
  EXPECT_EQ(doc["facts"]["products"][0],
            Json::parse(R"({"name": "BMXCORE", "label": "Brimax Core Services", "version": "3.1.0.2"})"));
  // The output ends with one line break and is indented by two.
  EXPECT_EQ(first.out.substr(0, 24), "{\n  \"format_version\": 1,");
  // With the check above it, which covers the 24 characters from the opening brace to the first
  // comma, this fixes both ends of the output.
  EXPECT_EQ(first.out.back(), '\n');

  // A generated store: its non-UTF-8 text exported as ISO 8859-1, and valid too.
  const bench::GeneratedStore big = generated(dir_ / "gen", 500);
  const CliResult gen = run_on(big.windows_dir.string(), {"export"});
  ASSERT_EQ(gen.exit_code, 0) << gen.err;
  // The byte C9 that generated() planted must come out as the two UTF-8 bytes C3 89.
  EXPECT_NE(gen.out.find("Windows \xC3\x89" "dition"), std::string::npos);
  EXPECT_EQ(schema_errors(gen.out), "");
  EXPECT_EQ(Json::parse(gen.out)["clients"].size(), 500u);
  // The schema refuses what apply refuses for its form.
  EXPECT_NE(schema_errors(R"({"configurations": [{"name": "Office", "colour": "red"}]})"), "");
  // Two documents that must fail, one for an unknown key and one for a comma in a client name.
  // They show that the empty results above do not come from a schema that accepts everything.
  EXPECT_NE(schema_errors(R"({"clients": {"PC,1": []}})"), "");
}

// Runs the round trip in three modes on each store, then once more through standard input. The
// generated store brings the awkward cases of generated(): the role "User", the non-UTF-8 text and
// the "New Clients" list must all compare equal to their exported forms, or apply would rewrite
// them.
TEST_F(Documents, AnExportAppliedBackChangesNoByte) {
  const bench::GeneratedStore big = generated(dir_ / "gen", 2000);
  for (const std::string& windows_dir : {windows_dir(), big.windows_dir.string()}) {
    SCOPED_TRACE(windows_dir);
    const std::filesystem::path top = std::filesystem::path(windows_dir).parent_path();
    const CliResult exported = run_on(windows_dir, {"export"});
    ASSERT_EQ(exported.exit_code, 0) << exported.err;
    const std::string file = document(exported.out);
    // Taken after the document is written, so that only the applies can make a difference.
    const auto before = tree_bytes(top);
    // --prune has nothing to delete here because an export names every configuration of the store.
    // The empty string stands for a plain apply and adds no argument.
    for (const char* mode : {"--dry-run", "--prune", ""}) {
      std::vector<std::string> args = {"apply", file};
      if (*mode) args.emplace_back(mode);
      const CliResult r = run_on(windows_dir, args);
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(r.out, "no changes; nothing was saved\n");
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(tree_bytes(top), before);
    }
    // From standard input as well.
    const CliResult piped = run_on(windows_dir, {"apply", "-"}, file);
    EXPECT_EQ(piped.exit_code, 0) << piped.err;
    EXPECT_EQ(piped.out, "no changes; nothing was saved\n");
  }
}

// Each document with the plan it prints, a check of the store it leaves, and
// then, applied a second time, no change at all.
TEST_F(Documents, DocumentsPrintTheirPlanAndApplyOnce) {
  // One case of the table. `plan` is the exact text in front of the table of changes, and an empty
  // `after` means there is no further check of the store.
  struct Row {
    const char* name;
    // Gets the export by value, so a row may alter and return it or ignore it and return a small
    // document of its own.
    std::function<Json(Json)> edit;  // from the sample's export
    std::vector<std::string> options;
    std::string plan;
    std::function<void(const Documents&)> after;
    bool saves = true;  // false: the plan changes nothing, and nothing is saved
  };
  const auto clients_ini = [](const Documents& t) { return t.live("clients.INI"); };
  const Row rows[] = {
      {"a setting of one configuration, its clients refreshed",
       [](Json d) {
         // Office is the first configuration of the export. The document gives the role in
         // capitals, and the check below expects the store's lower-case spelling.
         d["configurations"][0]["role"] = "ADMINISTRATOR";
         return d;
       },
       {},
       "configuration \"Office\": change role\n",
       [&](const Documents& t) {
         EXPECT_NE(t.live("groups.INI").find("[Office]\r\nROLE=administrator\r\n"), std::string::npos);
         // A stamp beginning with 20 replaces the sample's 1997 one, which shows that the client
         // was refreshed along with its configuration.
         EXPECT_NE(clients_ini(t).find("[SALES-01]\r\nTIMESTAMP=20"), std::string::npos);
         EXPECT_NE(clients_ini(t).find("ROLE=administrator\r\nEXE_HOME=shared\r\nNUMCONFL=1\r\nCONFL1=Office\r\n"),
                   std::string::npos);
       }},
      {"a new configuration starts as the pages start one, and clients move into it in their order",
       [](Json d) {
         // exe_home and selection are left out on purpose: the store must then hold the starting
         // values shared and optional.
         d["configurations"].push_back({{"name", "Lab"}, {"products", {"BMXCORE"}}, {"os", "Windows NT"},
                                        {"role", "administrator"}});
         // Accounting gives user and local, Lab gives administrator and shared. The sample's
         // conflict resolution is user and shared, so the client must end with ROLE=user from one
         // side and EXE_HOME=shared from the other. The order of the list is kept as written, Lab
         // first.
         d["clients"]["ACCT-01"] = {"Lab", "Accounting"};
         d["clients"]["SPARE-01"] = {"Lab"};
         return d;
       },
       {},
       "configuration \"Lab\": create\n"
       "client \"ACCT-01\": Accounting => Lab, Accounting\n"
       "client \"SPARE-01\": New Clients => Lab\n",
       [](const Documents& t) {
         EXPECT_NE(t.live("groups.INI").find("[Lab]\r\nROLE=administrator\r\nEXE_HOME=shared\r\nSELECTION=optional\r\n"
                                             "OS=Windows NT\r\nPRODUCTL1=BMXCORE\r\nNUMPRODL=1\r\n"),
                   std::string::npos);
         // Lab and Accounting disagree on both: the conflict resolution decides.
         EXPECT_NE(t.live("clients.INI").find("OSVER=3.10\r\nROLE=user\r\nEXE_HOME=shared\r\nNUMCONFL=1\r\n"
                                              "CONFL1=Lab,Accounting\r\n"),
                   std::string::npos);
         EXPECT_NE(t.live("clients.INI").find("ROLE=administrator\r\nEXE_HOME=shared\r\nNUMCONFL=1\r\nCONFL1=Lab\r\n"),
                   std::string::npos);
       }},
      {"only the clients named; an empty list is New Clients",
       [](Json) { return Json::parse(R"({"clients": {"eng-01": [], "MGR-01": ["accounting"]}})"); },
       {},
       "client \"ENG-01\": Engineering => (none)\nclient \"MGR-01\": Office, Accounting => Accounting\n",
       [](const Documents& t) {
         const std::string c = t.live("clients.INI");
         EXPECT_NE(c.find("[ENG-01]"), std::string::npos);
         // The next section's header is part of the searched text. It ties the list to ENG-01,
         // since other clients may hold the same line. The document wrote "eng-01" and
         // "accounting"; plan and store keep the spelling of the store.
         EXPECT_NE(c.find("NUMCONFL=1\r\nCONFL1=New Clients\r\n\r\n[ENG-02]"), std::string::npos);
         EXPECT_NE(c.find("CONFL1=Accounting\r\n\r\n[MGR-02]"), std::string::npos);
       }},
      {"configurations left out are kept without --prune",
       [](Json d) {
         d["configurations"].erase(3);
         d.erase("clients");
         return d;
       },
       {},
       "configuration \"Front Desk\": keep (not in the document; --prune deletes it)\n",
       nullptr, false},
      {"and deleted with it, leaving their clients without them",
       [](Json d) {
         // Index 3 is Front Desk. The client lists go too, because under --prune a list that names
         // a configuration absent from the document is an error, as the table of faulty documents
         // shows.
         d["configurations"].erase(3);
         d.erase("clients");
         return d;
       },
       {"--prune"},
       "configuration \"Front Desk\": delete (not in the document)\n",
       [](const Documents& t) {
         EXPECT_EQ(t.live("groups.INI").find("[Front Desk]"), std::string::npos);
         EXPECT_NE(t.live("clients.INI").find("[DESK-01]"), std::string::npos);
         EXPECT_EQ(t.live("clients.INI").find("Front Desk"), std::string::npos);
       }},
      {"the conflict resolution, and the clients that take it",
       [](Json) { return Json::parse(R"({"conflict_resolution": {"exe_home": "Local"}})"); },
       {},
       "conflict resolution: set role user, exe home local, selection optional\n",
       [](const Documents& t) {
         // The document gives only exe_home. Role and selection keep their stored values, and the
         // plan prints all three.
         EXPECT_NE(t.live("groups.INI").find("[CONFLICT RESOLUTION]\r\nROLE=user\r\nEXE_HOME=local\r\n"),
                   std::string::npos);
         // Office is shared and Accounting local, so a client with both takes exe_home from the
         // conflict resolution and changes to local with it.
         EXPECT_NE(t.live("clients.INI").find("EXE_HOME=local\r\nNUMCONFL=1\r\nCONFL1=Office,Accounting\r\n"),
                   std::string::npos);
       }},
      {"a difference of case only is no change",
       [](Json) {
         // Name, role, OS, product and client all differ from the store in case alone. The keep
         // lines still appear, as they speak of configurations left out and not of changes.
         return Json::parse(R"({"configurations": [{"name": "OFFICE", "role": "USER", "os": "windows 3.1",
                                "products": ["bmxcore", "BMXNET", "BMXFORMS", "BMXMAIL", "BMXCAL", "BMXSPELL"]}],
                               "clients": {"acct-01": ["ACCOUNTING"]}})");
       },
       {},
       "configuration \"Accounting\": keep (not in the document; --prune deletes it)\n"
       "configuration \"Engineering\": keep (not in the document; --prune deletes it)\n"
       "configuration \"Front Desk\": keep (not in the document; --prune deletes it)\n",
       nullptr, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts from an untouched sample, so no row depends on the saves of an earlier one.
    // This must come before the export that the row edits.
    fresh_sample();
    const Json doc = row.edit(export_of(windows_dir()));
    const std::string file = document(doc.dump(2));
    const auto before = tree_bytes(inst());

    // --dry-run sits at index 2, in front of the row's options, so that it can be taken out by
    // position for the real run.
    std::vector<std::string> args = {"apply", file, "--dry-run"};
    args.insert(args.end(), row.options.begin(), row.options.end());
    if (!row.saves) {
      for (int i = 0; i < 2; ++i) {
        const CliResult r = run(args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, row.plan + "no changes; nothing was saved\n");
        EXPECT_EQ(tree_bytes(inst()), before);
        args.erase(args.begin() + 2);
      }
      continue;
    }
    const CliResult dry = run(args);
    EXPECT_EQ(dry.exit_code, 0) << dry.err;
    EXPECT_EQ(plan_of(dry.out), row.plan);
    EXPECT_EQ(dry.out.substr(dry.out.size() - 27), "dry run: nothing was saved\n");
    // Drops paths containing "st.INI", such as clientst.INI, the working copies. A dry run is held
    // only to leaving the live files alone, so the snapshot from before it is filtered in the same
    // way.
    const auto live_now = [&] {
      auto files = tree_bytes(inst());
      std::erase_if(files, [](const auto& f) { return f.first.find("st.INI") != std::string::npos; });
      return files;
    };
    auto live_before = before;
    std::erase_if(live_before, [](const auto& f) { return f.first.find("st.INI") != std::string::npos; });
    EXPECT_EQ(live_now(), live_before);

    // What remains is the same command without --dry-run, the row's options included.
    args.erase(args.begin() + 2);
    const CliResult applied = run(args);
    EXPECT_EQ(applied.exit_code, 0) << applied.err;
    EXPECT_EQ(plan_of(applied.out), row.plan);
    EXPECT_EQ(applied.out.substr(applied.out.size() - 6), "saved\n");
    // The same table of changes as the dry run, but for the time stamps of the moment.
    EXPECT_EQ(fresh_stamps(applied.out.substr(0, applied.out.size() - 6)),
              fresh_stamps(dry.out.substr(0, dry.out.size() - 27)));
    if (row.after) row.after(*this);

    const auto once = tree_bytes(inst());
    // The same document must now find nothing to do: Lab already exists, Front Desk is already
    // gone, and an empty list equals the stored "New Clients".
    const CliResult again = run(args);
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(plan_of(again.out), "no changes; nothing was saved\n");
    EXPECT_EQ(tree_bytes(inst()), once);
  }
}

TEST_F(Documents, JsonReportHoldsThePlanAndTheChanges) {
  const std::string file = document(R"({"clients": {"ACCT-01": ["Office"]}})");
  const CliResult r = run({"apply", file, "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const Json report = Json::parse(r.out);
  EXPECT_EQ(report["plan"]["clients"],
            Json::parse(R"([{"client": "ACCT-01", "from": ["Accounting"], "to": ["Office"]}])"));
  // The key is present with null when the document leaves the conflict resolution alone. It must
  // not be missing, since reading an absent key of a const object is not allowed.
  EXPECT_EQ(report["plan"]["conflict_resolution"], nullptr);
  EXPECT_EQ(report["dry_run"], false);
  // Looks for the one change that matters and leaves the number and order of the others open, as a
  // move can also change further keys of the client.
  bool list_changed = false;
  for (const Json& c : report["changes"]) list_changed |= c["section"] == "ACCT-01" && c["key"] == "CONFL1";
  EXPECT_TRUE(list_changed) << report["changes"];
}

// Faulty documents: every problem reported with its place, exit status 1, nothing written.
TEST_F(Documents, FaultyDocumentsAreRefusedAtTheirPlaceAndNothingIsWritten) {
  struct Row {
    std::string document;
    std::vector<std::string> options;
    std::vector<std::string> errors;  // "place: text" beginnings, in order
  };
  // The order within a row is the order expected on standard error. At the top level and in a
  // configuration, an unknown key comes before faults in known ones: "colour" before
  // "format_version". A duplicate is reported at its later place and points back to the first: in
  // "A,B", "C", "c", "" the "c" at index 2 names index 1, case being ignored.
  const std::vector<Row> rows = {
      {"{", {}, {"(document): not a JSON document: parse error"}},
      {"[]", {}, {"(document): must be an object, not an array"}},
      {R"({"format_version": 2, "colour": 1})", {}, {"colour: unknown key", "format_version: must be 1"}},
      {R"({"configurations": [{"name": "Office", "role": "root", "colour": "red"}, {"role": "user"}]})",
       {},
       {"configurations[0].colour: unknown key", "configurations[0].role: \"root\" is not one of administrator, user",
        "configurations[1].name: missing"}},
      {R"({"configurations": [{"name": "Lab", "products": "A,B", "os": 3}]})",
       {},
       {"configurations[0].products: must be an array of strings, not a string",
        "configurations[0].os: must be a string, not a number"}},
      {R"({"configurations": [{"name": " Lab"}, {"name": "New Clients"}, {"name": "conflict resolution"}]})",
       {},
       {"configurations[0].name: \" Lab\" cannot be stored", "configurations[1].name: \"New Clients\" is not a",
        "configurations[2].name: \"conflict resolution\" is not a"}},
      {R"({"configurations": [{"name": "Lab", "products": ["A,B", "C", "c", ""]}, {"name": "LAB"}]})",
       {},
       {"configurations[0].products[0]: \"A,B\" cannot be stored", "configurations[0].products[2]: \"c\" is listed at "
                                                                    "configurations[0].products[1]",
        "configurations[0].products[3]: \"\" cannot be stored",
        "configurations[1].name: \"LAB\" is the name of configurations[0]"}},
      {R"({"clients": {"NOPE-1": [], "ACCT-01": ["Nope", "Office", "OFFICE"], "acct-01": [], "SALES-01": "Office"}})",
       {},
       // In the order of clients.INI, names of no client after them.
       {"clients[\"ACCT-01\"][0]: there is no configuration \"Nope\" in the document or the store",
        "clients[\"ACCT-01\"][2]: \"OFFICE\" is listed at clients[\"ACCT-01\"][1]",
        "clients[\"acct-01\"]: \"acct-01\" is the client clients[\"ACCT-01\"]",
        "clients[\"SALES-01\"]: must be an array of strings, not a string",
        "clients[\"NOPE-1\"]: there is no client \"NOPE-1\""}},
      {R"({"clients": {"ACCT-01": [], "ACCT-01": ["Office"]}})", {}, {"clients.ACCT-01: the key is given twice"}},
      {R"({"clients": {"ACCT-01": ["Office"]}})",
       {"--prune"},
       {"configurations: --prune deletes the configurations the document does not name"}},
      {R"({"configurations": [{"name": "Office"}], "clients": {"ACCT-01": ["Accounting"]}})",
       {"--prune"},
       {"clients[\"ACCT-01\"][0]: configuration \"Accounting\" is not in the document, and --prune deletes it"}},
      {R"({"facts": {"clients": {"ACCT-01": {"os": 1, "shoe": "x"}}, "extra": []}})",
       {},
       {"facts.extra: unknown key", "facts.clients[\"ACCT-01\"].os: must be a string, not a number",
        "facts.clients[\"ACCT-01\"].shoe: unknown key"}},
      {R"({"facts": {"clients": {"ACCT-01": "Windows", "ACCT-02": {"os": ["a"], "role": {"x": 1}}}}})",
       {},
       {"facts.clients[\"ACCT-01\"]: must be an object, not a string",
        "facts.clients[\"ACCT-02\"].os: must be a string, not an array",
        "facts.clients[\"ACCT-02\"].role: must be a string, not an object"}},
  };
  // One snapshot serves all rows, because no refused document may change anything.
  const auto before = tree_bytes(inst());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i) + ": " + rows[i].document);
    const std::string file = document(rows[i].document);
    std::vector<std::string> args = {"apply", file};
    args.insert(args.end(), rows[i].options.begin(), rows[i].options.end());
    const CliResult r = run(args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    // Each search starts at the previous hit, which makes the order count. After a miss the
    // position stays, so the remaining errors of the row are still looked for.
    std::size_t from = 0;
    for (const std::string& error : rows[i].errors) {
      const std::size_t at = r.err.find("bmxadmin: " + file + ": " + error, from);
      EXPECT_NE(at, std::string::npos) << "missing or out of order: " << error << "\n" << r.err;
      if (at != std::string::npos) from = at;
    }
    // The number in the closing line must equal the length of the row's list, so an extra error
    // that the row does not name fails the test too.
    const std::string end = std::to_string(rows[i].errors.size()) +
                            (rows[i].errors.size() == 1 ? " error" : " errors") +
                            " in the document; nothing was written\n";
    // The smaller of the two lengths keeps the subtraction from wrapping when the error output is
    // shorter than the expected end.
    EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), end.size())), end);
    EXPECT_EQ(tree_bytes(inst()), before);
  }
  // A file that is not there, and a directory.
  const CliResult missing = run({"apply", (dir_ / "none.json").string()});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.err.find("there is no such file"), std::string::npos) << missing.err;
  EXPECT_EQ(run({"apply", dir_.string()}).exit_code, 1);
  EXPECT_EQ(tree_bytes(inst()), before);
}

TEST_F(Documents, WarningsAndNotesDoNotStopTheSave) {
  const std::string file = document(R"({"configurations": [{"name": "Lab", "products": ["BMXCORE", "BMXGHOST"]}],
    "facts": {"clients": {"ACCT-01": {"os": "OS/2", "timestamp": "1997.04.02.09.01.00"}, "NOPE": {}},
              "products": []}})");
  const CliResult r = run({"apply", file});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The whole error output is compared, so a further message would fail. The document's time stamp
  // for ACCT-01 equals the stored one and therefore gets no note, while its os does.
  EXPECT_EQ(r.err,
            "bmxadmin: warning: " + file + ": configurations[0].products[1]: product \"BMXGHOST\" is not installed "
            "('bmxadmin products' lists the installed ones); the configuration names it all the same\n"
            "bmxadmin: note: " + file + ": facts.clients[\"ACCT-01\"].os: the document says \"OS/2\", the store "
            "\"Windows\" (read-only: not applied)\n"
            "bmxadmin: note: " + file + ": facts.clients[\"NOPE\"]: there is no such client in clients.INI "
            "(read-only: not applied)\n"
            "bmxadmin: note: " + file + ": facts.products: the installed products differ from the document's "
            "(read-only: not applied)\n");
  // The product that is not installed is stored all the same. NUMPRODL is 1 for two products
  // because it counts the PRODUCTL lines and not the names in them.
  EXPECT_NE(live("groups.INI").find("[Lab]\r\nROLE=user\r\nEXE_HOME=shared\r\nSELECTION=optional\r\n"
                                    "PRODUCTL1=BMXCORE,BMXGHOST\r\nNUMPRODL=1\r\n"),
            std::string::npos);
  // OS is still Windows and the time stamp is the old one: facts are never applied, and creating
  // Lab does not touch a client that lacks it.
  EXPECT_NE(live("clients.INI").find("[ACCT-01]\r\nTIMESTAMP=1997.04.02.09.01.00\r\nOS=Windows\r\n"), std::string::npos);
}

// A save by someone else between the check of the document and the store
// lock: apply checks again under the lock, on the store as it is then, and
// here refuses (the client it would move is gone) without writing anything.
TEST_F(Documents, AStoreChangedBeforeTheLockIsCheckedAgain) {
  const std::string doc = document(R"({"clients": {"ACCT-01": ["Office"]}})");
  // Points this process at the same installation as the command, so that both contend for one
  // store lock.
  host_set_windows_dir(windows_dir());
  ASSERT_EQ(admin::store_lock_acquire("S:\\BRIMAX"), kOk);
  CliResult r;
  // The command needs a thread because run() returns only when it has ended, and it cannot end
  // while this test holds the lock. `r` may be read only after the join. No ASSERT may return in
  // between: destroying a thread that was not joined terminates the program.
  std::thread apply([&] { r = run({"apply", doc, "--wait", "60"}); });
  // Long enough for the check to be done and the lock waited for.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  // Plays the other save by renaming the client's section while the lock is held. The snapshot
  // follows it, so it includes this edit and shows only what apply does afterwards.
  edit(file("clients.INI"), "[ACCT-01]", "[ACCT-01-OLD]");
  const auto before = tree_bytes(inst());
  admin::store_lock_release();
  apply.join();
  EXPECT_EQ(r.exit_code, 1) << r.out;
  // The message is the same as for a client that was never there, now given by the check under the
  // lock.
  EXPECT_NE(r.err.find("clients[\"ACCT-01\"]: there is no client \"ACCT-01\""), std::string::npos) << r.err;
  auto after = tree_bytes(inst());
  // The edit's working copies are made under the lock; the live files stay as the other save left them.
  std::erase_if(after, [&](const auto& f) { return f.first.find("st.INI") != std::string::npos && !before.count(f.first); });
  EXPECT_EQ(after.at("share/BRIMAX/BMXINST/clients.INI"), before.at("share/BRIMAX/BMXINST/clients.INI"));
  EXPECT_EQ(after.at("share/BRIMAX/BMXINST/groups.INI"), before.at("share/BRIMAX/BMXINST/groups.INI"));
}

}  // namespace
}  // namespace bmx
