// The manual page and the bash completion, both written from the command
// definitions at build time; the hidden name listing the completion calls;
// and --dry-run before the command's name.
#include "cli/doc_commands.hpp"

#include <iostream>
#include <memory>
#include <set>
#include <vector>

#include "cli/api_session.hpp"
#include "cli/arguments.hpp"
#include "cli/known_names.hpp"
#include "cli/output.hpp"

namespace bmx::cli {
namespace {

using Options = std::vector<const CLI::Option*>;

// The commands shown in --help (a hidden one has an empty group).
std::vector<const CLI::App*> visible_commands(const CLI::App& app) {
  // With a filter, get_subcommands returns the matching commands defined under the app, in the
  // order of their definition. Without one it returns only those the parse has chosen, which is
  // the form pass_dry_run_on relies on.
  return app.get_subcommands([](const CLI::App* sub) { return !sub->get_group().empty(); });
}

// CLI11 sets a flag to expect zero values, which separates "--prune" from "--wait SECONDS". The
// usage lines use this to leave out a value name, and the completion to know whether the next word
// belongs to the option.
bool is_flag(const CLI::Option* o) { return o->get_expected_max() == 0; }
// Takes the first long name, else the first short one: "-h,--help" gives "--help". It needs a
// named option, since a purely positional one has both lists empty and front() would be undefined;
// own_options therefore tests `positional` before calling it.
std::string long_name(const CLI::Option* o) {
  return o->get_lnames().empty() ? "-" + o->get_snames().front() : "--" + o->get_lnames().front();
}
std::string type_name(const CLI::Option* o) {
  // Without what the validators append ("SECONDS:FLOAT in [0 - 86400]" => "SECONDS").
  const std::string t = o->get_type_name().substr(0, o->get_type_name().find(':'));
  // A plain string option has the type TEXT, which tells a reader nothing:
  // "TEXT:{configs,clients}" is cut to "TEXT" and comes out as "VALUE". A type without a colon is
  // kept whole, because find() then returns npos.
  return t.empty() || t == "TEXT" ? "VALUE" : t;
}

// The names of the options every command shares (those of the program
// itself); --dry-run is a command's own, listed with each command that has it.
std::set<std::string> shared_names(const CLI::App& app) {
  std::set<std::string> names;
  // own_options drops whatever is in this set. With --dry-run in it, no command's entry in the
  // manual would show which commands take the option.
  for (const CLI::Option* o : app.get_options())
    if (long_name(o) != "--dry-run") names.insert(long_name(o));
  return names;
}

// A command's own options: named ones that are not shared, and its positionals.
Options own_options(const CLI::App& cmd, const std::set<std::string>& shared, bool positional) {
  Options out;
  for (const CLI::Option* o : cmd.get_options()) {
    // The caller gets one kind at a time, so a usage line can put the positionals right after the
    // command and leave the named options to the list below it.
    if (o->get_group().empty() || o->get_positional() != positional) continue;
    if (!positional && shared.count(long_name(o))) continue;
    out.push_back(o);
  }
  return out;
}

// Text for roff: backslashes and dashes escaped, a leading dot or quote made harmless.
std::string roff(const std::string& text) {
  std::string out;
  // One pass over the characters keeps an added backslash from being escaped again: "--dry-run"
  // becomes "\-\-dry\-run". Replacing dashes first and backslashes afterwards would spoil the
  // escapes just written.
  for (char c : text) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  // roff takes a line that starts with a dot or an apostrophe as a request and would not print it
  // as text. "\&" is a character of no width that moves the mark off the start of the line.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

// The text must come in raw: it is escaped first and the font codes are put around it afterwards.
// Text that already holds font codes would have them printed as plain characters. "\fR" goes back
// to roman, not to the font used before, so calls must not be nested.
std::string bold(const std::string& text) { return "\\fB" + roff(text) + "\\fR"; }
std::string italic(const std::string& text) { return "\\fI" + roff(text) + "\\fR"; }

std::string option_usage(const CLI::Option* o) {
  // For a positional the name alone is shown: a required FILE stays "FILE", an optional one
  // becomes "[FILE]", and an optional one taking several values "[FILE ...]", with the dots inside
  // the brackets.
  if (o->get_positional()) {
    std::string u = italic(o->get_name());
    if (o->get_items_expected_max() > 1) u += " ...";
    return o->get_required() ? u : "[" + u + "]";
  }
  std::string u = bold(long_name(o));
  if (!is_flag(o)) u += " " + italic(type_name(o));
  return u;
}

void man_options(std::string& out, const Options& options) {
  for (const CLI::Option* o : options) {
    // .TP takes the next line as the tag and what follows as the indented body, so the usage must
    // fill exactly one line and the description must start on the next.
    out += ".TP\n" + option_usage(o) + "\n" + roff(o->get_description()) + "\n";
  }
}

// Each command under `prefix`, depth first: usage line, description, options.
void man_commands(std::string& out, const CLI::App& parent, const std::string& prefix,
                  const std::set<std::string>& shared) {
  for (const CLI::App* cmd : visible_commands(parent)) {
    const std::string path = prefix.empty() ? cmd->get_name() : prefix + " " + cmd->get_name();
    const auto subs = visible_commands(*cmd);
    // A command with visible sub-commands gets no entry of its own and only lends its name to the
    // path: "config" is not listed, but "config show" is. Its description and options are
    // therefore not printed either.
    if (!subs.empty()) {
      man_commands(out, *cmd, path, shared);
      continue;
    }
    const Options named = own_options(*cmd, shared, false);
    std::string usage = bold(path);
    // Positionals appear in the order of their definition, which is also the order in which the
    // parser fills them.
    for (const CLI::Option* o : own_options(*cmd, shared, true)) usage += " " + option_usage(o);
    if (!named.empty()) usage += " [" + italic("options") + "]";
    out += ".SS " + usage + "\n" + roff(cmd->get_description()) + "\n";
    if (!named.empty()) {
      // .RS and .RE must stay paired; without the closing one, each command with options would
      // push the rest of the page further to the right.
      out += ".RS\n";
      man_options(out, named);
      out += ".RE\n";
    }
  }
}

// manual_page appends this text as it is, without roff(), so dashes and backslashes must be
// escaped by hand here ("\-" and "\e"). The plain raw-string delimiter ends at the first closing
// parenthesis followed by a double quote, so the text cannot contain that pair.
const char kManFiles[] = R"(.TP
\fIDIR\fB/WIN.INI\fR
The workstation's Windows profile, in the directory \fB\-\-windows\-dir\fR names
(default \fI~/.config/brimax\fR). Read: section [Brimax] key BMX_CONFIG names the
configuration file; section [Drives] maps drive letters to host directories
(\fBS=/srv/share\fR); \fBZ:\fR is / unless mapped.
.TP
\fBBRIMAX.INI\fR
The configuration file BMX_CONFIG names. Read: [Shared Brimax] SHARED_BRIMAX_HOME
(the shared home), [Brimax] BRIMAX_HOME, NLS_LANG (the language) and BMXINST (where
the message files are).
.TP
\fIHOME\fB\eBMXINST\egroups.INI\fR, \fIHOME\fB\eBMXINST\eclients.INI\fR
The live store: configurations and clients. Read by every command; replaced only at
the commit of a save.
.TP
\fIHOME\fB\eBMXINST\egroupst.INI\fR, \fIHOME\fB\eBMXINST\eclientst.INI\fR
The working files a save writes before it copies them over the live files.
.TP
\fIHOME\fB\eBMXINST\ehistory\e\fINNNNNN\-TIME\fR
One folder per save (a command, the dialog application's OK, a merge of
registrations, a restore): the live files it replaced (groups.INI, clients.INI),
those it made (groups.NEW, clients.NEW) and journal.INI (number, time, user, host,
what made it, number of changes). The last 100 are kept; [Shared Brimax]
HISTORY_KEEP=\fIN\fR in \fIHOME\fB\eBrimax.INI\fR changes the number.
\fBhistory\fR lists them, \fBrestore\fR goes back to one.
.TP
\fIHOME\fB\eBMXINST\ewindows.RGS\fR, \fIHOME\fB\eCLIENTS\e\fICLIENT\fB.RGS\fR
The installer's registry files: the products of the home and of one client. Only read.
.TP
\fIHOME\fB\eCLIENTS\enewclnts.INI\fR
Registrations written by workstations; \fBclients\fR merges them into clients.INI and
keeps text that is not a registration aside in \fBnewclnts.BAD\fR.
.TP
\fB/usr/share/bmxadmin\fR
The program's data: the compiled message files (bxn*.MSB), the language resource
modules (kvxres*.dll) and the help file of the dialog application; a build keeps
them beside the executable.
)";

// Between .nf and .fi roff keeps the line breaks; without them the commands would be filled into
// one paragraph. This text too is appended unescaped, so the dashes of an option are written "\-"
// to be copied from the page as real dashes.
const char kManExamples[] = R"(.nf
# Try it on a copy of the bundled sample installation
bmxadmin sample /tmp/inst
bmxadmin \-\-windows\-dir /tmp/inst/windows configs
# Or on a fresh temporary copy, removed afterwards
bmxadmin \-\-sample clients
# What putting a workstation into a configuration would change, then do it
bmxadmin \-\-dry\-run assign Engineering LAB\-01
bmxadmin assign Engineering LAB\-01
# One client as JSON, for scripts
bmxadmin \-\-json client show ENG\-02
# Where a client's role and executable home come from
bmxadmin client show MGR\-01 \-\-explain
# The saves kept, what save 3 changed, and going back to what it left
bmxadmin history
bmxadmin history show 3
bmxadmin restore 3 \-\-dry\-run
# The store as a document: export it, edit it, see the plan, apply it
bmxadmin export > store.json
bmxadmin apply \-\-dry\-run store.json
bmxadmin apply store.json
# From standard input; also delete the configurations the document leaves out
bmxadmin apply \-\-prune \- < store.json
# Find what would make the tool or the workstations misbehave
bmxadmin check
.fi
)";

// Completion tables, keyed by the command's words ("bmxadmin config set"):
// the command tree, each command's options, the options that take a value,
// and which positionals are configuration or client names.
void completion_tables(std::string& out, const CLI::App& parent, const std::string& path,
                       const std::set<std::string>& shared, std::set<std::string>& valued) {
  std::string words;
  for (const CLI::App* cmd : visible_commands(parent)) words += (words.empty() ? "" : " ") + cmd->get_name();
  // A command without sub-commands still gets an entry, with an empty list. The script tests that
  // value for being non-empty to choose between offering sub-command names and completing
  // positionals.
  out += "  [\"" + path + "\"]=\"" + words + "\"\n";
  for (const CLI::App* cmd : visible_commands(parent)) {
    const std::string sub = path + " " + cmd->get_name();
    completion_tables(out, *cmd, sub, shared, valued);
  }
  // The set gathers names from the whole tree, so an option several commands define appears once.
  // The script looks an option up by name alone, whatever the command, so one name has to take a
  // value everywhere or nowhere.
  for (const CLI::Option* o : parent.get_options())
    if (!o->get_positional() && !is_flag(o)) valued.insert(long_name(o));
}

void completion_options(std::string& out, const CLI::App& parent, const std::string& path,
                        const std::set<std::string>& shared) {
  std::string words;
  // Unlike the manual's entries, this list keeps the options shared by all commands, so "--json"
  // is also offered after a command's name. The call for the program itself yields the entry used
  // before any command has been typed.
  for (const CLI::Option* o : parent.get_options())
    if (!o->get_positional() && !o->get_group().empty()) words += (words.empty() ? "" : " ") + long_name(o);
  out += "  [\"" + path + "\"]=\"" + words + "\"\n";
  for (const CLI::App* cmd : visible_commands(parent))
    completion_options(out, *cmd, path + " " + cmd->get_name(), shared);
}

// For each command, the kind of each positional: "config", "client" (from its
// validator), "file" or "-"; the last one repeats when it takes several.
void completion_positionals(std::string& out, const CLI::App& parent, const std::string& path) {
  for (const CLI::App* cmd : visible_commands(parent)) {
    const std::string sub = path + " " + cmd->get_name();
    std::string kinds;
    for (const CLI::Option* o : cmd->get_options()) {
      if (!o->get_positional()) continue;
      std::string kind = "-";
      for (const char* name : {"config", "client"}) {
        // get_validator has no "not found" result but throws, so the exception is the ordinary
        // answer "no" here. The const_cast is needed because the lookup is a non-const member;
        // nothing is changed through it.
        try {
          (void)const_cast<CLI::Option*>(o)->get_validator(name);
          kind = name;
        } catch (const CLI::OptionNotFound&) {
        }
      }
      // These two tests come after the validator lookup so that they override its result;
      // "register" comes last and wins over both.
      if (o->get_name() == "FILE" || o->get_name() == "DIR") kind = "file";
      if (cmd->get_name() == "register") kind = "-";  // a new workstation's name
      kinds += (kinds.empty() ? "" : " ") + kind;
    }
    // A command without positionals gets no entry, and the script then returns without offering
    // anything.
    if (!kinds.empty()) out += "  [\"" + sub + "\"]=\"" + kinds + "\"\n";
    completion_positionals(out, *cmd, sub);
  }
}

}  // namespace

