// The edit's begin and commit, the commit marker and its recovery, and the
// leftovers of interrupted saves (the lock itself: admin/store_lock.cpp).
//
// Invariants:
//  1. Every writer of groups.INI, clients.INI and their working copies holds
//     the lock (the lock file <home>\bmxinst\store.LCK); readers take none,
//     since every replacement is a rename.
//  2. A commit prepares both new live files as temporary files beside their
//     targets, then writes commit.MRK naming them, then renames them over the
//     live files, then removes the marker. A marker on disk therefore names
//     prepared files of which those still present must be renamed; whoever
//     finds it finishes the commit under the lock before doing anything else.
//  3. A commit first writes its history generation (admin/history.hpp), which
//     the marker names as well: recovery finishes the generation with the
//     renames, and a generation no marker names never committed.
//  4. While an edit is active, EditState holds the digests of the live files
//     its working copies came from; the commit compares the live files'
//     content with them before the marker and again right before the first
//     rename, and the marker carries them, so that neither the commit nor its
//     recovery ever overwrites a change made without the lock. The working
//     copies must hold what this edit wrote (a missing one is an error).
#include "admin/store_edit.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "admin/history.hpp"
#include "admin/names.hpp"
#include "admin/notices.hpp"
#include "admin/store.hpp"
#include "platform/file_copy.hpp"
#include "platform/files.hpp"
#include "platform/digest.hpp"
#include "platform/host.hpp"
#include "platform/ini_cache.hpp"
#include "platform/lookups.hpp"
#include "platform/paths.hpp"
#include "platform/sysio.hpp"

