// Host mapping of DOS path texts: the drive table (Z: is /, others from
// WIN.INI [Drives]), separators, and case-insensitive resolution of each
// component against what exists.
//
// Inside an administration API call (call_scope.hpp) the answers are kept:
//  - for the call's epoch, used as they are (the file system is looked at
//    once per path and call, and again after this process changed it);
//  - from one call to the next, used again once confirmed: the drive table is
//    the one the answer was made under (WIN.INI's content in the profile
//    cache did not change), the mapped path exists (the profile cache's stat
//    of it, which a read of the file that follows does not repeat), and when
//    the spelling was changed to find it, the path as spelled still does not
//    exist (an exact match would win). A mapping that fails any of these is
//    made afresh. This is what host_resolve_case's own memo of resolved
//    spellings checks too, with one stat fewer.
//
// A directory that cannot be listed while a component's case is matched makes
// the mapping fail (20): the name as spelled could be missing, or another file.
//
// A [Drives] entry is checked when the drive's root is read from the table:
// an absolute path of an existing directory, or the drive is bad (host_path
// of a text on it fails with 23 and a text saying why). Inside a call that
// check is made once per drive and outermost call; outside every call at
// each mapping, as everything else is.
#include "platform/host.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/call_scope.hpp"
#include "platform/ini_cache.hpp"
#include "platform/sysio.hpp"
#include "platform/text.hpp"

