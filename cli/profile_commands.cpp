// Commands that show what the profile operations return: profile get, set,
// sections and translate. Each prints three lines: the status, the count and
// the whole buffer the operation filled, escaped.
#include <iostream>
#include <string>
#include <vector>

#include "admin/api.hpp"
#include "cli/commands.hpp"
#include "cli/escape.hpp"
#include "cli/output.hpp"
#include "platform/host.hpp"
#include "platform/lookups.hpp"
#include "platform/profile.hpp"
#include "platform/text.hpp"
#include "platform/translate.hpp"

namespace bmx::cli {
namespace {

// Calls the profile and translate operations on raw buffers and prints what they return, and shows
// where the installation's files are found. Commands that read into a buffer first fill it with
// this nonzero byte, so a zero found afterwards was written by the operation. The returned count
// then decides how much of the buffer is printed. The profile subcommands share one ProfileArgs,
// which works because exactly one of them runs per invocation. The global options must be applied
// before these callbacks run.
constexpr unsigned char kSentinel = 0xFF;

// The two "given" flags tell an argument that was left out from one given as an empty string; the
// strings alone cannot.
struct ProfileArgs {
  std::string file;
  std::string section;
  bool section_given = false;
  std::size_t size = 1023;
  std::string host_variant = kHostVariant;
  std::string key;
  std::string value;
  bool value_given = false;
};

// The view carries its own length, so zero bytes inside the buffer are printed as well.
void print_result(long status, std::size_t count, std::string_view filled) {
  std::cout << "status " << status << "\n"
            << "count " << count << "\n"
            << "buffer " << escape_bytes(filled) << "\n";
}

// The extent of a buffer filled by a single value or a list: the count plus
// its zero byte, plus a second zero when a list was cut short (the buffer is
// prefilled with a sentinel, so an unwritten byte is never zero).
std::size_t filled_extent(const std::vector<char>& buf, std::size_t count, bool list) {
  if (buf.empty()) return 0;
  // Never goes past the buffer: with 8 bytes, a count of 6 gives 7 and a count of 7 or more gives
  // 8.
  std::size_t extent = std::min(count + 1, buf.size());
  // With 8 bytes and a count of 6, byte 7 is looked at; if it is zero, the extent grows from 7 to
  // 8.
  if (list && extent < buf.size() && buf[extent] == 0) ++extent;
  return extent;
}

// The result points into the string itself, so the string must outlive the call that uses it.
const char* or_null(const std::string& s, bool given) { return given ? s.c_str() : nullptr; }

}  // namespace

// An empty directory or a negative wait leaves the setting alone. The --wait option accepts
// nothing below 0, and 0 itself is passed on.
void apply_global_options(const GlobalOptions& global) {
  if (!global.windows_dir.empty()) host_set_windows_dir(global.windows_dir);
  if (global.wait >= 0) admin::edit_wait_set(global.wait);
}

void add_profile_commands(CLI::App& app, GlobalOptions& /*global*/) {
  auto* profile = app.add_subcommand("profile", "Show what the profile operations read and write");
  profile->require_subcommand(1);

  // Options write into this object during parsing and the callbacks read it later; their shared
  // copies keep it alive after this function returns.
  auto args = std::make_shared<ProfileArgs>();
  auto add_common = [&](CLI::App* cmd, bool with_size) {
    cmd->add_option("--file", args->file, "Profile file (DOS path text); default WIN.INI")->type_name("F");
    // A function instead of a plain binding, because it must also record that the option was
    // given. It captures the pointer by value since it runs after add_common's scope is gone.
    cmd->add_option_function<std::string>(
           "--section",
           [args](const std::string& s) {
             args->section = s;
             args->section_given = true;
           },
           "Section, or the separators of a text file; default none")
        ->type_name("S");
    if (with_size)
      cmd->add_option("--size", args->size, "Buffer size in bytes (default 1023)")->type_name("N");
    cmd->add_option("--host-variant", args->host_variant, "Host variant (default windows)")->type_name("V");
  };

  auto* get = profile->add_subcommand("get", "Read one key; an empty KEY lists the section's keys");
  add_common(get, true);
  get->add_option("KEY", args->key, "Key to read")->required();
  get->callback([args] {
    // With --size 0 the vector is empty, and filled_extent then returns 0.
    std::vector<char> buf(args->size, static_cast<char>(kSentinel));
    std::size_t count = 0;
    Status st = profile_get(args->key.c_str(), args->file.c_str(), or_null(args->section, args->section_given),
                            buf.data(), buf.size(), args->host_variant.c_str(), &count);
    bool list = args->key.empty();
    // Only a failure together with an unsupported host variant hides the buffer; any other failure
    // still shows what the count covers.
    std::size_t extent = st == kFailure && !host_variant_supported(args->host_variant.c_str())
                             ? 0
                             : filled_extent(buf, count, list);
    print_result(st, count, std::string_view(buf.data(), extent));
  });

  auto* set = profile->add_subcommand("set", "Write one key; no VALUE deletes it; an empty KEY deletes the section");
  add_common(set, false);
  set->add_option("KEY", args->key, "Key to write")->required();
  set->add_option_function<std::string>(
      "VALUE",
      [args](const std::string& v) {
        args->value = v;
        args->value_given = true;
      },
      "Value to write");
  set->callback([args] {
    Status st = profile_set(args->key.c_str(), or_null(args->value, args->value_given), args->file.c_str(),
                            or_null(args->section, args->section_given), args->host_variant.c_str());
    // Flushing here lets the printed status include a failure to write the file; a failed
    // profile_set keeps its own status.
    if (st == kOk) st = profile_flush();
    print_result(st, 0, {});
  });

  auto* sections = profile->add_subcommand("sections", "List the sections of a .ini file");
  sections->add_option("--size", args->size, "Buffer size in bytes (default 1023)")->type_name("N");
  sections->add_option("FILE", args->file, "Profile file (DOS path text)")->required();
  sections->callback([args] {
    std::vector<char> buf(args->size, static_cast<char>(kSentinel));
    std::size_t count = 0;
    Status st = profile_sections(args->file.c_str(), buf.data(), buf.size(), &count);
    // For other statuses just the first byte is shown: \0 if the operation ended the buffer there,
    // \xFF if it left the byte untouched.
    std::size_t extent = (st == kOk || st == kNoRoom) ? filled_extent(buf, count, true) : (buf.empty() ? 0 : 1);
    print_result(st, count, std::string_view(buf.data(), extent));
  });

  auto* locations = app.add_subcommand("locations", "Show where the installation's files are found");
  locations->callback([] {
    struct Row {
      const char* label;
      // All the look-ups share this signature, so a further location needs only another row.
      Status (*lookup)(std::string&);
    };
    const Row rows[] = {{"configuration file", config_file_path},  {"shared home", shared_home},
                        {"shared configuration file", shared_config_file}, {"clients directory", clients_directory},
                        {"new clients file", new_clients_file},    {"installer home", installer_home}};
    int missing = 0;
    for (const Row& row : rows) {
      std::string value;
      // Each row is looked up on its own, so one missing location does not hide the rest.
      Status st = row.lookup(value);
      std::cout << row.label << ": ";
      if (st == kOk) {
        std::cout << value << "  (" << host_path(value) << ")\n";
      } else {
        std::cout << "not found (status " << st << ")\n";
        ++missing;
      }
    }
    // Something not found is a failure, so that scripts can tell.
    if (missing > 0) {
      // Sends the rows out before the error line, which goes to another stream.
      std::cout.flush();
      std::cerr << "bmxadmin: locations: " << missing << (missing == 1 ? " location was" : " locations were")
                << " not found (WIN.INI [Brimax] BMX_CONFIG names the configuration file, which names the "
                   "others)\n";
      // The message is already printed; main takes the exit status from this exception and adds no
      // text.
      throw CLI::RuntimeError(1);
    }
  });

  auto* translate = app.add_subcommand("translate", "Translate a setting name (WIN.INI [Brimax], then BRIMAX.INI)");
  auto name = std::make_shared<std::string>();
  auto size = std::make_shared<std::size_t>(255);
  translate->add_option("NAME", *name, "Name to translate")->required();
  translate->add_option("--size", *size, "Buffer size in bytes, terminator included (default 255)")->type_name("N");
  translate->callback([name, size] {
    // The extra byte means that --size 0 still yields a buffer with one element.
    std::vector<char> buf(*size + 1, static_cast<char>(kSentinel));
    ErrorRecord error;
    // The default 255 leaves 254 for the text; testing for 0 first keeps the unsigned subtraction
    // from wrapping.
    std::size_t room = *size > 0 ? *size - 1 : 0;  // the caller leaves room for the terminator
    int result = translate_name(error, name->c_str(), name->size(), buf.data(), room);
    // A positive result is the length of the text; zero or a negative one counts as no text, but
    // is still printed as the status.
    std::size_t length = result > 0 ? static_cast<std::size_t>(result) : 0;
    if (*size > 0) buf[length] = 0;
    // The terminator is part of what is shown: a result of 3 prints count 3 and four bytes, the
    // last as \0. With --size 0 nothing is shown.
    print_result(result, length, std::string_view(buf.data(), *size > 0 ? length + 1 : 0));
    std::cout.flush();
    std::cerr << "error code " << error.code << " os_error " << error.os_error << " detail " << error.detail
              << "\n";
  });
}

}  // namespace bmx::cli
