// One administration API call as the platform's caches see it. While a call
// is open, the store's files are taken to change only through this process:
// what a cache checked against the file system once during the call (a
// profile file's identity, a DOS path's host spelling, the drive table) is
// not checked again until this process itself changes a file or a directory
// entry, or the call ends. A change made by another process is therefore seen
// by the next call at the latest; outside every call each access checks the
// file system, as before. A lock taken (sys::flock) also starts a new epoch:
// what its holder wrote while this process waited is seen. Several API
// operations run inside one open call share it: one command of the command
// line is one call, so each store file is resolved and identified once per
// command, not once per operation.
//
//   {
//     CallScope call;              // outermost: a new epoch
//     ... profile_get ...          // stat once per file
//     ... profile_get ...          // trusted: no stat
//     ... sys::rename ...          // own change: a new epoch, so stat once again
//   }                              // epoch 0: every access stats
#pragma once
#include <cstdint>

namespace bmx {

// Opens a call for as long as it lives. Calls nest; only the outermost one
// opens and ends the span.
class CallScope {
 public:
  CallScope();
  ~CallScope();
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;
};

// 0 outside every call. Inside one, a number that no earlier span or earlier
// part of this span had: a check made under the same non-zero epoch still holds.
[[nodiscard]] std::uint64_t call_scope_epoch();

// How many outermost calls have been opened so far (a clock of calls, which
// does not move outside them).
[[nodiscard]] std::uint64_t call_scope_serial();

// This process changed a file or a directory entry (the platform's write,
// rename and remove calls report it): checks made so far in the call are made
// again.
void call_scope_file_changed();

}  // namespace bmx
