// The store lock: a lock file created exclusively beside groups.INI. An
// exclusive create is decided by the file server, so it excludes every
// machine that reaches the store (the server itself, SMB mounts, NFS), unlike
// flock, which excludes only processes on one mount. Taking it needs write
// access to the folder, so a process that may only read the store cannot
// hold it. The file names its holder (host, boot, process, user, time) and a
// token; a lock whose holder is gone is stale and is broken by the next
// writer; `check` shows it and `unlock` breaks it by hand.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <string_view>

#include "admin/names.hpp"
#include "admin/store.hpp"
#include "admin/store_edit.hpp"
#include "admin/store_lock.hpp"
#include "platform/host.hpp"
#include "platform/ini_cache.hpp"
#include "platform/lookups.hpp"
#include "platform/paths.hpp"
#include "platform/sysio.hpp"

namespace bmx::admin {
namespace {

struct LockState {
  int depth = 0;
  double wait_seconds = 10.0;
  std::string host;   // the lock file this process holds
  std::string token;  // what its TOKEN says
};

LockState& lock_state() {
  static LockState s;
  return s;
}

std::string lock_path(const std::string& home) {
  return host_path(path_compose(home.c_str(), "bmxinst", "store", "LCK"));
}

std::string this_host() {
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return "unknown";
  return buf;
}

// Changes at every boot: a lock of this host from an earlier boot is stale
// whatever process now has its number.
std::string boot_id() {
  std::string text;
  if (sys::read_file("/proc/sys/kernel/random/boot_id", text, 4096) != kOk) return {};
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::string user_name() {
  char buf[1024];
  passwd pw{}, *found = nullptr;
  if (::getpwuid_r(::geteuid(), &pw, buf, sizeof buf, &found) == 0 && found) return found->pw_name;
  return std::to_string(::geteuid());
}

std::string new_token() {
  std::random_device rd;
  std::string t;
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {
    unsigned v = rd();
    for (int j = 0; j < 4; ++j, v >>= 4) t += kHex[v & 15];
  }
  return t;
}

double monotonic_now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

std::string one_line(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  return text;
}

std::string lock_text(const std::string& token) {
  return "[Store Lock]\r\nHOST=" + one_line(this_host()) + "\r\nBOOT=" + one_line(boot_id()) +
         "\r\nPID=" + std::to_string(::getpid()) + "\r\nUSER=" + one_line(user_name()) +
         "\r\nTIME=" + std::to_string(static_cast<long long>(::time(nullptr))) + "\r\nTOKEN=" + token + "\r\n";
}

// The value of KEY= in a lock file's text, or "".
std::string field(std::string_view text, std::string_view key) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.size() > key.size() && line[key.size()] == '=' && names_equal(line.substr(0, key.size()), key))
      return std::string(line.substr(key.size() + 1));
  }
  return {};
}

// Reads the lock file at `path` without following a link. 22 when there is
// none; 20 when what is there is not a regular file or cannot be read.
Status read_lock(const std::string& path, StoreLockHolder& h, std::string& text) {
  h = StoreLockHolder{};
  text.clear();
  struct stat st {};
  if (sys::lstat(path, st) != 0) return sys::is_missing(errno) ? kNoSuchFile : kCannotRead;
  h.present = true;
  if (!S_ISREG(st.st_mode)) {
    h.stale = false;
    h.why = "it is not a regular file";
    return kCannotRead;
  }
  sys::UniqueFd fd;
  if (Status s = sys::open_nofollow_regular(path, O_RDONLY, 0, fd); s != kOk) return s == kNoSuchFile ? s : kCannotRead;
  char buf[4096];
  const ssize_t n = sys::read(fd.get(), buf, sizeof buf);
  if (n < 0) return kCannotRead;
  text.assign(buf, static_cast<std::size_t>(n));
  h.host = field(text, "HOST");
  h.user = field(text, "USER");
  h.token = field(text, "TOKEN");
  h.pid = std::atol(field(text, "PID").c_str());
  h.since = std::atoll(field(text, "TIME").c_str());
  const std::string boot = field(text, "BOOT");
  const long long now = static_cast<long long>(::time(nullptr));
  h.ours = !lock_state().token.empty() && h.token == lock_state().token;
  if (h.token.empty()) {
    // A holder writes its name right after the create: an empty or broken
    // file some seconds old was left by one that died in between.
    h.since = static_cast<long long>(st.st_mtim.tv_sec);
    h.stale = now - h.since > kLockUnnamedStaleSeconds;
    h.why = h.stale ? "it names no holder" : "";
  } else if (names_equal(h.host, this_host())) {
    if (!boot.empty() && boot != boot_id()) {
      h.stale = true;
      h.why = "its holder's machine has restarted since";
    } else if (h.pid > 0 && ::kill(static_cast<pid_t>(h.pid), 0) != 0 && errno == ESRCH) {
      h.stale = true;
      h.why = "its process has ended";
    } else if (h.pid == static_cast<long>(::getpid()) && lock_state().depth == 0) {
      // This process does not hold it: a release that could not remove it left it.
      h.stale = true;
      h.why = "this process left it";
    }
  } else if (now - h.since > kLockStaleSeconds) {
    h.stale = true;
    h.why = "it is older than " + std::to_string(kLockStaleSeconds / 60) + " minutes";
  }
  return kOk;
}

