// Commands over the clients: clients, client show, assign, unassign and
// register. A client's ROLE and EXE_HOME are never set directly: they follow
// its configurations, and assign / unassign refresh them.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "admin/api.hpp"
#include "admin/names.hpp"
#include "admin/new_clients.hpp"
#include "cli/api_session.hpp"
#include "cli/arguments.hpp"
#include "cli/commands.hpp"
#include "cli/known_names.hpp"
#include "cli/output.hpp"
#include "cli/record.hpp"
#include "platform/lookups.hpp"

namespace bmx::cli {
namespace {

// The configurations are kept as the stored comma text and cut when printed:
// a listing of every client holds one text per client, not one per name.
struct Client {
  // The time stamp stays empty in a listing printed as a table, which has no column for it.
  std::string name, os, os_version, role, exe_home, timestamp;
  std::string configurations;
};

// Reads one key and returns only on success; a failure leaves through check with the key and the
// client named in the message.
std::string client_value(const std::string& client, const std::string& key) {
  std::string value, message;
  check(admin::client_value_get(client, key, value, message), "reading " + key + " of client " + in_quotes(client),
        message);
  return value;
}

// Everything but OS and OSVER, which the caller reads the way it needs.
void read_settings(Client& c) {
  // The name must be set before this call, as it selects the client that is read here.
  c.role = client_value(c.name, "ROLE");
  c.exe_home = client_value(c.name, "EXE_HOME");
  c.configurations = client_value(c.name, "CONFL");
  c.timestamp = client_value(c.name, "TIMESTAMP");
}

// A client as 'client show' prints it; 'clients' lists all but the time stamp.
const Fields<Client>& client_fields() {
  // The second text of each entry is its key. The listing in add_clients picks its columns by
  // these keys, so a key renamed here has to be renamed there and changes the JSON as well.
  static const Fields<Client> fields = {
      text_field("name", "name", "NAME", &Client::name),
      text_field("os", "os", "OS", &Client::os),
      text_field("os version", "os_version", "OSVER", &Client::os_version),
      text_field("role", "role", "ROLE", &Client::role),
      text_field("exe home", "exe_home", "EXE HOME", &Client::exe_home),
      {"configurations", "configurations", "CONFIGURATIONS",
       [](const Client& c) { return joined(admin::comma_split(c.configurations)); },
       [](const Client& c) { return json_list(admin::comma_split(c.configurations)); }, {}, {}},
      text_field("timestamp", "timestamp", "TIMESTAMP", &Client::timestamp),
  };
  return fields;
}

// A workstation that registered and is not merged yet: the values of its
// registration, marked pending (the next 'bmxadmin clients' merges it).
void show_pending(const GlobalOptions& global, const std::string& stored, const std::string& doing) {
  Client c;
  // Takes the spelling found in the store, not the one typed, for the output and for the reads
  // below.
  c.name = stored;
  c.os = pending_value(stored, "OS", doing);
  c.os_version = pending_value(stored, "OSVER", doing);
  c.role = pending_value(stored, "ROLE", doing);
  c.exe_home = pending_value(stored, "EXE_HOME", doing);
  c.configurations = pending_value(stored, "CONFL", doing);
  c.timestamp = pending_value(stored, "TIMESTAMP", doing);
  // The client's fields, and one more that says it is waiting ("pending" in JSON).
  Fields<Client> fields = client_fields();
  // Added to a copy: client_fields returns the one shared list, and a state added there would show
  // for merged clients too.
  fields.push_back({"state", "pending", "STATE",
                    [](const Client&) { return std::string("registered, waiting in newclnts.INI ('bmxadmin clients' merges it)"); },
                    [](const Client&) { return Json(true); }, {}, {}});
  print_shown(global, fields, c);
}

void add_clients(CLI::App& app, GlobalOptions& global) {
  auto* cmd = app.add_subcommand(
      "clients", "List the clients with their system, effective settings and configurations (newly registered "
                 "clients are merged first)");
  add_common_options(cmd, global);
  // The callback runs after this function has returned and holds global by reference, so global
  // must outlive the parsing of the command line.
  cmd->callback([&global] {
    run_reporting(global, [&] {
      ApiSession api;
      std::vector<std::string> names;
      std::string message;
      // Getting the names also merges waiting registrations, so this listing can change the store.
      check(admin::clients_get(names, message), "listing the clients (merging newly registered clients first)",
            message);
      // A listing shows a missing OS as empty; 'client show' reports it.
      static const std::vector<std::string> keys = {"OS", "OSVER", "ROLE", "EXE_HOME", "CONFL", "TIMESTAMP"};
      std::vector<Client> clients;
      clients.reserve(names.size());
      // Declared outside the loop and used again for each client; the strings moved out of it
      // below are filled afresh by the next read.
      std::vector<std::string> values;
      for (std::string& name : names) {
        std::size_t failed = 0;
        message.clear();
        // One call reads the six keys of a client, instead of one call per key as in client_value.
        if (const Status st = admin::client_values_get(name, keys, values, failed, message); st != kOk) {
          // failed is the position of the key that could not be read: 4 gives "CONFL". A position
          // past the end, such as 6, falls back to the first key, so that the lookup stays within
          // the list.
          const std::string& key = keys[failed < keys.size() ? failed : 0];
          check(st, "reading " + key + " of client " + in_quotes(name), message);
        }
        Client& c = clients.emplace_back();
        // Moved only now, because the error message above still needs the name.
        c.name = std::move(name);
        // The positions follow the order of keys above, from 0 for OS to 5 for TIMESTAMP; a key
        // put in or moved there shifts these too.
        c.os = std::move(values[0]);
        c.os_version = std::move(values[1]);
        c.role = std::move(values[2]);
        c.exe_home = std::move(values[3]);
        c.configurations = std::move(values[4]);
        // The table leaves the time stamp out: read all the same (its failure fails the listing), kept for JSON.
        if (global.json) c.timestamp = std::move(values[5]);
      }
      print_listing(global, client_fields(), {"name", "os", "os_version", "role", "exe_home", "configurations"},
                    clients);
    });
  });
}

// These words are values in the JSON document, so changing one changes what scripts read.
const char* from_text(admin::DerivedFrom from) {
  switch (from) {
    case admin::DerivedFrom::kConfigurations:
      return "configurations";
    case admin::DerivedFrom::kConflictResolution:
      return "conflict resolution";
    // Leaves the switch for the shared return below, which also answers for a value outside the
    // enumeration. With no default case, a compiler can warn when an enumerator is added and not
    // handled.
    case admin::DerivedFrom::kNothing:
      break;
  }
  return "nothing";
}

// Serves the JSON form only; the text form words the same reasons at more length in
// show_explanation.
const char* why_text(admin::DerivedWhy why) {
  switch (why) {
    case admin::DerivedWhy::kAgree:
      return "agree";
    case admin::DerivedWhy::kDisagree:
      return "disagree";
    case admin::DerivedWhy::kEmpty:
      return "empty";
    case admin::DerivedWhy::kNoConfigurations:
      break;
  }
  return "no configurations";
}

// Where ROLE and EXE_HOME come from, after the client's own lines; in JSON
// one object per key under "explain".
void show_explanation(const GlobalOptions& global, const Client& c) {
  std::vector<admin::SettingExplanation> explanations;
  std::string message;
  // Done before anything is printed, so a failure here does not leave half a record on the output.
  check(admin::client_explain(c.name, explanations, message),
        "explaining the settings of client " + in_quotes(c.name), message);
  if (global.json) {
    // Starts from the same record that 'client show' prints without --explain and adds one member,
    // so the plain fields keep their names.
    Json document = record_json(client_fields(), c);
    Json explain = Json::object();
    for (const admin::SettingExplanation& e : explanations) {
      Json configurations = Json::array();
      for (const admin::DerivationSource& s : e.derived.sources)
        configurations.push_back({{"name", json_text(s.configuration)}, {"value", json_text(s.value)}});
      // Any key other than "ROLE" is filed as "exe_home"; a further explained key would need a
      // name of its own here, or it would overwrite that entry.
      explain[e.key == "ROLE" ? "role" : "exe_home"] = {
          {"value", json_text(e.derived.value)},     {"from", from_text(e.derived.from)},
          {"reason", why_text(e.derived.why)},       {"configurations", configurations},
          {"stored", json_text(e.stored)},           {"up_to_date", e.up_to_date},
          {"refresh_writes", e.derived.value.empty() ? Json(nullptr) : json_text(e.derived.value)}};
    }
    document["explain"] = explain;
    print_json(document);
    return;
  }
  print_record(client_fields(), c);
  for (const admin::SettingExplanation& e : explanations) {
    std::cout << "\n" << e.key << ": " << (e.derived.value.empty() ? "(empty)" : e.derived.value) << "\n";
    // Collects the sources as one text, such as "A (user), B (no value)", for the cases below that
    // name them.
    std::string sources;
    for (const admin::DerivationSource& s : e.derived.sources)
      sources += (sources.empty() ? "" : ", ") + s.configuration + " (" + (s.value.empty() ? "no value" : s.value) + ")";
    std::string from;
    // Picks the wording by reason. With kAgree, one source gives "its configuration A (user)",
    // while two or more add that they agree.
    switch (e.derived.why) {
      case admin::DerivedWhy::kNoConfigurations:
        from = "nothing: the client has no configurations";
        break;
      case admin::DerivedWhy::kAgree:
        from = e.derived.sources.size() == 1 ? "its configuration " + sources
                                             : "its configurations, which agree: " + sources;
        break;
      case admin::DerivedWhy::kDisagree:
        from = std::string(admin::kConflictResolution) + ", because its configurations disagree: " + sources;
        break;
      case admin::DerivedWhy::kEmpty:
        from = std::string(admin::kConflictResolution) + ", because its configurations give no value: " + sources;
        break;
    }
    // The blanks that begin each label set these lines under the heading of their key. Whether the
    // stored value equals the derived one is taken from the API, not compared here.
    print_fields({{"  from", from},
                  {"  stored", (e.stored.empty() ? std::string("(none)") : e.stored) +
                                   (e.up_to_date ? " (equals the derived value)" : " (differs from the derived value)")},
                  {"  a refresh writes",
                   e.derived.value.empty() ? std::string("nothing (the key is removed)") : e.derived.value}});
  }
}

void add_client_show(CLI::App& app, GlobalOptions& global) {
  auto* client = app.add_subcommand("client", "Show one client");
  // Makes 'client' with no subcommand after it a usage error.
  client->require_subcommand(1);
  // Held by shared pointers because the options fill them and the callback reads them after this
  // function has returned; plain locals would be gone by then.
  auto name = std::make_shared<std::string>();
  auto explain = std::make_shared<bool>(false);
  auto* show = client->add_subcommand(
      "show", "Show a client: OS, OS version, effective role and executable home, configurations, time stamp");
  add_common_options(show, global);
  show->add_option("NAME", *name, "Client")->required()->check(client_name());
  show->add_flag("--explain", *explain,
                 "Also say where the role and the executable home come from: the configurations that give them, "
                 "or the conflict resolution and why; whether the stored value is the derived one and what a "
                 "refresh would write");
  show->callback([&global, name, explain] {
    run_reporting(global, [&] {
      ApiSession api;
      Client c;
      c.name = *name;
      const std::string doing = "showing client " + in_quotes(*name);
      std::string message, stored;
      // The status is kept and not checked at once: what a failure means depends on where
      // find_client finds the client.
      const Status st = admin::client_os_get(*name, c.os, message);
      const ClientPlace place = find_client(*name, stored);
      if (st != kOk) {
        // A missing OS of a client that is not there at all says too little: name the real cause.
        if (place == ClientPlace::kNowhere) fail(doing, "there is no client " + in_quotes(*name));
        // A waiting client has only its registration to show, so the command ends here, before the
        // settings are read and before --explain is looked at.
        if (place == ClientPlace::kPending) {
          show_pending(global, stored, doing);
          return;
        }
        // Reached with a failed status only for a client that is neither missing nor waiting, so
        // here the error of the read is itself the cause and check throws it.
        check(st, "reading the OS of client " + in_quotes(*name), message);
      }
      // From here on the stored spelling is used, in the reads, the messages and the output.
      if (place == ClientPlace::kClients) c.name = stored;
      message.clear();
      check(admin::client_os_version_get(c.name, c.os_version, message),
            "reading the OS version of client " + in_quotes(c.name), message);
      read_settings(c);
      // One or the other, since show_explanation prints the client's own fields itself; calling
      // both would print them twice.
      if (*explain)
        show_explanation(global, c);
      else
        print_shown(global, client_fields(), c);
    });
  });
}

// assign / unassign CONFIG CLIENT...: the configuration's client list with the
// given clients added or taken out, stored with configuration_clients_set.
void add_assignment(CLI::App& app, GlobalOptions& global, bool assign) {
  // Shared by the options and the callback, like the pointers in add_client_show; assign is
  // captured by value, so each of the two commands keeps its own direction.
  struct Args {
    std::string configuration;
    std::vector<std::string> clients;
    bool dry_run = false;
  };
  auto args = std::make_shared<Args>();
  auto* cmd = assign ? app.add_subcommand("assign", "Put clients into a configuration and refresh their settings")
                     : app.add_subcommand("unassign", "Take clients out of a configuration and refresh their settings");
  add_common_options(cmd, global);
  cmd->add_option("CONFIG", args->configuration, "Configuration")->required()->check(configuration_name());
  // The check is applied to each name given, and at least one is required.
  cmd->add_option("CLIENT", args->clients, "Clients")->required()->check(client_name());
  add_dry_run_option(cmd, args->dry_run);
  cmd->callback([&global, args, assign] {
    run_reporting(global, [&] {
      const Args& a = *args;
      ApiSession api;
      const std::string doing = std::string(assign ? "assigning clients to" : "taking clients out of") +
                                " configuration " + in_quotes(a.configuration);
      // A copy that the change below may replace with the configuration's stored spelling; the
      // output after the save uses it.
      std::string name = a.configuration;
      struct Outcome {
        std::string client;
        bool changed;
      };
      // Filled during the change but printed only after save has returned, so a failed commit does
      // not leave lines that claim clients were assigned.
      std::vector<Outcome> outcomes;
      // save calls this between edit_begin and the commit. A failure inside it skips the commit,
      // so the clients are changed together or not at all.
      const auto changes = save(a.dry_run, [&] {
        // "New Clients" goes to the API as it is, which refuses it.
        if (!admin::names_equal(name, admin::kNewClients)) name = existing_configuration(a.configuration, doing);
        // Only the named clients are looked at, not every client of the store.
        std::vector<std::string> stored;
        std::string message;
        check(admin::client_names_get(a.clients, stored, message), doing + " (finding the clients)", message);
        // stored runs parallel to a.clients, with an empty text for a client that was not found.
        // The whole list is tested before the change: for clients A and X with X unknown, A is not
        // assigned either.
        for (std::size_t i = 0; i < a.clients.size(); ++i)
          if (stored[i].empty())
            fail(doing, "there is no client " + in_quotes(a.clients[i]) + " ('bmxadmin clients' lists them)");
        std::vector<bool> changed;
        message.clear();
        // changed gets one entry per client, in the order of stored, and is false where the client
        // was already as asked.
        check(admin::configuration_clients_change(name, stored, assign, changed, message), doing, message);
        for (std::size_t i = 0; i < stored.size(); ++i) outcomes.push_back({stored[i], changed[i]});
      });
      Json list = Json::array();
      for (const Outcome& o : outcomes) {
        list.push_back({{"client", json_text(o.client)}, {"changed", o.changed}});
        // A client already in the configuration reads "already in" with or without a dry run; only
        // a real change is worded by whether it was saved.
        const char* what = assign ? (o.changed ? (a.dry_run ? "would be assigned to" : "assigned to") : "already in")
                                  : (o.changed ? (a.dry_run ? "would be taken out of" : "taken out of") : "not in");
        // With --json nothing is printed here, so that the document from report_save is the only
        // output.
        if (!global.json) std::cout << shown(o.client) << ": " << what << " " << in_quotes(shown(name)) << "\n";
      }
      // list_changes is left at false, as it is for save above, so the table of changed keys
      // appears only in a dry run.
      report_save(global, a.dry_run, changes, {{"configuration", json_text(name)}, {"clients", list}});
    });
  });
}

void add_register(CLI::App& app, GlobalOptions& global) {
  struct Args {
    std::string client, os, os_version;
  };
  auto args = std::make_shared<Args>();
  auto* cmd = app.add_subcommand(
      "register", "Register a workstation as it does itself: a section with the registration defaults in "
                  "newclnts.INI (for demonstrations and tests)");
  add_common_options(cmd, global);
  cmd->add_option("CLIENT", args->client, "Workstation name")->required()->check(client_name());
  cmd->add_option("--os", args->os, "Operating system the workstation reports")
      ->required()
      ->check(storable_value())
      ->type_name("TEXT");
  cmd->add_option("--osver", args->os_version, "Operating system version the workstation reports")
      ->required()
      ->check(storable_value())
      ->type_name("TEXT");
  // Opens no ApiSession, unlike the other commands here, so require_installation is not run before
  // the registration.
  cmd->callback([&global, args] {
    run_reporting(global, [&] {
      // Receives the text of a refusal, which check puts into the error message.
      std::string refusal;
      check(admin::register_client(args->client, args->os, args->os_version, &refusal),
            "registering client " + in_quotes(args->client), refusal);
      // Only for the message: the registration is done by now, so a failure to get the file name
      // is not allowed to fail the command.
      std::string file;
      (void)new_clients_file(file);
      if (global.json) {
        print_json({{"client", json_text(args->client)}, {"file", json_text(file)}});
        return;
      }
      std::cout << "client " << in_quotes(args->client) << " registered in " << file
                << "; 'bmxadmin clients' merges it\n";
    });
  });
}

}  // namespace

// The commands keep a reference to global in their callbacks, so it must live until the command
// line has been parsed and the chosen command has run.
void add_client_commands(CLI::App& app, GlobalOptions& global) {
  add_clients(app, global);
  add_client_show(app, global);
  add_assignment(app, global, true);
  add_assignment(app, global, false);
  add_register(app, global);
}

}  // namespace bmx::cli
