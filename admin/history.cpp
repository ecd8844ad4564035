// The history of saves: generations written under the store lock before a
// commit, finished after it, listed and read back for history and restore.
#include "admin/history.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>

#include "admin/names.hpp"
#include "admin/store.hpp"
#include "admin/store_lock.hpp"
#include "platform/host.hpp"
#include "platform/ini_file.hpp"
#include "platform/lookups.hpp"
#include "platform/paths.hpp"
#include "platform/sysio.hpp"
#include "platform/text.hpp"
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

std::string host_name() {
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return "unknown";
  return buf;
}

// Copies a live file into a generation in pieces, so that a large store is
// never held in memory for its history; a missing live file gives an empty copy.
Status copy_live(const std::string& host, const std::string& to) {
  sys::UniqueFd from;
  struct stat st {};
  Status opened = sys::open_regular(host, sys::kMaxProfileBytes, from, st);
  if (opened != kOk && opened != kNoSuchFile) return opened;
  return sys::replace_own_file(to, [&](int fd, const std::string&) {
    if (!from) return kOk;
    std::vector<char> piece(std::size_t{64} << 10);
    for (;;) {
      const ssize_t n = sys::read(from.get(), piece.data(), piece.size());
      if (n < 0) return kCannotRead;
      if (n == 0) return kOk;
      if (sys::write_all(fd, piece.data(), static_cast<std::size_t>(n)) != n) return kCannotWrite;
    }
  });
}

// The replaced live file kept as it is: a second name for it, since the
// commit's rename then leaves that file to the history alone (nothing of this
// program writes a live file in place). A copy where the file system has no
// second names; an empty file when the live file is missing.
Status keep_live(const std::string& host, const std::string& to) {
  if (sys::link_following(host, to) == 0) {
    struct stat st {};
    if (sys::stat(to, st) == 0 && S_ISREG(st.st_mode)) return kOk;
    // Not a regular file: the copy refuses it as every read of the store does.
    if (sys::unlink(to) != 0) return kCannotWrite;
    return copy_live(host, to);
  }
  const int err = errno;
  if (sys::is_missing(err) || err == EXDEV || err == EPERM || err == EMLINK || err == ENOTSUP ||
      err == EOPNOTSUPP || err == ENOSYS)
    return copy_live(host, to);
  return err == EACCES ? kAccessDenied : kCannotWrite;
}

// Calls `each(name, text)` for each headed section of a file: the header's
// name and the bytes from the header to the next header. The lines before the
// first header are no section.
template <class Each>
void each_raw_section(std::string_view bytes, Each each) {
  const auto is_end = [](char c) { return c == '\r' || c == '\n'; };
  std::size_t start = std::string_view::npos;
  std::string_view name, last_name;
  // Only a line holding "[" can be a header: the scan jumps from one "[" to
  // the next and looks at the line around it.
  for (std::size_t pos = 0; pos < bytes.size();) {
    const void* hit = std::memchr(bytes.data() + pos, '[', bytes.size() - pos);
    if (hit == nullptr) break;
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - bytes.data());
    std::size_t line = at, end = at;
    while (line > 0 && !is_end(bytes[line - 1])) --line;
    while (end < bytes.size() && !is_end(bytes[end])) ++end;
    if (ini_header_name(bytes.substr(line, end - line), name)) {
      if (start != std::string_view::npos) each(last_name, bytes.substr(start, line - start));
      last_name = name;
      start = line;
    }
    pos = end;
  }
  if (start != std::string_view::npos) each(last_name, bytes.substr(start));
}

// One section of the replaced file, remembered while the new one is read.
struct SectionDigest {
  std::size_t name_hash;
  std::size_t text_hash;
  std::uint64_t at;
  std::uint64_t size;
};

// How many changes a dry run lists between the generation's replaced file
// `old_path` and new file `new_path` (changes_between's count), with one of
// the two files in memory at a time: the replaced one is kept as a digest of
// its sections, and only sections whose bytes differ are parsed and compared,
// each on its own (their keys depend on their own lines alone). Files with a
// section name twice are compared whole. `same` says whether the bytes are equal.
}  // namespace

