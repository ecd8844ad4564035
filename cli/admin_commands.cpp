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
#include "platform/host.hpp"

namespace bmx::cli {
namespace {

constexpr const char* kHostVariant = "windows";


// ---- Homes and products.

std::vector<std::string> installer_homes() {
  std::vector<std::string> homes;
  check(admin::homes_get(kHostVariant, homes), "finding the installer homes (BRIMAX_HOME of the configuration file)");
  return homes;
}

struct Product {
  std::string name, label, version, size;
};

// Label, version and size of each product of one home's (or a client's)
// registry file. A product that cannot be described is left out and its
// failure added to `failures`; the listing goes on with the next.
std::vector<Product> home_products(const std::string& home, const std::string& client,
                                   const std::vector<std::string>& wanted, std::vector<CommandError>& failures) {
  const char* client_arg = client.empty() ? nullptr : client.c_str();
  const std::string where = "in " + home + (client.empty() ? "" : " for client " + in_quotes(client));
  std::vector<std::string> names = wanted;
  std::string message;
  if (names.empty())
    check(admin::products_get(home, kHostVariant, client_arg, names, message), "listing the products " + where,
          message);
  std::vector<Product> products;
  for (const std::string& name : names) {
    Product p{name, {}, {}, {}};
    message.clear();
    try {
      check(admin::product_label_get(home, kHostVariant, client_arg, name, p.label, message),
            "reading the label of product " + name + " " + where, message);
      check(admin::product_version_get(home, kHostVariant, client_arg, name, p.version, message),
            "reading the version of product " + name + " " + where, message);
      check(admin::product_size_get(home, kHostVariant, client_arg, name, p.size, message),
            "reading the size of product " + name + " " + where, message);
    } catch (const CommandError& e) {
      failures.push_back(e);
      continue;
    }
    products.push_back(p);
  }
  return products;
}

// A size as a JSON number when it is one (the API gives decimal text).
Json json_size(const std::string& size) {
  if (!size.empty() && size.size() <= 19 && size.find_first_not_of("0123456789") == std::string::npos)
    return Json(std::stoull(size));
  return json_text(size);
}

void add_homes(CLI::App& app, GlobalOptions& global) {
  auto* cmd = app.add_subcommand("homes", "List the installer homes (where the products are installed)");
  add_common_options(cmd, global);
  cmd->callback([&global] {
    run_reporting(global, [&] {
      ApiSession api;
      const std::vector<std::string> homes = installer_homes();
      if (global.json) {
        Json list = Json::array();
        for (const std::string& home : homes)
          list.push_back({{"home", json_text(home)}, {"host_path", json_text(host_path(home))}});
        print_json(list);
        return;
      }
      std::vector<std::vector<std::string>> rows;
      for (const std::string& home : homes) rows.push_back({home, host_path(home)});
      print_table({"HOME", "HOST PATH"}, rows);
    });
  });
}

void add_products(CLI::App& app, GlobalOptions& global) {
  struct Args {
    std::string client;
    std::vector<std::string> products;
  };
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
      struct HomeProducts {
        std::string home;
        std::vector<Product> products;
      };
      std::vector<HomeProducts> result;
      std::vector<CommandError> failures;
      std::size_t listed = 0;
      for (const std::string& home : installer_homes()) {
        result.push_back({home, home_products(home, args->client, args->products, failures)});
        listed += result.back().products.size();
      }
      // Nothing could be described: the command failed (with the first reason).
      if (listed == 0 && !failures.empty()) throw failures.front();
      for (const CommandError& e : failures) report_problem(e);
      if (global.json) {
        Json list = Json::array();
        for (const HomeProducts& h : result) {
          Json products = Json::array();
          for (const Product& p : h.products)
            products.push_back({{"name", json_text(p.name)},
                                {"label", json_text(p.label)},
                                {"version", json_text(p.version)},
                                {"size", json_size(p.size)}});
          list.push_back({{"home", json_text(h.home)},
                          {"client", args->client.empty() ? Json(nullptr) : json_text(args->client)},
                          {"products", products}});
        }
        print_json(list);
        return;
      }
      bool first = true;
      for (const HomeProducts& h : result) {
        if (!first) std::cout << "\n";
        first = false;
        if (args->client.empty())
          print_fields({{"home", h.home}});
        else
          print_fields({{"home", h.home}, {"client", args->client}});
        std::vector<std::vector<std::string>> rows;
        for (const Product& p : h.products) rows.push_back({p.name, p.label, p.version, p.size});
        print_table({"NAME", "LABEL", "VERSION", "SIZE"}, rows);
      }
    });
  });
}

// ---- Configurations.

struct Configuration {
  std::string name;
  std::vector<std::string> products;
  std::string role, exe_home, selection, os;
  std::vector<std::string> clients;
};

Configuration read_configuration(const std::string& name, bool with_clients) {
  Configuration c;
  c.name = name;
  std::string message;
  check(admin::configuration_get(name, c.products, c.role, c.exe_home, c.selection, c.os, message),
        "reading configuration " + in_quotes(name), message);
  if (with_clients) {
    message.clear();
    check(admin::configuration_clients_get(name, c.clients, message),
          "listing the clients of configuration " + in_quotes(name), message);
  }
  return c;
}

