// Registration of workstations and the claim-and-merge of newclnts.INI: the
// files workstations write are opened without following links and used only
// when they are regular files; what is not a registration is kept aside.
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
#include "admin/notices.hpp"
#include "admin/registrations.hpp"
#include "admin/store.hpp"
#include "admin/store_edit.hpp"
#include "admin/workstation_files.hpp"
#include "platform/host.hpp"
#include "platform/ini_cache.hpp"
#include "platform/lookups.hpp"
#include "platform/paths.hpp"
#include "platform/sysio.hpp"
#include "platform/timestamp.hpp"

namespace bmx::admin {
namespace {

// An open regular file held under an exclusive advisory lock; closing releases it.
class LockedFile {
 public:
  LockedFile() = default;
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;
  ~LockedFile() = default;
  // Opens `host` (creating it with `create`) without following a link, and
  // locks it. 0 with the lock held on the file that is at that path now (not
  // one renamed away meanwhile); 0 without a file when what is there is
  // refused (`shape` says why, nothing is written); 22 when missing; 21 otherwise.
  Status open_locked(const std::string& host, bool create, FileShape& shape) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
      // Read and write: NFS gives an exclusive flock only on a file open for writing.
      Status st = workstation_file_open(host, O_RDWR | O_APPEND | (create ? O_CREAT : 0), true, fd_, shape);
      if (st != kOk || !fd_) return st;
      if (sys::flock(fd_.get(), LOCK_EX) != 0) return kCannotWrite;
      struct stat held {}, current {};
      if (sys::fstat(fd_.get(), held) == 0 && sys::lstat(host, current) == 0 && held.st_dev == current.st_dev &&
          held.st_ino == current.st_ino)
        return kOk;
      fd_.reset();
    }
    return kCannotWrite;
  }
  [[nodiscard]] int fd() const { return fd_.get(); }

 private:
  sys::UniqueFd fd_;
};

// "F: is a symbolic link" and the like.
std::string refused_text(const std::string& dos, const FileShape& shape, const std::string& then) {
  return dos + " is " + shape.what + ": it is refused and left as it is; " + then;
}

// Writes the pieces of `bytes` to the keep-aside file, after a line saying
// when and from where; flushed before the claim may go.
Status keep_aside(const NewClientsFiles& f, const std::string& bytes, const std::vector<KeptAside>& pieces) {
  sys::UniqueFd fd;
  FileShape shape;
  Status st = workstation_file_open(f.kept_aside, O_WRONLY | O_APPEND | O_CREAT, false, fd, shape);
  if (st != kOk) return kCannotWrite;
  if (!fd) {
    notice_add(refused_text(f.kept_aside_dos, shape,
                            "the text of " + f.pending_dos +
                                " that is not a registration cannot be kept aside, so the merge stops"));
    return kCannotWrite;
  }
  char stamp[32];
  const std::size_t n = time_format(time_now(nullptr), stamp, true);
  std::string batch = kept_aside_batch_line(std::string(stamp, n), f.pending_dos, pieces);
  for (const KeptAside& p : pieces) batch.append(bytes, p.begin, p.end - p.begin);
  if (batch.back() != '\n' && batch.back() != '\r') batch += "\r\n";
  const bool written = sys::write_all(fd.get(), batch.data(), batch.size()) == static_cast<ssize_t>(batch.size()) &&
                       sys::fsync(fd.get()) == 0;
  return fd.close() == 0 && written ? kOk : kCannotWrite;
}

// The notice of a batch kept aside: the file, where the pieces went, and each piece.
std::string kept_aside_notice(const NewClientsFiles& f, const std::vector<KeptAside>& pieces) {
  constexpr std::size_t kShown = 5;
  std::string text = f.pending_dos + ": " + std::to_string(pieces.size()) +
                     (pieces.size() == 1 ? " piece that is not a registration" : " pieces that are not registrations") +
                     " kept aside in " + f.kept_aside_dos + " and not merged: ";
  for (std::size_t i = 0; i < pieces.size() && i < kShown; ++i) {
    if (i > 0) text += "; ";
    text += kept_aside_lines(pieces[i]) + " (";
    // A header of junk can be long: its start names it well enough.
    const std::string& section = pieces[i].section;
    if (!section.empty()) text += "[" + (section.size() > 40 ? section.substr(0, 40) + "..." : section) + ": ";
    text += kept_aside_reason(pieces[i]) + ")";
  }
  if (pieces.size() > kShown) text += "; and " + std::to_string(pieces.size() - kShown) + " more";
  return text;
}

