// translate_name: normalisation of the name, the WIN.INI look-up, and the
// line-by-line scan of the installer's configuration file (BRIMAX.INI).
#include "platform/translate.hpp"

#include <cstring>
#include <string>
#include <string_view>

#include "platform/host.hpp"
#include "platform/ini_cache.hpp"
#include "platform/sysio.hpp"
#include "platform/text.hpp"

namespace bmx {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Drops white space at both ends; each inner run becomes one space.
std::string normalise_name(std::string_view s) {
  std::string out;
  bool pending_space = false;
  for (char c : s) {
    if (is_space(c)) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    out += c;
  }
  return out;
}

// Drops white space at the start, turns every other white-space character into
// a space, and drops one white-space character that stands last.
std::string normalise_value(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size() && is_space(s[start])) ++start;
  std::string out(s.substr(start));
  for (char& c : out)
    if (is_space(c)) c = ' ';
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

void fail(ErrorRecord& error, std::int16_t code) {
  error.code = code;
  error.os_error = 0;
  error.detail = 9999;
}

// The configuration file to scan: BMX_CONFIG of WIN.INI [Brimax], else
// BRIMAX.INI from the current, the Windows and the program directory. Empty
// when there is none, and when WIN.INI or a BRIMAX.INI that is there cannot
// be read (the search must not go on to another one).
std::string configuration_file() {
  char buf[1024];
  std::size_t n = 0;
  if (ini_read_string(host_win_ini(), "Brimax", "BMX_CONFIG", "", buf, sizeof buf, n) != kOk) return {};
  std::string configured = normalise_value(std::string_view(buf, n));
  if (!configured.empty()) return host_path(configured);
  for (const std::string& dir : {std::string("."), host_windows_dir(), host_program_dir()}) {
    std::string candidate = host_resolve_case(dir + "/BRIMAX.INI");
    std::string bytes;
    const Status read = sys::read_file(candidate, bytes);
    if (read == kOk) return candidate;
    if (read != kNoSuchFile) return {};
  }
  return {};
}

// Scans lines of at most 255 bytes (ended by LF, a CR before it dropped, or by
// Ctrl-Z) for "name = value"; true with the text after the first "=".
bool scan_configuration(std::string_view bytes, std::string_view name, std::string& value) {
  constexpr std::size_t kLineMax = 255;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t end = pos;
    while (end < bytes.size() && end - pos < kLineMax && bytes[end] != '\n' && bytes[end] != 0x1a) ++end;
    std::string_view line = bytes.substr(pos, end - pos);
    pos = (end < bytes.size() && (bytes[end] == '\n' || bytes[end] == 0x1a)) ? end + 1 : end;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (equal_folded(normalise_name(line.substr(0, eq)), name)) {
      value.assign(line.substr(eq + 1));
      return true;
    }
  }
  return false;
}

}  // namespace

int translate_name(ErrorRecord& error, const char* name, std::size_t name_length, char* buffer,
                   std::size_t size) {
  if (!name || name_length == 0 || !buffer) {
    fail(error, kTranslateNoArgument);
    return -2;
  }
  if (name_length >= 32) {
    fail(error, kTranslateTooLong);
    return -2;
  }
  std::string wanted = normalise_name(std::string_view(name, strnlen(name, name_length)));

  char win[256];
  std::size_t n = 0;
  if (ini_read_string(host_win_ini(), "Brimax", wanted.c_str(), "", win, sizeof win, n) != kOk) {
    fail(error, kTranslateUndefined);
    return -1;
  }
  std::string translation;
  if (n > 0) {
    translation.assign(win, n);
  } else {
    std::string config = configuration_file();
    std::string bytes;
    if (config.empty() || ini_flush(config) != kOk || sys::read_file(config, bytes) != kOk ||
        !scan_configuration(bytes, wanted, translation)) {
      fail(error, kTranslateUndefined);
      return -1;
    }
  }
  translation = normalise_value(translation);
  if (translation.size() > size) {
    std::memcpy(buffer, translation.data(), size);
    fail(error, kTranslateTooLong);
    return -2;
  }
  std::memcpy(buffer, translation.data(), translation.size());
  error.code = 0;
  return static_cast<int>(translation.size());
}

}  // namespace bmx
