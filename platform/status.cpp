// The status table: each status's name and meaning, and the errno mappings
// of the platform's host calls, one column per kind of call.
#include "platform/status.hpp"

#include <cerrno>

namespace bmx {
namespace {

// Each row's name is its constant's own spelling.
#define BMX_STATUS(constant, meaning) StatusInfo{constant, #constant, meaning}
constexpr StatusInfo kStatuses[] = {
    BMX_STATUS(kOk, "success"),
    BMX_STATUS(kNoRoom, "the result did not fit"),
    BMX_STATUS(kNoMemory, "out of memory"),
    BMX_STATUS(kNotFound, "not found"),
    BMX_STATUS(kMalformed, "malformed or too long"),
    BMX_STATUS(kCannotRead, "a file cannot be read"),
    BMX_STATUS(kCannotWrite, "a file cannot be written"),
    BMX_STATUS(kNoSuchFile, "no such file or directory"),
    BMX_STATUS(kBadName, "bad file name"),
    BMX_STATUS(kInvalid, "invalid argument"),
    BMX_STATUS(kAccessDenied, "access denied"),
    BMX_STATUS(kFailure, "failure"),
    BMX_STATUS(kNoRecord, "no record, or a name that cannot be stored"),
    BMX_STATUS(kNewClientsDelete, "New Clients cannot be deleted"),
};
#undef BMX_STATUS

constexpr std::size_t kUses = static_cast<std::size_t>(ErrnoUse::kCount);

// One row per errno a mapping names; the last row (errno 0) gives every other
// errno. Columns in ErrnoUse order:
//   query, move, write, times, open-read, open-write, replace, stat-read.
struct ErrnoRow {
  int err;
  Status by_use[kUses];
};

constexpr Status N = kNoSuchFile, D = kAccessDenied, R = kCannotRead, W = kCannotWrite, F = kFailure;

constexpr ErrnoRow kErrnoRows[] = {
    //          query move write times open-r open-w replace stat-r
    {ENOENT,   {N,    N,   N,    N,    N,     N,     W,      R}},
    {ENOTDIR,  {N,    N,   N,    N,    N,     N,     W,      R}},
    {EACCES,   {D,    D,   W,    W,    D,     D,     D,      D}},
    {EPERM,    {F,    F,   D,    D,    D,     D,     D,      R}},
    {EBUSY,    {F,    W,   W,    F,    R,     W,     W,      R}},
    {ETXTBSY,  {F,    W,   W,    F,    R,     W,     W,      R}},
    {EINVAL,   {F,    W,   W,    F,    R,     W,     W,      R}},
    {EROFS,    {F,    W,   W,    W,    R,     W,     W,      R}},
    {EIO,      {F,    W,   W,    W,    R,     W,     W,      R}},
    {0,        {F,    F,   F,    F,    R,     W,     W,      R}},
};

}  // namespace

const StatusInfo* status_info(Status status) {
  for (const StatusInfo& info : kStatuses)
    if (info.status == status) return &info;
  return nullptr;
}

const char* status_name(Status status) {
  const StatusInfo* info = status_info(status);
  return info != nullptr ? info->name : nullptr;
}

const char* status_meaning(Status status) {
  const StatusInfo* info = status_info(status);
  return info != nullptr ? info->meaning : nullptr;
}

Status status_from_errno(ErrnoUse use, int err) {
  const auto column = static_cast<std::size_t>(use);
  for (const ErrnoRow& row : kErrnoRows)
    if (row.err == err || row.err == 0) return row.by_use[column];
  return kFailure;  // not reached: the last row matches every errno
}

}  // namespace bmx