// The value of the first key of `reg` named `key` (A-Z folded), or null.
const std::string* first_value(const Registration& reg, std::string_view key) {
  for (const auto& [k, v] : reg.keys)
    if (names_equal(k, key)) return &v;
  return nullptr;
}

// Merges the registrations into one client file (held writes; flushed by the caller).
Status merge_into(const std::string& file, const std::vector<Registration>& registrations) {
  std::vector<std::string> existing_names;
  Status st = section_names(file, existing_names);
  if (st != kOk) return st;
  std::unordered_set<std::string> existing;
  for (const std::string& n : existing_names) existing.insert(fold_name(n));
  std::unordered_set<std::string> done;
  for (const Registration& reg : registrations) {
    if (!done.insert(fold_name(reg.name)).second) continue;  // the first of duplicates wins
    if (existing.count(fold_name(reg.name))) {
      // A known client: the registration brings its system, the tool keeps
      // the rest; an empty value says nothing and deletes nothing.
      for (const char* key : {"OS", "OSVER"}) {
        const std::string* value = first_value(reg, key);
        if (!value || value_as_read(*value).empty()) continue;
        if ((st = section_key_write(file, reg.name, key, value_as_read(*value))) != kOk) return st;
      }
      continue;
    }
    std::unordered_set<std::string> keys;
    for (const auto& [key, value] : reg.keys) {
      // The first of duplicate keys is the one a read finds.
      // Stored so that it reads back as the workstation's own read gives it.
      if (!keys.insert(fold_name(key)).second || value_as_read(value).empty()) continue;
      if ((st = section_key_write(file, reg.name, key.c_str(), value_as_read(value))) != kOk) return st;
    }
  }
  return kOk;
}

Status merge_claim_files(const NewClientsFiles& f, const std::string& shared_home, const std::string& bytes,
                         const RegistrationScan& scan);

// Merges the registrations held in the claim into both client files, keeps
// aside what is not a registration, and removes the claim. A claim that is not
// a regular file of a sane size is refused: left where it is (`left`), with a notice.
Status merge_claim(const NewClientsFiles& f, const std::string& shared_home, bool& left) {
  left = false;
  LockedFile lock;
  FileShape shape;
  Status st = lock.open_locked(f.claim, false, shape);
  if (st == kNoSuchFile) return kOk;
  if (st != kOk) return kCannotRead;
  if (lock.fd() < 0) {
    left = true;
    notice_add(refused_text(f.claim_dos, shape, "no registration is merged while it is there"));
    return kOk;
  }
  std::string bytes;
  if ((st = workstation_file_read(lock.fd(), bytes)) != kOk) return st;
  const RegistrationScan scan = registrations_scan(bytes);

  // The merge changes clients.INI: it records itself in the history first,
  // and finishes the record once its writes are done (or stopped).
  std::string generation;
  if (!scan.registrations.empty() && (st = store_history_begin(shared_home, "merge", generation)) != kOk) return st;
  struct FinishRecord {
    const std::string& home;
    const std::string& generation;
    Status& status;
    ~FinishRecord() {
      if (generation.empty()) return;
      // Tried once more, as a commit tries its renames (a passing fault);
      // a failure after that leaves the marker for the next command.
      Status finished = store_history_end(home, generation);
      if (finished != kOk) finished = store_history_end(home, generation);
      if (status == kOk) status = finished;
    }
  };
  Status result = kOk;
  {
    FinishRecord record{shared_home, generation, result};
    result = merge_claim_files(f, shared_home, bytes, scan);
  }
  return result;
}

// The writes of a merge: both client files, what is kept aside, the claim removed.
Status merge_claim_files(const NewClientsFiles& f, const std::string& shared_home, const std::string& bytes,
                         const RegistrationScan& scan) {
  Status st = kOk;
  for (StoreFile target : {StoreFile::Clients, StoreFile::ClientsWork}) {
    const std::string file = store_file_path(shared_home, target);
    if ((st = merge_into(file, scan.registrations)) != kOk) return st;
    // The merged content must be on disk before the claim goes.
    if ((st = ini_flush(host_path(file))) != kOk) return st;
  }
  if (!scan.kept_aside.empty() && (st = keep_aside(f, bytes, scan.kept_aside)) != kOk) return st;
  if (sys::unlink(f.claim) != 0 && errno != ENOENT) return kCannotWrite;
  if (!scan.kept_aside.empty()) notice_add(kept_aside_notice(f, scan.kept_aside));
  return kOk;
}

}  // namespace