namespace bmx::admin {
namespace {

struct EditState {
  bool active = false;
  bool recovered = false;  // store_recover_once has run since admin_init / the last edit
  std::string home;
  // The digests of the live files this edit began from, and of the working
  // copies it wrote at its begin.
  std::string groups, clients, groups_work, clients_work;
};

EditState& edit_state() {
  static EditState s;
  return s;
}

void (*commit_hook)(const char* step) = nullptr;

void commit_step(const char* step) {
  if (commit_hook) commit_hook(step);
}

StoreRefusalInfo& refusal() {
  static StoreRefusalInfo r;
  return r;
}

Status refuse(StoreRefusal reason, std::string file = {}) {
  refusal() = StoreRefusalInfo{reason, std::move(file)};
  return kFailure;
}

bool passing_refusal(int err);
void pause_for(double seconds);
double monotonic_seconds();
double store_wait_seconds();

// Runs `attempt` again while it fails with a refusal a moment may cure (a
// workstation holding the file open without sharing), pausing longer each
// time, within the store's wait. Its status, errno as it left it.
template <class Attempt>
Status retrying(Attempt attempt) {
  const double deadline = monotonic_seconds() + store_wait_seconds();
  double pause = 0.02;
  for (;;) {
    const Status st = attempt();
    if (st == kOk || st == kNoSuchFile || !passing_refusal(errno) || monotonic_seconds() + pause > deadline) return st;
    pause_for(pause);
    pause = std::min(pause * 2, 0.5);
  }
}

// sys::read_file, retrying a passing refusal.
Status read_store_file(const std::string& host, std::string& bytes) {
  return retrying([&] { return sys::read_file(host, bytes); });
}

// Opens a store file to be read in pieces, retrying a passing refusal.
Status open_store_file(const std::string& host, sys::UniqueFd& fd) {
  struct stat st {};
  return retrying([&] { return sys::open_regular(host, sys::kMaxProfileBytes, fd, st); });
}

// The digest of a file's content, read in pieces (a large store is not held
// whole for it); "" for a file that is not there (only "no such file" is
// missing). An open a workstation refuses for a moment is tried again.
Status digest_of(const std::string& host, std::string& digest) {
  digest.clear();
  sys::UniqueFd fd;
  const Status opened = open_store_file(host, fd);
  if (opened == kNoSuchFile) return kOk;
  if (opened != kOk) return opened;
  ContentDigest d;
  std::vector<char> piece(std::size_t{64} << 10);
  for (;;) {
    const ssize_t n = sys::read(fd.get(), piece.data(), piece.size());
    if (n < 0) return kCannotRead;
    if (n == 0) break;
    d.update(std::string_view(piece.data(), static_cast<std::size_t>(n)));
  }
  digest = d.hex();
  return kOk;
}

// A refused rename that a moment may cure: a workstation holding the file
// open without delete sharing (the share answers "access denied" or "busy").
bool passing_refusal(int err) { return err == EACCES || err == EPERM || err == EBUSY || err == ETXTBSY || err == EAGAIN; }

void pause_for(double seconds) {
  if (seconds <= 0) return;
  timespec t{static_cast<time_t>(seconds),
             static_cast<long>((seconds - static_cast<double>(static_cast<time_t>(seconds))) * 1e9)};
  nanosleep(&t, nullptr);
}

double monotonic_seconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

double store_wait_seconds() { return store_lock_wait(); }

// Renames `from` over `to`, retrying a passing refusal. 0; 21 (errno kept) when it cannot.
Status rename_retrying(const std::string& from, const std::string& to) {
  return retrying([&] { return sys::rename(from, to) == 0 ? kOk : kCannotWrite; });
}

std::string bmxinst_file(const std::string& home, const char* base, const char* ext) {
  return path_compose(home.c_str(), "bmxinst", base, ext);
}

// The file a replacement of `host` must write: `host` itself, or the end of
// its chain of symbolic links, so that a link an administrator set up stays
// a link. Only a regular file (or none yet) may be replaced.
Status replacement_target(const std::string& host, std::string& target) {
  Status st = sys::resolve_links(host, target);
  if (st != kOk) return st;
  struct stat info {};
  if (sys::stat(target, info) != 0) return sys::is_missing(errno) ? kOk : kCannotRead;
  return S_ISREG(info.st_mode) ? kOk : kCannotRead;
}

std::string base_of(const std::string& host) {
  const std::size_t slash = host.rfind('/');
  return slash == std::string::npos ? host : host.substr(slash + 1);
}

// A temporary file that create_temp_beside made for `target`: ".<base>.<12 hex>.tmp".
bool is_temp_of(std::string_view name, std::string_view target_base) {
  constexpr std::string_view kTmp = ".tmp";
  if (name.size() != 1 + target_base.size() + 1 + 12 + kTmp.size() || name[0] != '.') return false;
  if (!names_equal(name.substr(1, target_base.size()), target_base)) return false;
  std::string_view rest = name.substr(1 + target_base.size());
  if (rest[0] != '.' || rest.substr(13) != kTmp) return false;
  for (char c : rest.substr(1, 12))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// One live file of a commit: where it is and where its replacement goes,
// and the digests of the live content it replaces and of what replaces it.
struct CommitFile {
  const char* key;  // the marker's name for it
  StoreFile live, work;
  std::string live_host, target, temp;
  std::string from, to;
};

std::array<CommitFile, 2> commit_files(const std::string& home) {
  // clients.INI first: when the commit stops between the two renames, the
  // marker finishes it; without one, groups.INI would still be the old one,
  // so the next save finds each changed configuration changed again.
  std::array<CommitFile, 2> files{CommitFile{"clients", StoreFile::Clients, StoreFile::ClientsWork, {}, {}, {}, {}, {}},
                                  CommitFile{"groups", StoreFile::Groups, StoreFile::GroupsWork, {}, {}, {}, {}, {}}};
  for (CommitFile& f : files) f.live_host = host_path(store_file_path(home, f.live));
  return files;
}

Status fsync_directory(const std::string& dir) { return sys::fsync_dir(dir) == 0 ? kOk : kCannotWrite; }

std::string dos_of(const std::string& home, StoreFile which) { return store_file_path(home, which); }

// Renames the prepared files named by the marker over their live files,
// finishes the history generation it names, and removes the marker (only
// while it still says `marker_text`: a marker another writer put there is
// its own). Before each rename the live file must still hold what the
// commit began from (`from`): one that changed since is never overwritten;
// the renames stop with refusal kStuck naming it, the prepared files and the
// marker are kept. `renamed` counts the renames made.
Status finish_commit(const std::string& home, const std::string& marker_host, const std::string& marker_text,
                     std::array<CommitFile, 2>& files, const std::string& generation, int& renamed) {
  renamed = 0;
  for (CommitFile& f : files) {
    if (f.temp.empty()) continue;
    struct stat st {};
    if (sys::lstat(f.temp, st) != 0) {
      if (errno == ENOENT) continue;  // renamed before the interruption
      return kCannotRead;
    }
    if (!S_ISREG(st.st_mode)) return kCannotRead;  // only a file the commit wrote is renamed
    if (!f.from.empty() || !f.to.empty()) {
      std::string now;
      if (Status s = digest_of(f.target, now); s != kOk) return s;
      if (now != f.from) return refuse(StoreRefusal::kStuck, dos_of(home, f.live));
    }
    if (Status s = rename_retrying(f.temp, f.target); s != kOk) {
      if (passing_refusal(errno)) refuse(StoreRefusal::kSharing, dos_of(home, f.live));
      return s;
    }
    ++renamed;
    if (Status s = fsync_directory(sys::dir_of(f.target)); s != kOk) return s;
    commit_step("renamed");
  }
  if (!generation.empty()) {
    if (Status s = history_finish(home, generation); s != kOk) return s;
  }
  std::string on_disk;
  const Status read = sys::read_file(marker_host, on_disk, 1 << 16);
  if (read == kNoSuchFile) return kOk;
  if (read != kOk) return read;
  if (on_disk != marker_text) return kOk;
  if (sys::unlink(marker_host) != 0 && errno != ENOENT) return kCannotWrite;
  return fsync_directory(sys::dir_of(marker_host));
}

// Reads a marker: one line "<key> <temporary file name> <digest before>
// <digest after>" per live file (the digests "-" for a missing file; markers
// of earlier versions have none), and "history <generation folder>".
Status read_marker(const std::string& marker_host, std::array<CommitFile, 2>& files, std::string& generation,
                   std::string& text) {
  generation.clear();
  Status st = sys::read_file(marker_host, text, 1 << 16);
  if (st != kOk) return st;
  for (CommitFile& f : files) {
    if ((st = replacement_target(f.live_host, f.target)) != kOk) return st;
  }
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = end + 1;
    if (line.empty()) continue;
    std::vector<std::string_view> words;
    for (std::size_t at = 0; at <= line.size();) {
      std::size_t blank = line.find(' ', at);
      if (blank == std::string_view::npos) blank = line.size();
      words.push_back(line.substr(at, blank - at));
      at = blank + 1;
    }
    if (words.size() < 2) return kCannotRead;
    const std::string_view key = words[0], name = words[1];
    if (key == "history") {
      if (words.size() != 2 || !history_folder_valid(name)) return kCannotRead;
      generation = std::string(name);
      continue;
    }
    if (words.size() != 2 && words.size() != 4) return kCannotRead;
    bool known = false;
    for (CommitFile& f : files) {
      if (key != f.key) continue;
      // Only a temporary file of this very target is ever renamed over it.
      if (!is_temp_of(name, base_of(f.target))) return kCannotRead;
      f.temp = sys::dir_of(f.target) + "/" + std::string(name);
      if (words.size() == 4) {
        for (auto [word, digest] : {std::pair{words[2], &f.from}, std::pair{words[3], &f.to}}) {
          if (word == "-") {
            digest->clear();
          } else if (digest_valid(word)) {
            *digest = std::string(word);
          } else {
            return kCannotRead;
          }
        }
        if (f.to.empty()) return kCannotRead;  // a commit always writes its file
      }
      known = true;
    }
    if (!known) return kCannotRead;
  }
  return kOk;
}

std::string marker_path(const std::string& home) { return host_path(bmxinst_file(home, "commit", "MRK")); }

}  // namespace

const StoreRefusalInfo& store_last_refusal() { return refusal(); }

void store_refusal_clear() { refusal() = StoreRefusalInfo{}; }

void store_refuse(StoreRefusal reason, std::string detail) { (void)refuse(reason, std::move(detail)); }

void store_commit_hook_set(void (*hook)(const char* step)) { commit_hook = hook; }

Status store_recover(const std::string& shared_home) {
  const std::string marker = marker_path(shared_home);
  // A store that cannot be mapped holds no marker this process could act on;
  // the operation's own first read reports the mapping.
  if (marker.empty()) return kOk;
  struct stat st {};
  auto marker_present = [&](Status& status) {
    status = kOk;
    if (sys::lstat(marker, st) == 0) return true;
    if (!sys::is_missing(errno)) status = kCannotRead;
    return false;
  };
  Status status;
  if (!marker_present(status)) return status;
  // A commit in progress elsewhere holds the lock; once it is ours, the marker
  // (if still there) is an interrupted one.
  StoreLockScope lock(shared_home);
  if (lock.status() != kOk) return lock.status();
  if (!marker_present(status)) return status;
  if (!S_ISREG(st.st_mode)) return kCannotRead;
  std::array<CommitFile, 2> files = commit_files(shared_home);
  std::string generation, text;
  if ((status = read_marker(marker, files, generation, text)) != kOk) return status;
  for (const CommitFile& f : files)
    if ((!f.temp.empty() || !generation.empty()) && (status = ini_release(f.live_host)) != kOk) return status;
  int renamed = 0;
  status = finish_commit(shared_home, marker, text, files, generation, renamed);
  if (status != kOk && store_last_refusal().reason == StoreRefusal::kSharing) refuse(StoreRefusal::kHalfDone, refusal().file);
  return status;
}

Status store_marker_state(const std::string& shared_home, StoreMarkerState& state) {
  state = StoreMarkerState{};
  const std::string marker = marker_path(shared_home);
  if (marker.empty()) return kOk;
  struct stat st {};
  if (sys::lstat(marker, st) != 0) return sys::is_missing(errno) ? kOk : kCannotRead;
  state.present = true;
  if (!S_ISREG(st.st_mode)) {
    state.problem = "it is not a regular file";
    return kOk;
  }
  std::array<CommitFile, 2> files = commit_files(shared_home);
  std::string generation, text;
  if (read_marker(marker, files, generation, text) != kOk) {
    state.problem = "it cannot be read as a commit marker";
    return kOk;
  }
  for (const CommitFile& f : files) {
    if (f.temp.empty()) continue;
    struct stat t {};
    if (sys::lstat(f.temp, t) != 0) continue;
    if (f.from.empty() && f.to.empty()) continue;
    std::string now;
    if (digest_of(f.target, now) != kOk || now != f.from) {
      state.problem = dos_of(shared_home, f.live) +
                      " changed after the save began, so the save cannot be finished over it; its prepared file " +
                      base_of(f.temp) + " is kept beside it";
      state.file = dos_of(shared_home, f.live);
      return kOk;
    }
  }
  return kOk;
}

Status store_history_begin(const std::string& shared_home, const std::string& source, std::string& folder) {
  folder.clear();
  StoreLockScope lock(shared_home);
  if (lock.status() != kOk) return lock.status();
  Status st = store_recover(shared_home);
  if (st != kOk) return st;
  if ((st = history_begin(shared_home, source, folder)) != kOk) {
    refuse(StoreRefusal::kHistory);
    return st;
  }
  commit_step("merge recorded");
  const std::string marker = marker_path(shared_home);
  if ((st = sys::replace_own_file(marker, "history " + folder + "\r\n")) != kOk) {
    (void)sys::unlink(marker);
    history_abandon(shared_home, folder);
    folder.clear();
    refuse(StoreRefusal::kHistory);
    return st;
  }
  commit_step("merge marked");
  return kOk;
}

Status store_history_end(const std::string& shared_home, const std::string& folder) {
  StoreLockScope lock(shared_home);
  if (lock.status() != kOk) return lock.status();
  std::array<CommitFile, 2> files = commit_files(shared_home);
  int renamed = 0;
  return finish_commit(shared_home, marker_path(shared_home), "history " + folder + "\r\n", files, folder, renamed);
}

Status store_recover_once(const std::string& shared_home) {
  EditState& e = edit_state();
  if (e.recovered) return kOk;
  const Status st = store_recover(shared_home);
  if (st == kOk) e.recovered = true;
  return st;
}

void store_recover_reset() { edit_state().recovered = false; }

bool store_edit_active() { return edit_state().active; }

namespace {

// The working files' held writes are this edit's: an edit that ends without
// its commit drops them, so nothing of it reaches the disk after the lock.
void drop_working_writes(const std::string& home) {
  for (StoreFile f : {StoreFile::GroupsWork, StoreFile::ClientsWork}) ini_discard(host_path(store_file_path(home, f)));
}

}  // namespace

void store_end_edit() {
  EditState& e = edit_state();
  if (!e.active) return;
  e.active = false;
  drop_working_writes(e.home);
  store_lock_release();
}

Status store_edit_live_unchanged() {
  EditState& e = edit_state();
  if (!e.active) return kOk;
  for (auto [which, recorded] : {std::pair{StoreFile::Groups, &e.groups}, std::pair{StoreFile::Clients, &e.clients}}) {
    const std::string dos = store_file_path(e.home, which);
    std::string now;
    if (Status st = digest_of(host_path(dos), now); st != kOk) return st;
    if (now != *recorded) return refuse(StoreRefusal::kChanged, dos);
  }
  return kOk;
}

void store_edit_live_written() {
  EditState& e = edit_state();
  if (!e.active) return;
  (void)digest_of(host_path(store_file_path(e.home, StoreFile::Groups)), e.groups);
  (void)digest_of(host_path(store_file_path(e.home, StoreFile::Clients)), e.clients);
}

Status store_work_replace(const std::string& shared_home, StoreFile which, const std::string& bytes) {
  const std::string host = host_path(store_file_path(shared_home, which));
  Status st = ini_release(host);
  if (st != kOk) return st;
  if ((st = sys::replace_file(host, bytes)) != kOk) return st;
  ini_written_forget(host);
  EditState& e = edit_state();
  if (e.active) (which == StoreFile::GroupsWork ? e.groups_work : e.clients_work) = content_digest(bytes);
  return kOk;
}

Status store_leftovers(const std::string& shared_home, std::vector<std::string>& files) {
  files.clear();
  std::vector<std::string> bases;
  for (StoreFile f : {StoreFile::Groups, StoreFile::GroupsWork, StoreFile::Clients, StoreFile::ClientsWork})
    bases.push_back(base_of(host_path(store_file_path(shared_home, f))));
  bases.push_back(base_of(marker_path(shared_home)));
  const std::string dir = sys::dir_of(host_path(store_file_path(shared_home, StoreFile::Groups)));
  // A prepared file that the marker names is kept (a commit that could not be finished).
  std::array<CommitFile, 2> named = commit_files(shared_home);
  std::string generation, text;
  if (read_marker(marker_path(shared_home), named, generation, text) != kOk)
    for (CommitFile& f : named) f.temp.clear();
  const int listed = sys::list_dir(dir, [&](const char* name) {
    for (const std::string& b : bases)
      if (is_temp_of(name, b)) {
        const std::string path = dir + "/" + name;
        if (path != named[0].temp && path != named[1].temp) files.push_back(path);
        break;
      }
    return true;
  });
  if (listed != 0) return errno == ENOENT ? kOk : kCannotRead;
  return kOk;
}

namespace {

// Copies a live file over its working file in pieces, with the digest of
// exactly the bytes copied; a missing live file makes both empty.
Status copy_with_digest(const std::string& live_dos, const std::string& work_host, std::string& digest) {
  const std::string host = host_path(live_dos);
  // Held writes reach the file first; what the cache keeps of the live file
  // (its section listing) stays for the edit's reads.
  Status st = ini_flush(host);
  if (st != kOk) return st;
  sys::UniqueFd fd;
  const Status opened = open_store_file(host, fd);
  if (opened == kNoSuchFile) {
    if ((st = file_make_empty(live_dos)) != kOk) return st;
    digest = content_digest("");
    return sys::replace_file(work_host, "");
  }
  if (opened != kOk) return opened;
  ContentDigest d;
  st = sys::replace_atomically(work_host, [&](int out, const std::string&) {
    std::vector<char> piece(std::size_t{64} << 10);
    for (;;) {
      const ssize_t n = sys::read(fd.get(), piece.data(), piece.size());
      if (n < 0) return kCannotRead;
      if (n == 0) return kOk;
      d.update(std::string_view(piece.data(), static_cast<std::size_t>(n)));
      if (sys::write_all(out, piece.data(), static_cast<std::size_t>(n)) != n) return kCannotWrite;
    }
  });
  if (st != kOk) return st;
  digest = d.hex();
  return kOk;
}

// The live files over the working files, with the digests of what was copied.
Status copy_live_to_work(const std::string& home, EditState& e) {
  for (auto [live, work, digest, work_digest] :
       {std::tuple{StoreFile::Groups, StoreFile::GroupsWork, &e.groups, &e.groups_work},
        std::tuple{StoreFile::Clients, StoreFile::ClientsWork, &e.clients, &e.clients_work}}) {
    const std::string work_host = host_path(store_file_path(home, work));
    Status st = ini_release(work_host);
    if (st != kOk) return st;
    ini_written_forget(work_host);
    if ((st = copy_with_digest(store_file_path(home, live), work_host, *digest)) != kOk) return st;
    *work_digest = *digest;
  }
  return kOk;
}

}  // namespace

namespace {

// A writer without the lock that read a live file before the rename and
// wrote it after wrote into the file the commit replaced: its change is not
// in the live file. The generation keeps the replaced file under a second
// name where it can, so such a write shows there as content other than the
// one the commit checked; it is reported, naming where the change is.
void report_raced_writes(const std::string& home, const std::string& generation,
                         const std::array<CommitFile, 2>& files) {
  for (const CommitFile& f : files) {
    const std::string kept = history_replaced_file(home, generation, f.live == StoreFile::Clients);
    std::string now;
    if (kept.empty() || digest_of(kept, now) != kOk || now.empty() || now == f.from || f.from.empty()) continue;
    notice_add(dos_of(home, f.live) + " was written by someone else while this save replaced it: that change is not "
               "in the live file but in the copy the history kept of the replaced file (" + kept +
               "); compare the two and make the change again");
  }
}

}  // namespace

Status store_begin_edit() {
  std::string home;
  Status st = shared_home(home);
  if (st != kOk) return st;
  EditState& e = edit_state();
  store_end_edit();  // an edit left open by a failed save starts again
  if ((st = store_lock_acquire(home)) != kOk) return st;
  auto fail = [&](Status s) {
    store_lock_release();
    return s;
  };
  e.recovered = false;
  if ((st = store_recover(home)) != kOk) return fail(st);
  e.recovered = true;
  std::vector<std::string> leftovers;
  if ((st = store_leftovers(home, leftovers)) != kOk) return fail(st);
  for (const std::string& f : leftovers)
    if (sys::unlink(f) != 0 && errno != ENOENT) return fail(kCannotWrite);
  EditState begun;
  begun.home = home;
  if ((st = copy_live_to_work(home, begun)) != kOk) return fail(st);
  begun.active = true;
  begun.recovered = true;
  e = std::move(begun);
  return kOk;
}

Status store_commit() {
  std::string home;
  Status st = shared_home(home);
  if (st != kOk) return st;
  EditState& e = edit_state();
  const bool in_edit = e.active && host_path(store_file_path(e.home, StoreFile::Groups)) ==
                                       host_path(store_file_path(home, StoreFile::Groups));
  // The commit ends the edit whatever its outcome (a failed save begins again).
  struct EndEdit {
    ~EndEdit() { store_end_edit(); }
  } end_edit;
  // A commit outside an edit (a caller that wrote the working files itself) takes the lock for itself.
  StoreLockScope lock(home);
  if (lock.status() != kOk) return lock.status();
  if ((st = store_recover(home)) != kOk) return st;
  commit_step("begun");
  // What the reads kept to answer again is not needed through the commit,
  // which replaces the files it came from: its memory goes before the commit's.
  numbered_list_forget();
  client_names_forget();

  std::array<CommitFile, 2> files = commit_files(home);
  std::array<std::string, 2> contents;
  for (std::size_t i = 0; i < files.size(); ++i) {
    CommitFile& f = files[i];
    const std::string work_dos = store_file_path(home, f.work);
    const std::string work_host = host_path(work_dos);
    // Both files leave the profile cache before the bytes are read: the
    // commit replaces the one and the next edit copies over the other, and
    // a large store is not held parsed twice beside the bytes.
    if ((st = ini_release(work_host)) != kOk) return st;
    if ((st = ini_release(f.live_host)) != kOk) return st;
    st = read_store_file(work_host, contents[i]);
    // A working copy that is not there is never committed as an empty file.
    if (st == kNoSuchFile) return refuse(StoreRefusal::kWorkChanged, work_dos);
    if (st != kOk) return st;
    f.to = content_digest(contents[i]);
    if (in_edit) {
      // The working copy must hold what this edit wrote into it: another
      // writer's copy over it is not this save.
      std::string expected = ini_written_digest(work_host);
      if (expected.empty()) expected = i == 0 ? e.clients_work : e.groups_work;
      if (f.to != expected) return refuse(StoreRefusal::kWorkChanged, work_dos);
      f.from = i == 0 ? e.clients : e.groups;
    } else if ((st = digest_of(f.live_host, f.from)) != kOk) {
      return st;
    }
  }
  auto live_unchanged = [&]() -> Status {
    for (CommitFile& f : files) {
      std::string now;
      if (Status s = digest_of(f.live_host, now); s != kOk) return s;
      if (now != f.from) return refuse(StoreRefusal::kChanged, dos_of(home, f.live));
    }
    return kOk;
  };
  if ((st = live_unchanged()) != kOk) return st;

  // The save's history generation first: a save that cannot record itself writes nothing.
  std::string generation;
  if ((st = history_begin(home, history_source(), generation)) != kOk) {
    refuse(StoreRefusal::kHistory);
    return st;
  }
  commit_step("recorded");
  const std::string marker = marker_path(home);
  auto discard = [&](Status s) {
    for (CommitFile& f : files) sys::discard_replacement({f.target, f.temp});
    history_abandon(home, generation);
    return s;
  };
  // Both new live files prepared beside their targets (a linked live file's
  // target), flushed, not yet renamed.
  for (std::size_t i = 0; i < files.size(); ++i) {
    CommitFile& f = files[i];
    const std::string& bytes = contents[i];
    sys::PreparedReplacement prepared;
    st = sys::prepare_replacement(
        f.live_host,
        [&bytes](int fd, const std::string&) {
          return sys::write_all(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) ? kOk
                                                                                                    : kCannotWrite;
        },
        prepared);
    if (st != kOk) return discard(st);
    f.target = std::move(prepared.target);
    f.temp = std::move(prepared.temp);
    // On disk now: the bytes are not held through the renames and the history's count.
    std::string().swap(contents[i]);
  }
  std::string marker_text;
  for (const CommitFile& f : files)
    marker_text += std::string(f.key) + " " + base_of(f.temp) + " " + (f.from.empty() ? "-" : f.from) + " " + f.to + "\r\n";
  marker_text += "history " + generation + "\r\n";
  // The marker is on disk, its directory flushed, before the first rename.
  // A failure may leave it in place (renamed, its directory not flushed):
  // without renames it stands for nothing, so it goes.
  if ((st = sys::replace_own_file(marker, marker_text)) != kOk) {
    (void)sys::unlink(marker);
    return discard(st);
  }
  commit_step("marked");
  // Right before the first rename, both live files once more: what another
  // writer put there in the meantime is never overwritten.
  if ((st = live_unchanged()) != kOk) {
    (void)sys::unlink(marker);
    return discard(st);
  }
  // From here on the marker stands for the commit. A failed rename is tried
  // again (a workstation holding the file open, a passing fault); a failure
  // after that leaves the marker for the next command to finish.
  int renamed = 0;
  st = finish_commit(home, marker, marker_text, files, generation, renamed);
  if (st == kOk) {
    report_raced_writes(home, generation, files);
    return kOk;
  }
  const StoreRefusal why = refusal().reason;
  if (renamed == 0 && why != StoreRefusal::kSharing && why != StoreRefusal::kStuck) {
    // A passing fault: once more, as a rename that failed for no lasting reason.
    st = finish_commit(home, marker, marker_text, files, generation, renamed);
    if (st == kOk) return kOk;
  }
  if (renamed == 0) {
    // Nothing replaced: the save did not happen, and nothing of it is left
    // (no marker that a later command would finish behind the caller's back).
    const StoreRefusal reason = refusal().reason;
    const std::string file = refusal().file;
    (void)sys::unlink(marker);
    discard(st);
    if (reason == StoreRefusal::kSharing || reason == StoreRefusal::kStuck)
      refuse(reason == StoreRefusal::kSharing ? StoreRefusal::kSharing : StoreRefusal::kChanged, file);
    else
      refusal() = StoreRefusalInfo{};
    return st == kOk ? kFailure : st;
  }
  // Part of the save is on disk and the marker says how to finish it.
  int more = 0;
  if (refusal().reason != StoreRefusal::kStuck &&
      (st = finish_commit(home, marker, marker_text, files, generation, more)) == kOk)
    return kOk;
  if (refusal().reason != StoreRefusal::kStuck) refuse(StoreRefusal::kHalfDone, refusal().file);
  return st == kOk ? kFailure : st;
}

}  // namespace bmx::admin
