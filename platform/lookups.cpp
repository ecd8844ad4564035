// The well-known look-up chains over profile_get and path_compose.
#include "platform/lookups.hpp"

#include "platform/paths.hpp"
#include "platform/profile.hpp"
#include "platform/text.hpp"

namespace bmx {
namespace {

// Chains profile reads so that each result names the file for the next step: WIN.INI gives the
// configuration file, that gives the shared home, and Brimax.INI there gives the clients
// directory. Nothing is kept here between calls, so each look-up starts again from WIN.INI. The
// first failing step ends the chain and its status is returned unchanged.
constexpr std::size_t kBufferSize = 1024;

Status get(const char* key, const char* file, const char* section, std::string& out) {
  char buf[kBufferSize];
  Status st = profile_get(key, file, section, buf, sizeof buf, kHostVariant);
  // buf is read only on kOk: for a refused host variant profile_get returns before writing to it.
  out = st == kOk ? std::string(buf) : std::string();
  return st;
}

// Replaces every occurrence of `from` (A-Z folded) in `text` by `to`.
std::string replace_folded(const std::string& text, const std::string& from, const std::string& to) {
  // An empty `from` would match without advancing i, and the loop would never end.
  if (from.empty()) return text;
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    bool hit = i + from.size() <= text.size();
    for (std::size_t k = 0; hit && k < from.size(); ++k) hit = fold(text[i + k]) == fold(from[k]);
    if (hit) {
      out += to;
      i += from.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace

Status config_file_path(std::string& out) { return get("BMX_CONFIG", nullptr, "Brimax", out); }

Status shared_home(std::string& out) {
  std::string config;
  Status st = config_file_path(config);
  if (st != kOk) {
    out.clear();
    return st;
  }
  return get("SHARED_BRIMAX_HOME", config.c_str(), "Shared Brimax", out);
}

Status shared_config_file(std::string& out) {
  std::string home;
  Status st = shared_home(home);
  if (st != kOk) {
    out.clear();
    return st;
  }
  out = path_compose(home.c_str(), "", "Brimax", "INI");
  return kOk;
}

Status clients_directory(std::string& out) {
  // Cleared first, so every early return below leaves `out` empty.
  out.clear();
  std::string local_home;
  Status st = shared_home(local_home);
  if (st != kOk) return st;
  std::string shared_config = path_compose(local_home.c_str(), "", "Brimax", "INI");
  std::string clients_dir;
  std::string recorded_home;
  if ((st = get("CLIENTS_DIR", shared_config.c_str(), "Shared Brimax", clients_dir)) != kOk) return st;
  if ((st = get("SHARED_BRIMAX_HOME", shared_config.c_str(), "Shared Brimax", recorded_home)) != kOk) return st;
  // Recorded S:\BMX and local C:\BMX turn s:\bmx\CL into C:\BMX\CL; a directory without the
  // recorded home stays as it is.
  out = replace_folded(clients_dir, recorded_home, local_home);
  return kOk;
}

Status new_clients_file(std::string& out) {
  std::string dir;
  Status st = clients_directory(dir);
  if (st != kOk) {
    out.clear();
    return st;
  }
  out = path_compose(dir.c_str(), "", "newclnts", "INI");
  return kOk;
}

Status installer_home(std::string& out) {
  std::string config;
  Status st = config_file_path(config);
  if (st != kOk) {
    out.clear();
    return st;
  }
  // get empties `out` itself when this read fails, so only the earlier step needs a clear.
  return get("BRIMAX_HOME", config.c_str(), "Brimax", out);
}

}  // namespace bmx
