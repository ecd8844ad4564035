// The command line's sub-commands, each group registering itself on the app.
#pragma once
#include <CLI/CLI.hpp>

namespace bmx::cli {

// Options every command shares.
struct GlobalOptions {
  std::string windows_dir;  // holds WIN.INI
  bool json = false;
};

// profile get / set / sections, translate.
void add_profile_commands(CLI::App& app, GlobalOptions& global);

// rgs FILE: the entries of an installer registry file, one line each (developer command, hidden).
void add_rgs_command(CLI::App& app);

// Applies the global options to the platform (called before any command runs).
void apply_global_options(const GlobalOptions& global);

}  // namespace bmx::cli
