// Registration of workstations and the claim-and-merge of newclnts.INI.
#include "admin/new_clients.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "admin/names.hpp"
#include "admin/store.hpp"
#include "admin/store_edit.hpp"
#include "platform/host.hpp"
#include "platform/ini_cache.hpp"
#include "platform/ini_file.hpp"
#include "platform/lookups.hpp"
#include "platform/paths.hpp"
#include "platform/profile.hpp"
#include "platform/sysio.hpp"
#include "platform/timestamp.hpp"

namespace bmx::admin {
namespace {

// An open file held under an exclusive advisory lock; closing releases it.
class LockedFile {
 public:
  LockedFile() = default;
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;
  ~LockedFile() {
    if (fd_ >= 0) sys::close(fd_);
  }
  // Opens `host` (creating it with `create`) and locks it; true when the lock
  // is held on the file that is at that path now (not one renamed away meanwhile).
  bool open_locked(const std::string& host, bool create) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
      fd_ = sys::open(host, O_RDWR | O_APPEND | (create ? O_CREAT : 0), 0666);
      if (fd_ < 0) return false;
      while (sys::flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) return false;
      }
      struct stat held {}, current {};
      if (sys::fstat(fd_, held) == 0 && sys::stat(host, current) == 0 && held.st_dev == current.st_dev &&
          held.st_ino == current.st_ino)
        return true;
      sys::close(fd_);
      fd_ = -1;
      if (!create) return false;
    }
    return false;
  }
  [[nodiscard]] int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// Merges the registrations held in `claim_host` into both client files.
Status merge_claim(const std::string& claim_host, const std::string& shared_home) {
  LockedFile lock;
  if (!lock.open_locked(claim_host, false)) return errno == ENOENT ? kOk : kCannotRead;
  std::string bytes;
  Status st = sys::read_file(claim_host, bytes);
  if (st != kOk) return st == kNoSuchFile ? kOk : kCannotRead;
  IniFile registrations = IniFile::parse(bytes);
  std::vector<std::string_view> sections;
  registrations.sections(sections);

  for (StoreFile target : {StoreFile::Clients, StoreFile::ClientsWork}) {
    const std::string file = store_file_path(shared_home, target);
    std::vector<std::string> existing_names;
    if ((st = section_names(file, existing_names)) != kOk) return st;
    std::unordered_set<std::string> existing;
    for (const std::string& n : existing_names) existing.insert(fold_name(n));
    std::unordered_set<std::string> done;

    for (std::string_view section_view : sections) {
      std::string section(section_view);
      if (!done.insert(fold_name(section)).second) continue;  // the first of duplicates wins
      if (!section_name_storable(section)) continue;       // cannot be stored; leave it out
      if (existing.count(fold_name(section))) {
        // A known client: the registration brings its system, the tool keeps the rest.
        for (const char* key : {"OS", "OSVER"}) {
          const std::optional<std::string_view> value = registrations.find(section, key);
          if (!value) continue;
          if ((st = section_key_write(file, section, key, std::string(*value))) != kOk) return st;
        }
        continue;
      }
      std::vector<std::string_view> keys;
      registrations.keys(section, keys);
      for (std::string_view key : keys) {
        const std::optional<std::string_view> value = registrations.find(section, key);
        std::string k(key);
        // "=value" names no key: written, an empty key would delete the section.
        if (!value || value->empty() || k.empty()) continue;
        if ((st = section_key_write(file, section, k.c_str(), std::string(*value))) != kOk) return st;
      }
    }
    // The merged content must be on disk before the claim goes.
    if ((st = ini_flush(host_path(file))) != kOk) return st;
  }
  if (sys::unlink(claim_host) != 0 && errno != ENOENT) return kCannotWrite;
  return kOk;
}

}  // namespace

Status merge_new_clients() {
  std::string home;
  Status st = shared_home(home);
  if (st != kOk) return st;
  std::string pending;
  if ((st = new_clients_file(pending)) != kOk) return st;
  PathParts parts = path_split(pending);
  const std::string& dir = parts.absolute_dir.empty() ? parts.relative_dir : parts.absolute_dir;
  const std::string pending_host = host_path(pending);
  const std::string claim_host = host_path(path_compose(dir.c_str(), "", parts.base.c_str(), "CLM"));
  if (pending_host.empty() || claim_host.empty()) return kNoSuchFile;

  // A merge writes both client files: it holds the store lock, and inside
  // this process's own edit it must not take a change made behind the lock
  // for its own.
  StoreLockScope lock(home);
  if ((st = lock.status()) != kOk) return st;
  if ((st = store_edit_live_unchanged()) != kOk) return st;
  struct NoteWritten {
    ~NoteWritten() { store_edit_live_written(); }
  } note_written;
  // A claim left by an interrupted merge goes first, so the rename below cannot overwrite it.
  struct stat st_claim {};
  if (sys::stat(claim_host, st_claim) == 0 && (st = merge_claim(claim_host, home)) != kOk) return st;

  if ((st = ini_release(pending_host)) != kOk) return st;
  if (sys::rename(pending_host, claim_host) != 0) return errno == ENOENT ? kOk : kCannotWrite;
  return merge_claim(claim_host, home);
}

Status register_client(const std::string& name, const std::string& os, const std::string& os_version) {
  if (!section_name_storable(name)) return kNoRecord;
  if (!plain_value_storable(os) || !plain_value_storable(os_version)) return kMalformed;
  std::string pending;
  Status st = new_clients_file(pending);
  if (st != kOk) return st;
  const std::string host = host_path(pending);
  if (host.empty()) return kNoSuchFile;
  if ((st = ini_release(host)) != kOk) return st;

  char stamp[32];
  std::size_t n = time_format(time_now(nullptr), stamp, true);
  std::string section = "[" + name + "]\r\nNUMCONFL=1\r\nCONFL1=" + kNewClients + "\r\nOS=" + stored_value(os) +
                        "\r\nOSVER=" + stored_value(os_version) + "\r\nROLE=ADMINISTRATOR\r\nEXE_HOME=SHARED\r\nTIMESTAMP=" +
                        std::string(stamp, n) + "\r\n";
  LockedFile lock;
  if (!lock.open_locked(host, true)) return kCannotWrite;
  // A file that does not end with a line break would swallow the header.
  struct stat held {};
  if (sys::fstat(lock.fd(), held) == 0 && held.st_size > 0) {
    char last = 0;
    if (sys::pread(lock.fd(), &last, 1, held.st_size - 1) == 1 && last != '\n' && last != '\r') section = "\r\n" + section;
  }
  if (sys::write_all(lock.fd(), section.data(), section.size()) != static_cast<ssize_t>(section.size()))
    return kCannotWrite;
  if (sys::fsync(lock.fd()) != 0) return kCannotWrite;
  return kOk;
}

}  // namespace bmx::admin