Status history_change_count(const char* label, const std::string& old_path, const std::string& new_path,
                            long& count, bool& same) {
  count = 0;
  same = false;
  std::vector<SectionDigest> digests;
  std::uint64_t old_size = 0;
  std::size_t old_hash = 0;
  {
    std::string old_bytes;
    if (Status st = sys::read_file(old_path, old_bytes); st != kOk) return st;
    old_size = old_bytes.size();
    old_hash = std::hash<std::string_view>{}(old_bytes);
    each_raw_section(old_bytes, [&](std::string_view name, std::string_view text) {
      digests.push_back({FoldedHash{}(name), std::hash<std::string_view>{}(text),
                         static_cast<std::uint64_t>(text.data() - old_bytes.data()), text.size()});
    });
  }
  std::sort(digests.begin(), digests.end(),
            [](const SectionDigest& a, const SectionDigest& b) { return a.name_hash < b.name_hash; });
  std::string new_bytes;
  if (Status st = sys::read_file(new_path, new_bytes); st != kOk) return st;
  if (new_bytes.size() == old_size && std::hash<std::string_view>{}(new_bytes) == old_hash) {
    // Equal digests: the bytes decide (a save that changed nothing leaves no generation).
    std::string old_bytes;
    if (Status st = sys::read_file(old_path, old_bytes); st != kOk) return st;
    same = old_bytes == new_bytes;
    if (same) return kOk;
  }
  const auto whole = [&]() -> Status {
    std::string old_bytes;
    if (Status st = sys::read_file(old_path, old_bytes); st != kOk) return st;
    std::vector<PendingChange> rows;
    changes_between(label, old_bytes, new_bytes, rows);
    count = static_cast<long>(rows.size());
    return kOk;
  };
  for (std::size_t i = 1; i < digests.size(); ++i)
    if (digests[i].name_hash == digests[i - 1].name_hash) return whole();
  {
    std::vector<std::size_t> names;
    each_raw_section(new_bytes, [&](std::string_view name, std::string_view) { names.push_back(FoldedHash{}(name)); });
    std::sort(names.begin(), names.end());
    if (std::adjacent_find(names.begin(), names.end()) != names.end()) return whole();
  }
  sys::UniqueFd old_fd(sys::open(old_path, O_RDONLY | O_CLOEXEC));
  if (!old_fd) return kCannotRead;
  std::vector<bool> matched(digests.size(), false);
  std::vector<PendingChange> rows;
  Status failed = kOk;
  each_raw_section(new_bytes, [&](std::string_view name, std::string_view text) {
    if (failed != kOk) return;
    const std::size_t name_hash = FoldedHash{}(name);
    const auto found = std::lower_bound(digests.begin(), digests.end(), name_hash,
                                        [](const SectionDigest& d, std::size_t h) { return d.name_hash < h; });
    std::string old_text;
    if (found != digests.end() && found->name_hash == name_hash) {
      matched[static_cast<std::size_t>(found - digests.begin())] = true;
      if (found->size == text.size() && found->text_hash == std::hash<std::string_view>{}(text)) return;
      old_text.resize(found->size);
      if (sys::pread(old_fd.get(), old_text.data(), old_text.size(), static_cast<off_t>(found->at)) !=
          static_cast<ssize_t>(old_text.size())) {
        failed = kCannotRead;
        return;
      }
    }
    rows.clear();
    changes_between(label, old_text, text, rows);
    count += static_cast<long>(rows.size());
  });
  if (failed != kOk) return failed;
  // A section the new file no longer has is one change.
  for (std::size_t i = 0; i < digests.size(); ++i) count += matched[i] ? 0 : 1;
  return kOk;
}