// Removes the lock file when it still holds `text`: it is renamed aside first,
// so that a lock someone takes in between is never removed. 0 when removed.
Status remove_lock_holding(const std::string& path, const std::string& text) {
  const std::string aside = sys::dir_of(path) + "/.store.LCK." + new_token() + ".broken";
  if (sys::rename(path, aside) != 0) return sys::is_missing(errno) ? kOk : kCannotWrite;
  StoreLockHolder moved;
  std::string now_text;
  if (read_lock(aside, moved, now_text) == kOk && now_text != text) {
    // Another writer's new lock was moved: it goes back unless a third took the name.
    struct stat st {};
    if (sys::lstat(path, st) != 0 && sys::is_missing(errno)) (void)sys::rename(aside, path);
    return kFailure;
  }
  (void)sys::unlink(aside);
  return kOk;
}

void nap(double seconds) {
  if (seconds <= 0) return;
  timespec t{static_cast<time_t>(seconds), static_cast<long>((seconds - static_cast<double>(static_cast<time_t>(seconds))) * 1e9)};
  nanosleep(&t, nullptr);
}

}  // namespace

std::string StoreLockHolder::describe() const {
  std::string text = "store.LCK, held by ";
  text += user.empty() ? std::string("an unnamed holder") : user;
  if (!host.empty()) text += " on " + host;
  if (pid > 0) text += ", process " + std::to_string(pid);
  if (since > 0) {
    const long long age = static_cast<long long>(::time(nullptr)) - since;
    text += ", for " + std::to_string(std::max<long long>(age, 0)) + " s";
  }
  if (stale) text += " (stale: " + why + ")";
  return text;
}

void store_lock_set_wait(double seconds) { lock_state().wait_seconds = seconds < 0 ? 0 : seconds; }

double store_lock_wait() { return lock_state().wait_seconds; }

