// export and apply: the whole administrable store as one JSON document, and
// a document applied as the desired state in one save (checked in full before
// anything is written, its plan printed first).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/api_session.hpp"
#include "cli/arguments.hpp"
#include "cli/commands.hpp"
#include "cli/known_names.hpp"
#include "cli/output.hpp"
#include "cli/store_document.hpp"
#include "platform/sysio.hpp"

namespace bmx::cli {
namespace {

// How many notes about read-only facts are printed one by one; the rest are counted.
constexpr std::size_t kNotesShown = 20;

// The document's text from FILE, or from standard input for "-".
std::string read_document(const std::string& file) {
  // Names the source in every error below, so a failure on "-" speaks of standard input instead of
  // a file called "-".
  const std::string doing = "reading the document " + (file == "-" ? std::string("from standard input") : file);
  if (file == "-") {
    std::ostringstream text;
    text << std::cin.rdbuf();
    // Only a read error counts as a failure. Empty input gives an empty text, which is left to the
    // parser to judge.
    if (std::cin.bad()) fail(doing, "standard input cannot be read");
    return text.str();
  }
  const int fd = sys::open(file, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) fail(doing, "there is no such file");
    fail(doing, std::strerror(errno));
  }
  std::string text;
  char buf[65536];
  for (;;) {
    // A read may return fewer bytes than asked for, so only 0 ends the loop.
    const ssize_t n = sys::read(fd, buf, sizeof buf);
    if (n < 0) {
      // Kept before the close, which may overwrite errno.
      const int err = errno;
      (void)sys::close(fd);
      fail(doing, std::strerror(err));
    }
    if (n == 0) break;
    // Appended by length, so a NUL byte in the file does not cut the text short.
    text.append(buf, static_cast<std::size_t>(n));
  }
  (void)sys::close(fd);
  return text;
}

// Warnings do not count: two warnings and one error give 1, and warnings alone give 0, which lets
// the command go on.
std::size_t error_count(const std::vector<DocumentProblem>& problems) {
  std::size_t n = 0;
  for (const DocumentProblem& p : problems) n += p.warning ? 0 : 1;
  return n;
}

// Every problem of the document on standard error, one line each, with its
// place; errors end the command before anything is written.
void report_problems(const std::string& shown_file, const std::vector<DocumentProblem>& problems) {
  // Pushes out what was already printed, so that the two streams keep their order when both go to
  // one terminal.
  std::cout.flush();
  for (const DocumentProblem& p : problems)
    std::cerr << "bmxadmin: " << (p.warning ? "warning: " : "") << shown_file << ": " << printable(p.place) << ": "
              << printable(p.text) << "\n";
  // Counted after the loop, so that one run shows every problem before fail throws.
  const std::size_t errors = error_count(problems);
  if (errors > 0)
    fail("checking the document " + shown_file,
         std::to_string(errors) + (errors == 1 ? " error" : " errors") + " in the document; nothing was written");
}

// Notes never stop the command. With 25 of them, 20 are printed and the last line counts the other
// 5; with exactly 20 there is no such line.
void report_notes(const std::string& shown_file, const std::vector<std::string>& notes) {
  std::cout.flush();
  for (std::size_t i = 0; i < notes.size() && i < kNotesShown; ++i)
    std::cerr << "bmxadmin: note: " << shown_file << ": " << printable(notes[i]) << "\n";
  if (notes.size() > kNotesShown)
    std::cerr << "bmxadmin: note: " << shown_file << ": " << notes.size() - kNotesShown
              << " more read-only facts differ from the store\n";
}

// Prints JSON with or without --json, since the document is the command's whole output.
void add_export(CLI::App& app, GlobalOptions& global) {
  auto* cmd = app.add_subcommand(
      "export", "Print the whole store as one JSON document: configurations, conflict resolution, each client's "
                "configurations, and read-only facts (clients' systems and settings, installed products); "
                "'bmxadmin apply' takes it back. Only reads");
  add_common_options(cmd, global);
  cmd->callback([&global] {
    run_reporting(global, [&] {
      ApiSession api;
      const StoreState state = read_store_state();
      // These warnings go to standard error, which keeps standard output a single JSON document
      // that can be redirected to a file.
      for (const std::string& name : state.refused_clients)
        std::cerr << "bmxadmin: warning: client section " << in_quotes(printable(name))
                  << " of clients.INI is a name the store cannot hold; left out of the document\n";
      print_json(export_document(state));
    });
  });
}

void add_apply(CLI::App& app, GlobalOptions& global) {
  // Held through a shared pointer, because the options write into its fields during parsing and
  // the callback reads them after this function has returned.
  struct Args {
    std::string file;
    bool dry_run = false;
    bool prune = false;
  };
  auto args = std::make_shared<Args>();
  auto* cmd = app.add_subcommand(
      "apply", "Make the store match a document in the form 'bmxadmin export' prints: create and change "
               "configurations, set the listed clients' configurations, change the conflict resolution, in one "
               "save. The whole document is checked first; any error and nothing is written. The plan is printed "
               "before the save");
  add_common_options(cmd, global);
  cmd->add_option("FILE", args->file, "The document (- for standard input)")->required();
  add_dry_run_option(cmd, args->dry_run);
  cmd->add_flag("--prune", args->prune,
                "Also delete the configurations the document does not name (without it they are kept)");
  cmd->callback([&global, args] {
    run_reporting(global, [&] {
      const Args& a = *args;
      const std::string shown = a.file == "-" ? std::string("(standard input)") : a.file;
      // Read and parsed before the session opens, so an unreadable file fails without touching the
      // API. Problems found by the parser are not reported yet: planning adds its own to the same
      // list, and report_problems shows them together.
      const std::string text = read_document(a.file);
      std::vector<DocumentProblem> problems;
      const ParsedDocument document = parse_document(text, problems);
      ApiSession api;
      // The products' labels and versions only serve to compare the document's facts about them.
      const DocJson& tree = document.json;
      // The document may still be malformed here, so each level is tested before it is entered; on
      // a const tree, operator[] must not be used with a key that is missing.
      const bool product_facts = tree.is_object() && tree.contains("facts") && tree["facts"].is_object() &&
                                 tree["facts"].contains("products");
      const StoreState state = read_store_state(product_facts);
      ApplyPlan plan = plan_document(document, state, a.prune, true, problems);
      report_problems(shown, problems);
      report_notes(shown, plan.notes);
      std::vector<admin::PendingChange> changes;
      // An empty plan skips the save protocol altogether: no edit is begun and nothing is
      // committed.
      if (!plan.empty()) {
        changes = save(
            a.dry_run,
            [&] {
              // Again under the store lock when another save changed the store in between.
              if (store_unchanged(state)) {
                // The usual case: the state the plan was made from still holds, so the plan is
                // applied as it was checked.
                apply_plan(plan);
                return;
              }
              std::vector<DocumentProblem> again;
              // Moved out first because the assignment below replaces the whole plan. The first
              // plan's notes have already been printed and stay the ones it carries.
              std::vector<std::string> notes = std::move(plan.notes);
              // Plans the same document against the store as it is now. The plan is captured by
              // reference, so the output after the save describes this one.
              plan = plan_document(document, read_store_state(false), a.prune, false, again);
              plan.notes = std::move(notes);
              // Warnings alone are not repeated here. With an error, report_problems throws out of
              // the callback before apply_plan, and the save ends without a commit.
              if (error_count(again) > 0) report_problems(shown, again);
              apply_plan(plan);
            },
            true);
      }
      if (!global.json)
        for (const std::string& line : plan_lines(plan, a.prune)) std::cout << line << "\n";
      // The plan goes into the report for JSON only; in text mode report_save does not use the
      // document, so an empty object will do.
      Json report = global.json ? Json{{"plan", plan_json(plan)}} : Json::object();
      if (plan.empty()) {
        if (global.json) {
          // Gives a run without changes the same "dry_run" and "changes" keys that report_save
          // adds for a run with some, so scripts can read both alike.
          report["dry_run"] = a.dry_run;
          report["changes"] = Json::array();
          print_json(report);
        } else {
          std::cout << "no changes; nothing was saved\n";
        }
        return;
      }
      // The final true matches the one given to save: there it has the differences collected even
      // when committing, here it has them printed.
      report_save(global, a.dry_run, changes, std::move(report), true);
    });
  });
}

}  // namespace

void add_document_commands(CLI::App& app, GlobalOptions& global) {
  add_export(app, global);
  add_apply(app, global);
}

}  // namespace bmx::cli
