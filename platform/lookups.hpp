// The well-known look-ups: where the installer's configuration file, the
// shared home, its configuration file, the clients directory, the new-clients
// file and the installer home are. Each fills `out` (1023 characters at most)
// and returns a platform status; on failure `out` is empty.
#pragma once
#include <string>

#include "platform/status.hpp"

namespace bmx {

// BMX_CONFIG of WIN.INI [Brimax].
[[nodiscard]] Status config_file_path(std::string& out);
// SHARED_BRIMAX_HOME of the configuration file's [Shared Brimax].
[[nodiscard]] Status shared_home(std::string& out);
// Brimax.INI in the shared home.
[[nodiscard]] Status shared_config_file(std::string& out);
// CLIENTS_DIR of the shared configuration file, with every occurrence of the
// shared home as the server recorded it (its SHARED_BRIMAX_HOME) replaced by
// the local shared home.
[[nodiscard]] Status clients_directory(std::string& out);
// newclnts.INI in the clients directory.
[[nodiscard]] Status new_clients_file(std::string& out);
// BRIMAX_HOME of the configuration file's [Brimax].
[[nodiscard]] Status installer_home(std::string& out);

}  // namespace bmx
