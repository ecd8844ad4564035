// The store's writers and their one lock: the lock file beside groups.INI
// that every writer of the group and client files holds on every machine (a
// save from edit begin to commit, a merge), the commit of both live files as
// one step (a marker names the two prepared files and the digests of what
// they replace before the first rename, so an interrupted commit is finished
// by the next command), and the check, by content, that no one who skipped
// the lock changed a live file during a save.
#pragma once
#include <string>
#include <vector>

#include "admin/store.hpp"
#include "platform/status.hpp"

namespace bmx::admin {

// Why the last lock or commit was refused, for the message the API gives.
enum class StoreRefusal {
  kNone,
  kBusy,     // another process held the lock for the whole wait (status 29)
  kChanged,  // a live file changed since the edit began, by a writer without the lock (status 29)
  kHistory,  // the save could not be recorded in the history (the failing call's status)
  kWorkChanged,  // a working copy is missing or holds what this edit did not write (status 29)
  kSharing,  // a live file could not be replaced: a workstation holds it open; nothing was saved
  kHalfDone,  // the commit stopped after part of it was on disk; the next command finishes it
  kStuck,     // an unfinished commit cannot be finished: a live file changed since it began
  kBadLock,   // store.LCK is not a lock file (a link, a folder): no writer can take the lock
};
struct StoreRefusalInfo {
  StoreRefusal reason = StoreRefusal::kNone;
  std::string file;  // the DOS path of the file concerned; kBusy: who holds the lock
};
// The refusal of the last store_lock_acquire / store_begin_edit / store_commit / merge (kNone after success).
[[nodiscard]] const StoreRefusalInfo& store_last_refusal();
void store_refusal_clear();
void store_refuse(StoreRefusal reason, std::string detail);

// How long store_lock_acquire waits for another writer: 10 seconds unless set.
void store_lock_set_wait(double seconds);
[[nodiscard]] double store_lock_wait();

// Takes the store lock of the shared home: store.LCK in <home>\bmxinst,
// created exclusively (admin/store_lock.cpp). Re-entrant: each acquire needs
// one release. While another process or machine holds it, waits up to
// store_lock_wait(), breaking a stale lock; then 29 (refusal kBusy, its
// holder described). 21 / 27 when the lock file cannot be created; 21 when
// store.LCK is not a lock file (a link, a folder).
[[nodiscard]] Status store_lock_acquire(const std::string& shared_home);
// Writes what the profile cache holds, then removes the lock file (when it
// is still this process's).
void store_lock_release();
// True while this process holds the lock.
[[nodiscard]] bool store_lock_held();

// Holds the lock for a scope; `status()` says whether it was taken.
class StoreLockScope {
 public:
  explicit StoreLockScope(const std::string& shared_home) : status_(store_lock_acquire(shared_home)) {}
  ~StoreLockScope() {
    if (status_ == kOk) store_lock_release();
  }
  StoreLockScope(const StoreLockScope&) = delete;
  StoreLockScope& operator=(const StoreLockScope&) = delete;
  [[nodiscard]] Status status() const { return status_; }

 private:
  Status status_;
};

// Finishes a commit that an interrupted process left (its marker names the
// prepared files; those still there are renamed over their live files, each
// only while its live file still holds what the commit began from), under
// the lock. 0 when there was none or it is finished now; refusal kStuck
// naming the live file that changed (prepared files and marker kept), or
// kHalfDone when a workstation holds a live file open.
[[nodiscard]] Status store_recover(const std::string& shared_home);
// What an unfinished commit's marker says, for `check`: `problem` is empty
// while the next command can finish it.
struct StoreMarkerState {
  bool present = false;
  std::string problem;
  std::string file;  // the live file that changed, when that is the problem
};
[[nodiscard]] Status store_marker_state(const std::string& shared_home, StoreMarkerState& state);
// store_recover once per edit or after admin_init: the first store operation
// of a command calls it; later ones return at once.
[[nodiscard]] Status store_recover_once(const std::string& shared_home);
void store_recover_reset();

// True between a successful store_begin_edit and the end of its edit
// (store_commit or store_end_edit).
[[nodiscard]] bool store_edit_active();
// Ends an edit without commit (a dry run, a failed save): the lock is released.
void store_end_edit();
// A writer inside this process's edit (a merge) is about to change a live
// file: 0 when the live files are still those the edit began from (refusal
// kChanged otherwise); after its write, store_edit_live_written records the
// new state so that the commit does not take it for someone else's change.
[[nodiscard]] Status store_edit_live_unchanged();
void store_edit_live_written();

// Replaces a working file with `bytes` as this edit's own content (a
// restore writes the working files whole): the commit takes it for what the
// edit wrote.
[[nodiscard]] Status store_work_replace(const std::string& shared_home, StoreFile which, const std::string& bytes);

// The temporary files interrupted saves left in <home>\bmxinst (their DOS
// names); store_begin_edit removes them under the lock.
[[nodiscard]] Status store_leftovers(const std::string& shared_home, std::vector<std::string>& files);

// A writer that changes the live files in place (the merge of registrations)
// records itself as a commit does: store_history_begin, under the lock, starts
// the generation (admin/history.hpp) and writes the commit marker naming it
// (no prepared files), so that an interruption of the writes is finished by
// the next command's recovery; store_history_end finishes the generation and
// removes the marker. A generation that cannot be written: refusal kHistory,
// nothing written, no marker.
[[nodiscard]] Status store_history_begin(const std::string& shared_home, const std::string& source,
                                         std::string& folder);
[[nodiscard]] Status store_history_end(const std::string& shared_home, const std::string& folder);

// Test hook: called at each step of a commit: "begun" (under the lock, before
// anything is read), "recorded" (its history generation is on disk, before
// the marker), "marked" (the marker is on disk), "renamed" (after each
// rename of a prepared file). Tests end a child
// process there to show what an interruption leaves. A merge's record calls
// "merge recorded" and "merge marked". Null: none.
void store_commit_hook_set(void (*hook)(const char* step));

}  // namespace bmx::admin
