// The API's life cycle around a command, the save protocol and the report of
// what a dry run would change.
#include "cli/api_session.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

#include "admin/api.hpp"
#include "cli/record.hpp"
#include "platform/host.hpp"
#include "platform/sysio.hpp"

namespace bmx::cli {

// Frames one command's use of the administration API. ApiSession first checks that the Windows
// directory and its WIN.INI exist, then opens the API, and closes it when the object goes out of
// scope. Within that span, save runs a caller's change between edit_begin and edit_commit and
// hands back the differences it was asked for. report_save then prints them, as a table or as
// JSON, through the one field list of change_fields. A caller that wants the changes shown after a
// commit has to pass list_changes to both save and report_save.
void require_installation() {
  const std::string doing = "opening the installation";
  const std::string hint =
      ". To try the program, write a copy of the sample installation with 'bmxadmin sample DIR' and give "
      "--windows-dir DIR/windows (or run a command with --sample). For your own installation, give --windows-dir "
      "the directory of the workstation's WIN.INI: its [Brimax] BMX_CONFIG names BRIMAX.INI, whose [Shared Brimax] "
      "SHARED_BRIMAX_HOME names the shared home, and its [Drives] maps the drive letters (see 'Using your own "
      "installation' in the README)";
  const std::string& dir = host_windows_dir();
  struct stat st {};
  if (sys::stat(dir, st) != 0) {
    // Only a missing directory gets the long hint on how to start; for other errors, such as a
    // refused permission, the system's own text says more. errno is read before any other call can
    // change it.
    if (sys::is_missing(errno)) fail(doing, "the Windows directory " + dir + " does not exist" + hint);
    fail(doing, "the Windows directory " + dir + " cannot be examined: " + std::strerror(errno));
  }
  if (!S_ISDIR(st.st_mode)) fail(doing, "the Windows directory " + dir + " is not a directory" + hint);
  std::string win_ini;
  (void)host_win_ini_status(win_ini);  // a directory that cannot be listed shows in the stat below
  if (sys::stat(win_ini, st) != 0) {
    if (sys::is_missing(errno)) fail(doing, "there is no WIN.INI in the Windows directory " + dir + hint);
    fail(doing, win_ini + " cannot be examined: " + std::strerror(errno));
  }
}

ApiSession::ApiSession() {
  require_installation();
  sys::clear_last_failure();
  const Status st = admin::admin_init();
  if (st != kOk) {
    // A constructor that throws does not get its destructor run, so admin_term is called here,
    // before check throws.
    admin::admin_term();
    check(st, "opening the administration API");
  }
}

// The body runs before the member call_ is destroyed, so admin_term still works inside the call
// scope.
ApiSession::~ApiSession() { admin::admin_term(); }

// The option writes into dry_run when the command line is parsed, after this function has
// returned, so the variable must live at least that long.
void add_dry_run_option(CLI::App* command, bool& dry_run) {
  command->add_flag("--dry-run", dry_run,
                    "Make the change on the working files only and print what a save would change in "
                    "groups.INI and clients.INI; the live files stay as they are");
}

std::vector<admin::PendingChange> save(bool dry_run, const std::function<void()>& change, bool list_changes) {
  std::string message;
  check(admin::edit_begin(message), "starting the edit (copying the live files over the working files)", message);
  // An exception from change leaves save before edit_commit is reached, so the live files are not
  // written.
  change();
  std::vector<admin::PendingChange> changes;
  if (dry_run || list_changes) {
    // The comparison has to come before the commit: once the working files are copied over the
    // live ones there is nothing left to tell apart.
    const Status st = admin::pending_changes(changes);
    // Ends the edit before check can throw. With list_changes alone and a good status the edit
    // stays open, because the commit below still needs it.
    if (dry_run || st != kOk) admin::edit_end();
    check(st, "comparing the working files with the live files");
    if (dry_run) return changes;
  }
  message.clear();
  check(admin::edit_commit(message), "saving (copying the working files over the live files)", message);
  return changes;
}

namespace {

// How a value shows in the table of changes: "(absent)", "\"\"" for the empty text, or the text.
std::string shown_value(bool present, const std::string& value) {
  if (!present) return "(absent)";
  return value.empty() ? std::string("\"\"") : value;
}

}  // namespace

// One changed key, or one section added or removed (its key empty): in JSON
// the key is null and the old and new values say whether the section is there.
const Fields<admin::PendingChange>& change_fields() {
  using admin::PendingChange;
  // Built on the first call and kept for the rest of the run, so the returned reference stays
  // valid.
  static const Fields<PendingChange> fields = [] {
    Fields<PendingChange> f = {text_field("file", "file", "FILE", &PendingChange::file),
                               text_field("section", "section", "SECTION", &PendingChange::section),
                               text_field("key", "key", "KEY", &PendingChange::key)};
    // Index 2 is the key field, third in the list above; a reordering there must be followed here.
    f[2].cell = [](const PendingChange& c) { return c.key.empty() ? std::string("(section)") : c.key; };
    f[2].json = [](const PendingChange& c) { return c.key.empty() ? Json(nullptr) : json_text(c.key); };
    // Makes the old and the new column from one body. The lambdas capture the member pointers by
    // value, since they outlive this call.
    const auto side = [](const char* name, const char* column, bool PendingChange::*present,
                         std::string PendingChange::*value) {
      Field<PendingChange> field;
      field.label = field.key = name;
      field.column = column;
      field.text = [present, value](const PendingChange& c) {
        // A section has no value, only presence: an added section shows OLD "(absent)" and NEW
        // "(present)", and in JSON false and true.
        if (c.key.empty()) return std::string(c.*present ? "(present)" : "(absent)");
        return shown_value(c.*present, c.*value);
      };
      field.json = [present, value](const PendingChange& c) {
        if (c.key.empty()) return Json(c.*present);
        // Null means the key is not there; a key that is there with an empty value gives an empty
        // string.
        return c.*present ? json_text(c.*value) : Json(nullptr);
      };
      return field;
    };
    f.push_back(side("old", "OLD", &PendingChange::old_present, &PendingChange::old_value));
    f.push_back(side("new", "NEW", &PendingChange::new_present, &PendingChange::new_value));
    return f;
  }();
  return fields;
}

void report_save(const GlobalOptions& global, bool dry_run, const std::vector<admin::PendingChange>& changes,
                 Json document, bool list_changes) {
  if (global.json) {
    document["dry_run"] = dry_run;
    // After a plain commit save returns an empty vector without comparing, and an empty "changes"
    // list would wrongly say that nothing changed.
    if (dry_run || list_changes) document["changes"] = records_json(change_fields(), changes);
    print_json(document);
    return;
  }
  if (!dry_run && list_changes && !changes.empty())
    print_records(change_fields(), {"file", "section", "key", "old", "new"}, changes);
  if (!dry_run) {
    std::cout << "saved\n";
    return;
  }
  if (changes.empty()) {
    std::cout << "no changes\n";
  } else {
    print_records(change_fields(), {"file", "section", "key", "old", "new"}, changes);
  }
  std::cout << "dry run: nothing was saved\n";
}

}  // namespace bmx::cli