std::string manual_page(const CLI::App& app) {
  // Literal pieces go into the page as written, while bold() and italic() escape what they are
  // given. An option name placed in the text should therefore go through bold(), which takes care
  // of its dashes.
  const std::set<std::string> shared = shared_names(app);
  std::string out;
  // BMX_VERSION is joined to its neighbours by literal concatenation, so it has to be defined as a
  // quoted string; anything else does not compile.
  out += ".TH BMXADMIN 1 \"\" \"bmxadmin " BMX_VERSION "\" \"User Commands\"\n";
  out += ".SH NAME\nbmxadmin \\- administer a shared Brimax client installation\n";
  out += ".SH SYNOPSIS\n.B bmxadmin\n[" + italic("options") + "] " + italic("COMMAND") + " [" + italic("ARGS") +
         " ...]\n.br\n.B bmxadmin\n[" + bold("--windows-dir") + " " + italic("DIR") + " | " + bold("--sample") +
         "]\n";
  out += ".SH DESCRIPTION\n" + bold("bmxadmin") +
         " is the administrator's tool for a shared installation of the Brimax client software. The administrator groups products into named configurations, assigns workstations (clients) to "
         "them, and the tool keeps every client's effective role and executable home consistent. Everything "
         "lives in INI files and registry files on the share, read and written in place.\n.PP\n"
         "With a command it runs that command and exits; with none it opens the dialog application (it needs a "
         "display). Stored paths are DOS texts: drive letters come from [Drives] of WIN.INI and every path "
         "component is matched without regard to case. The process environment is never read for settings.\n"
         ".PP\nEvery command that changes the store writes the working files and then copies them over the live "
         "files; with " +
         bold("--dry-run") + " it stops before that and prints what would change.\n";
  out += ".SH OPTIONS\n" + bold("--windows-dir") + ", " + bold("--json") + ", " + bold("--sample") + " and " +
         bold("--wait") + " may stand before the command's name or after it; " + bold("--dry-run") +
         " before it or after the name of a command that changes the store.\n";
  // The program's options are collected directly, because own_options with `shared` would drop
  // these very names.
  Options top;
  for (const CLI::Option* o : app.get_options())
    if (!o->get_positional()) top.push_back(o);
  man_options(out, top);
  out += ".SH COMMANDS\nEvery command also takes " + bold("--help") + ".\n";
  man_commands(out, app, "", shared);
  out += ".SH EXIT STATUS\n.TP\n.B 0\nDone (for " + bold("check") + ": no problems found).\n.TP\n.B 1\n"
         "A failure, reported on standard error as \\(lqbmxadmin: \\fIwhat it was doing\\fR: \\fImessage\\fR\\(rq "
         "(with " + bold("--json") + " also an object \\(lqerror\\(rq on standard output); for " + bold("check") +
         ": problems found; for " + bold("locations") + ": a location not found.\n.TP\n.B 2\nA usage error.\n";
  out += ".SH ENVIRONMENT\n.TP\n.BR LC_ALL \", \" LC_CTYPE \", \" LANG\n"
         "Only the character set of the locale: when it is UTF-8, texts from the store, the registry files and "
         "the message files are printed converted into UTF-8 from the character set NLS_LANG names; any other "
         "locale gets them as stored. " +
         bold("--json") + " output is UTF-8 either way.\n";
  out += ".SH FILES\n";
  out += kManFiles;
  out += ".SH EXAMPLES\n";
  out += kManExamples;
  out += ".SH SEE ALSO\nThe README of the source distribution: \\(lqUsing your own installation\\(rq.\n";
  return out;
}

