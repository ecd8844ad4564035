// The store lock, the edit's begin and commit, the commit marker and its
// recovery, and the leftovers of interrupted saves.
//
// Invariants:
//  1. Every writer of groups.INI, clients.INI and their working copies holds
//     the lock (flock on <home>\bmxinst\store.LCK); readers take none, since
//     every replacement is a rename.
//  2. A commit prepares both new live files as temporary files beside their
//     targets, then writes commit.MRK naming them, then renames them over the
//     live files, then removes the marker. A marker on disk therefore names
//     prepared files of which those still present must be renamed; whoever
//     finds it finishes the commit under the lock before doing anything else.
//  3. A commit first writes its history generation (admin/history.hpp), which
//     the marker names as well: recovery finishes the generation with the
//     renames, and a generation no marker names never committed.
//  4. While an edit is active, EditState holds the identities of the live
//     files its working copies came from; the commit refuses when either
//     differs (someone wrote without the lock).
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

#include "admin/history.hpp"
#include "admin/names.hpp"
#include "admin/store.hpp"
#include "platform/file_copy.hpp"
#include "platform/files.hpp"
#include "platform/host.hpp"
#include "platform/ini_cache.hpp"
#include "platform/lookups.hpp"
#include "platform/paths.hpp"
#include "platform/sysio.hpp"

namespace bmx::admin {
namespace {

// What a file is, as far as a lost update is concerned.
using Identity = sys::FileIdentity;

// The identity of the file at `host` (links followed); only a missing file is "not there".
Status identify(const std::string& host, Identity& id) {
  id = Identity{};
  struct stat st {};
  if (sys::stat(host, st) != 0) {
    if (sys::is_missing(errno)) return kOk;
    return status_from_errno(ErrnoUse::kStatRead, errno);
  }
  id = Identity::of(st);
  return kOk;
}

struct LockState {
  sys::UniqueFd fd;
  int depth = 0;
  double wait_seconds = 10.0;
  std::string home;
};

struct EditState {
  bool active = false;
  bool recovered = false;  // store_recover_once has run since admin_init / the last edit
  std::string home;
  Identity groups, clients;
};

LockState& lock_state() {
  static LockState s;
  return s;
}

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

// One live file of a commit: where it is and where its replacement goes.
struct CommitFile {
  const char* key;  // the marker's name for it
  StoreFile live, work;
  std::string live_host, target, temp;
};

std::array<CommitFile, 2> commit_files(const std::string& home) {
  // clients.INI first: when the commit stops between the two renames, the
  // marker finishes it; without one, groups.INI would still be the old one,
  // so the next save finds each changed configuration changed again.
  std::array<CommitFile, 2> files{CommitFile{"clients", StoreFile::Clients, StoreFile::ClientsWork, {}, {}, {}},
                                  CommitFile{"groups", StoreFile::Groups, StoreFile::GroupsWork, {}, {}, {}}};
  for (CommitFile& f : files) f.live_host = host_path(store_file_path(home, f.live));
  return files;
}

Status fsync_directory(const std::string& dir) { return sys::fsync_dir(dir) == 0 ? kOk : kCannotWrite; }

// Renames the prepared files named by the marker over their live files,
// finishes the history generation it names, and removes the marker.
Status finish_commit(const std::string& home, const std::string& marker_host, std::array<CommitFile, 2>& files,
                     const std::string& generation) {
  for (CommitFile& f : files) {
    if (f.temp.empty()) continue;
    struct stat st {};
    if (sys::lstat(f.temp, st) != 0) {
      if (errno == ENOENT) continue;  // renamed before the interruption
      return kCannotRead;
    }
    if (!S_ISREG(st.st_mode)) return kCannotRead;  // only a file the commit wrote is renamed
    if (Status s = sys::finish_replacement({f.target, f.temp}); s != kOk) return s;
    commit_step("renamed");
  }
  if (!generation.empty()) {
    if (Status s = history_finish(home, generation); s != kOk) return s;
  }
  if (sys::unlink(marker_host) != 0 && errno != ENOENT) return kCannotWrite;
  return fsync_directory(sys::dir_of(marker_host));
}

// Reads a marker: one line "<key> <temporary file name>" per live file, and
// "history <generation folder>" for the save's history.
Status read_marker(const std::string& marker_host, std::array<CommitFile, 2>& files, std::string& generation) {
  generation.clear();
  std::string text;
  Status st = sys::read_file(marker_host, text);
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
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return kCannotRead;
    const std::string_view key = line.substr(0, blank), name = line.substr(blank + 1);
    if (key == "history") {
      if (!history_folder_valid(name)) return kCannotRead;
      generation = std::string(name);
      continue;
    }
    bool known = false;
    for (CommitFile& f : files) {
      if (key != f.key) continue;
      // Only a temporary file of this very target is ever renamed over it.
      if (!is_temp_of(name, base_of(f.target))) return kCannotRead;
      f.temp = sys::dir_of(f.target) + "/" + std::string(name);
      known = true;
    }
    if (!known) return kCannotRead;
  }
  return kOk;
}

std::string marker_path(const std::string& home) { return host_path(bmxinst_file(home, "commit", "MRK")); }

}  // namespace

