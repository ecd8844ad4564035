// The store check: reads an installation's store files and installed-product
// registry and finds what would make this tool or the workstations misbehave,
// each as one finding naming the file and section. It only reads: no merge,
// no write, no working copy. Needs admin_init (the registry is read through
// the administration API).
#pragma once
#include <ctime>
#include <string>
#include <vector>

#include "platform/status.hpp"

namespace bmx::admin {

// What a finding is about; its name (store_finding_kind_name) is what scripts see.
enum class FindingKind {
  kUnreadableFile,        // a store or registry file that exists and cannot be read or listed
  kUnreadableList,        // a numbered list whose count names entries that are missing (status 6)
  kUnknownConfiguration,  // a client names a configuration groups.INI does not hold
  kProductNotInstalled,   // a configuration names a product no registry file of the homes holds
  kDuplicateSection,      // a second section of the same name (A-Z folded); only the first is used
  kDerivedValue,          // a client's stored ROLE or EXE_HOME is not what its configurations give
  kOldRegistration,       // a registration in newclnts.INI waiting longer than the given age
  kUnstorableName,        // a name the store refuses (a comma, or a blank at either end...)
  kBrokenEntry,           // a registry entry that cannot be read, which hides the entries after it
  kRefusedFile,           // newclnts.INI, newclnts.CLM or newclnts.BAD that is a link, not a regular file, or too large
  kMalformedRegistration, // text of newclnts.INI or newclnts.CLM that is not a registration (the merge keeps it aside)
  kInterruptedMerge,      // newclnts.CLM: a merge stopped before it removed its claim
  kKeptAside,             // newclnts.BAD holds text merges kept aside
  kInterruptedSave,       // a temporary file an interrupted save left in <home>\bmxinst
  kInterruptedCommit,     // commit.MRK: a commit stopped between its renames (the next command finishes it)
  kBadDrive,              // a [Drives] entry of WIN.INI that maps to nothing usable
  kIncompleteRegistration,  // a new client's registration that lacks keys (the merge waits for them)
  kStoreLock,             // store.LCK: a writer holds the store lock, or a stale lock is left
  kStuckCommit,           // commit.MRK that cannot be finished: a live file changed since the save began
};

// "unreadable-file", "unreadable-list", "unknown-configuration", "product-not-installed",
// "duplicate-section", "derived-value", "old-registration", "unstorable-name", "broken-entry",
// "refused-file", "malformed-registration", "interrupted-merge", "kept-aside", "interrupted-save",
// "interrupted-commit", "bad-drive", "incomplete-registration", "store-lock", "stuck-commit".
[[nodiscard]] const char* store_finding_kind_name(FindingKind kind);

struct StoreFinding {
  FindingKind kind;
  std::string file;     // the DOS path text of the file, as the store composes it
  std::string section;  // empty when the finding is about the file as a whole
  std::string text;     // what is wrong and what it does, in one sentence
};

struct StoreCheckOptions {
  std::time_t now = 0;                 // the time registrations' ages are measured at
  long pending_age_seconds = 7 * 86400;  // older pending registrations are findings; negative: none are
};

// Checks the store of the shared home: groups.INI (lists, duplicates, names,
// products against every installer home's registry file), clients.INI (lists,
// configurations named, duplicates, names, ROLE and EXE_HOME against the
// values derived from groups.INI), newclnts.INI (text that is not a
// registration by the merge's rule, names, ages), a claim newclnts.CLM, the
// keep-aside file newclnts.BAD (each of the three refused when a link or not
// a regular file, never followed or read), and what interrupted saves left in
// <home>\bmxinst (temporary files, commit.MRK), after the [Drives] entries of
// WIN.INI that map to a missing path, a file, a relative path or nothing.
// Appends the findings in file order. A missing store file has no findings
// of its own.
// Fails (with `message`, message 2601) only when the shared home cannot be
// determined; every other problem is a finding.
[[nodiscard]] Status store_check(const StoreCheckOptions& options, std::vector<StoreFinding>& findings,
                                 std::string& message);

}  // namespace bmx::admin
