// bmxadmin: the administrator's tool for a shared Brimax client installation.
// With a command it runs that command and exits.
#include <iostream>

#include "cli/commands.hpp"
#include "platform/host.hpp"
#include "platform/profile.hpp"

int main(int argc, char** argv) {
  CLI::App app{"bmxadmin: administer a shared Brimax client installation", "bmxadmin"};
  bmx::cli::GlobalOptions global;
  app.add_option("--windows-dir", global.windows_dir, "Directory holding WIN.INI (default ~/.config/brimax)")
      ->type_name("DIR");
  app.require_subcommand(1);
  app.parse_complete_callback([&global] { bmx::cli::apply_global_options(global); });
  bmx::cli::add_profile_commands(app, global);
  bmx::cli::add_rgs_command(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  // Held profile writes land on disk before the program ends.
  if (bmx::profile_flush() != bmx::kOk) {
    std::cerr << "bmxadmin: could not write back profile changes\n";
    return 1;
  }
  return 0;
}
