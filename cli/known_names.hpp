// The configurations and clients a command's arguments must name: their
// stored spelling (names match without regard to the case of A-Z), or a clear
// error when there is none.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace bmx::cli {

// A name in double quotes, for messages:  Front Desk => "Front Desk".
[[nodiscard]] std::string in_quotes(const std::string& name);

// The stored spelling of `name` among `names`:  ({"Office"}, "OFFICE") => "Office".
[[nodiscard]] std::optional<std::string> stored_name(const std::vector<std::string>& names, const std::string& name);

// The configurations of groups.INI (a failure is a CommandError with 2601 / 2606).
[[nodiscard]] std::vector<std::string> configuration_names();
// The stored spelling of a configuration that must exist; else a CommandError
// for `doing` that says there is none ("New Clients" gets its own explanation).
[[nodiscard]] std::string existing_configuration(const std::string& name, const std::string& doing);

// Where a client is known: in clients.INI, only in newclnts.INI (registered,
// not merged yet), nowhere, or cannot be told (no shared home).
enum class ClientPlace { kClients, kPending, kNowhere, kUnknown };
// Finds the client; `stored` gets its stored spelling when it is known.
[[nodiscard]] ClientPlace find_client(const std::string& name, std::string& stored);
// A key of a registration waiting in newclnts.INI, as section_key_read reads
// it ("CONFL" the list); a failure is a CommandError for `doing`.
//   ("LAB-01", "OS") => "Windows NT"
[[nodiscard]] std::string pending_value(const std::string& stored, const std::string& key, const std::string& doing);
// Every client the save's operations go over: newclnts.INI's, then clients.INI's
// (a failure is a CommandError).
[[nodiscard]] std::vector<std::string> every_client_name(const std::string& doing);

}  // namespace bmx::cli
