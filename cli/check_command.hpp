// check: what in the store would make the tool or the workstations misbehave.
#pragma once
#include <CLI/CLI.hpp>

#include "cli/commands.hpp"

namespace bmx::cli {

// check [--pending-days DAYS]: one line per finding (file, section, what is
// wrong), exit status 0 when there is none and 1 when there are; only reads.
void add_check_command(CLI::App& app, GlobalOptions& global);

// unlock [--force]: breaks a stale store lock (a live one with --force).
void add_unlock_command(CLI::App& app, GlobalOptions& global);

}  // namespace bmx::cli