namespace bmx {
namespace {

std::string default_windows_dir() {
  const passwd* pw = ::getpwuid(::getuid());
  std::string home = (pw && pw->pw_dir) ? pw->pw_dir : "/";
  if (home.size() > 1 && home.back() == '/') home.pop_back();
  return home + "/.config/brimax";
}

std::string default_program_dir() {
  std::string exe;
  if (sys::readlink("/proc/self/exe", exe) != 0 || exe.empty()) return ".";
  auto slash = exe.rfind('/');
  return slash == 0 ? "/" : exe.substr(0, slash);
}

// The name the user database gives `uid`; empty when it has none.
std::string user_name_of(uid_t uid) {
  std::vector<char> buf(1024);
  for (;;) {
    passwd pw{};
    passwd* found = nullptr;
    const int rc = ::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found);
    if (rc == ERANGE && buf.size() < (std::size_t{1} << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    return rc == 0 && found != nullptr && found->pw_name != nullptr ? std::string(found->pw_name) : std::string();
  }
}

// The login uid a loginuid file holds: a decimal number, (uid_t)-1 for a
// process outside any login session. False for none, or no such file.
bool login_uid(const std::string& file, uid_t& uid) {
  std::string text;
  if (sys::read_file(file, text, 64) != kOk) return false;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const unsigned long long n = std::strtoull(text.c_str(), nullptr, 10);
  if (n >= static_cast<uid_t>(-1)) return false;
  uid = static_cast<uid_t>(n);
  return true;
}

// Whether a name exists: 1, 0 (ENOENT, ENOTDIR), or -1 when its lstat failed otherwise.
int probe(const std::string& p) {
  struct stat st {};
  if (sys::lstat(p, st) == 0) return 1;
  return sys::is_missing(errno) ? 0 : -1;
}

bool exists(const std::string& p) { return probe(p) == 1; }

// Finds the entry of `dir` whose name matches `name` without regard to case:
// 1 found, 0 none (or no such directory), -1 when the directory cannot be read.
int find_folded(const std::string& dir, const std::string& name, std::string& found) {
  bool hit = false;
  const int rc = sys::list_dir(dir.empty() ? "." : dir, [&](const char* entry) {
    if (!equal_folded(entry, name)) return true;
    found = entry;
    hit = true;
    return false;
  });
  if (rc != 0) return sys::is_missing(errno) ? 0 : -1;
  return hit ? 1 : 0;
}

// A drive's entry in the table: its host root, or why it cannot be used.
struct DriveEntry {
  std::string root;     // empty when the drive is not mapped or its entry is bad
  std::string problem;  // empty when the entry can be used
  Status status = kOk;  // with a problem: 22 for a path that does not exist, else 23
};

// Resolved spellings of host paths. Invariant: an entry maps a path as spelled
// to the spelling it resolved to, and was made when that spelling existed; it
// is used only after a stat shows the resolved path still exists (a file
// removed or renamed since is resolved again), and is dropped when it does not.
class ResolvedSpellings {
 public:
  // The resolved spelling of `host` when one is kept and still exists.
  [[nodiscard]] const std::string* find(const std::string& host) {
    auto it = spellings_.find(host);
    if (it == spellings_.end()) return nullptr;
    if (exists(it->second)) return &it->second;
    spellings_.erase(it);
    return nullptr;
  }
  void keep(const std::string& host, const std::string& resolved) { spellings_[host] = resolved; }

 private:
  std::unordered_map<std::string, std::string> spellings_;
};

// The answers of host_path, host_win_ini and host_drive under one call
// epoch. Whatever they depend on (what exists, WIN.INI [Drives], the Windows
// directory) can only change through this process, which moves the epoch on,
// or through another process, which a call need not see (call_scope.hpp).
struct Mapped {
  std::string host;
  Status status = kOk;  // host_path_status's: 23 a bad drive entry, 20 a directory not listed
};

struct CallMemo {
  std::uint64_t epoch = 0;
  std::unordered_map<std::string, Mapped> paths;
  // Directories met while resolving a host path's case: the spelling as
  // given (absolute, no trailing slash) => the one that exists. A path under
  // one starts its walk there instead of at the root.
  std::unordered_map<std::string, std::string> dirs;
  bool has_win_ini = false;
  std::string win_ini;
  Status win_ini_status = kOk;
  bool has_drive[26] = {};
  DriveEntry drives[26];
};

// What the drive table was made from: the Windows directory (counted by its
// settings) and WIN.INI's content as the profile cache holds it.
struct TableVersion {
  std::uint64_t windows_dir = 0;
  std::uint64_t win_ini = 0;
  bool operator==(const TableVersion&) const = default;
};

// A mapping kept from an earlier call (see the file's comment).
struct Kept {
  std::string spelled;  // the host path before case resolution
  std::string host;     // what it resolved to
  TableVersion table;   // the drive table it was made under (drive-letter texts only)
  bool uses_table = false;
};

constexpr std::size_t kKeptPaths = 256;

struct KeptMemo {
  std::unordered_map<std::string, Kept> paths;  // by DOS text
  bool has_win_ini = false;
  Kept win_ini;
  bool has_drive[26] = {};
  DriveEntry drives[26];
  TableVersion drive_table[26];
  std::uint64_t drive_call[26] = {};  // call_scope_serial() of the entry's check
};

// Everything this file keeps between calls, in one place: the two directory
// settings and the memos (the file's comment and each type's say what holds).
struct HostState {
  std::string windows_dir = default_windows_dir();
  std::optional<std::string> program_dir;  // default_program_dir() at its first use
  // Counts the settings of the Windows directory, so that a drive table made
  // under another one (another WIN.INI) is not taken for the current one.
  std::uint64_t windows_dir_settings = 0;
  ResolvedSpellings resolved;
  CallMemo call;   // for the current call epoch (call_memo)
  KeptMemo kept;   // from one call to the next, once confirmed
};

HostState& host_state() {
  static HostState state;
  return state;
}

KeptMemo& kept_memo() { return host_state().kept; }

// The memo for the current epoch, emptied when the epoch moved on; nullptr
// outside every call.
CallMemo* call_memo() {
  const std::uint64_t epoch = call_scope_epoch();
  if (epoch == 0) return nullptr;
  CallMemo& memo = host_state().call;
  if (memo.epoch != epoch) {
    memo.paths.clear();
    memo.dirs.clear();
    memo.has_win_ini = false;
    for (bool& has : memo.has_drive) has = false;
    memo.epoch = epoch;
  }
  return &memo;
}

// True when the epoch of `memo` is still the current one after an answer was
// worked out, so that the answer may be kept under it.
bool kept_through(const CallMemo* memo) { return memo->epoch == call_scope_epoch(); }

std::string win_ini_spelled() { return host_state().windows_dir + "/WIN.INI"; }

Status win_ini_afresh(std::string& path) { return host_resolve_case_status(win_ini_spelled(), path); }

TableVersion table_version() {
  return TableVersion{host_state().windows_dir_settings, ini_content_version(host_win_ini())};
}

// A mapping from an earlier call still holds (see the file's comment).
bool confirmed(const Kept& k) {
  if (k.uses_table && !(k.table == table_version())) return false;
  if (!ini_file_present(k.host)) return false;
  return k.host == k.spelled || !exists(k.spelled);
}

// Reads and checks a drive's entry. No entry: not mapped (Z: is /); an entry
// must be an absolute path of an existing directory.
DriveEntry drive_entry_afresh(char letter) {
  const char key[2] = {letter, 0};
  const std::string drive = std::string(1, letter) + ":";
  // A value never holds a line break: this default tells a missing key.
  constexpr const char* kNoEntry = "\n";
  char buf[1024];
  std::size_t n = 0;
  DriveEntry entry;
  std::string win_ini;
  if (host_win_ini_status(win_ini) != kOk || ini_read_string(win_ini, "Drives", key, kNoEntry, buf, sizeof buf, n) != kOk) {
    entry.problem = "drive " + drive + " cannot be mapped: " + win_ini + " cannot be read";
    return entry;
  }
  const std::string value(buf, n);
  if (value == kNoEntry) {
    if (letter == 'Z') entry.root = "/";
    return entry;
  }
  const std::string maps = "drive " + drive + " maps to ";
  if (value.empty()) {
    entry.problem = maps + "nothing (its [Drives] value is empty)";
  } else if (value[0] != '/') {
    entry.problem = maps + value + ", which is a relative path";
  } else {
    struct stat st {};
    if (sys::stat(value, st) != 0) {
      const bool missing = sys::is_missing(errno);
      entry.problem = maps + value + (missing ? ", which does not exist"
                                              : ", which cannot be examined: " + std::string(std::strerror(errno)));
      if (missing) entry.status = kNoSuchFile;
    } else if (!S_ISDIR(st.st_mode))
      entry.problem = maps + value + ", which is not a directory";
    else
      entry.root = value;
  }
  if (!entry.problem.empty() && entry.status == kOk) entry.status = kBadName;
  return entry;
}

// The entry of a drive letter ('A'..'Z'), kept as the file's comment says;
// outside every call it is made afresh into the caller's `afresh`.
const DriveEntry& drive_entry(char letter, DriveEntry& afresh);

// The host path of a DOS text before case resolution; empty for a drive
// that is not mapped or whose entry is bad (`status` 23 then, the problem
// recorded). `uses_table` tells whether a drive letter was mapped.
std::string spell(std::string_view dos, bool& uses_table, Status& status);

}  // namespace

void host_set_windows_dir(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  HostState& state = host_state();
  state.windows_dir = std::move(dir);
  // WIN.INI, and with it the drive table, may be another.
  ++state.windows_dir_settings;
  call_scope_file_changed();
}

const std::string& host_windows_dir() { return host_state().windows_dir; }

std::string host_win_ini() {
  std::string path;
  (void)host_win_ini_status(path);
  return path;
}

Status host_win_ini_status(std::string& path) {
  CallMemo* memo = call_memo();
  if (!memo) return win_ini_afresh(path);
  if (memo->has_win_ini) {
    path = memo->win_ini;
    return memo->win_ini_status;
  }
  KeptMemo& kept = kept_memo();
  Status status = kOk;
  if (kept.has_win_ini && kept.win_ini.spelled == win_ini_spelled() && confirmed(kept.win_ini)) {
    path = kept.win_ini.host;
  } else {
    status = win_ini_afresh(path);
    kept.win_ini = Kept{win_ini_spelled(), path, {}, false};
    kept.has_win_ini = status == kOk;
  }
  if (kept_through(memo)) {
    memo->win_ini = path;
    memo->win_ini_status = status;
    memo->has_win_ini = true;
  }
  return status;
}

void host_set_program_dir(std::string dir) { host_state().program_dir = std::move(dir); }

const std::string& host_program_dir() {
  std::optional<std::string>& dir = host_state().program_dir;
  if (!dir) dir = default_program_dir();
  return *dir;
}

std::vector<std::string> host_data_dirs() {
  const std::string& dir = host_program_dir();
  return {dir, dir + "/../share/bmxadmin"};
}

std::string host_invoking_user(const std::string& loginuid_file) {
  uid_t login = 0;
  const bool logged_in = login_uid(loginuid_file, login);
  if (logged_in) {
    if (std::string name = user_name_of(login); !name.empty()) return name;
  }
  const uid_t effective = ::geteuid();
  if (std::string name = user_name_of(effective); !name.empty()) return name;
  return std::to_string(logged_in ? login : effective);
}

std::string host_resolve_case(const std::string& host) {
  std::string out;
  (void)host_resolve_case_status(host, out);
  return out;
}

Status host_resolve_case_status(const std::string& host, std::string& out) {
  out = host;
  // A path that exists as spelled is itself; one whose lstat fails (not as
  // missing) may exist in another case, so it cannot be mapped now.
  if (host.empty()) return kOk;
  const int spelled = probe(host);
  if (spelled > 0) return kOk;
  // A name too long or a loop of links is so in every spelling.
  if (spelled < 0 && errno != ENAMETOOLONG && errno != ELOOP) return kCannotRead;
  if (spelled < 0) return kOk;
  ResolvedSpellings& resolved = host_state().resolved;
  if (const std::string* kept = resolved.find(host)) {
    out = *kept;
    return kOk;
  }
  // Walk the components; once one does not exist, the rest keep their spelling.
  out.clear();
  std::size_t pos = 0;
  if (host[0] == '/') {
    out = "/";
    pos = 1;
  }
  // Inside a call, from the deepest directory of the path already resolved under its epoch.
  CallMemo* memo = host[0] == '/' ? call_memo() : nullptr;
  if (memo) {
    for (std::size_t slash = host.rfind('/', host.size() - 1); slash != std::string::npos && slash > 0;
         slash = host.rfind('/', slash - 1)) {
      auto it = memo->dirs.find(host.substr(0, slash));
      if (it == memo->dirs.end()) continue;
      out = it->second;
      pos = slash + 1;
      break;
    }
  }
  const std::uint64_t epoch = memo ? memo->epoch : 0;
  bool searching = true;
  while (pos <= host.size()) {
    std::size_t next = host.find('/', pos);
    if (next == std::string::npos) next = host.size();
    std::string comp = host.substr(pos, next - pos);
    if (!comp.empty()) {
      std::string parent = out;
      if (!out.empty() && out.back() != '/') out += '/';
      std::string candidate = out + comp;
      const int there = searching ? probe(candidate) : 1;
      if (there < 0 && (errno == ENAMETOOLONG || errno == ELOOP)) {
        searching = false;  // so in every spelling
      } else if (there < 0) {
        // Whether this component exists in another case is not known: the
        // spelling as given could name the wrong file, or none.
        out = host;
        return kCannotRead;
      } else if (there == 0) {
        std::string found;
        std::string dir = parent.empty() ? std::string(".") : parent;
        const int match = (comp == "." || comp == "..") ? 0 : find_folded(dir, comp, found);
        // A directory that cannot be listed may hold the name in another
        // case: the spelling as given could name the wrong file, or none.
        if (match < 0) {
          out = host;
          return kCannotRead;
        }
        if (match > 0)
          candidate = out + found;
        else
          searching = false;
      }
      out = candidate;
      // A directory that exists under this epoch (a component before the last).
      if (memo && searching && next < host.size() && memo->epoch == epoch && call_scope_epoch() == epoch)
        memo->dirs.emplace(host.substr(0, next), out);
    }
    if (next == host.size()) break;
    pos = next + 1;
  }
  if (!host.empty() && host.back() == '/' && !out.empty() && out.back() != '/') out += '/';
  if (searching) resolved.keep(host, out);
  return kOk;
}

Status host_drive(char letter, std::string& root) {
  root.clear();
  letter = fold(letter);
  if (letter < 'A' || letter > 'Z') return kOk;
  DriveEntry afresh;
  const DriveEntry& entry = drive_entry(letter, afresh);
  root = entry.root;
  return entry.status;
}

std::string host_drive_problem(char letter) {
  letter = fold(letter);
  if (letter < 'A' || letter > 'Z') return {};
  DriveEntry afresh;
  return drive_entry(letter, afresh).problem;
}

std::vector<std::string> drive_problems() {
  std::vector<std::string> problems;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    DriveEntry afresh;
    const DriveEntry& entry = drive_entry(letter, afresh);
    if (!entry.problem.empty()) problems.push_back(entry.problem);
  }
  return problems;
}

Status host_path_status(std::string_view dos, std::string& host) {
  bool uses_table = false;
  Status status = kOk;
  CallMemo* memo = call_memo();
  if (!memo) {
    const std::string spelled = spell(dos, uses_table, status);
    host = spelled;
    if (!spelled.empty() && host_resolve_case_status(spelled, host) != kOk) {
      host.clear();
      status = kCannotRead;
    }
    return status;
  }
  std::string key(dos);
  if (auto it = memo->paths.find(key); it != memo->paths.end()) {
    host = it->second.host;
    return it->second.status;
  }
  KeptMemo& kept = kept_memo();
  auto it = kept.paths.find(key);
  if (it != kept.paths.end() && confirmed(it->second)) {
    host = it->second.host;
  } else {
    // The table version is taken first: the spelling is made under it.
    const TableVersion table = table_version();
    const std::string spelled = spell(dos, uses_table, status);
    host = spelled;
    if (!spelled.empty() && host_resolve_case_status(spelled, host) != kOk) {
      host.clear();
      status = kCannotRead;
    }
    if (it != kept.paths.end()) kept.paths.erase(it);
    // Bounded: a tool that maps a path per client does not keep them all.
    if (kept.paths.size() >= kKeptPaths) kept.paths.clear();
    if (!host.empty()) kept.paths.emplace(key, Kept{spelled, host, table, uses_table});
  }
  if (kept_through(memo)) memo->paths.emplace(std::move(key), Mapped{host, status});
  return status;
}

std::string host_path(std::string_view dos) {
  std::string host;
  (void)host_path_status(dos, host);
  return host;
}

namespace {

const DriveEntry& drive_entry(char letter, DriveEntry& afresh) {
  const int slot = letter - 'A';
  CallMemo* memo = call_memo();
  if (!memo) {
    afresh = drive_entry_afresh(letter);
    return afresh;
  }
  if (memo->has_drive[slot]) return memo->drives[slot];
  KeptMemo& kept = kept_memo();
  const TableVersion table = table_version();
  const std::uint64_t call = call_scope_serial();
  if (!(kept.has_drive[slot] && kept.drive_table[slot] == table && kept.drive_call[slot] == call)) {
    kept.drives[slot] = drive_entry_afresh(letter);
    kept.drive_table[slot] = table;
    kept.drive_call[slot] = call;
    kept.has_drive[slot] = true;
  }
  if (kept_through(memo)) {
    memo->drives[slot] = kept.drives[slot];
    memo->has_drive[slot] = true;
  }
  return kept.drives[slot];
}

std::string spell(std::string_view dos, bool& uses_table, Status& status) {
  uses_table = false;
  status = kOk;
  if (dos.empty()) return {};
  std::string rest;
  std::string root;
  if (dos.size() >= 2 && dos[1] == ':' &&
      ((dos[0] >= 'A' && dos[0] <= 'Z') || (dos[0] >= 'a' && dos[0] <= 'z'))) {
    uses_table = true;
    DriveEntry afresh;
    const DriveEntry& drive = drive_entry(fold(dos[0]), afresh);
    if (drive.root.empty()) {
      if (!drive.problem.empty()) {
        status = kBadName;
        sys::record_failure("map", std::string(dos), drive.problem);
      }
      return {};
    }
    root = drive.root;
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
  return joined;
}

}  // namespace

}  // namespace bmx