Json configuration_json(const Configuration& c) {
  return {{"name", json_text(c.name)},           {"products", json_list(c.products)},
          {"role", json_text(c.role)},           {"exe_home", json_text(c.exe_home)},
          {"selection", json_text(c.selection)}, {"os", json_text(c.os)},
          {"clients", json_list(c.clients)}};
}

void add_configs(CLI::App& app, GlobalOptions& global) {
  auto* cmd = app.add_subcommand("configs", "List the configurations with their settings and counts");
  add_common_options(cmd, global);
  cmd->callback([&global] {
    run_reporting(global, [&] {
      ApiSession api;
      std::vector<Configuration> configurations;
      for (const std::string& name : configuration_names()) configurations.push_back(read_configuration(name, true));
      if (global.json) {
        Json list = Json::array();
        for (const Configuration& c : configurations) list.push_back(configuration_json(c));
        print_json(list);
        return;
      }
      std::vector<std::vector<std::string>> rows;
      for (const Configuration& c : configurations)
        rows.push_back({c.name, c.role, c.exe_home, c.selection, c.os, std::to_string(c.products.size()),
                        std::to_string(c.clients.size())});
      print_table({"NAME", "ROLE", "EXE HOME", "SELECTION", "OS", "PRODUCTS", "CLIENTS"}, rows);
    });
  });
}

void add_config(CLI::App& app, GlobalOptions& global) {
  auto* config = app.add_subcommand("config", "Show, create, change or delete one configuration");
  config->require_subcommand(1);

  // config show NAME
  auto show_name = std::make_shared<std::string>();
  auto* show = config->add_subcommand("show", "Show a configuration: products, settings, OS and clients");
  add_common_options(show, global);
  show->add_option("NAME", *show_name, "Configuration")->required()->check(configuration_name());
  show->callback([&global, show_name] {
    run_reporting(global, [&] {
      ApiSession api;
      const std::string name = existing_configuration(*show_name, "showing configuration " + in_quotes(*show_name));
      const Configuration c = read_configuration(name, true);
      if (global.json) {
        print_json(configuration_json(c));
        return;
      }
      print_fields({{"name", c.name},
                    {"products", joined(c.products)},
                    {"role", c.role},
                    {"exe home", c.exe_home},
                    {"selection", c.selection},
                    {"os", c.os},
                    {"clients", joined(c.clients)}});
    });
  });

  // config set NAME [--products ...] [--role ...] [--exe-home ...] [--selection ...] [--os ...]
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
      bool created = false;
      std::string name = a.name;
      const auto changes = save(a.dry_run, [&] {
        std::optional<std::string> found = stored_name(configuration_names(), a.name);
        created = !found && !admin::names_equal(a.name, admin::kNewClients);
        if (found) name = *found;
        Configuration c = found ? read_configuration(name, false) : Configuration{name, {}, {}, {}, {}, {}, {}};
        if (a.products) c.products = product_names(*a.products);
        if (!a.settings.role.empty()) c.role = a.settings.role;
        if (!a.settings.exe_home.empty()) c.exe_home = a.settings.exe_home;
        if (!a.settings.selection.empty()) c.selection = a.settings.selection;
        if (a.os) c.os = *a.os;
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

  // config delete NAME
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
        if (!admin::names_equal(a.name, admin::kNewClients)) {
          // A name only clients still list (its section gone) may be deleted too: that removes it from them.
          std::optional<std::string> found = stored_name(configuration_names(), a.name);
          if (found) name = *found;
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

// ---- Conflict resolution.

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
      std::string role, exe_home, selection, message;
      check(admin::conflict_resolution_get(role, exe_home, selection, message), "reading the conflict resolution",
            message);
      if (global.json) {
        print_json({{"role", json_text(role)}, {"exe_home", json_text(exe_home)}, {"selection", json_text(selection)}});
        return;
      }
      print_fields({{"role", role}, {"exe home", exe_home}, {"selection", selection}});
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
      std::string role, exe_home, selection;
      const auto changes = save(args->dry_run, [&] {
        std::string message;
        check(admin::conflict_resolution_get(role, exe_home, selection, message), "reading the conflict resolution",
              message);
        if (!args->settings.role.empty()) role = args->settings.role;
        if (!args->settings.exe_home.empty()) exe_home = args->settings.exe_home;
        if (!args->settings.selection.empty()) selection = args->settings.selection;
        message.clear();
        check(admin::conflict_resolution_set(role, exe_home, selection, message), "saving the conflict resolution",
              message);
      });
      if (!global.json) print_fields({{"role", role}, {"exe home", exe_home}, {"selection", selection}});
      report_save(global, args->dry_run, changes,
                  {{"role", json_text(role)}, {"exe_home", json_text(exe_home)}, {"selection", json_text(selection)}});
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
  cmd->add_option("NUMBER", *number, "Message number")->required()->check(CLI::Range(0, 65535));
  cmd->callback([&global, number] {
    run_reporting(global, [&] {
      ApiSession api;
      std::string text;
      check(admin::message_get(*number, text), "reading message " + std::to_string(*number));
      if (!admin::message_last_found())
        fail("reading message " + std::to_string(*number),
             "the message file of facility bxn has no message " + std::to_string(*number));
      if (global.json)
        print_json({{"number", *number}, {"text", json_text(text)}});
      else
        std::cout << text << "\n";
    });
  });
}

}  // namespace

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