std::string bash_completion(const CLI::App& app) {
  const std::set<std::string> shared = shared_names(app);
  std::set<std::string> valued;
  std::string out = "# bash completion for bmxadmin " BMX_VERSION " (written by 'bmxadmin help-completion')\n";
  // The -g keeps the tables global even when the script is sourced from inside a function, as
  // on-demand loading of completions does. A plain declare would make them local there, and they
  // would be gone when the completion runs.
  out += "declare -gA _bmxadmin_commands=(\n";
  // This call also fills `valued`, so it has to run before the loop that writes _bmxadmin_valued.
  completion_tables(out, app, "bmxadmin", shared, valued);
  out += ")\ndeclare -gA _bmxadmin_options=(\n";
  completion_options(out, app, "bmxadmin", shared);
  out += ")\ndeclare -gA _bmxadmin_positionals=(\n";
  completion_positionals(out, app, "bmxadmin");
  out += ")\n_bmxadmin_valued=\"";
  for (const std::string& name : valued) out += " " + name;
  // The list starts and ends with a space so that a search for " --role " finds whole names only
  // and not the beginning of a longer one.
  out += " \"\n";
  const auto choices = [](const std::vector<std::string>& list) {
    std::string words;
    for (const std::string& w : list) words += (words.empty() ? "" : " ") + w;
    return words;
  };
  // A value-taking option without a case here makes the function print nothing, so no candidates
  // are offered for it.
  out += "_bmxadmin_choices() {\n  case $1 in\n";
  out += "    --role) echo \"" + choices(kRoles) + "\" ;;\n";
  out += "    --exe-home) echo \"" + choices(kExeHomes) + "\" ;;\n";
  out += "    --selection) echo \"" + choices(kSelections) + "\" ;;\n";
  out += "  esac\n}\n";
  // The BASH delimiter is needed because the script contains a closing parenthesis followed by a
  // quote. _bmxadmin first completes the value of a value-taking option before the cursor.
  // Otherwise it walks the earlier words: one that names a sub-command of the current path extends
  // the path, any other counts as a positional, and options are skipped with their values. With
  // kinds "config client" and two positionals typed, kinds[2] is unset, so the last kind, client,
  // is used again.
  out += R"BASH(# Configuration or client names of the store --windows-dir (or --sample) names.
_bmxadmin_names() {
  local -a where=()
  local i
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      --windows-dir) where=(--windows-dir "${COMP_WORDS[i+1]/#\~/$HOME}") ;;
      --windows-dir=*) where=(--windows-dir "${COMP_WORDS[i]#*=}") ;;
      --sample) where=(--sample) ;;
    esac
  done
  "${COMP_WORDS[0]}" "${where[@]}" names "$1" 2>/dev/null
}
_bmxadmin() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  local path=bmxadmin positional=0 i word
  if [[ " $_bmxadmin_valued " == *" $prev "* ]]; then
    case $prev in
      --windows-dir|--resource-dir) mapfile -t COMPREPLY < <(compgen -d -- "$cur") ;;
      *) mapfile -t COMPREPLY < <(compgen -W "$(_bmxadmin_choices "$prev")" -- "$cur") ;;
    esac
    return
  fi
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ $word == -* ]]; then
      [[ $word != *=* && " $_bmxadmin_valued " == *" $word "* ]] && ((i++))
      continue
    fi
    if [[ " ${_bmxadmin_commands[$path]} " == *" $word "* ]]; then
      path="$path $word"
    else
      ((positional++))
    fi
  done
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "${_bmxadmin_options[$path]}" -- "$cur")
    return
  fi
  if [[ -n ${_bmxadmin_commands[$path]} ]]; then
    mapfile -t COMPREPLY < <(compgen -W "${_bmxadmin_commands[$path]}" -- "$cur")
    return
  fi
  local -a kinds=(${_bmxadmin_positionals[$path]})
  ((${#kinds[@]})) || return
  local kind=${kinds[positional]:-${kinds[-1]}}
  case $kind in
    config) mapfile -t COMPREPLY < <(compgen -W "$(_bmxadmin_names configs)" -- "$cur") ;;
    client) mapfile -t COMPREPLY < <(compgen -W "$(_bmxadmin_names clients)" -- "$cur") ;;
    file) mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
  esac
}
complete -F _bmxadmin bmxadmin
)BASH";
  return out;
}

