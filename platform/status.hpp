// Platform status: the signed 16-bit result of every platform operation, the
// two values the client store and the administration API add to it, and the
// status table (name, meaning, errno mappings) in status.cpp behind them.
// Header contracts that list statuses as numbers ("Statuses: 0, 21, 27") mean these.
#pragma once
#include <cstdint>

namespace bmx {

using Status = std::int16_t;

inline constexpr Status kOk = 0;
inline constexpr Status kNoRoom = 4;          // the result did not fit the caller's buffer
inline constexpr Status kNoMemory = 5;        // out of memory
inline constexpr Status kNotFound = 6;        // not found, or found empty
inline constexpr Status kMalformed = 7;       // malformed separator spec, or a field longer than its buffer
inline constexpr Status kCannotRead = 20;     // a file cannot be opened for reading
inline constexpr Status kCannotWrite = 21;    // a file cannot be written, created, moved or removed
inline constexpr Status kNoSuchFile = 22;     // no such file or directory
inline constexpr Status kBadName = 23;        // no base name, or not an ".ini" file where one is required
inline constexpr Status kInvalid = 26;        // invalid argument reported by the system
inline constexpr Status kAccessDenied = 27;   // access denied
inline constexpr Status kFailure = 29;        // any other failure, and an unsupported host variant
inline constexpr Status kNoRecord = 98;       // store: no record, or no name given
inline constexpr Status kNewClientsDelete = 99;  // API: attempt to delete "New Clients"

// A row of the status table.
struct StatusInfo {
  Status status;
  const char* name;     // the constant's name:  21 => "kCannotWrite"
  const char* meaning;  // what a message says:  21 => "a file cannot be written"
};

// The table row of a status; nullptr for a number that is no status (e.g. 3).
[[nodiscard]] const StatusInfo* status_info(Status status);
// The row's name or meaning; nullptr for a number that is no status.
//   22 => "kNoSuchFile", "no such file or directory";  0 => "kOk", "success"
[[nodiscard]] const char* status_name(Status status);
[[nodiscard]] const char* status_meaning(Status status);

// The kinds of failed host calls whose errno maps to a status, each with a
// mapping of its own (missing is ENOENT or ENOTDIR; "other" is every errno
// the mapping does not name):
enum class ErrnoUse : unsigned char {
  kQuery,      // existence, size, cluster size:  missing 22, EACCES 27, other 29
  kMove,       // a move:  missing 22, EACCES 27, EBUSY/ETXTBSY/EINVAL/EROFS/EIO 21, other 29 (EPERM too)
  kWrite,      // a removal or write:  missing 22, EPERM 27, EACCES (a busy file's
               // access-denied on Windows)/EBUSY/ETXTBSY/EINVAL/EROFS/EIO 21, other 29
  kTimes,      // reading or giving file times:  missing 22, EPERM 27, EROFS/EACCES/EIO 21, other 29
  kOpenRead,   // opening to read:  missing 22, EACCES/EPERM 27, other 20
  kOpenWrite,  // opening to write:  missing 22, EACCES/EPERM 27, other 21
  kReplace,    // preparing a replacement or a lock file:  EACCES/EPERM 27, other 21 (missing too)
  kStatRead,   // the stat of a file to be read, missing handled by the caller:  EACCES 27, other 20
  kCount
};

// The status of a failed call of the kind `use` that set errno `err`.
//   (kWrite, EACCES) => 21;  (kMove, EACCES) => 27;  (kTimes, EINVAL) => 29;  (kOpenRead, ENOENT) => 22
[[nodiscard]] Status status_from_errno(ErrnoUse use, int err);

// The mappings the file functions name (files.hpp).
[[nodiscard]] inline Status status_from_errno_write(int err) { return status_from_errno(ErrnoUse::kWrite, err); }
[[nodiscard]] inline Status status_from_errno_times(int err) { return status_from_errno(ErrnoUse::kTimes, err); }
[[nodiscard]] inline Status status_from_errno_query(int err) { return status_from_errno(ErrnoUse::kQuery, err); }
[[nodiscard]] inline Status status_from_errno_move(int err) { return status_from_errno(ErrnoUse::kMove, err); }

}  // namespace bmx
