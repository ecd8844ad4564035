// message_file_name and the translated places it falls back on.
#include "messages/file_name.hpp"

#include <cstring>

#include "messages/block_file.hpp"

namespace bmx {
namespace {

// The translation of `name`, empty when it is undefined, empty or fails.
std::string translation(const char* name) {
  // Every failure becomes an empty string, which lets the caller move on to its next choice.
  char buffer[256];
  ErrorRecord ignored;
  int n = translate_name(ignored, name, std::strlen(name), buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

void add_separator(std::string& dir) {
  if (!dir.empty() && dir.back() != '\\' && dir.back() != ':') dir += '\\';
}

}  // namespace

Status message_file_name(const char* product, const char* facility, const char* language, const char* directory,
                         std::string& path, ErrorRecord& error) {
  std::string out;
  // Any non-null directory, even an empty one, bypasses the translations; an empty one leaves a
  // bare file name.
  if (directory != nullptr) {
    out = directory;
  } else {
    out = product != nullptr && *product != 0 ? translation(product) : std::string();
    if (out.empty()) out = translation("UTILITY_MSG");
    if (out.empty()) {
      std::string home = translation("BRIMAX_HOME");
      if (home.empty()) home = "\\BMXWIN\\";
      // The separator has to come before the DBS part is appended: "C:\BMX" becomes "C:\BMX\DBS\".
      add_separator(home);
      std::string dbs = translation("BRIMAX_DBS");
      out = home + (dbs.empty() ? std::string("DBS\\") : dbs);
    }
  }
  add_separator(out);
  std::string fac = facility != nullptr ? facility : "";
  std::string lang = language != nullptr ? language : "";
  out += fac.substr(0, 5);
  // The whole text is compared before cutting, since three characters of the placeholder would be
  // "<la".
  out += lang == "<language>" ? std::string("*") : lang.substr(0, 3);
  out += ".MSB";
  // The limit counts the suffix too: a 243-character directory, an added backslash, 5 + 3 name
  // characters and ".MSB" make 256 and fail. path is left unchanged then.
  if (out.size() >= 256) {
    error.code = msb::kErrorName;
    error.os_error = 0;
    error.detail = 999;
    return kFailure;
  }
  path = out;
  return kOk;
}

}  // namespace bmx
