// bmxadmin: the administrator's tool for a shared Brimax client installation.
// With a command it runs that command and exits; with none it opens the
// dialog application on the installation WIN.INI describes (or, with
// --sample, on a fresh copy of the sample installation). Exit status: 0 done, 1 a
// failure (reported on standard error), 2 a usage error.
#include <cstdlib>
#include <iostream>
#include <memory>

#include "admin/api.hpp"
#include "app/admin_app.hpp"
#include "cli/check_command.hpp"
#include "cli/commands.hpp"
#include "cli/doc_commands.hpp"
#include "cli/output.hpp"
#include "cli/sample_command.hpp"
#include "cli/ui_demo_command.hpp"
#include "nls/environment.hpp"
#include "platform/host.hpp"
#include "platform/profile.hpp"
#include "resources/module_file.hpp"
#include "ui/qt/qt_backend.hpp"

namespace bmx::cli {

void add_common_options(CLI::App* command, GlobalOptions& global) {
  command->add_option("--windows-dir", global.windows_dir, "Directory holding WIN.INI (default ~/.config/brimax)")
      ->type_name("DIR");
  command->add_flag("--json", global.json, "Print the result as JSON");
  command->add_flag("--sample", global.sample,
                    "Run on a fresh temporary copy of the sample installation, removed afterwards");
  command->add_option("--wait", global.wait,
                      "Seconds to wait while another save holds the store lock before giving up (default 10)")
      ->type_name("SECONDS")
      ->check(CLI::Range(0.0, 86400.0));
}

}  // namespace bmx::cli

namespace {

// The exit status of a ParseError: its own for --help (0) and for a failure
// the command reported itself (1), 2 for every usage error.
int exit_status(CLI::App& app, const CLI::ParseError& e) {
  if (dynamic_cast<const CLI::RuntimeError*>(&e) != nullptr) return e.get_exit_code();
  const int code = app.exit(e);
  return code == 0 ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"bmxadmin: administer a shared Brimax client installation", "bmxadmin"};
  app.footer("'bmxadmin COMMAND --help' describes a command. Failures exit with 1, usage errors with 2.");
  bmx::cli::GlobalOptions global;
  bmx::cli::add_common_options(&app, global);
  // No command: the dialog application.
  app.require_subcommand(0, 1);
  app.set_version_flag("--version", std::string("bmxadmin ") + BMX_VERSION, "Print the version and exit");
  // --dry-run before the command's name: handed on to the command, which must be one that saves.
  bool dry_run_first = false;
  app.add_flag("--dry-run", dry_run_first,
               "With a command that changes the store: print what a save would change and save nothing");
  std::string resource_dir;
  app.add_option("--resource-dir", resource_dir, "Dialog application: directory holding the kvxres*.dll modules")
      ->type_name("DIR");

  // Lives until the command is done; its destruction removes the temporary sample.
  std::unique_ptr<bmx::cli::TemporarySample> temporary;
  app.parse_complete_callback([&app, &global, &temporary, &dry_run_first] {
    if (dry_run_first) bmx::cli::pass_dry_run_on(app);
    if (global.sample) {
      if (!global.windows_dir.empty())
        throw CLI::ValidationError("--sample", "--sample runs on its own copy of the sample; leave out --windows-dir");
      try {
        temporary = std::make_unique<bmx::cli::TemporarySample>();
      } catch (const bmx::cli::SampleError& e) {
        std::cerr << "bmxadmin: writing the temporary sample installation: " << e.what() << "\n";
        throw CLI::RuntimeError(1);
      }
      global.windows_dir = temporary->sample().windows_dir.string();
    }
    bmx::cli::apply_global_options(global);
    // A save's history entry names the command that made it ("config set").
    std::string source;
    for (const CLI::App* c = &app; !c->get_subcommands().empty();) {
      c = c->get_subcommands().front();
      source += (source.empty() ? "" : " ") + c->get_name();
    }
    if (!source.empty()) bmx::admin::history_source_name(source);
  });
  bmx::cli::add_admin_commands(app, global);
  bmx::cli::add_client_commands(app, global);
  bmx::cli::add_history_commands(app, global);
  bmx::cli::add_document_commands(app, global);
  bmx::cli::add_check_command(app, global);
  bmx::cli::add_unlock_command(app, global);
  bmx::cli::add_sample_command(app, global);
  bmx::cli::add_profile_commands(app, global);
  bmx::cli::add_rgs_command(app);
  bmx::cli::add_ui_demo_command(app);
  bmx::cli::add_doc_commands(app, global);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int status = exit_status(app, e);
    const int output = bmx::cli::finish_output();
    return status != 0 ? status : output;
  }
  if (app.get_subcommands().empty()) {
    // Without a screen Qt would abort; say what to do instead.
    const auto set = [](const char* name) { return std::getenv(name) != nullptr && *std::getenv(name) != 0; };
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("QT_QPA_PLATFORM")) {
      std::cerr << "bmxadmin: no display to open the dialog application on (DISPLAY is not set); "
                   "give a command, see 'bmxadmin --help'\n";
      return 2;
    }
    if (!resource_dir.empty()) bmx::res::set_module_dir(resource_dir);
    bmx::ui::qt::QtBackend backend(argc, argv);
    // The API's texts are in the set of the language settings: the widgets show them from it.
    bmx::LanguageEnvironment environment;
    if (bmx::language_environment(environment) == bmx::kOk) bmx::ui::qt::QtBackend::SetApiCharset(environment.charset_data);
    bmx::app::CAdminApp dialog_app;
    if (dialog_app.Main(backend) != 0) return 1;
  }
  // Held profile writes land on disk before the program ends.
  if (bmx::profile_flush() != bmx::kOk) {
    std::cerr << "bmxadmin: could not write back profile changes\n";
    return 1;
  }
  return bmx::cli::finish_output();
}
