// bmxadmin: the administrator's tool for a shared Brimax client installation.
// With a command it runs that command and exits. Exit status: 0 done, 1 a
// failure (reported on standard error), 2 a usage error.
#include <iostream>
#include <memory>

#include "cli/commands.hpp"
#include "cli/sample_command.hpp"
#include "cli/ui_demo_command.hpp"
#include "platform/host.hpp"
#include "platform/profile.hpp"

namespace bmx::cli {

void add_common_options(CLI::App* command, GlobalOptions& global) {
  command->add_option("--windows-dir", global.windows_dir, "Directory holding WIN.INI (default ~/.config/brimax)")
      ->type_name("DIR");
  command->add_flag("--json", global.json, "Print the result as JSON");
  command->add_flag("--sample", global.sample,
                    "Run on a fresh temporary copy of the sample installation, removed afterwards");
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
  app.require_subcommand(1);

  // Lives until the command is done; its destruction removes the temporary sample.
  std::unique_ptr<bmx::cli::TemporarySample> temporary;
  app.parse_complete_callback([&global, &temporary] {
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
  });
  bmx::cli::add_admin_commands(app, global);
  bmx::cli::add_client_commands(app, global);
  bmx::cli::add_sample_command(app, global);
  bmx::cli::add_profile_commands(app, global);
  bmx::cli::add_rgs_command(app);
  bmx::cli::add_ui_demo_command(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return exit_status(app, e);
  }
  // Held profile writes land on disk before the program ends.
  if (bmx::profile_flush() != bmx::kOk) {
    std::cerr << "bmxadmin: could not write back profile changes\n";
    return 1;
  }
  return 0;
}