const StoreRefusalInfo& store_last_refusal() { return refusal(); }

void store_commit_hook_set(void (*hook)(const char* step)) { commit_hook = hook; }

void store_lock_set_wait(double seconds) { lock_state().wait_seconds = seconds < 0 ? 0 : seconds; }

double store_lock_wait() { return lock_state().wait_seconds; }

Status store_lock_acquire(const std::string& shared_home) {
  LockState& s = lock_state();
  refusal() = StoreRefusalInfo{};
  if (s.depth > 0) {
    ++s.depth;
    return kOk;
  }
  const std::string host = host_path(bmxinst_file(shared_home, "store", "LCK"));
  if (host.empty()) return kNoSuchFile;
  sys::UniqueFd fd(sys::open(host, O_RDWR | O_CREAT | O_NOFOLLOW, 0666));
  if (!fd) return status_from_errno(ErrnoUse::kReplace, errno);
  // Poll with a growing pause up to the deadline: flock has no timed wait.
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  long pause_ms = 5;
  for (;;) {
    if (sys::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) break;
    if (errno != EWOULDBLOCK) return kCannotWrite;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const double waited = static_cast<double>(now.tv_sec - start.tv_sec) + (now.tv_nsec - start.tv_nsec) / 1e9;
    if (waited >= s.wait_seconds) return refuse(StoreRefusal::kBusy);
    const double left_ms = (s.wait_seconds - waited) * 1000.0;
    const long ms = static_cast<long>(std::min<double>(static_cast<double>(pause_ms), left_ms)) + 1;
    timespec nap{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&nap, nullptr);
    pause_ms = std::min<long>(pause_ms * 2, 100);
  }
  s.fd = std::move(fd);
  s.depth = 1;
  s.home = shared_home;
  return kOk;
}

void store_lock_release() {
  LockState& s = lock_state();
  if (s.depth == 0) return;
  if (--s.depth > 0) return;
  s.fd.reset();  // closing the descriptor releases the lock
}

