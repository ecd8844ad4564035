// Registration of workstations and the claim-and-merge of newclnts.INI: the
// files workstations write are opened without following links and used only
// when they are regular files; what is not a registration is kept aside.
#include "admin/new_clients.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <unordered_map>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "admin/names.hpp"
#include "admin/notices.hpp"
#include "admin/registrations.hpp"
#include "admin/store.hpp"
#include "admin/store_edit.hpp"
#include "admin/workstation_files.hpp"
#include "platform/digest.hpp"
#include "platform/host.hpp"
#include "platform/ini_file.hpp"
#include "platform/ini_cache.hpp"
#include "platform/lookups.hpp"
#include "platform/paths.hpp"
#include "platform/sysio.hpp"
#include "platform/timestamp.hpp"

namespace bmx::admin {
namespace {

bool lock_within_wait(int fd) {
  for (int waited_ms = 0;; waited_ms += 20) {
    if (sys::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK || waited_ms >= store_lock_wait() * 1000) return false;
    timespec nap{0, 20 * 1000000L};
    nanosleep(&nap, nullptr);
  }
}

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
      // Only this program's registrations take the lock (workstations take
      // none), and never for longer than the store's wait.
      if (!lock_within_wait(fd_.get())) return kCannotWrite;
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

std::string kept_aside_notice(const NewClientsFiles& f, const std::vector<KeptAside>& pieces);

// keep_aside, unless the claim was made before this merge and newclnts.BAD
// ends with these very pieces already: a claim is merged again at every
// merge until it goes, and its text that is not a registration is kept aside
// once. A claim made by this merge always keeps its pieces aside, even when
// an earlier claim's were the same. A notice for what is kept aside.
Status keep_aside_once(const NewClientsFiles& f, const std::string& bytes, const std::vector<KeptAside>& pieces,
                       bool fresh_claim) {
  if (pieces.empty()) return kOk;
  if (fresh_claim) {
    if (Status st = keep_aside(f, bytes, pieces); st != kOk) return st;
    notice_add(kept_aside_notice(f, pieces));
    return kOk;
  }
  std::string payload;
  for (const KeptAside& p : pieces) payload.append(bytes, p.begin, p.end - p.begin);
  sys::UniqueFd fd;
  FileShape shape;
  if (workstation_file_open(f.kept_aside, O_RDONLY, true, fd, shape) == kOk && fd) {
    std::string kept;
    if (workstation_file_read(fd.get(), kept) == kOk) {
      const std::string_view k(kept);
      if (k.ends_with(payload) || k.ends_with(payload + "\r\n")) return kOk;
    }
  }
  if (Status st = keep_aside(f, bytes, pieces); st != kOk) return st;
  notice_add(kept_aside_notice(f, pieces));
  return kOk;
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

// How long a claim stays after the merge that made it: a workstation that
// opened newclnts.INI just before the rename may still write into it (over
// a share its writes land in the claim), and its status may lag by seconds.
struct MergeSettings {
  long long claim_quiet_seconds = kClaimQuietSecondsDefault;
};

MergeSettings& merge_settings() {
  static MergeSettings s;
  return s;
}
// An incomplete registration this old is a workstation that died while
// registering: it is kept aside, so that its claim can go.
constexpr long long kIncompleteKeptSeconds = 24 * 3600;

// The keys of the first section of each name in one file, the first of
// duplicate keys (what a read finds).
using Keys = std::vector<std::pair<std::string, std::string>>;

void put_key(Keys& keys, const std::string& key, const std::string& value, bool override_existing) {
  for (auto& [k, v] : keys)
    if (names_equal(k, key)) {
      if (override_existing) v = value;
      return;
    }
  keys.emplace_back(key, value);
}

const std::string* key_value(const Keys& keys, std::string_view key) {
  for (const auto& [k, v] : keys)
    if (names_equal(k, key)) return &v;
  return nullptr;
}

// A registration seen in newclnts.INI and its claim together: a workstation
// writing one key per call may have put its first keys into the file that
// became the claim and the rest into a new newclnts.INI.
struct Combined {
  std::string name;
  Keys keys;
  bool in_claim = false;
};

std::string read_value(const std::string& text) { return registration_value(text); }

bool complete(const Keys& keys) { return registration_complete(keys); }

void combine(std::vector<Combined>& all, std::unordered_map<std::string, std::size_t>& index,
             const std::vector<Registration>& regs, bool claim) {
  std::unordered_set<std::string> seen;  // of duplicate sections in one file the first is the one read
  for (const Registration& reg : regs) {
    const std::string folded = fold_name(reg.name);
    if (!seen.insert(folded).second) continue;
    auto [it, fresh] = index.emplace(folded, all.size());
    if (fresh) all.push_back(Combined{reg.name, {}, claim});
    Combined& c = all[it->second];
    c.in_claim = c.in_claim || claim;
    Keys keys;
    for (const auto& [k, v] : reg.keys) put_key(keys, k, v, false);
    // The newer file's keys replace the claim's.
    for (const auto& [k, v] : keys) put_key(c.keys, k, v, !claim);
  }
}

// One write of the merge into a client file.
struct KeyWrite {
  std::string section, key, value;
};

// The writes that bring one client file up to the registrations: a known
// client gets the registration's OS and OSVER and keeps its other keys
// (an empty value says nothing); a new client gets its complete registration.
// Writes that would change nothing are left out, so a merge made twice
// writes nothing the second time.
Status plan_writes(const std::string& file, const std::vector<Combined>& all, std::vector<bool>& consumed,
                   std::vector<KeyWrite>& writes) {
  std::vector<std::string> existing_names;
  Status st = section_names(file, existing_names);
  if (st != kOk) return st;
  std::unordered_set<std::string> existing;
  for (const std::string& n : existing_names) existing.insert(fold_name(n));
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Combined& c = all[i];
    if (existing.count(fold_name(c.name))) {
      for (const char* key : {"OS", "OSVER"}) {
        const std::string* value = key_value(c.keys, key);
        if (!value || read_value(*value).empty()) continue;
        std::string now;
        if ((st = section_key_read(file, c.name, key, now)) != kOk && st != kNotFound) return st;
        if (now != read_value(*value)) writes.push_back({c.name, key, read_value(*value)});
      }
      consumed[i] = true;
      continue;
    }
    if (!complete(c.keys)) continue;
    for (const auto& [key, value] : c.keys) {
      if (read_value(value).empty()) continue;
      writes.push_back({c.name, key, read_value(value)});
    }
    consumed[i] = true;
  }
  return kOk;
}

// A file workstations write, read whole without following a link and
// without a lock (no reader may block them). `present` false when it is not
// there or refused (a notice says why).
Status read_workstation_file(const std::string& host, const std::string& dos, bool& present, std::string& bytes,
                             std::string& digest) {
  present = false;
  bytes.clear();
  sys::UniqueFd fd;
  FileShape shape;
  Status st = workstation_file_open(host, O_RDONLY, true, fd, shape);
  if (st == kNoSuchFile) return kOk;
  if (st != kOk) return kCannotRead;
  if (!fd) {
    notice_add(refused_text(dos, shape, "nothing is merged from it"));
    return kOk;
  }
  if ((st = workstation_file_read(fd.get(), bytes)) != kOk) return st;
  present = true;
  digest = content_digest(bytes);
  return kOk;
}

// Removes the claim once nothing in it waits and no workstation can still be
// writing into it: everything of it merged (or kept aside in newclnts.BAD),
// claimed at least the quiet time ago, and still holding what this merge
// read. An incomplete registration waits, until its claim is
// kIncompleteKeptSeconds old: then it is kept aside whole. A removal that
// fails (a workstation holding the file open) is tried again by a later
// merge: the claim is merged again, which changes nothing.
Status retire_claim(const NewClientsFiles& f, const std::string& bytes, const std::string& digest,
                    const RegistrationScan& scan, const std::unordered_map<std::string, std::size_t>& index,
                    const std::vector<bool>& consumed) {
  struct stat st {};
  if (sys::lstat(f.claim, st) != 0 || !S_ISREG(st.st_mode)) return kOk;
  // The file system's clock may run a little ahead of this machine's: a
  // claim dated in the future counts as just made.
  const long long age =
      std::max(0LL, static_cast<long long>(::time(nullptr)) - static_cast<long long>(st.st_mtim.tv_sec));
  if (age < merge_settings().claim_quiet_seconds) return kOk;
  std::vector<KeptAside> pieces;
  for (const Registration& reg : scan.registrations) {
    const auto it = index.find(fold_name(reg.name));
    if (it == index.end() || consumed[it->second]) continue;
    if (age < kIncompleteKeptSeconds) return kOk;
    KeptAside p;
    p.begin = reg.begin;
    p.end = reg.end;
    p.first_line = reg.line;
    p.last_line = reg.last_line;
    p.fault = RegistrationFault::kIncomplete;
    p.section = reg.name;
    pieces.push_back(p);
  }
  std::string again, again_digest;
  bool present = false;
  if (read_workstation_file(f.claim, f.claim_dos, present, again, again_digest) != kOk || !present ||
      again_digest != digest)
    return kOk;
  if (Status s = keep_aside_once(f, bytes, pieces, false); s != kOk) return s;
  if (sys::unlink(f.claim) != 0 && !sys::is_missing(errno)) return kOk;
  return kOk;
}

// Claims newclnts.INI: renamed to newclnts.CLM, its time set to now (the
// claim's age counts from here). True when this call made the claim. A rename the share refuses (a workstation
// holds the file open) leaves it where it is: it is merged in place and
// claimed by a later merge.
bool claim_pending(const NewClientsFiles& f) {
  FileShape shape;
  if (workstation_file_shape(f.pending, shape) != kOk || !shape.present || shape.refusal != FileRefusal::kNone)
    return false;
  if (ini_release(f.pending) != kOk) return false;
  if (sys::rename(f.pending, f.claim) != 0) return false;
  sys::UniqueFd fd;
  if (workstation_file_open(f.claim, O_WRONLY, false, fd, shape) == kOk && fd) (void)sys::futimens(fd.get(), nullptr);
  return true;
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

void new_clients_set_claim_quiet(long long seconds) { merge_settings().claim_quiet_seconds = seconds < 0 ? 0 : seconds; }

Status merge_new_clients() {
  std::string home;
  Status st = shared_home(home);
  if (st != kOk) return st;
  NewClientsFiles f;
  if ((st = new_clients_files(f)) != kOk) return st;

  // Nothing waiting, nothing to lock for: a listing of a store without
  // registrations costs two looks at the clients directory.
  {
    FileShape claim_there, pending_there;
    if ((st = workstation_file_shape(f.claim, claim_there)) != kOk) return st;
    if ((st = workstation_file_shape(f.pending, pending_there)) != kOk) return st;
    if (!claim_there.present && !pending_there.present) return kOk;
  }

  // A merge writes both client files: it holds the store lock, and inside
  // this process's own edit it must not take a change made behind the lock
  // for its own.
  StoreLockScope lock(home);
  if ((st = lock.status()) != kOk) return st;
  // An unfinished commit first: one that cannot be finished stops the merge
  // before it claims anything, so the registrations wait where readers see them.
  if ((st = store_recover(home)) != kOk) return st;
  if ((st = store_edit_live_unchanged()) != kOk) return st;
  struct NoteWritten {
    ~NoteWritten() { store_edit_live_written(); }
  } note_written;

  // Nothing is ever removed or renamed that a workstation may still write
  // into: newclnts.INI is claimed only while no claim is there, and the
  // claim goes only once it is quiet and merged (retire_claim).
  FileShape shape;
  if ((st = workstation_file_shape(f.claim, shape)) != kOk) return st;
  if (shape.present && shape.refusal != FileRefusal::kNone) {
    notice_add(refused_text(f.claim_dos, shape, "no registration is merged while it is there"));
    return kOk;
  }
  const bool claimed_now = !shape.present && claim_pending(f);

  bool claim_present = false, pending_present = false;
  std::string claim_bytes, claim_digest, pending_bytes, pending_digest;
  if ((st = read_workstation_file(f.claim, f.claim_dos, claim_present, claim_bytes, claim_digest)) != kOk) return st;
  if ((st = ini_release(f.pending)) != kOk) return st;
  if ((st = read_workstation_file(f.pending, f.pending_dos, pending_present, pending_bytes, pending_digest)) != kOk)
    return st;
  if (!claim_present && !pending_present) return kOk;
  const RegistrationScan claim_scan = registrations_scan(claim_bytes);
  const RegistrationScan pending_scan = registrations_scan(pending_bytes);
  std::vector<Combined> all;
  std::unordered_map<std::string, std::size_t> index;
  combine(all, index, claim_scan.registrations, true);
  combine(all, index, pending_scan.registrations, false);

  std::vector<bool> consumed(all.size(), false);
  std::vector<KeyWrite> live_writes, work_writes;
  const std::string live = store_file_path(home, StoreFile::Clients);
  const std::string work = store_file_path(home, StoreFile::ClientsWork);
  if ((st = plan_writes(live, all, consumed, live_writes)) != kOk) return st;
  std::vector<bool> consumed_work(all.size(), false);
  if ((st = plan_writes(work, all, consumed_work, work_writes)) != kOk) return st;

  if (!live_writes.empty() || !work_writes.empty()) {
    // The merge changes clients.INI: it records itself in the history first,
    // and finishes the record once its writes are done (or stopped).
    std::string generation;
    if ((st = store_history_begin(home, "merge", generation)) != kOk) return st;
    Status result = kOk;
    for (auto [file, writes] : {std::pair{&live, &live_writes}, std::pair{&work, &work_writes}}) {
      for (const KeyWrite& w : *writes) {
        if ((result = section_key_write(*file, w.section, w.key.c_str(), w.value)) != kOk) break;
      }
      // The merged content must be on disk before any claim may go.
      if (result == kOk) result = ini_flush(host_path(*file));
      if (result != kOk) break;
    }
    if (result != kOk) {
      // Nothing of a failed merge is written later: its held writes go.
      ini_discard(host_path(live));
      ini_discard(host_path(work));
    }
    Status finished = store_history_end(home, generation);
    if (finished != kOk) finished = store_history_end(home, generation);
    if (result != kOk) return result;
    if (finished != kOk) return finished;
  }
  if (!claim_present) return kOk;
  // What of the claim is not a registration goes aside before the claim may go.
  if ((st = keep_aside_once(f, claim_bytes, claim_scan.kept_aside, claimed_now)) != kOk) return st;
  return retire_claim(f, claim_bytes, claim_digest, claim_scan, index, consumed);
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
  const std::vector<std::pair<const char*, std::string>> keys{
      {"NUMCONFL", "1"},         {"CONFL1", kNewClients},     {"OS", stored_value(os)},
      {"OSVER", stored_value(os_version)}, {"ROLE", "ADMINISTRATOR"}, {"EXE_HOME", "SHARED"},
      {"TIMESTAMP", std::string(stamp, n)}};
  LockedFile lock;
  FileShape shape;
  if ((st = lock.open_locked(f.pending, true, shape)) != kOk) return kCannotWrite;
  if (lock.fd() < 0) {
    if (refusal) *refusal = refused_text(f.pending_dos, shape, "no registration is written through it");
    return kCannotWrite;
  }
  std::string bytes;
  if ((st = workstation_file_read(lock.fd(), bytes)) != kOk) return kCannotWrite;
  // A workstation registering again while its registration waits updates
  // its one section, as its profile writes do; a new one appends its section.
  bool waiting = false;
  for (const Registration& reg : registrations_scan(bytes).registrations)
    if (names_equal(reg.name, name)) waiting = true;
  if (waiting) {
    IniFile file = IniFile::parse(bytes);
    for (const auto& [key, value] : keys) (void)file.set(name, key, value);
    const std::string updated = file.serialize();
    sys::UniqueFd out;
    if ((st = workstation_file_open(f.pending, O_WRONLY | O_TRUNC, false, out, shape)) != kOk || !out)
      return kCannotWrite;
    if (sys::write_all(out.get(), updated.data(), updated.size()) != static_cast<ssize_t>(updated.size()) ||
        sys::fsync(out.get()) != 0)
      return kCannotWrite;
    return out.close() == 0 ? kOk : kCannotWrite;
  }
  std::string section = "[" + name + "]\r\n";
  for (const auto& [key, value] : keys) section += std::string(key) + "=" + value + "\r\n";
  // A file that does not end with a line break would swallow the header.
  if (!bytes.empty() && bytes.back() != '\n' && bytes.back() != '\r') section = "\r\n" + section;
  if (sys::write_all(lock.fd(), section.data(), section.size()) != static_cast<ssize_t>(section.size()))
    return kCannotWrite;
  if (sys::fsync(lock.fd()) != 0) return kCannotWrite;
  return kOk;
}

}  // namespace bmx::admin
