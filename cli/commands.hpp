// The command line's sub-commands, each group registering itself on the app.
#pragma once
#include <CLI/CLI.hpp>

#include <string>

namespace bmx::cli {

// Options every command shares.
struct GlobalOptions {
  std::string windows_dir;  // holds WIN.INI
  bool json = false;        // machine-readable output
  bool sample = false;      // run on a fresh temporary copy of the sample installation
  double wait = -1;         // seconds to wait for another writer's store lock (< 0: the default)
};

// Gives a command the shared options --windows-dir, --json, --sample and --wait, so
// they may follow the command's name as well as precede it.
void add_common_options(CLI::App* command, GlobalOptions& global);

// profile get / set / sections, translate.
void add_profile_commands(CLI::App& app, GlobalOptions& global);

// rgs FILE: the entries of an installer registry file, one line each (developer command, hidden).
void add_rgs_command(CLI::App& app);

// homes, products, configs, config show / set / delete, conflict show / set,
// language, message.
void add_admin_commands(CLI::App& app, GlobalOptions& global);

// clients, client show, assign, unassign, register.
void add_client_commands(CLI::App& app, GlobalOptions& global);

// history, history show N, restore N.
void add_history_commands(CLI::App& app, GlobalOptions& global);
// export, apply FILE.
void add_document_commands(CLI::App& app, GlobalOptions& global);

// sample DIR.
void add_sample_command(CLI::App& app, GlobalOptions& global);

// Applies the global options to the platform (called before any command runs).
void apply_global_options(const GlobalOptions& global);

}  // namespace bmx::cli
