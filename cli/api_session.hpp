// The administration API as one command uses it: opened for the command and
// closed at its end, and the save protocol around a change to the store.
#pragma once
#include <functional>
#include <vector>

#include "admin/pending_changes.hpp"
#include "cli/output.hpp"
#include "cli/record.hpp"
#include "platform/call_scope.hpp"

namespace bmx::cli {

// Fails with a CommandError that says how to start when the Windows directory
// or its WIN.INI does not exist (a first run, or a mistyped --windows-dir).
void require_installation();

// require_installation and admin_init on construction (a failure is a CommandError), admin_term on
// destruction, which also writes back held profile writes. The whole command
// is one call for the profile caches (platform/call_scope.hpp): each store
// file is resolved and identified once, and again after this process wrote a
// file or took the store lock, instead of once per API operation.
class ApiSession {
 public:
  ApiSession();
  ~ApiSession();
  ApiSession(const ApiSession&) = delete;
  ApiSession& operator=(const ApiSession&) = delete;

 private:
  CallScope call_;
};

// Gives a command that changes the store its --dry-run option.
void add_dry_run_option(CLI::App* command, bool& dry_run);

// The save protocol: edit_begin, then `change` (API calls that write only the
// working files), then edit_commit, so the live files change only at the
// commit. With `dry_run` there is no commit: the differences it would make
// between the live and the working files are returned instead. A failure in
// any step is a CommandError and leaves the live files as they were. With
// `list_changes` the differences are returned before a commit too (a command
// that prints its plan before it saves).
[[nodiscard]] std::vector<admin::PendingChange> save(bool dry_run, const std::function<void()>& change,
                                                     bool list_changes = false);

// The fields of one row of changes (file, section, key, old, new), as a dry run and 'history show' print them.
[[nodiscard]] const Fields<admin::PendingChange>& change_fields();

// Reports the outcome of a save, after what the command printed of its own.
// JSON: prints `document` with "dry_run" added, and with a dry run "changes"
// (one object per changed key). Text: prints the table of changes and
// "dry run: nothing was saved", or "saved"; `document` is not used. With
// `list_changes` the changes are printed after a commit as well.
void report_save(const GlobalOptions& global, bool dry_run, const std::vector<admin::PendingChange>& changes,
                 Json document, bool list_changes = false);

}  // namespace bmx::cli
