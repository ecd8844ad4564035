// check: runs the store check of admin/store_check.hpp and prints its
// findings, one line each ("FILE [SECTION]: what is wrong"), or with --json
// one document for scripts. Findings end the program with exit status 1, a
// clean store with 0; the command never writes.
#include "cli/check_command.hpp"

#include <ctime>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "admin/store_check.hpp"
#include "admin/store_lock.hpp"
#include "cli/api_session.hpp"
#include "cli/arguments.hpp"
#include "cli/output.hpp"

namespace bmx::cli {

// The work runs in two steps. Inside run_reporting the findings are gathered and printed; after
// it, their mere presence decides the exit status. A check that cannot run at all also ends with
// status 1, but with an error line from run_reporting.
void add_check_command(CLI::App& app, GlobalOptions& global) {
  // Shared because the callback runs after this function has returned: the option writes into this
  // value during parsing, and the callback's copy of the pointer keeps it alive.
  auto days = std::make_shared<long>(7);
  auto* cmd = app.add_subcommand(
      "check", "Check the store for what would make the tool or the workstations misbehave (unreadable lists, "
               "unknown configurations and products, duplicate sections, stale client settings, old "
               "registrations, names the store refuses, text in newclnts.INI that is not a registration, links "
               "or other files that are not regular where workstations write, text merges kept aside, "
               "interrupted merges and saves, incomplete registrations, a save that cannot be finished, the store "
               "lock); exit status 1 when it finds any. Only reads");
  add_common_options(cmd, global);
  cmd->add_option("--pending-days", *days,
                  "Report registrations waiting in newclnts.INI for more than DAYS days (default 7)")
      ->check(CLI::Range(0L, 100000L))
      ->type_name("DAYS");
  cmd->callback([&global, days] {
    // Declared outside the work so that the exit status can still be chosen from it once the
    // session is closed.
    std::vector<admin::StoreFinding> findings;
    run_reporting(global, [&] {
      ApiSession api;
      admin::StoreCheckOptions options;
      options.now = std::time(nullptr);
      // The option counts days, the check seconds: the default 7 becomes 7 * 86400 = 604800.
      options.pending_age_seconds = *days * 86400;
      std::string message;
      check(admin::store_check(options, findings, message), "checking the store", message);
      if (global.json) {
        Json list = Json::array();
        for (const admin::StoreFinding& f : findings)
          list.push_back({{"kind", admin::store_finding_kind_name(f.kind)},
                          {"file", json_text(f.file)},
                          {"section", f.section.empty() ? Json(nullptr) : json_text(f.section)},
                          {"text", json_text(f.text)}});
        print_json({{"clean", findings.empty()}, {"findings", list}});
        // Leaves only the inner lambda; the exit status below is still set for JSON output.
        return;
      }
      // Names come from the files: a control character in one is shown, not sent to the terminal.
      for (const admin::StoreFinding& f : findings)
        std::cout << shown(printable(f.file)) << (f.section.empty() ? "" : " [" + shown(printable(f.section)) + "]")
                  << ": " << shown(printable(f.text)) << "\n";
      if (findings.empty())
        std::cout << "no problems found\n";
      else
        std::cout << findings.size() << (findings.size() == 1 ? " problem" : " problems") << " found\n";
    });
    // Thrown after the session has ended and the notices are printed. main takes the 1 from a
    // RuntimeError without printing anything more.
    if (!findings.empty()) throw CLI::RuntimeError(1);
  });
}

// A lock that is broken and a store without a lock both exit with 0; holder.present tells them
// apart in the output.
void add_unlock_command(CLI::App& app, GlobalOptions& global) {
  auto force = std::make_shared<bool>(false);
  auto* cmd = app.add_subcommand(
      "unlock", "Break the store lock (store.LCK) that a save or merge left: a stale one (its process ended, its "
                "machine restarted, or it is older than 10 minutes); with --force also one that still looks held");
  add_common_options(cmd, global);
  cmd->add_flag("--force", *force, "Break the lock even while it looks held (only when its holder is surely gone)");
  cmd->callback([&global, force] {
    run_reporting(global, [&] {
      ApiSession api;
      admin::StoreLockHolder holder;
      const Status st = admin::store_unlock(*force, holder);
      // A refusal with a known holder gets a text that names the holder and points to --force. Any
      // other failure falls through to check, which reports the API's own message.
      if (st == kFailure && holder.present)
        fail("breaking the store lock", holder.describe() + " looks held: a save or merge may be at work; check "
                                                            "that its holder is gone, then use --force");
      check(st, "breaking the store lock");
      if (global.json) {
        // Without a lock this prints "broken": false and "lock": null, so both keys are present
        // either way.
        print_json({{"broken", holder.present}, {"lock", holder.present ? Json(json_text(holder.describe())) : Json(nullptr)}});
        return;
      }
      std::cout << (holder.present ? "broken: " + shown(printable(holder.describe())) : std::string("no store lock"))
                << "\n";
    });
  });
}

}  // namespace bmx::cli
