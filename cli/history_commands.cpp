// Commands over the history of saves: history, history show N and restore N.
// Every save records the live files it replaced and those it made; restore
// makes the group and client files what one save left, as a new save.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "admin/api.hpp"
#include "cli/api_session.hpp"
#include "cli/commands.hpp"
#include "cli/output.hpp"
#include "cli/record.hpp"

namespace bmx::cli {
namespace {

// Lists the saves in the history, prints the changes of one save, or restores the files one save
// left. The add functions only register options and callbacks; the work runs later, when CLI11 has
// parsed the command line and calls the callback. Each callback works inside run_reporting, so a
// CommandError thrown by check becomes the error line and exit status 1. The field table built
// here serves both the listing and the single record, in text and in JSON.
const Fields<admin::HistoryEntry>& entry_fields() {
  using admin::HistoryEntry;
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const Fields<HistoryEntry> fields = [] {
    Fields<HistoryEntry> f;
    // The two functions give the same number in two forms: save 12 is the string "12" for text
    // output and the number 12 in JSON.
    Field<HistoryEntry> number{"number", "number", "N", [](const HistoryEntry& e) { return std::to_string(e.sequence); },
                               [](const HistoryEntry& e) { return Json(e.sequence); }, {}, {}};
    f.push_back(number);
    f.push_back(text_field("time", "time", "TIME", &HistoryEntry::time));
    f.push_back(text_field("user", "user", "USER", &HistoryEntry::user));
    f.push_back(text_field("host", "host", "HOST", &HistoryEntry::host));
    f.push_back(text_field("source", "source", "SOURCE", &HistoryEntry::source));
    f.push_back({"changes", "changes", "CHANGES", [](const HistoryEntry& e) { return std::to_string(e.changes); },
                 [](const HistoryEntry& e) { return Json(e.changes); }, {}, {}});
    return f;
  }();
  return fields;
}

void add_history(CLI::App& app, GlobalOptions& global) {
  auto* cmd = app.add_subcommand(
      "history", "List the saves kept in the history (newest first): number, time, user, host, what made it, "
                 "number of changes");
  add_common_options(cmd, global);
  // Plain "history" is a command of its own, so having no subcommand is valid.
  cmd->require_subcommand(0, 1);
  // The option writes into this number during parsing, after this function has returned; the copy
  // held by the callback of show keeps it alive.
  auto number = std::make_shared<long>(0);
  auto* show = cmd->add_subcommand("show", "Print the changes of save N (file, section, key, old, new)");
  add_common_options(show, global);
  show->add_option("N", *number, "Save number ('bmxadmin history' lists them)")->required()->check(CLI::PositiveNumber);
  cmd->callback([&global, cmd, show] {
    // CLI11 runs the callback of the parent command too; without this return, "history show 3"
    // would also print the whole listing.
    if (cmd->got_subcommand(show)) return;
    run_reporting(global, [&] {
      ApiSession api;
      std::vector<admin::HistoryEntry> entries;
      std::string message;
      check(admin::history_get(entries, message), "listing the history of saves", message);
      // Only the text form gets this sentence; with --json an empty history still goes to
      // print_listing.
      if (!global.json && entries.empty()) {
        std::cout << "no saves in the history\n";
        return;
      }
      print_listing(global, entry_fields(), {"number", "time", "user", "host", "source", "changes"}, entries);
    });
  });
  show->callback([&global, number] {
    run_reporting(global, [&] {
      ApiSession api;
      admin::HistoryEntry entry;
      std::vector<admin::PendingChange> changes;
      std::string message;
      check(admin::history_entry_get(*number, entry, changes, message),
            "reading save " + std::to_string(*number) + " of the history", message);
      if (global.json) {
        Json document = record_json(entry_fields(), entry);
        // The entry's own field of this name is a count; here the key gets the array of change
        // records.
        document["changes"] = records_json(change_fields(), changes);
        print_json(document);
        return;
      }
      print_record(entry_fields(), entry);
      std::cout << "\n";
      print_records(change_fields(), {"file", "section", "key", "old", "new"}, changes);
    });
  });
}

void add_restore(CLI::App& app, GlobalOptions& global) {
  struct Args {
    long number = 0;
    bool dry_run = false;
  };
  // The options are bound to the members of this object and the callback shares its ownership, so
  // it outlives this function.
  auto args = std::make_shared<Args>();
  auto* cmd = app.add_subcommand(
      "restore", "Make the group and client files what they were right after save N, as one new save; clients "
                 "that registered since are kept");
  add_common_options(cmd, global);
  cmd->add_option("N", args->number, "Save number ('bmxadmin history' lists them)")
      ->required()
      ->check(CLI::PositiveNumber);
  add_dry_run_option(cmd, args->dry_run);
  cmd->callback([&global, args] {
    run_reporting(global, [&] {
      ApiSession api;
      const std::string n = std::to_string(args->number);
      // The callback in main has already set the plain command name; this replaces it with one
      // that has the number, such as "restore 12", and so must come before save.
      admin::history_source_name("restore " + n);
      const auto changes = save(args->dry_run, [&] {
        // Registrations waiting are merged first, so the restore keeps them.
        std::vector<std::string> names;
        std::string message;
        check(admin::clients_get(names, message), "merging newly registered clients", message);
        // Both calls share this string; a text left by the merge must not be reported as the
        // reason a restore failed.
        message.clear();
        check(admin::restore_to_working(args->number, message), "restoring save " + n, message);
      });
      if (!global.json) std::cout << (args->dry_run ? "restoring save " : "restored save ") << n << "\n";
      report_save(global, args->dry_run, changes, {{"restored", args->number}});
    });
  });
}

}  // namespace

// The callbacks keep a reference to the global options, which must therefore outlive the parsing.
void add_history_commands(CLI::App& app, GlobalOptions& global) {
  add_history(app, global);
  add_restore(app, global);
}

}  // namespace bmx::cli
