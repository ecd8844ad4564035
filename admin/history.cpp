// The history of saves: generations written under the store lock before a
// commit, finished after it, listed and read back for history and restore.
#include "admin/history.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "admin/store.hpp"
#include "platform/host.hpp"
#include "platform/ini_file.hpp"
#include "platform/lookups.hpp"
#include "platform/paths.hpp"
#include "platform/sysio.hpp"
#include "platform/timestamp.hpp"

namespace bmx::admin {
namespace {

constexpr const char* kJournal = "journal.INI";
constexpr const char* kJournalUnfinished = "journal.TMP";
constexpr const char* kGroupsOld = "groups.INI";
constexpr const char* kClientsOld = "clients.INI";
constexpr const char* kGroupsNew = "groups.NEW";
constexpr const char* kClientsNew = "clients.NEW";

std::string& source_text() {
  static std::string s = "dialog";
  return s;
}

std::string live_host(const std::string& home, StoreFile which) { return host_path(store_file_path(home, which)); }

std::string history_dir(const std::string& home) {
  const std::string groups = live_host(home, StoreFile::Groups);
  return groups.empty() ? std::string() : sys::dir_of(groups) + "/history";
}

// The sequence number a folder name starts with; -1 for a name history_begin does not make.
long sequence_of(std::string_view name) {
  if (!history_folder_valid(name)) return -1;
  long n = 0;
  for (char c : name) {
    if (c == '-') break;
    if (n > 100000000L) return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

// A value as one line the journal can hold.
std::string one_line(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  return text;
}

std::string login_name() {
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_name != nullptr) return pw->pw_name;
  const char* user = std::getenv("USER");
  return user != nullptr ? user : "unknown";
}

std::string host_name() {
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return "unknown";
  return buf;
}

// The bytes of a live file; a missing one is empty.
Status read_live(const std::string& host, std::string& bytes) {
  bytes.clear();
  const Status st = sys::read_file(host, bytes);
  return st == kNoSuchFile ? kOk : st;
}

// Removes a generation folder and what it holds.
Status remove_folder(const std::string& dir) {
  std::vector<std::string> names;
  if (sys::list_dir(dir, [&](const char* name) {
        if (std::string_view(name) != "." && std::string_view(name) != "..") names.emplace_back(name);
        return true;
      }) != 0)
    return sys::is_missing(errno) ? kOk : kCannotRead;
  for (const std::string& n : names)
    if (sys::unlink(dir + "/" + n) != 0 && !sys::is_missing(errno)) return kCannotWrite;
  if (sys::rmdir(dir) != 0 && !sys::is_missing(errno)) return kCannotWrite;
  return kOk;
}

// Every generation folder (finished or not), by sequence number.
struct Folder {
  long sequence;
  std::string name;
  bool finished;
};
Status folders(const std::string& dir, std::vector<Folder>& out) {
  out.clear();
  std::vector<std::string> names;
  if (sys::list_dir(dir, [&](const char* name) {
        if (sequence_of(name) >= 0) names.emplace_back(name);
        return true;
      }) != 0)
    return sys::is_missing(errno) ? kOk : kCannotRead;
  for (const std::string& n : names) {
    struct stat st {};
    bool finished = true;
    if (sys::lstat(dir + "/" + n + "/" + kJournal, st) != 0) {
      if (!sys::is_missing(errno)) return kCannotRead;
      finished = false;
    }
    out.push_back({sequence_of(n), n, finished});
  }
  std::sort(out.begin(), out.end(), [](const Folder& a, const Folder& b) { return a.sequence < b.sequence; });
  return kOk;
}

std::string journal_text(const HistoryEntry& e) {
  return "[Save]\r\nSEQUENCE=" + std::to_string(e.sequence) + "\r\nTIME=" + e.time + "\r\nUSER=" + one_line(e.user) +
         "\r\nHOST=" + one_line(e.host) + "\r\nSOURCE=" + one_line(e.source) + "\r\nCHANGES=" +
         std::to_string(e.changes) + "\r\n";
}

Status read_journal(const std::string& path, HistoryEntry& e) {
  std::string bytes;
  if (Status st = sys::read_file(path, bytes); st != kOk) return st;
  const IniFile journal = IniFile::parse(bytes);
  auto get = [&](const char* key) {
    const auto v = journal.find("Save", key);
    return v ? std::string(*v) : std::string();
  };
  e.time = get("TIME");
  e.user = get("USER");
  e.host = get("HOST");
  e.source = get("SOURCE");
  e.changes = std::strtol(get("CHANGES").c_str(), nullptr, 10);
  return kOk;
}

std::vector<PendingChange> changes_of(const std::string& groups_old, const std::string& groups_new,
                                      const std::string& clients_old, const std::string& clients_new) {
  std::vector<PendingChange> changes;
  changes_between("groups.INI", groups_old, groups_new, changes);
  changes_between("clients.INI", clients_old, clients_new, changes);
  return changes;
}

Status prune(const std::string& home, const std::string& dir) {
  std::vector<Folder> all;
  if (Status st = folders(dir, all); st != kOk) return st;
  std::size_t finished = 0;
  for (const Folder& f : all) finished += f.finished ? 1 : 0;
  const std::size_t keep = history_keep(home);
  for (const Folder& f : all) {
    if (finished <= keep) break;
    if (!f.finished) continue;
    if (Status st = remove_folder(dir + "/" + f.name); st != kOk) return st;
    --finished;
  }
  return kOk;
}

}  // namespace

void history_source_set(const std::string& source) { source_text() = one_line(source); }

const std::string& history_source() { return source_text(); }

std::size_t history_keep(const std::string& shared_home) {
  std::string text;
  if (section_key_read(path_compose(shared_home.c_str(), "", "Brimax", "INI"), "Shared Brimax", "HISTORY_KEEP", text) !=
      kOk)
    return kHistoryKeepDefault;
  unsigned long n = 0;
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return kHistoryKeepDefault;
  n = std::strtoul(text.c_str(), nullptr, 10);
  return n >= 1 ? n : kHistoryKeepDefault;
}

bool history_folder_valid(std::string_view name) {
  // <digits>-YYYYMMDDTHHMMSSZ
  const std::size_t dash = name.find('-');
  if (dash == std::string_view::npos || dash < 6 || dash > 9) return false;
  for (std::size_t i = 0; i < dash; ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  const std::string_view stamp = name.substr(dash + 1);
  if (stamp.size() != 16 || stamp[8] != 'T' || stamp[15] != 'Z') return false;
  for (std::size_t i = 0; i < 15; ++i)
    if (i != 8 && (stamp[i] < '0' || stamp[i] > '9')) return false;
  return true;
}

Status history_begin(const std::string& shared_home, const std::string& source, std::string& folder) {
  folder.clear();
  const std::string dir = history_dir(shared_home);
  if (dir.empty()) return kNoSuchFile;
  const bool created = sys::mkdir(dir, 0777) == 0;
  if (!created && errno != EEXIST) return kCannotWrite;
  // A failure leaves no trace: not even the directory this call made.
  auto undo = [&](Status s) {
    if (created) (void)sys::rmdir(dir);
    return s;
  };
  std::vector<Folder> all;
  Status st = folders(dir, all);
  if (st != kOk) return undo(st);
  long last = 0;
  for (const Folder& f : all) {
    // Unfinished: a save that never committed (an interrupted commit's
    // marker was finished before this, under the same lock).
    if (!f.finished) {
      if ((st = remove_folder(dir + "/" + f.name)) != kOk) return undo(st);
      continue;
    }
    last = std::max(last, f.sequence);
  }
  HistoryEntry e;
  e.sequence = last + 1;
  const std::time_t now = time_now(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32], iso[32], name[64];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  std::strftime(iso, sizeof iso, "%Y-%m-%dT%H:%M:%SZ", &utc);
  std::snprintf(name, sizeof name, "%06ld-%s", e.sequence, stamp);
  e.time = iso;
  e.user = login_name();
  e.host = host_name();
  e.source = source;
  const std::string gen = dir + "/" + name;
  if (sys::mkdir(gen, 0777) != 0) return undo(kCannotWrite);
  auto fail = [&](Status s) {
    (void)remove_folder(gen);
    return undo(s == kOk ? kCannotWrite : s);
  };
  for (auto [which, file] : {std::pair{StoreFile::Groups, kGroupsOld}, std::pair{StoreFile::Clients, kClientsOld}}) {
    std::string bytes;
    if ((st = read_live(live_host(shared_home, which), bytes)) != kOk) return fail(st);
    if ((st = sys::replace_file(gen + "/" + file, bytes)) != kOk) return fail(st);
  }
  if ((st = sys::replace_file(gen + "/" + kJournalUnfinished, journal_text(e))) != kOk) return fail(st);
  if (sys::fsync_dir(dir) != 0) return fail(kCannotWrite);
  folder = name;
  return kOk;
}

Status history_finish(const std::string& shared_home, const std::string& folder) {
  if (!history_folder_valid(folder)) return kOk;
  const std::string dir = history_dir(shared_home);
  const std::string gen = dir + "/" + folder;
  HistoryEntry e;
  Status st = read_journal(gen + "/" + kJournalUnfinished, e);
  if (st == kNoSuchFile) return kOk;  // finished already, or gone
  if (st != kOk) return st;
  e.sequence = sequence_of(folder);
  std::string groups_old, clients_old, groups_new, clients_new;
  if ((st = sys::read_file(gen + "/" + kGroupsOld, groups_old)) != kOk) return st;
  if ((st = sys::read_file(gen + "/" + kClientsOld, clients_old)) != kOk) return st;
  if ((st = read_live(live_host(shared_home, StoreFile::Groups), groups_new)) != kOk) return st;
  if ((st = read_live(live_host(shared_home, StoreFile::Clients), clients_new)) != kOk) return st;
  if (groups_old == groups_new && clients_old == clients_new) {
    // Nothing changed: no generation, and no history directory when it held only this one.
    st = remove_folder(gen);
    (void)sys::rmdir(dir);
    return st;
  }
  e.changes = static_cast<long>(changes_of(groups_old, groups_new, clients_old, clients_new).size());
  if ((st = sys::replace_file(gen + "/" + kGroupsNew, groups_new)) != kOk) return st;
  if ((st = sys::replace_file(gen + "/" + kClientsNew, clients_new)) != kOk) return st;
  if ((st = sys::replace_file(gen + "/" + kJournal, journal_text(e))) != kOk) return st;
  if (sys::unlink(gen + "/" + kJournalUnfinished) != 0 && !sys::is_missing(errno)) return kCannotWrite;
  return prune(shared_home, dir);
}

void history_abandon(const std::string& shared_home, const std::string& folder) {
  if (folder.empty() || !history_folder_valid(folder)) return;
  const std::string dir = history_dir(shared_home);
  (void)remove_folder(dir + "/" + folder);
  (void)sys::rmdir(dir);  // only when empty: a first save that failed leaves no directory
}

Status history_list(const std::string& shared_home, std::vector<HistoryEntry>& entries) {
  entries.clear();
  const std::string dir = history_dir(shared_home);
  if (dir.empty()) return kNoSuchFile;
  std::vector<Folder> all;
  if (Status st = folders(dir, all); st != kOk) return st;
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    if (!it->finished) continue;
    HistoryEntry e;
    e.sequence = it->sequence;
    e.folder = it->name;
    const Status st = read_journal(dir + "/" + it->name + "/" + kJournal, e);
    if (st == kNoSuchFile) continue;  // pruned meanwhile
    if (st != kOk) return st;
    entries.push_back(std::move(e));
  }
  return kOk;
}

Status history_find(const std::string& shared_home, long sequence, HistoryEntry& entry) {
  std::vector<HistoryEntry> all;
  if (Status st = history_list(shared_home, all); st != kOk) return st;
  for (HistoryEntry& e : all)
    if (e.sequence == sequence) {
      entry = std::move(e);
      return kOk;
    }
  return kNotFound;
}

Status history_changes(const std::string& shared_home, const HistoryEntry& entry,
                       std::vector<PendingChange>& changes) {
  changes.clear();
  const std::string gen = history_dir(shared_home) + "/" + entry.folder;
  std::string bytes[4];
  const char* names[4] = {kGroupsOld, kGroupsNew, kClientsOld, kClientsNew};
  for (int i = 0; i < 4; ++i)
    if (Status st = sys::read_file(gen + "/" + names[i], bytes[i]); st != kOk) return st;
  changes = changes_of(bytes[0], bytes[1], bytes[2], bytes[3]);
  return kOk;
}

Status history_files_after(const std::string& shared_home, const HistoryEntry& entry, std::string& groups,
                           std::string& clients) {
  const std::string gen = history_dir(shared_home) + "/" + entry.folder;
  if (Status st = sys::read_file(gen + "/" + kGroupsNew, groups); st != kOk) return st;
  return sys::read_file(gen + "/" + kClientsNew, clients);
}

}  // namespace bmx::admin