namespace {

// Removes a generation folder and what it holds.
// Removes a generation folder that this program made: a real directory
// (never a link) holding only regular files. Anything else there, a link
// above all, is left alone with the folder: nothing outside the history is
// ever reached through it. 0 also then.
Status remove_folder(const std::string& dir) {
  struct stat st {};
  if (sys::lstat(dir, st) != 0) return sys::is_missing(errno) ? kOk : kCannotRead;
  if (!S_ISDIR(st.st_mode)) return kOk;
  std::vector<std::string> names;
  if (sys::list_dir(dir, [&](const char* name) {
        if (std::string_view(name) != "." && std::string_view(name) != "..") names.emplace_back(name);
        return true;
      }) != 0)
    return sys::is_missing(errno) ? kOk : kCannotRead;
  for (const std::string& n : names) {
    struct stat entry {};
    if (sys::lstat(dir + "/" + n, entry) != 0) {
      if (sys::is_missing(errno)) continue;
      return kCannotRead;
    }
    if (!S_ISREG(entry.st_mode)) return kOk;  // not of this program's making: left alone
  }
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
  // The history folder itself must be one: a link there is never followed.
  struct stat self {};
  if (sys::lstat(dir, self) == 0 && !S_ISDIR(self.st_mode)) {
    sys::record_failure("lstat", dir, "not a directory of the history's own");
    return kCannotRead;
  }
  std::vector<std::string> names;
  if (sys::list_dir(dir, [&](const char* name) {
        if (sequence_of(name) >= 0) names.emplace_back(name);
        return true;
      }) != 0)
    return sys::is_missing(errno) ? kOk : kCannotRead;
  for (const std::string& n : names) {
    struct stat st {};
    // Only real directories are generations: a link named like one is never followed.
    if (sys::lstat(dir + "/" + n, st) != 0) {
      if (sys::is_missing(errno)) continue;
      return kCannotRead;
    }
    if (!S_ISDIR(st.st_mode)) continue;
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

// Whether the save that began the unfinished generation `gen` has surely
// stopped: its journal names this host and a process that has ended, or it
// is older than a stale lock.
bool writer_gone(const std::string& gen) {
  struct stat info {};
  if (sys::lstat(gen, info) != 0) return true;
  if (static_cast<long long>(std::time(nullptr)) - static_cast<long long>(info.st_mtim.tv_sec) > kLockStaleSeconds)
    return true;
  std::string bytes;
  if (sys::read_file(gen + "/" + kJournalUnfinished, bytes, 1 << 16) != kOk) return false;
  const IniFile journal = IniFile::parse(bytes);
  const auto host = journal.find("Save", "HOST");
  const auto pid = journal.find("Save", "PID");
  if (!host || !pid || *host != one_line(host_name())) return false;
  const long n = std::atol(std::string(*pid).c_str());
  return n > 0 && ::kill(static_cast<pid_t>(n), 0) != 0 && errno == ESRCH;
}

Status history_begin(const std::string& shared_home, const std::string& source, std::string& folder) {
  folder.clear();
  const std::string dir = history_dir(shared_home);
  if (dir.empty()) return kNoSuchFile;
  // Before the store's own calls: a failing one is then the last failure recorded.
  const std::string user = host_invoking_user();
  const bool created = sys::mkdir_like_folder(dir) == 0;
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
      // Only one no writer can still be at it: another machine's save in
      // flight (a lock that failed) keeps its generation.
      if (!writer_gone(dir + "/" + f.name)) {
        last = std::max(last, f.sequence);
      } else if ((st = remove_folder(dir + "/" + f.name)) != kOk) {
        return undo(st);
      }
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
  e.user = user;
  e.host = host_name();
  e.source = source;
  const std::string gen = dir + "/" + name;
  if (sys::mkdir_like_folder(gen) != 0) return undo(kCannotWrite);
  auto fail = [&](Status s) {
    (void)remove_folder(gen);
    return undo(s == kOk ? kCannotWrite : s);
  };
  for (auto [which, file] : {std::pair{StoreFile::Groups, kGroupsOld}, std::pair{StoreFile::Clients, kClientsOld}}) {
    if ((st = keep_live(live_host(shared_home, which), gen + "/" + file)) != kOk) return fail(st);
  }
  if (sys::fsync_dir(gen) != 0) return fail(kCannotWrite);
  // The unfinished journal also names its process, so that a save that was
  // killed is told from one still at work.
  if ((st = sys::replace_own_file(gen + "/" + kJournalUnfinished,
                              journal_text(e) + "PID=" + std::to_string(::getpid()) + "\r\n")) != kOk)
    return fail(st);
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
  // The new files are copied first and compared with the replaced ones from
  // there: what is counted is what the generation holds.
  if ((st = copy_live(live_host(shared_home, StoreFile::Groups), gen + "/" + kGroupsNew)) != kOk) return st;
  if ((st = copy_live(live_host(shared_home, StoreFile::Clients), gen + "/" + kClientsNew)) != kOk) return st;
  long group_changes = 0, client_changes = 0;
  bool groups_same = false, clients_same = false;
  if ((st = history_change_count("groups.INI", gen + "/" + kGroupsOld, gen + "/" + kGroupsNew, group_changes, groups_same)) !=
      kOk)
    return st;
  if ((st = history_change_count("clients.INI", gen + "/" + kClientsOld, gen + "/" + kClientsNew, client_changes,
                          clients_same)) != kOk)
    return st;
  if (groups_same && clients_same) {
    // Nothing changed: no generation, and no history directory when it held only this one.
    st = remove_folder(gen);
    (void)sys::rmdir(dir);
    return st;
  }
  e.changes = group_changes + client_changes;
  if ((st = sys::replace_own_file(gen + "/" + kJournal, journal_text(e))) != kOk) return st;
  if (sys::unlink(gen + "/" + kJournalUnfinished) != 0 && !sys::is_missing(errno)) return kCannotWrite;
  return prune(shared_home, dir);
}

std::string history_replaced_file(const std::string& shared_home, const std::string& folder, bool clients) {
  if (!history_folder_valid(folder)) return {};
  const std::string dir = history_dir(shared_home);
  if (dir.empty()) return {};
  return dir + "/" + folder + "/" + (clients ? kClientsOld : kGroupsOld);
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
