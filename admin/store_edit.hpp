// The store's writers and their one lock: the exclusive advisory lock beside
// groups.INI that every writer of the group and client files holds (a save
// from edit begin to commit, a merge), the commit of both live files as one
// step (a marker names the two prepared files before the first rename, so an
// interrupted commit is finished by the next command), and the check that no
// one who skipped the lock changed a live file during a save.
#pragma once
#include <string>
#include <vector>

#include "platform/status.hpp"

namespace bmx::admin {

// Why the last lock or commit was refused, for the message the API gives.
enum class StoreRefusal {
  kNone,
  kBusy,     // another process held the lock for the whole wait (status 29)
  kChanged,  // a live file changed since the edit began, by a writer without the lock (status 29)
  kHistory,  // the save could not be recorded in the history (the failing call's status)
};
struct StoreRefusalInfo {
  StoreRefusal reason = StoreRefusal::kNone;
  std::string file;  // kChanged: the DOS path of the file that changed
};
// The refusal of the last store_lock_acquire / store_begin_edit / store_commit / merge (kNone after success).
[[nodiscard]] const StoreRefusalInfo& store_last_refusal();

// How long store_lock_acquire waits for another writer: 10 seconds unless set.
void store_lock_set_wait(double seconds);
[[nodiscard]] double store_lock_wait();

// Takes the store lock of the shared home (store.LCK in <home>\bmxinst,
// created when missing). Re-entrant: each acquire needs one release. While
// another process holds it, waits up to store_lock_wait(); then 29 (refusal
// kBusy). 21 / 27 when the lock file cannot be opened or locked.
[[nodiscard]] Status store_lock_acquire(const std::string& shared_home);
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
// prepared files; those still there are renamed over their live files), under
// the lock. 0 when there was none or it is finished now.
[[nodiscard]] Status store_recover(const std::string& shared_home);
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