bool store_lock_held() { return lock_state().depth > 0; }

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
  std::string generation;
  if ((status = read_marker(marker, files, generation)) != kOk) return status;
  for (const CommitFile& f : files)
    if ((!f.temp.empty() || !generation.empty()) && (status = ini_release(f.live_host)) != kOk) return status;
  return finish_commit(shared_home, marker, files, generation);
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
  if ((st = sys::replace_file(marker, "history " + folder + "\r\n")) != kOk) {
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
  return finish_commit(shared_home, marker_path(shared_home), files, folder);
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

void store_end_edit() {
  EditState& e = edit_state();
  if (!e.active) return;
  e.active = false;
  store_lock_release();
}

Status store_edit_live_unchanged() {
  EditState& e = edit_state();
  if (!e.active) return kOk;
  for (auto [which, recorded] : {std::pair{StoreFile::Groups, &e.groups}, std::pair{StoreFile::Clients, &e.clients}}) {
    Identity now;
    const std::string dos = store_file_path(e.home, which);
    if (Status st = identify(host_path(dos), now); st != kOk) return st;
    if (!now.same_as(*recorded)) return refuse(StoreRefusal::kChanged, dos);
  }
  return kOk;
}

void store_edit_live_written() {
  EditState& e = edit_state();
  if (!e.active) return;
  (void)identify(host_path(store_file_path(e.home, StoreFile::Groups)), e.groups);
  (void)identify(host_path(store_file_path(e.home, StoreFile::Clients)), e.clients);
}

Status store_leftovers(const std::string& shared_home, std::vector<std::string>& files) {
  files.clear();
  std::vector<std::string> bases;
  for (StoreFile f : {StoreFile::Groups, StoreFile::GroupsWork, StoreFile::Clients, StoreFile::ClientsWork})
    bases.push_back(base_of(host_path(store_file_path(shared_home, f))));
  bases.push_back(base_of(marker_path(shared_home)));
  const std::string dir = sys::dir_of(host_path(store_file_path(shared_home, StoreFile::Groups)));
  const int listed = sys::list_dir(dir, [&](const char* name) {
    for (const std::string& b : bases)
      if (is_temp_of(name, b)) {
        files.push_back(dir + "/" + name);
        break;
      }
    return true;
  });
  if (listed != 0) return errno == ENOENT ? kOk : kCannotRead;
  return kOk;
}

namespace {

// Copies `from` over `to`; a missing source makes both empty. Atomic per file.
Status replace_pair(const std::string& from, const std::string& to) {
  Status st = file_copy(from, to, false, nullptr, nullptr, nullptr);
  if (st != kNoSuchFile) return st;
  // The copy says 22 for any source it cannot open; only a source that is
  // really missing may empty the pair, never one that failed to open.
  int exists = 1;
  if (file_exists(from, exists) != kOk || exists) return kCannotRead;
  if ((st = file_make_empty(from)) != kOk) return st;
  return file_make_empty(to);
}

// The live files over the working files, with the identities of what was copied.
Status copy_live_to_work(const std::string& home, Identity& groups, Identity& clients) {
  for (auto [live, work, id] : {std::tuple{StoreFile::Groups, StoreFile::GroupsWork, &groups},
                                std::tuple{StoreFile::Clients, StoreFile::ClientsWork, &clients}}) {
    const std::string live_dos = store_file_path(home, live);
    const std::string live_host = host_path(live_dos);
    // Taken before and after the copy: equal, the copy is of that file.
    Identity before, after;
    Status st = kOk;
    for (int attempt = 0;; ++attempt) {
      if ((st = identify(live_host, before)) != kOk) return st;
      if ((st = replace_pair(live_dos, store_file_path(home, work))) != kOk) return st;
      if ((st = identify(live_host, after)) != kOk) return st;
      if (after.same_as(before) || !before.exists) break;
      if (attempt == 3) return refuse(StoreRefusal::kChanged, live_dos);
    }
    *id = after;
  }
  return kOk;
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
  Identity groups, clients;
  if ((st = copy_live_to_work(home, groups, clients)) != kOk) return fail(st);
  e = EditState{true, true, home, groups, clients};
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
    const std::string work_host = host_path(store_file_path(home, f.work));
    // Both files leave the profile cache before the bytes are read: the
    // commit replaces the one and the next edit copies over the other, and
    // a large store is not held parsed twice beside the bytes.
    if ((st = ini_release(work_host)) != kOk) return st;
    if ((st = ini_release(f.live_host)) != kOk) return st;
    st = sys::read_file(work_host, contents[i]);
    if (st == kNoSuchFile) {
      // A missing working file commits as an empty pair.
      if ((st = file_make_empty(store_file_path(home, f.work))) != kOk) return st;
    } else if (st != kOk) {
      return st;
    }
  }
  if (in_edit && (st = store_edit_live_unchanged()) != kOk) return st;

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
  for (const CommitFile& f : files) marker_text += std::string(f.key) + " " + base_of(f.temp) + "\r\n";
  marker_text += "history " + generation + "\r\n";
  // The marker is on disk, its directory flushed, before the first rename.
  // A failure may leave it in place (renamed, its directory not flushed):
  // without renames it stands for nothing, so it goes.
  if ((st = sys::replace_file(marker, marker_text)) != kOk) {
    (void)sys::unlink(marker);
    return discard(st);
  }
  commit_step("marked");
  // From here on the marker stands for the commit. A failed rename is tried
  // once more (a passing fault); a failure after that leaves the marker for
  // the next command to finish.
  if (finish_commit(home, marker, files, generation) == kOk) return kOk;
  return finish_commit(home, marker, files, generation);
}

}  // namespace bmx::admin
