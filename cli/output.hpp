// How the administration commands print: aligned text for an administrator,
// one JSON document for scripts, and the single error line of a failed
// command ("bmxadmin: <what it was doing>: <message text>").
#pragma once
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/commands.hpp"
#include "platform/status.hpp"

namespace bmx::cli {

// Fields keep the order they are written in, so the output reads the same every time.
using Json = nlohmann::ordered_json;

// A step of a command that failed: what the command was doing, the API's
// message text (empty when the failure has none), its message number (0 when
// none) and the status (0 for a condition the command line finds itself, such
// as a configuration that does not exist).
struct CommandError {
  std::string doing;
  std::string message;
  int message_number = 0;
  Status status = kOk;
};

// Throws a CommandError unless `status` is 0. A filled `message` comes with the
// API's last message number; an empty one means the failure had no message.
void check(Status status, const std::string& doing, const std::string& message = {});
// The CommandError check throws, for a failure whose message number and
// detail were kept (not the API's last ones).
[[nodiscard]] CommandError api_error(Status status, const std::string& doing, const std::string& message,
                                     int message_number, const std::string& detail);
// Prints a failure the command went on after, as run_reporting prints the
// one that ends a command: "bmxadmin: <doing>: <message>" on standard error.
void report_problem(const CommandError& e);
// Throws a CommandError for a condition found by the command line: `text` is the message.
[[noreturn]] void fail(const std::string& doing, const std::string& text);

// What a status stands for:  22 => "status 22 (no such file or directory)".
[[nodiscard]] std::string status_text(Status status);

// Runs a command's work, then prints the API's notices on standard error, one
// line each ("bmxadmin: warning: <text>"; with --json too). A CommandError is
// reported after them (the error line on standard error; with --json also
// {"error": {...}} on standard output) and ends the program with exit status 1.
void run_reporting(const GlobalOptions& global, const std::function<void()>& work);

// Flushes standard output at the end of a command: 0, or 1 after a message on
// standard error when it could not be written (a full disk, a closed pipe).
[[nodiscard]] int finish_output();

// `key: value` lines, the values aligned after the longest key.
void print_fields(const std::vector<std::pair<std::string, std::string>>& fields);
// A table: the header row, then the rows, columns two blanks apart; the last
// column is not padded. No rows: only the header.
void print_table(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows);
// One line of such a table, for a caller that found the column widths itself
// (the widest cell of each column, header included):
//   widths {4, 2}, cells {"ab", "c"} => "ab    c"
void print_table_row(const std::vector<std::size_t>& widths, const std::vector<std::string>& cells);
// The document on standard output, indented by two, with a final line break.
void print_json(const Json& document);
// A JSON array printed as print_json prints it, one element at a time:
// begin, then element() for each (made and dropped in turn, so the whole
// document is never held), then end. No elements: "[]".
class JsonArrayPrinter {
 public:
  void element(const Json& value);
  void end();

 private:
  bool any_ = false;
};

// A stored text (from the store, a registry file, a message file) as the
// terminal shows it. Stored texts are bytes in the set NLS_LANG names; when
// the locale's character set (LC_ALL, LC_CTYPE, LANG) is UTF-8 they are
// converted into UTF-8, any other locale gets the bytes as they are.
//   NLS_LANG GERMAN, LANG=C.UTF-8:  "Gr\xFC\xDFe" => "Grüße";  LANG=C: unchanged
[[nodiscard]] std::string shown(std::string_view stored);
// True when the locale's character set is UTF-8 (read once per process).
[[nodiscard]] bool terminal_is_utf8();
// The columns a text takes on the terminal: characters on a UTF-8 terminal,
// else bytes:  "M\xC3\xBCller" => 6 (UTF-8 terminal), 7 (other locales).
[[nodiscard]] std::size_t shown_width(std::string_view text);

// A stored text as a JSON string. Texts on the share are bytes in the
// workstations' character set: valid UTF-8 stays as it is; anything else is
// read byte for byte as ISO 8859-1, so no text is lost or refused.
[[nodiscard]] Json json_text(std::string_view bytes);
// A list of names as a JSON array of strings.
[[nodiscard]] Json json_list(const std::vector<std::string>& names);
// Names for a text line: "a, b, c"; no names: "(none)".
[[nodiscard]] std::string joined(const std::vector<std::string>& names);

}  // namespace bmx::cli
