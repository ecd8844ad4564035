// The status table: every status named and explained once, and the errno
// mappings of the different kinds of host calls, which differ on purpose.
#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>

#include "platform/status.hpp"

namespace bmx {
namespace {

// Checks two tables: the one that gives a status its name and meaning, and the one that turns the
// errno of a failed host call into a status. A hand-kept list of statuses walks the first, and two
// sets catch a name or meaning used twice. The second is a grid with a row per errno and a column
// per kind of call, its results written as plain numbers.
TEST(StatusTable, EveryStatusHasOneNameAndMeaning) {
  const Status all[] = {kOk,         kNoRoom,  kNoMemory,    kNotFound, kMalformed,      kCannotRead,      kCannotWrite,
                        kNoSuchFile, kBadName, kInvalid,     kAccessDenied, kFailure,    kNoRecord,        kNewClientsDelete};
  std::set<std::string> names, meanings;
  for (Status s : all) {
    const StatusInfo* info = status_info(s);
    ASSERT_NE(info, nullptr) << s;
    EXPECT_EQ(info->status, s);
    EXPECT_TRUE(names.insert(info->name).second) << info->name;
    EXPECT_TRUE(meanings.insert(info->meaning).second) << info->meaning;
  }
  EXPECT_STREQ(status_name(kCannotRead), "kCannotRead");
  EXPECT_STREQ(status_meaning(kNoSuchFile), "no such file or directory");
  // Numbers without an entry give null from all three look-ups instead of some placeholder text,
  // so a caller has to test the result before printing it.
  for (Status none : {Status{1}, Status{3}, Status{30}, Status{-1}}) {
    EXPECT_EQ(status_info(none), nullptr) << none;
    EXPECT_EQ(status_name(none), nullptr);
    EXPECT_EQ(status_meaning(none), nullptr);
  }
}

TEST(StatusTable, ErrnoMapsByTheKindOfCall) {
  using U = ErrnoUse;
  // One errno gives different statuses by column: EPERM is 29 for a query, 27 for a write and 20
  // for kStatRead, so a new kind of call needs its own column here.
  struct Row {
    int err;
    Status query, move, write, times, open_read, open_write, replace, stat_read;
  };
  // clang-format off
  const Row rows[] = {
      //  errno     query move write times open-r open-w replace stat-r
      {ENOENT,    22,   22,  22,   22,   22,    22,    21,     20},
      {ENOTDIR,   22,   22,  22,   22,   22,    22,    21,     20},
      {EACCES,    27,   27,  21,   21,   27,    27,    27,     27},
      {EPERM,     29,   29,  27,   27,   27,    27,    27,     20},
      {EBUSY,     29,   21,  21,   29,   20,    21,    21,     20},
      {ETXTBSY,   29,   21,  21,   29,   20,    21,    21,     20},
      {EINVAL,    29,   21,  21,   29,   20,    21,    21,     20},
      {EROFS,     29,   21,  21,   21,   20,    21,    21,     20},
      {EIO,       29,   21,  21,   21,   20,    21,    21,     20},
      {ENOSPC,    29,   29,  29,   29,   20,    21,    21,     20},
      {ELOOP,     29,   29,  29,   29,   20,    21,    21,     20},
  };
  // clang-format on
  for (const Row& r : rows) {
    SCOPED_TRACE("errno " + std::to_string(r.err));
    EXPECT_EQ(status_from_errno(U::kQuery, r.err), r.query);
    EXPECT_EQ(status_from_errno(U::kMove, r.err), r.move);
    EXPECT_EQ(status_from_errno(U::kWrite, r.err), r.write);
    EXPECT_EQ(status_from_errno(U::kTimes, r.err), r.times);
    EXPECT_EQ(status_from_errno(U::kOpenRead, r.err), r.open_read);
    EXPECT_EQ(status_from_errno(U::kOpenWrite, r.err), r.open_write);
    EXPECT_EQ(status_from_errno(U::kReplace, r.err), r.replace);
    EXPECT_EQ(status_from_errno(U::kStatRead, r.err), r.stat_read);
  }
  // The short forms must agree with their columns above: EACCES under write is 21, EPERM under
  // times is 27.
  EXPECT_EQ(status_from_errno_write(EACCES), kCannotWrite);
  EXPECT_EQ(status_from_errno_times(EPERM), kAccessDenied);
}

}  // namespace
}  // namespace bmx
