// What is made from the command definitions themselves, so that it cannot
// drift from --help: the manual page bmxadmin(1) and the bash completion
// (hidden commands the build runs), the names the completion offers, and
// --dry-run given before the command's name.
#pragma once
#include <CLI/CLI.hpp>

#include <string>

#include "cli/commands.hpp"

namespace bmx::cli {

// Hidden commands:
//   help-man         => the manual page, roff, on standard output
//   help-completion  => the bash completion script on standard output
//   names configs    => one configuration name a line (quiet: nothing on a failure)
//   names clients    => one client name a line, registrations waiting included
void add_doc_commands(CLI::App& app, GlobalOptions& global);

// The manual page of `app` and every visible command under it.
[[nodiscard]] std::string manual_page(const CLI::App& app);
// The bash completion script for `app`'s commands and options.
[[nodiscard]] std::string bash_completion(const CLI::App& app);

// Sets --dry-run on the command chosen on `app` (the innermost one), as if it
// had followed the command's name; a usage error when that command has none.
//   "bmxadmin --dry-run assign Office PC1" => as "bmxadmin assign --dry-run Office PC1"
//   "bmxadmin --dry-run configs"           => usage error (exit 2)
void pass_dry_run_on(CLI::App& app);

}  // namespace bmx::cli
