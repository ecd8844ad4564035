// Commands over the installation and its configurations: homes, products,
// configs, config show / set / delete, conflict show / set, language and
// message. Each opens the administration API for its run; those that change
// the store run the save protocol (cli/api_session.hpp).
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "admin/api.hpp"
#include "admin/names.hpp"
#include "cli/api_session.hpp"
#include "cli/arguments.hpp"
#include "cli/commands.hpp"
#include "cli/known_names.hpp"
#include "cli/output.hpp"
#include "cli/record.hpp"
#include "platform/host.hpp"

namespace bmx::cli {
namespace {

// ---- Homes and products.

std::vector<std::string> installer_homes() {
  // The homes come from the administration API, so a caller must have an ApiSession open before
  // calling this.
  std::vector<std::string> homes;
  check(admin::homes_get(kHostVariant, homes), "finding the installer homes (BRIMAX_HOME of the configuration file)");
  return homes;
}

// All four values stay text, size included, because the API delivers decimal text; json_size
// decides at output time whether the size can become a number.
struct Product {
  std::string name, label, version, size;
};

// A size as a JSON number when it is one (the API gives decimal text).
Json json_size(const std::string& size) {
  // Nineteen digits at most, because 9999999999999999999 still fits 64 unsigned bits (limit
  // 18446744073709551615) while a 20-digit text might not, and std::stoull would throw. The empty
  // test is needed too: find_first_not_of finds nothing in an empty text, which would then reach
  // std::stoull and throw. "1048576" becomes the number 1048576.
  if (!size.empty() && size.size() <= 19 && size.find_first_not_of("0123456789") == std::string::npos)
    return Json(std::stoull(size));
  // Anything else keeps its exact text, so "12 KB", "-1" and an empty size appear as JSON strings
  // rather than being lost.
  return json_text(size);
}

// The list is built on the first call and shared afterwards; callers get a reference to the
// static, which stays valid until the program ends.
const Fields<Product>& product_fields() {
  static const Fields<Product> fields = [] {
    Fields<Product> f = {text_field("name", "name", "NAME", &Product::name),
                         text_field("label", "label", "LABEL", &Product::label),
                         text_field("version", "version", "VERSION", &Product::version),
                         text_field("size", "size", "SIZE", &Product::size)};
    // This overrides the JSON form of the last field, which is size. A field appended after size
    // would receive the override instead, so size has to stay last or this line has to change with
    // it.
    f.back().json = [](const Product& p) { return json_size(p.size); };
    return f;
  }();
  return fields;
}

// Label, version and size of each product of one home's (or a client's)
// registry file. A product that cannot be described is left out and its
// failure added to `failures`; the listing goes on with the next.
std::vector<Product> home_products(const std::string& home, const std::string& client,
                                   const std::vector<std::string>& wanted, std::vector<CommandError>& failures) {
  // A null pointer selects the home's own registry file. Otherwise the pointer borrows the buffer
  // of `client`, which the caller keeps alive for the whole call.
  const char* client_arg = client.empty() ? nullptr : client.c_str();
  const std::string where = "in " + home + (client.empty() ? "" : " for client " + in_quotes(client));
  // A copy, because products_get fills the list when no names were asked for, while the caller's
  // list is used again for the next home.
  std::vector<std::string> names = wanted;
  std::string message;
  // An empty `wanted` means every product of the registry file. When names were given the listing
  // call is skipped, and a name that is not there can only show up as a failed description below.
  if (names.empty())
    check(admin::products_get(home, kHostVariant, client_arg, names, message), "listing the products " + where,
          message);
  // The fields of all are read in one pass over the registry file.
  std::vector<admin::ProductDescription> details;
  // The buffer may still hold text from the listing call. The status of the describing call is
  // discarded because the loop below takes the outcome from each product's own description.
  message.clear();
  (void)admin::products_describe(home, kHostVariant, client_arg, names, details, message);
  // Indexed by the numeric value of ProductField, so the order of the texts must follow the order
  // of that enumeration: a new field there needs its text at the same position here.
  static constexpr const char* kReading[] = {"", "reading the label of product ", "reading the version of product ",
                                             "reading the size of product "};
  std::vector<Product> products;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Descriptions are matched to names by position, so details[i] must belong to names[i]. The
    // reference is not const because the texts are moved out of it below.
    admin::ProductDescription& d = details[i];
    if (d.failed != admin::ProductField::kNone) {
      // The failed field picks the start of the sentence: a failed version of product P in home H
      // gives "reading the version of product P in H". One failed field drops the whole product,
      // even if its other fields were read.
      failures.push_back(api_error(d.status, kReading[static_cast<int>(d.failed)] + names[i] + " " + where, d.message,
                                   d.number, d.detail));
      continue;
    }
    // The name is copied, not moved, since it comes from the list of names; the other three texts
    // are not needed in the description any more.
    products.push_back(Product{names[i], std::move(d.label), std::move(d.version), std::move(d.size)});
  }
  return products;
}

// A home in two forms: as the API names it, and as host_path translates it for the system the
// command runs on.
struct Home {
  std::string home, host_path;
};

const Fields<Home>& home_fields() {
  static const Fields<Home> fields = {text_field("home", "home", "HOME", &Home::home),
                                      text_field("host path", "host_path", "HOST PATH", &Home::host_path)};
  return fields;
}

// One home's products; `client` is empty unless a client's registry file was read.
struct HomeProducts {
  // `client` repeats the --client argument in every home's record, so it is the same for all homes
  // of one run.
  std::string home, client;
  std::vector<Product> products;
};

// The heading of a home's products: the home, and the client when there is one.
const Fields<HomeProducts>& home_products_fields() {
  static const Fields<HomeProducts> fields = [] {
    Fields<HomeProducts> f = {text_field("home", "home", "HOME", &HomeProducts::home),
                              optional_text_field("client", "client", "CLIENT", &HomeProducts::client)};
    // No line in text: there the products follow the heading as a table.
    Field<HomeProducts> products{"products", "products", "PRODUCTS",
                                 [](const HomeProducts& h) { return std::to_string(h.products.size()); },
                                 [](const HomeProducts& h) { return records_json(product_fields(), h.products); },
                                 {}, [](const HomeProducts&) { return false; }};
    // In JSON the products become an array of records nested in their home. The cell text is just
    // their number, such as "3" for three products.
    f.push_back(products);
    return f;
  }();
  return fields;
}

void add_homes(CLI::App& app, GlobalOptions& global) {
  auto* cmd = app.add_subcommand("homes", "List the installer homes (where the products are installed)");
  add_common_options(cmd, global);
  // The callback keeps a reference to `global`, which must therefore outlive the parsing of the
  // command line; it runs after this function has returned.
  cmd->callback([&global] {
    run_reporting(global, [&] {
      // Declared before anything else in the body, so the API is open for the calls below and is
      // closed when the body ends, also by an exception.
      ApiSession api;
      std::vector<Home> homes;
      for (const std::string& home : installer_homes()) homes.push_back({home, host_path(home)});
      print_listing(global, home_fields(), {"home", "host_path"}, homes);
    });
  });
}

void add_products(CLI::App& app, GlobalOptions& global) {
  struct Args {
    std::string client;
    std::vector<std::string> products;
  };
  // Shared ownership, because the parser writes into these arguments and the callback reads them
  // long after this function has returned. A local variable would be gone by then.
  auto args = std::make_shared<Args>();
  auto* cmd = app.add_subcommand(
      "products", "List the installed products of each home with label, version and size (all, or those named)");
  add_common_options(cmd, global);
  cmd->add_option("--client", args->client, "Read the client's registry file <home>\\CLIENTS\\<CLIENT>.RGS instead of the home's")
      ->type_name("CLIENT");
  cmd->add_option("PRODUCT", args->products, "Products to show (default: every product of the registry file)");
  cmd->callback([&global, args] {
    run_reporting(global, [&] {
      ApiSession api;
      std::vector<HomeProducts> result;
      std::vector<CommandError> failures;
      std::size_t listed = 0;
      for (const std::string& home : installer_homes()) {
        // The same names are looked up in every home, and failures of all homes collect in one
        // list in the order of homes. A product described in one home but not in another therefore
        // gives both a record and a failure.
        result.push_back({home, args->client, home_products(home, args->client, args->products, failures)});
        listed += result.back().products.size();
      }
      // Nothing could be described: the command failed (with the first reason).
      if (listed == 0 && !failures.empty()) throw failures.front();
      // Some products were described, so the failures are reported and the listing is still
      // printed. With 3 products described and 1 failed, `listed` is 3: one problem is reported
      // and three products follow. Without failures an empty listing is a normal result.
      for (const CommandError& e : failures) report_problem(e);
      if (global.json) {
        print_json(records_json(home_products_fields(), result));
        return;
      }
      // Puts a blank line between homes, with none before the first or after the last.
      bool first = true;
      for (const HomeProducts& h : result) {
        if (!first) std::cout << "\n";
        first = false;
        print_record(home_products_fields(), h);
        print_records(product_fields(), {"name", "label", "version", "size"}, h.products);
      }
    });
  });
}

// ---- Configurations.

struct Configuration {
  // The order of the members matters: add_config_set initialises a new configuration by position,
  // with the name first and six empty values after it.
  std::string name;
  std::vector<std::string> products;
  std::string role, exe_home, selection, os;
  std::vector<std::string> clients;
};

// Reads the settings in one call and, on request, the clients in a second one. With `with_clients`
// false the client list stays empty, which means not read rather than that there are no clients.
Configuration read_configuration(const std::string& name, bool with_clients) {
  Configuration c;
  c.name = name;
  std::string message;
  check(admin::configuration_get(name, c.products, c.role, c.exe_home, c.selection, c.os, message),
        "reading configuration " + in_quotes(name), message);
  if (with_clients) {
    // The same buffer serves both calls, so text left by the first must not end up in an error of
    // the second.
    message.clear();
    check(admin::configuration_clients_get(name, c.clients, message),
          "listing the clients of configuration " + in_quotes(name), message);
  }
  return c;
}

// A configuration as 'config show' prints it; 'configs' counts its products and clients.
const Fields<Configuration>& configuration_fields() {
  static const Fields<Configuration> fields = {
      text_field("name", "name", "NAME", &Configuration::name),
      list_field("products", "products", "PRODUCTS", &Configuration::products, ListCell::kCount),
      text_field("role", "role", "ROLE", &Configuration::role),
      text_field("exe home", "exe_home", "EXE HOME", &Configuration::exe_home),
      text_field("selection", "selection", "SELECTION", &Configuration::selection),
      text_field("os", "os", "OS", &Configuration::os),
      list_field("clients", "clients", "CLIENTS", &Configuration::clients, ListCell::kCount),
  };
  return fields;
}

void add_configs(CLI::App& app, GlobalOptions& global) {
  auto* cmd = app.add_subcommand("configs", "List the configurations with their settings and counts");
  add_common_options(cmd, global);
  cmd->callback([&global] {
    run_reporting(global, [&] {
      ApiSession api;
      // This order is the key to the rest: configurations and client lists are both matched to
      // these names by index.
      const std::vector<std::string> names = configuration_names();
      std::vector<Configuration> configurations;
      configurations.reserve(names.size());
      // The clients of every configuration in one pass over the clients, made
      // where the first configuration's would be read: a failure of that
      // pass concerns no configuration in particular, so it is reported there.
      std::vector<std::vector<std::string>> clients;
      for (std::size_t i = 0; i < names.size(); ++i) {
        Configuration& c = configurations.emplace_back(read_configuration(names[i], false));
        // Reached after the first configuration's settings were read, so a failure in those comes
        // first. With no configurations at all the loop does not run and the pass over the clients
        // is never made.
        if (i == 0) {
          std::string message;
          check(admin::configurations_clients_get(names, clients, message),
                "listing the clients of configuration " + in_quotes(names[i]), message);
        }
        // Each list is used exactly once, so it can be moved out. `clients` keeps its size, and
        // the later indexes stay valid.
        c.clients = std::move(clients[i]);
      }
      print_listing(global, configuration_fields(),
                    {"name", "role", "exe_home", "selection", "os", "products", "clients"}, configurations);
    });
  });
}

// config show NAME
void add_config_show(CLI::App* config, GlobalOptions& global) {
  auto show_name = std::make_shared<std::string>();
  auto* show = config->add_subcommand("show", "Show a configuration: products, settings, OS and clients");
  add_common_options(show, global);
  show->add_option("NAME", *show_name, "Configuration")->required()->check(configuration_name());
  show->callback([&global, show_name] {
    run_reporting(global, [&] {
      ApiSession api;
      // From here on the returned name is used instead of the typed one, for reading as well as
      // for printing.
      const std::string name = existing_configuration(*show_name, "showing configuration " + in_quotes(*show_name));
      const Configuration c = read_configuration(name, true);
      print_shown(global, configuration_fields(), c);
    });
  });
}

// config set NAME [--products ...] [--role ...] [--exe-home ...] [--selection ...] [--os ...]
void add_config_set(CLI::App* config, GlobalOptions& global) {
  // Two ways of saying "left out" meet here. For products and os an empty optional means not
  // given, so "" is a real value that clears them. For the settings an empty string means not
  // given.
  struct SetArgs {
    std::string name;
    std::optional<std::string> products;
    SettingOptions settings;
    std::optional<std::string> os;
    bool dry_run = false;
  };
  auto set_args = std::make_shared<SetArgs>();
  auto* set = config->add_subcommand(
      "set", "Create a configuration or change it; options left out keep their stored values");
  add_common_options(set, global);
  set->add_option("NAME", set_args->name, "Configuration")->required()->check(configuration_name());
  set->add_option("--products", set_args->products, "The products, comma-separated (\"\" for none)")
      ->check(product_list())
      ->type_name("A,B,...");
  add_setting_options(set, set_args->settings);
  set->add_option("--os", set_args->os, "Operating system text of the configuration")
      ->check(storable_value())
      ->type_name("TEXT");
  add_dry_run_option(set, set_args->dry_run);
  set->callback([&global, set_args] {
    run_reporting(global, [&] {
      const SetArgs& a = *set_args;
      ApiSession api;
      // Both are set inside the save and read after it for the messages, so they live outside the
      // lambda.
      bool created = false;
      std::string name = a.name;
      const auto changes = save(a.dry_run, [&] {
        // The lookup, the reading of stored values and the write all happen inside the save, so
        // the changes are applied to what the store holds at that point.
        std::optional<std::string> found = stored_name(configuration_names(), a.name);
        // The special name kNewClients does not count as created even when it is not among the
        // configuration names. The demand for at least one product or setting further down is
        // thereby skipped for it as well.
        created = !found && !admin::names_equal(a.name, admin::kNewClients);
        if (found) name = *found;
        // configuration_set takes every value at once, so the stored ones must be loaded first;
        // otherwise an option left out would erase its value. A name not found starts with
        // everything empty.
        Configuration c = found ? read_configuration(name, false) : Configuration{name, {}, {}, {}, {}, {}, {}};
        // The given list replaces the stored one, it does not add to it: with A,B stored,
        // --products C leaves just C, and --products "" leaves none.
        if (a.products) c.products = product_names(*a.products);
        if (!a.settings.role.empty()) c.role = a.settings.role;
        if (!a.settings.exe_home.empty()) c.exe_home = a.settings.exe_home;
        if (!a.settings.selection.empty()) c.selection = a.settings.selection;
        if (a.os) c.os = *a.os;
        // Tested after the options are merged in, so it judges the resulting values and not which
        // options were typed. A new name with nothing but --products "" is refused, because its
        // list is still empty.
        if (created && c.products.empty() && c.role.empty() && c.exe_home.empty() && c.selection.empty() &&
            c.os.empty())
          fail("creating configuration " + in_quotes(name),
               "a new configuration needs at least one product or setting (--products, --role, --exe-home, "
               "--selection, --os)");
        std::string message;
        check(admin::configuration_set(name, c.products, c.role, c.exe_home, c.selection, c.os, message),
              "saving configuration " + in_quotes(name), message);
      });
      if (!global.json)
        std::cout << "configuration " << in_quotes(name) << (a.dry_run ? " would be " : " ")
                  << (created ? "created" : "set") << "\n";
      report_save(global, a.dry_run, changes, {{"configuration", json_text(name)}, {"created", created}});
    });
  });
}

// config delete NAME
void add_config_delete(CLI::App* config, GlobalOptions& global) {
  struct DeleteArgs {
    std::string name;
    bool dry_run = false;
  };
  auto delete_args = std::make_shared<DeleteArgs>();
  auto* del = config->add_subcommand("delete", "Delete a configuration and remove it from every client");
  add_common_options(del, global);
  del->add_option("NAME", delete_args->name, "Configuration")->required()->check(configuration_name());
  add_dry_run_option(del, delete_args->dry_run);
  del->callback([&global, delete_args] {
    run_reporting(global, [&] {
      const DeleteArgs& a = *delete_args;
      ApiSession api;
      std::string name = a.name;
      const auto changes = save(a.dry_run, [&] {
        // kNewClients goes straight to the deletion, without having to be among the configuration
        // names.
        if (!admin::names_equal(a.name, admin::kNewClients)) {
          // A name only clients still list (its section gone) may be deleted too: that removes it from them.
          std::optional<std::string> found = stored_name(configuration_names(), a.name);
          if (found) name = *found;
          // The clients are read only when the name was not found. If two clients still list such
          // a name, the list is not empty and the deletion goes ahead; if none does, the command
          // fails here before anything is deleted.
          if (!found && read_configuration(a.name, true).clients.empty())
            fail("deleting configuration " + in_quotes(a.name),
                 "there is no configuration " + in_quotes(a.name) + " ('bmxadmin configs' lists them)");
        }
        std::string message;
        check(admin::configuration_delete(name, message), "deleting configuration " + in_quotes(name), message);
      });
      if (!global.json)
        std::cout << "configuration " << in_quotes(name) << (a.dry_run ? " would be deleted\n" : " deleted\n");
      report_save(global, a.dry_run, changes, {{"configuration", json_text(name)}, {"deleted", true}});
    });
  });
}

void add_config(CLI::App& app, GlobalOptions& global) {
  auto* config = app.add_subcommand("config", "Show, create, change or delete one configuration");
  // Exactly one of the subcommands must follow, so a bare "config" is refused while the command
  // line is parsed and no session is opened.
  config->require_subcommand(1);
  add_config_show(config, global);
  add_config_set(config, global);
  add_config_delete(config, global);
}

// ---- Conflict resolution.

struct ConflictResolution {
  // The same three settings a configuration has, but held once for the whole store and without
  // products, os or clients.
  std::string role, exe_home, selection;
};

const Fields<ConflictResolution>& conflict_fields() {
  static const Fields<ConflictResolution> fields = {
      text_field("role", "role", "ROLE", &ConflictResolution::role),
      text_field("exe home", "exe_home", "EXE HOME", &ConflictResolution::exe_home),
      text_field("selection", "selection", "SELECTION", &ConflictResolution::selection)};
  return fields;
}

ConflictResolution read_conflict_resolution() {
  ConflictResolution r;
  std::string message;
  check(admin::conflict_resolution_get(r.role, r.exe_home, r.selection, message), "reading the conflict resolution",
        message);
  return r;
}

void add_conflict(CLI::App& app, GlobalOptions& global) {
  auto* conflict = app.add_subcommand(
      "conflict", "Show or change the conflict resolution: the settings of clients whose configurations disagree "
                  "or who have none");
  conflict->require_subcommand(1);

  auto* show = conflict->add_subcommand("show", "Show the conflict resolution");
  add_common_options(show, global);
  show->callback([&global] {
    run_reporting(global, [&] {
      ApiSession api;
      const ConflictResolution r = read_conflict_resolution();
      print_shown(global, conflict_fields(), r);
    });
  });

  struct SetArgs {
    SettingOptions settings;
    bool dry_run = false;
  };
  auto args = std::make_shared<SetArgs>();
  auto* set = conflict->add_subcommand(
      "set", "Change the conflict resolution; options left out keep their stored values. The clients that take "
             "their values from it (no configuration, or configurations that disagree) are refreshed in the same save");
  add_common_options(set, global);
  add_setting_options(set, args->settings);
  add_dry_run_option(set, args->dry_run);
  set->callback([&global, args] {
    run_reporting(global, [&] {
      ApiSession api;
      // Declared outside the save because the resulting values are printed after it, in a dry run
      // as well.
      ConflictResolution r;
      const auto changes = save(args->dry_run, [&] {
        // All three settings are written together, so the stored ones are read first and then
        // overlaid. With --role alone, the exe home and the selection are written back as they
        // were. An empty option value counts as left out.
        r = read_conflict_resolution();
        if (!args->settings.role.empty()) r.role = args->settings.role;
        if (!args->settings.exe_home.empty()) r.exe_home = args->settings.exe_home;
        if (!args->settings.selection.empty()) r.selection = args->settings.selection;
        std::string message;
        check(admin::conflict_resolution_set(r.role, r.exe_home, r.selection, message),
              "saving the conflict resolution", message);
      });
      if (!global.json) print_record(conflict_fields(), r);
      report_save(global, args->dry_run, changes, record_json(conflict_fields(), r));
    });
  });
}

// ---- Language and messages.

void add_language(CLI::App& app, GlobalOptions& global) {
  auto* cmd = app.add_subcommand("language", "Show the current language's abbreviation (from the setting NLS_LANG in WIN.INI [Brimax] or BRIMAX.INI, never from the environment)");
  add_common_options(cmd, global);
  cmd->callback([&global] {
    run_reporting(global, [&] {
      ApiSession api;
      std::string abbreviation, message;
      check(admin::language_get(abbreviation, message), "finding the current language", message);
      if (global.json)
        print_json({{"language", json_text(abbreviation)}});
      else
        std::cout << abbreviation << "\n";
    });
  });
}

void add_message(CLI::App& app, GlobalOptions& global) {
  auto number = std::make_shared<int>(0);
  auto* cmd = app.add_subcommand("message", "Show the text of a message of facility bxn in the current language");
  add_common_options(cmd, global);
  // The range includes both ends and is checked during parsing, so 65536 is refused before the
  // callback runs.
  cmd->add_option("NUMBER", *number, "Message number")->required()->check(CLI::Range(0, 65535));
  cmd->callback([&global, number] {
    run_reporting(global, [&] {
      ApiSession api;
      std::string text;
      check(admin::message_get(*number, text), "reading message " + std::to_string(*number));
      // A successful status alone does not prove that the message exists. This asks about the
      // latest lookup, so no other message_get may come between the two calls.
      if (!admin::message_last_found())
        fail("reading message " + std::to_string(*number),
             "the message file of facility bxn has no message " + std::to_string(*number));
      if (global.json)
        print_json({{"number", *number}, {"text", json_text(text)}});
      else
        std::cout << shown(text) << "\n";
    });
  });
}

}  // namespace

// This only registers the commands; their work is done in callbacks once the command line has been
// parsed. Both `app` and `global` must still exist then. The order of the calls is the order in
// which the help lists the commands.
void add_admin_commands(CLI::App& app, GlobalOptions& global) {
  add_homes(app, global);
  add_products(app, global);
  add_configs(app, global);
  add_config(app, global);
  add_conflict(app, global);
  add_language(app, global);
  add_message(app, global);
}

}  // namespace bmx::cli