Status store_lock_acquire(const std::string& shared_home) {
  LockState& s = lock_state();
  store_refusal_clear();
  if (s.depth > 0) {
    ++s.depth;
    return kOk;
  }
  const std::string path = lock_path(shared_home);
  if (path.empty()) return kNoSuchFile;
  const std::string token = new_token();
  const double start = monotonic_now();
  double pause = 0.005;
  StoreLockHolder holder;
  // The lock file appears with its holder's name in it: it is written as a
  // file of its own first and then given the lock's name by a hard link,
  // which fails when the name is taken. A writer killed at any moment leaves
  // either no lock or a named one. A share without hard links gets the file
  // created exclusively and named right after.
  const std::string text_path = sys::dir_of(path) + "/.store.LCK." + token + ".new";
  std::string text;
  {
    sys::UniqueFd fd(sys::open(text_path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666));
    if (!fd) return status_from_errno(ErrnoUse::kReplace, errno);
    text = lock_text(token);
    Status taken = sys::take_folder_permissions(fd.get(), text_path);
    const bool written = taken == kOk &&
                         sys::write_all(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                         sys::fsync(fd.get()) == 0;
    if (fd.close() != 0 || !written) {
      (void)sys::unlink(text_path);
      return taken != kOk ? taken : kCannotWrite;
    }
  }
  struct RemoveText {
    const std::string& path;
    ~RemoveText() { (void)sys::unlink(path); }
  } remove_text{text_path};
  bool links = true;
  for (;;) {
    if (links) {
      if (sys::link_following(text_path, path) == 0) {
        s.depth = 1;
        s.host = path;
        s.token = token;
        return kOk;
      }
      if (errno != EEXIST) {
        if (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP || errno == ENOSYS || errno == EXDEV ||
            errno == EMLINK)
          links = false;  // no hard links here: the exclusive create below
        else
          return status_from_errno(ErrnoUse::kReplace, errno);
      }
    }
    sys::UniqueFd fd;
    if (!links) fd = sys::UniqueFd(sys::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666));
    if (fd) {
      const bool written = sys::write_all(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                           sys::fsync(fd.get()) == 0;
      // A lock another account of the store's group could not remove would
      // lock it out for good: without the folder's permissions, no lock.
      const Status taken = sys::take_folder_permissions(fd.get(), path);
      if (fd.close() != 0 || !written || taken != kOk) {
        (void)sys::unlink(path);
        return taken != kOk ? taken : kCannotWrite;
      }
      s.depth = 1;
      s.host = path;
      s.token = token;
      return kOk;
    }
    if (!links && errno != EEXIST) return status_from_errno(ErrnoUse::kReplace, errno);
    std::string held;
    const Status read = read_lock(path, holder, held);
    if (read == kOk && holder.stale) {
      if (remove_lock_holding(path, held) == kOk) continue;  // taken again at once
    } else if (read == kNoSuchFile) {
      continue;  // released meanwhile
    } else if (read != kOk && holder.present && !holder.why.empty()) {
      // Not a lock file (a link, a folder): never followed nor removed.
      store_refuse(StoreRefusal::kBadLock, "store.LCK: " + holder.why);
      return kCannotWrite;
    }
    const double waited = monotonic_now() - start;
    if (waited >= s.wait_seconds) {
      store_refuse(StoreRefusal::kBusy, holder.describe());
      return kFailure;
    }
    nap(std::min(pause, s.wait_seconds - waited) + 0.001);
    pause = std::min(pause * 2, 0.1);
  }
}

void store_lock_release() {
  LockState& s = lock_state();
  if (s.depth == 0) return;
  if (--s.depth > 0) return;
  // Whatever the lock's operation holds is written while it is still held.
  (void)ini_flush_all();
  const std::string path = std::move(s.host);
  const std::string token = std::move(s.token);
  s.host.clear();
  s.token.clear();
  StoreLockHolder h;
  std::string text;
  // A lock that is no longer ours (broken by hand) is left to its new holder;
  // one that cannot be read now is ours still, and the next acquire of this
  // process (or anyone, once this process has ended) takes it for stale.
  if (read_lock(path, h, text) != kOk || h.token != token) return;
  // A workstation holding the file open can refuse the removal for a moment.
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (sys::unlink(path) == 0 || sys::is_missing(errno)) return;
    nap(0.05 * (attempt + 1));
  }
}

bool store_lock_held() { return lock_state().depth > 0; }

Status store_lock_holder(const std::string& shared_home, StoreLockHolder& holder) {
  std::string text;
  const Status st = read_lock(lock_path(shared_home), holder, text);
  if (st == kNoSuchFile) {
    holder = StoreLockHolder{};
    return kOk;
  }
  return st;
}

Status store_lock_break(const std::string& shared_home, bool force, StoreLockHolder& holder) {
  const std::string path = lock_path(shared_home);
  std::string text;
  Status st = read_lock(path, holder, text);
  if (st == kNoSuchFile) {
    holder = StoreLockHolder{};
    return kOk;
  }
  if (st != kOk) return st;
  if (!holder.stale && !force) return kFailure;
  return remove_lock_holding(path, text) == kOk ? kOk : kCannotWrite;
}

Status store_unlock(bool force, StoreLockHolder& holder) {
  holder = StoreLockHolder{};
  std::string home;
  if (Status st = shared_home(home); st != kOk) return st;
  return store_lock_break(home, force, holder);
}

}  // namespace bmx::admin
