// Look-ups of configuration and client names for the commands.
#include "cli/known_names.hpp"

#include "admin/api.hpp"
#include "admin/names.hpp"
#include "admin/store.hpp"
#include "admin/workstation_files.hpp"
#include "cli/output.hpp"
#include "platform/host.hpp"
#include "platform/lookups.hpp"

namespace bmx::cli {

// Matches names typed by the user against those in the store and hands back the stored spelling,
// so that later steps use the name as the files have it. Most look-ups throw a CommandError when
// they fail; find_client instead answers with a ClientPlace and leaves the reaction to its caller.
// The spelling it stores for a pending client is what pending_value takes as its section name.
std::string in_quotes(const std::string& name) { return "\"" + name + "\""; }

std::optional<std::string> stored_name(const std::vector<std::string>& names, const std::string& name) {
  for (const std::string& n : names)
    if (admin::names_equal(n, name)) return n;
  return std::nullopt;
}

std::vector<std::string> configuration_names() {
  std::vector<std::string> names;
  std::string message;
  check(admin::configurations_get(names, message), "listing the configurations", message);
  return names;
}

std::string existing_configuration(const std::string& name, const std::string& doing) {
  std::optional<std::string> found = stored_name(configuration_names(), name);
  if (found) return *found;
  // Tested only after the look-up has failed, so a stored configuration with this name would still
  // be found.
  if (admin::names_equal(name, admin::kNewClients))
    fail(doing,
         "\"New Clients\" stands in the list of a client without configurations; it is not a configuration");
  fail(doing, "there is no configuration " + in_quotes(name) + " ('bmxadmin configs' lists them)");
}

// Searches clients.INI first, so a client present in both files counts as kClients. The caller's
// string is set only for kClients and kPending.
ClientPlace find_client(const std::string& name, std::string& stored) {
  std::string home;
  if (shared_home(home) != kOk) return ClientPlace::kUnknown;
  std::vector<std::string> names;
  if (admin::section_names(admin::store_file_path(home, admin::StoreFile::Clients), names) != kOk)
    return ClientPlace::kUnknown;
  if (std::optional<std::string> found = stored_name(names, name)) {
    stored = *found;
    return ClientPlace::kClients;
  }
  std::string pending;
  names.clear();
  // A newclnts.INI that is a link or not a regular file is not read.
  admin::FileShape shape;
  // Order matters: the shape is checked before the content is read. A failure here gives kNowhere,
  // whereas an unreadable clients.INI gives kUnknown.
  if (new_clients_file(pending) != kOk || admin::workstation_file_shape(host_path(pending), shape) != kOk ||
      shape.refusal != admin::FileRefusal::kNone || admin::section_names(pending, names) != kOk)
    return ClientPlace::kNowhere;
  if (std::optional<std::string> found = stored_name(names, name)) {
    stored = *found;
    return ClientPlace::kPending;
  }
  return ClientPlace::kNowhere;
}

std::string pending_value(const std::string& stored, const std::string& key, const std::string& doing) {
  std::string pending, value;
  // No message text is passed, so the error line shows the status, and the words in parentheses
  // tell which step failed.
  check(new_clients_file(pending), doing + " (finding newclnts.INI)");
  check(admin::section_key_read(pending, stored, key, value), doing + " (reading " + key + " in newclnts.INI)");
  return value;
}

std::vector<std::string> every_client_name(const std::string& doing) {
  std::string home;
  check(shared_home(home), doing + " (finding the shared home)");
  std::vector<std::string> names;
  check(admin::all_client_names(home, names), doing + " (listing the clients)");
  return names;
}

}  // namespace bmx::cli
