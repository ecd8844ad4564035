// Text and JSON printing for the administration commands, and the error line.
#include "cli/output.hpp"

#include <langinfo.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "admin/api.hpp"
#include "cli/arguments.hpp"
#include "nls/charset_convert.hpp"
#include "nls/environment.hpp"
#include "platform/sysio.hpp"
#include "platform/text.hpp"

namespace bmx::cli {

CommandError api_error(Status status, const std::string& doing, const std::string& message, int message_number,
                       const std::string& detail) {
  CommandError error{doing, message, 0, status};
  if (!message.empty()) {
    error.message_number = message_number;
    // The file the message is about, where its text cannot name it.
    if (!detail.empty()) error.message += " (" + detail + ")";
  }
  // A path the failure could not reach because its drive maps to nothing usable.
  if (const std::string drive = sys::last_mapping_problem(); !drive.empty())
    error.message = (error.message.empty() ? status_text(status) : error.message) + " (" + drive + ")";
  return error;
}

void check(Status status, const std::string& doing, const std::string& message) {
  if (status == kOk) return;
  throw api_error(status, doing, message, admin::admin_last_message_number(), admin::admin_last_message_detail());
}

void fail(const std::string& doing, const std::string& text) { throw CommandError{doing, text, 0, kOk}; }

std::string status_text(Status status) {
  std::string text = "status " + std::to_string(status);
  // Success has a meaning in the table but never reaches an error line.
  const char* meaning = status != kOk ? status_meaning(status) : nullptr;
  if (meaning != nullptr) text += std::string(" (") + meaning + ")";
  return text;
}

void report_problem(const CommandError& e) {
  std::cout.flush();
  // A text with a message number is the API's, read from a message file.
  const std::string text = e.message.empty()          ? status_text(e.status)
                           : e.message_number != 0 ? shown(e.message)
                                                   : e.message;
  std::cerr << "bmxadmin: " << e.doing << ": " << text << "\n";
}

bool terminal_is_utf8() {
  // The program itself runs in the "C" locale: the user's locale is looked at
  // once for its character set and put back.
  static const bool utf8 = [] {
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    const std::string saved = current != nullptr ? current : "C";
    bool is_utf8 = false;
    if (std::setlocale(LC_CTYPE, "") != nullptr) {
      const char* codeset = nl_langinfo(CODESET);
      is_utf8 = codeset != nullptr && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
    }
    (void)std::setlocale(LC_CTYPE, saved.c_str());
    return is_utf8;
  }();
  return utf8;
}

std::string shown(std::string_view stored) {
  if (!terminal_is_utf8()) return std::string(stored);
  // The set of the language settings, once the administration API can read them.
  LanguageEnvironment env;
  if (language_environment(env) != kOk || env.charset_data == nullptr) return std::string(stored);
  return text_to_utf8(stored, *env.charset_data);
}

std::size_t shown_width(std::string_view text) {
  if (!terminal_is_utf8()) return text.size();
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

namespace {

// The notices of the command's operations, after its output. They quote
// names from the files: a control character is shown, not sent to the terminal.
void report_notices() {
  const std::vector<std::string> notices = admin::admin_take_notices();
  if (notices.empty()) return;
  std::cout.flush();
  for (const std::string& notice : notices) std::cerr << "bmxadmin: warning: " << shown(printable(notice)) << "\n";
}

}  // namespace

void run_reporting(const GlobalOptions& global, const std::function<void()>& work) {
  try {
    work();
    report_notices();
  } catch (const CommandError& e) {
    const std::string text = !e.message.empty() ? e.message : status_text(e.status);
    report_notices();
    report_problem(e);
    if (global.json) {
      Json error;
      error["doing"] = json_text(e.doing);
      error["message"] = json_text(text);
      // Only the fields the failure has: a condition the command line found has neither.
      if (e.message_number != 0) error["message_number"] = e.message_number;
      if (e.status != kOk) error["status"] = e.status;
      print_json(Json{{"error", error}});
    }
    throw CLI::RuntimeError(1);
  }
}

int finish_output() {
  errno = 0;
  std::cout.flush();
  const bool failed = !std::cout || std::fflush(stdout) != 0 || std::ferror(stdout);
  if (!failed) return 0;
  const int err = errno;
  std::cerr << "bmxadmin: writing the output: " << (err != 0 ? std::strerror(err) : "write error") << "\n";
  return 1;
}

void print_fields(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::size_t width = 0;
  for (const auto& [key, value] : fields) width = std::max(width, key.size());
  for (const auto& [key, value] : fields)
    std::cout << key << ":" << std::string(width - key.size() + 1, ' ') << value << "\n";
}

void print_table(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::size_t> widths(header.size(), 0);
  for (std::size_t c = 0; c < header.size(); ++c) widths[c] = shown_width(header[c]);
  for (const auto& row : rows)
    for (std::size_t c = 0; c < row.size() && c < widths.size(); ++c)
      widths[c] = std::max(widths[c], shown_width(row[c]));
  print_table_row(widths, header);
  for (const auto& row : rows) print_table_row(widths, row);
}

void print_table_row(const std::vector<std::size_t>& widths, const std::vector<std::string>& cells) {
  std::string out;
  for (std::size_t c = 0; c < cells.size(); ++c) {
    out += cells[c];
    if (c + 1 < cells.size()) out.append(widths[c] - shown_width(cells[c]) + 2, ' ');
  }
  // Trailing blanks of empty last cells say nothing.
  out.erase(out.find_last_not_of(' ') + 1);
  out += '\n';
  std::cout << out;
}

namespace {

std::string json_dump(const Json& value) {
  return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

void print_json(const Json& document) { std::cout << json_dump(document) << "\n"; }

void JsonArrayPrinter::element(const Json& value) {
  // An element of the array sits one level deeper: every line break of its
  // text is structure (strings hold theirs escaped), so each following line
  // gets the array's two blanks.
  const std::string text = json_dump(value);
  std::string out = any_ ? ",\n  " : "[\n  ";
  out.reserve(out.size() + text.size() + text.size() / 8);
  for (char c : text) {
    out += c;
    if (c == '\n') out += "  ";
  }
  std::cout << out;
  any_ = true;
}

void JsonArrayPrinter::end() {
  std::cout << (any_ ? "\n]\n" : "[]\n");
}

Json json_text(std::string_view bytes) {
  if (valid_utf8(bytes)) return Json(std::string(bytes));
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return Json(out);
}

Json json_list(const std::vector<std::string>& names) {
  Json list = Json::array();
  for (const std::string& name : names) list.push_back(json_text(name));
  return list;
}

std::string joined(const std::vector<std::string>& names) {
  if (names.empty()) return "(none)";
  std::string out;
  for (const std::string& name : names) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

}  // namespace bmx::cli
