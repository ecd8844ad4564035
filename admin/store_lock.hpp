// Who holds the store lock, and breaking a lock by hand (`check`, `unlock`).
// Taking and releasing it: admin/store_edit.hpp.
#pragma once
#include <string>

#include "platform/status.hpp"

namespace bmx::admin {

// A lock of another machine is stale once it is this old: a writer holds it
// for one save or merge, seconds even at 50 000 clients. A lock of this
// machine is stale as soon as its process has ended or the machine restarted.
inline constexpr long long kLockStaleSeconds = 600;
// A lock file that names no holder: on a share without hard links a writer
// names itself milliseconds after the create, so one that died in between
// left it.
inline constexpr long long kLockUnnamedStaleSeconds = 5;

struct StoreLockHolder {
  bool present = false;  // store.LCK is there
  std::string host, user, token;
  long pid = 0;
  long long since = 0;  // when it was taken (seconds since 1970)
  bool stale = false;
  bool ours = false;  // this process holds it
  std::string why;    // why it is stale, or why it is not a lock file
  // "store.LCK, held by anna on srv1, process 4711, for 12 s (stale: its process has ended)"
  [[nodiscard]] std::string describe() const;
};

// The lock as it is now (`present` false when there is none). 20 when
// store.LCK is not a regular file (`why` says so) or cannot be read.
[[nodiscard]] Status store_lock_holder(const std::string& shared_home, StoreLockHolder& holder);
// Breaks the lock: a stale one always, a live one only with `force`
// (otherwise 29, `holder` describing it). 0 also when there was none.
[[nodiscard]] Status store_lock_break(const std::string& shared_home, bool force, StoreLockHolder& holder);

// store_lock_break on the store of the installation (the shared home looked
// up): 0 when there was no lock or it is broken now, 29 for a live lock
// without `force`, 2601's status when the shared home cannot be determined.
[[nodiscard]] Status store_unlock(bool force, StoreLockHolder& holder);

}  // namespace bmx::admin