void pass_dry_run_on(CLI::App& app) {
  // Called without a filter, get_subcommands gives the commands the parse has chosen, so the loop
  // follows "config", then "set", down to the innermost one. It must therefore run after the
  // command words have been parsed.
  CLI::App* command = &app;
  while (!command->get_subcommands().empty()) command = command->get_subcommands().front();
  // When no command was chosen, `command` is still the app, whose own --dry-run must not be
  // mistaken for a command's. That case ends in the same usage error as a command without the
  // option.
  CLI::Option* option = command == &app ? nullptr : command->get_option_no_throw("--dry-run");
  if (option == nullptr)
    throw CLI::ValidationError("--dry-run", "only a command that changes the store takes --dry-run (config set, "
                                            "config delete, conflict set, assign, unassign, restore, apply)");
  // The option was also given after the command's name, so its result is already there and a
  // second one is not added.
  if (option->count() > 0) return;
  // add_result only stores the text; run_callback converts it and sets the variable the command's
  // flag is bound to. Without the second call the command would still see false.
  option->add_result("true");
  option->run_callback();
}

void add_doc_commands(CLI::App& app, GlobalOptions& global) {
  auto* man = app.add_subcommand("help-man", "Print the manual page bmxadmin(1), roff");
  man->group("");
  // The page is made when the command runs, not when it is registered, so commands added to the
  // app later are included as well. The callback holds a reference, so the app must outlive it.
  man->callback([&app] { std::cout << manual_page(app); });

  auto* completion = app.add_subcommand("help-completion", "Print the bash completion script");
  completion->group("");
  completion->callback([&app] { std::cout << bash_completion(app); });

  // Quiet by design: the completion must never print an error into the command line being typed.
  auto which = std::make_shared<std::string>();
  // WHAT is bound to the string `which` points to, and the parse writes there long after this
  // function has returned. The copy of the shared pointer in the callback keeps the string alive
  // until then.
  auto* names = app.add_subcommand("names", "Print the configuration or client names, one a line");
  names->group("");
  add_common_options(names, global);
  names->add_option("WHAT", *which, "configs or clients")->required()->check(CLI::IsMember({"configs", "clients"}));
  names->callback([which] {
    try {
      ApiSession api;
      const std::vector<std::string> list =
          *which == "configs" ? configuration_names() : every_client_name("listing the clients");
      // Printing starts only when the whole list has been read, so a failure while reading leaves
      // no partial list on standard output.
      for (const std::string& name : list) std::cout << name << "\n";
    } catch (const CommandError&) {
      // CLI11's exit handling returns the code of a RuntimeError without printing a message, so
      // the caller sees status 1 and no text.
      throw CLI::RuntimeError(1);
    }
  });
}

}  // namespace bmx::cli
