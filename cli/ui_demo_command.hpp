// ui-demo: the framework layer at work before the dialog application exists
// (hidden from the main help).
#pragma once
#include <CLI/CLI.hpp>

namespace bmx::cli {

// ui-demo [--language ABBR] [--resource-dir DIR] [--screenshot DIR]
void add_ui_demo_command(CLI::App& app);

}  // namespace bmx::cli
