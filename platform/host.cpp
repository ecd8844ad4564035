// Host mapping of DOS path texts: the drive table (Z: is /, others from
// WIN.INI [Drives]), separators, and case-insensitive resolution of each
// component against what exists.
#include "platform/host.hpp"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <unordered_map>

#include "platform/ini_cache.hpp"

namespace bmx {
namespace {

std::string default_windows_dir() {
  const passwd* pw = ::getpwuid(::getuid());
  std::string home = (pw && pw->pw_dir) ? pw->pw_dir : "/";
  if (home.size() > 1 && home.back() == '/') home.pop_back();
  return home + "/.config/brimax";
}

std::string default_program_dir() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string exe(buf, static_cast<std::size_t>(n));
  auto slash = exe.rfind('/');
  return slash == 0 ? "/" : exe.substr(0, slash);
}

std::string& windows_dir_storage() {
  static std::string dir = default_windows_dir();
  return dir;
}

std::string& program_dir_storage() {
  static std::string dir = default_program_dir();
  return dir;
}

bool exists(const std::string& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool equal_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

// Finds the entry of `dir` whose name matches `name` without regard to case.
bool find_folded(const std::string& dir, const std::string& name, std::string& found) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return false;
  bool hit = false;
  while (const dirent* e = ::readdir(d)) {
    if (equal_folded(e->d_name, name)) {
      found = e->d_name;
      hit = true;
      break;
    }
  }
  ::closedir(d);
  return hit;
}

// Resolved spellings of paths that existed when last resolved. An entry is
// used only after a stat shows the resolved path still exists.
std::unordered_map<std::string, std::string>& resolved_cache() {
  static std::unordered_map<std::string, std::string> cache;
  return cache;
}

}  // namespace

void host_set_windows_dir(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  windows_dir_storage() = std::move(dir);
}

const std::string& host_windows_dir() { return windows_dir_storage(); }

std::string host_win_ini() { return host_resolve_case(windows_dir_storage() + "/WIN.INI"); }

void host_set_program_dir(std::string dir) { program_dir_storage() = std::move(dir); }

const std::string& host_program_dir() { return program_dir_storage(); }

std::string host_resolve_case(const std::string& host) {
  if (host.empty() || exists(host)) return host;
  auto& cache = resolved_cache();
  if (auto it = cache.find(host); it != cache.end()) {
    if (exists(it->second)) return it->second;
    cache.erase(it);
  }
  // Walk the components; once one does not exist, the rest keep their spelling.
  std::string out;
  std::size_t pos = 0;
  if (host[0] == '/') {
    out = "/";
    pos = 1;
  }
  bool searching = true;
  while (pos <= host.size()) {
    std::size_t next = host.find('/', pos);
    if (next == std::string::npos) next = host.size();
    std::string comp = host.substr(pos, next - pos);
    if (!comp.empty()) {
      std::string parent = out;
      if (!out.empty() && out.back() != '/') out += '/';
      std::string candidate = out + comp;
      if (searching && !exists(candidate)) {
        std::string found;
        std::string dir = parent.empty() ? std::string(".") : parent;
        if (comp != "." && comp != ".." && find_folded(dir, comp, found))
          candidate = out + found;
        else
          searching = false;
      }
      out = candidate;
    }
    if (next == host.size()) break;
    pos = next + 1;
  }
  if (!host.empty() && host.back() == '/' && !out.empty() && out.back() != '/') out += '/';
  if (searching) cache[host] = out;
  return out;
}

std::string host_drive_root(char letter) {
  letter = fold(letter);
  if (letter < 'A' || letter > 'Z') return {};
  char key[2] = {letter, 0};
  char buf[1024];
  std::size_t n = ini_get_string(host_win_ini(), "Drives", key, "", buf, sizeof buf);
  if (n > 0) return std::string(buf, n);
  if (letter == 'Z') return "/";
  return {};
}

std::string host_path(std::string_view dos) {
  if (dos.empty()) return {};
  std::string rest;
  std::string root;
  if (dos.size() >= 2 && dos[1] == ':' &&
      ((dos[0] >= 'A' && dos[0] <= 'Z') || (dos[0] >= 'a' && dos[0] <= 'z'))) {
    root = host_drive_root(dos[0]);
    if (root.empty()) return {};
    // Drive-relative texts (X:F) have no per-drive directory here: the drive's root.
    rest = std::string(dos.substr(2));
  } else if (dos[0] == '\\' || dos[0] == '/') {
    root = "/";
    rest = std::string(dos.substr(1));
  } else {
    rest = std::string(dos);
  }
  for (char& c : rest)
    if (c == '\\') c = '/';
  std::string joined;
  if (root.empty()) {
    joined = rest;
  } else {
    joined = root;
    std::size_t skip = 0;
    while (skip < rest.size() && rest[skip] == '/') ++skip;
    if (skip < rest.size()) {
      if (joined.back() != '/') joined += '/';
      joined += rest.substr(skip);
    }
  }
  return host_resolve_case(joined);
}

}  // namespace bmx
