// The API's life cycle around a command, the save protocol and the report of
// what a dry run would change.
#include "cli/api_session.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

#include "admin/api.hpp"
#include "platform/host.hpp"
#include "platform/sysio.hpp"

namespace bmx::cli {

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
    admin::admin_term();
    check(st, "opening the administration API");
  }
}

ApiSession::~ApiSession() { admin::admin_term(); }

void add_dry_run_option(CLI::App* command, bool& dry_run) {
  command->add_flag("--dry-run", dry_run,
                    "Make the change on the working files only and print what a save would change in "
                    "groups.INI and clients.INI; the live files stay as they are");
}

std::vector<admin::PendingChange> save(bool dry_run, const std::function<void()>& change) {
  std::string message;
  check(admin::edit_begin(message), "starting the edit (copying the live files over the working files)", message);
  change();
  std::vector<admin::PendingChange> changes;
  if (dry_run) {
    const Status st = admin::pending_changes(changes);
    admin::edit_end();
    check(st, "comparing the working files with the live files");
    return changes;
  }
  message.clear();
  check(admin::edit_commit(message), "saving (copying the working files over the live files)", message);
  return changes;
}

namespace {

// One object per changed key, or per section added or removed.
Json changes_json(const std::vector<admin::PendingChange>& changes) {
  Json list = Json::array();
  for (const admin::PendingChange& c : changes) {
    Json row;
    row["file"] = json_text(c.file);
    row["section"] = json_text(c.section);
    row["key"] = c.key.empty() ? Json(nullptr) : json_text(c.key);
    if (c.key.empty()) {
      // A whole section: whether it is there before and after.
      row["old"] = c.old_present;
      row["new"] = c.new_present;
    } else {
      row["old"] = c.old_present ? json_text(c.old_value) : Json(nullptr);
      row["new"] = c.new_present ? json_text(c.new_value) : Json(nullptr);
    }
    list.push_back(row);
  }
  return list;
}

}  // namespace

void report_save(const GlobalOptions& global, bool dry_run, const std::vector<admin::PendingChange>& changes,
                 Json document) {
  if (global.json) {
    document["dry_run"] = dry_run;
    if (dry_run) document["changes"] = changes_json(changes);
    print_json(document);
    return;
  }
  if (!dry_run) {
    std::cout << "saved\n";
    return;
  }
  if (changes.empty()) {
    std::cout << "no changes\n";
  } else {
    const auto shown = [](bool present, const std::string& value) {
      if (!present) return std::string("(absent)");
      return value.empty() ? std::string("\"\"") : value;
    };
    std::vector<std::vector<std::string>> rows;
    for (const admin::PendingChange& c : changes) {
      if (c.key.empty())
        rows.push_back({c.file, c.section, "(section)", c.old_present ? "(present)" : "(absent)",
                        c.new_present ? "(present)" : "(absent)"});
      else
        rows.push_back({c.file, c.section, c.key, shown(c.old_present, c.old_value), shown(c.new_present, c.new_value)});
    }
    print_table({"FILE", "SECTION", "KEY", "OLD", "NEW"}, rows);
  }
  std::cout << "dry run: nothing was saved\n";
}

}  // namespace bmx::cli