Status new_clients_files(NewClientsFiles& files) {
  files = NewClientsFiles{};
  Status st = new_clients_file(files.pending_dos);
  if (st != kOk) return st;
  PathParts parts = path_split(files.pending_dos);
  const std::string& dir = parts.absolute_dir.empty() ? parts.relative_dir : parts.absolute_dir;
  files.claim_dos = path_compose(dir.c_str(), "", parts.base.c_str(), "CLM");
  files.kept_aside_dos = path_compose(dir.c_str(), "", parts.base.c_str(), "BAD");
  files.pending = host_path(files.pending_dos);
  files.claim = host_path(files.claim_dos);
  files.kept_aside = host_path(files.kept_aside_dos);
  if (files.pending.empty() || files.claim.empty() || files.kept_aside.empty()) return kNoSuchFile;
  return kOk;
}

Status merge_new_clients() {
  std::string home;
  Status st = shared_home(home);
  if (st != kOk) return st;
  NewClientsFiles f;
  if ((st = new_clients_files(f)) != kOk) return st;

  // A merge writes both client files: it holds the store lock, and inside
  // this process's own edit it must not take a change made behind the lock
  // for its own.
  StoreLockScope lock(home);
  if ((st = lock.status()) != kOk) return st;
  if ((st = store_edit_live_unchanged()) != kOk) return st;
  struct NoteWritten {
    ~NoteWritten() { store_edit_live_written(); }
  } note_written;

  // A claim left by an interrupted merge goes first, so the rename below
  // cannot overwrite it; while a refused claim is there, newclnts.INI waits.
  FileShape shape;
  if ((st = workstation_file_shape(f.claim, shape)) != kOk) return st;
  if (shape.present) {
    bool left = shape.refusal != FileRefusal::kNone;
    if (left)
      notice_add(refused_text(f.claim_dos, shape, "no registration is merged while it is there"));
    else if ((st = merge_claim(f, home, left)) != kOk)
      return st;
    if (left) return kOk;
  }

  // A rename moves a link, not what it points to: what is there is looked at
  // first, and the claim is opened without following a link again after it.
  if ((st = workstation_file_shape(f.pending, shape)) != kOk) return st;
  if (!shape.present) return kOk;
  if (shape.refusal != FileRefusal::kNone) {
    notice_add(refused_text(f.pending_dos, shape, "nothing is merged from it"));
    return kOk;
  }
  if ((st = ini_release(f.pending)) != kOk) return st;
  if (sys::rename(f.pending, f.claim) != 0) return errno == ENOENT ? kOk : kCannotWrite;
  bool left = false;
  return merge_claim(f, home, left);
}

Status register_client(const std::string& name, const std::string& os, const std::string& os_version,
                       std::string* refusal) {
  if (!section_name_storable(name)) return kNoRecord;
  if (!plain_value_storable(os) || !plain_value_storable(os_version)) return kMalformed;
  NewClientsFiles f;
  Status st = new_clients_files(f);
  if (st != kOk) return st;
  if ((st = ini_release(f.pending)) != kOk) return st;

  char stamp[32];
  std::size_t n = time_format(time_now(nullptr), stamp, true);
  std::string section = "[" + name + "]\r\nNUMCONFL=1\r\nCONFL1=" + kNewClients + "\r\nOS=" + stored_value(os) +
                        "\r\nOSVER=" + stored_value(os_version) + "\r\nROLE=ADMINISTRATOR\r\nEXE_HOME=SHARED\r\nTIMESTAMP=" +
                        std::string(stamp, n) + "\r\n";
  LockedFile lock;
  FileShape shape;
  if ((st = lock.open_locked(f.pending, true, shape)) != kOk) return kCannotWrite;
  if (lock.fd() < 0) {
    if (refusal) *refusal = refused_text(f.pending_dos, shape, "no registration is written through it");
    return kCannotWrite;
  }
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
