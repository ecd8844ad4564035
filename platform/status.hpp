// Platform status: the signed 16-bit result of every platform operation, and the
// two values the client store and the administration API add to it.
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

}  // namespace bmx
