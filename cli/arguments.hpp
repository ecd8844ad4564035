// Checks of the values given on the command line, made before a command runs
// so that a refused value is a usage error (exit 2) and nothing is written.
// Names are data: they are never read as paths or shell text.
#pragma once
#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace bmx::cli {

// A configuration name the store can hold and that is not the section
// "CONFLICT RESOLUTION" (which has commands of its own).
//   "Office" => ok;  "a,b", " Office", "Office ", "a\nb", "" => refused
[[nodiscard]] CLI::Validator configuration_name();
// A client name the store can hold (the same rules as a configuration name).
[[nodiscard]] CLI::Validator client_name();
// A value that can be written to a key: no CR, LF or NUL.
[[nodiscard]] CLI::Validator storable_value();
// A comma list of product names: "" (no products) or names, each trimmed of
// blanks, none of them empty, none holding CR, LF or NUL.
//   "A, B" => ok;  "A,,B", ",A" => refused
[[nodiscard]] CLI::Validator product_list();
// The names of a product list checked by product_list:  "A, B" => {"A", "B"}; "" => {}.
[[nodiscard]] std::vector<std::string> product_names(const std::string& list);

// Choices of the settings; the given spelling, in any case, becomes the stored one.
inline const std::vector<std::string> kRoles = {"administrator", "user"};
inline const std::vector<std::string> kExeHomes = {"shared", "local", "download"};
inline const std::vector<std::string> kSelections = {"mandatory", "optional"};
// Adds --role, --exe-home and --selection; a field stays empty when its option is left out.
struct SettingOptions {
  std::string role, exe_home, selection;
};
void add_setting_options(CLI::App* command, SettingOptions& settings);

// A printable form of a name for messages: CR, LF, NUL and other control
// characters shown as \r, \n, \0, \xHH.
[[nodiscard]] std::string printable(const std::string& name);

}  // namespace bmx::cli
