// Command-line value checks.
#include "cli/arguments.hpp"

#include <cstdio>

#include "admin/names.hpp"

namespace bmx::cli {
namespace {

// Checks values as the command line is parsed, and cuts product lists into names. Each check is a
// CLI::Validator whose function returns an empty text to accept a value and a message to refuse
// it. Whether a name or value can be stored is decided by the admin functions; this code words the
// refusal and passes the refused text through printable, so that control characters do not reach
// the terminal raw.
const char kNameRule[] =
    "it must not be empty, hold a comma, CR, LF or NUL, or begin or end with a blank or tab, "
    "and it has at most 1022 characters";

std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  // Covers both the empty text and one of blanks only; substr would throw if given npos as its
  // start.
  if (first == std::string::npos) return {};
  // For " a b" and a trailing tab, first is 1 and the last kept position is 3, so 3 - 1 + 1 = 3
  // characters remain: "a b".
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::string printable(const std::string& name) {
  std::string out;
  // As unsigned char, a byte such as 0xC3 is 195 and is copied as it is. As a signed char it would
  // be negative, fall under 0x20 and be escaped, which would break UTF-8 names.
  for (unsigned char c : name) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == 0) out += "\\0";
    else if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

CLI::Validator configuration_name() {
  return CLI::Validator(
      [](std::string& name) -> std::string {
        if (!admin::section_name_storable(name))
          return "\"" + printable(name) + "\" cannot be a configuration name: " + kNameRule;
        // Comes after the storable test, so a name that reaches it can be quoted without
        // printable.
        if (admin::names_equal(name, admin::kConflictResolution))
          return "\"" + name + "\" is the conflict resolution, not a configuration: use 'bmxadmin conflict'";
        return {};
      },
      std::string(), "config");
}

CLI::Validator client_name() {
  return CLI::Validator(
      [](std::string& name) -> std::string {
        if (!admin::section_name_storable(name))
          return "\"" + printable(name) + "\" cannot be a client name: " + kNameRule;
        return {};
      },
      std::string(), "client");
}

CLI::Validator storable_value() {
  return CLI::Validator(
      [](std::string& value) -> std::string {
        if (!admin::plain_value_storable(value))
          return "\"" + printable(value) + "\" cannot be stored: a value must not hold CR, LF or NUL " +
                 "and must be at most " + std::to_string(admin::kValueMax) + " characters";
        return {};
      },
      std::string(), "text");
}

CLI::Validator product_list() {
  return CLI::Validator(
      [](std::string& list) -> std::string {
        // A blank list means no products, and must be accepted before the loop can refuse it as an
        // empty name.
        if (trimmed(list).empty()) return {};
        for (const std::string& name : admin::comma_split(list)) {
          if (trimmed(name).empty()) return "\"" + printable(list) + "\" holds an empty product name";
          if (!admin::value_storable(name))
            return "\"" + printable(name) + "\" cannot be a product name: it must not hold CR, LF or NUL";
        }
        return {};
      },
      std::string(), "products");
}

// Refuses nothing itself, so the list should have passed product_list; the blank test is the same
// in both.
std::vector<std::string> product_names(const std::string& list) {
  std::vector<std::string> names;
  if (trimmed(list).empty()) return names;
  for (const std::string& name : admin::comma_split(list)) names.push_back(trimmed(name));
  return names;
}

void add_setting_options(CLI::App* command, SettingOptions& settings) {
  // transform, unlike check, also replaces the given text: "USER" is stored as "user". The strings
  // in settings must outlive the parsing.
  command->add_option("--role", settings.role, "Role of the clients: administrator or user")
      ->transform(CLI::IsMember(kRoles, CLI::ignore_case))
      ->type_name("ROLE");
  command->add_option("--exe-home", settings.exe_home, "Where the clients run the products from: shared, local or download")
      ->transform(CLI::IsMember(kExeHomes, CLI::ignore_case))
      ->type_name("HOME");
  command->add_option("--selection", settings.selection, "Selection of the products: mandatory or optional")
      ->transform(CLI::IsMember(kSelections, CLI::ignore_case))
      ->type_name("SELECTION");
}

}  // namespace bmx::cli
