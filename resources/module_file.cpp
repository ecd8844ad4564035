// Module file names, the data directories they are searched in, loading a
// module file through the script parser, and the help file's place.
#include "resources/module_file.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/host.hpp"
#include "platform/sysio.hpp"

namespace bmx::res {
namespace {

// Turns bare module and help file names into paths by trying the directories of module_dirs() in
// order, and passes the bytes of a module to the script parser. The directory override sits in one
// function-local static that set_module_dir writes and module_dirs reads at each call, so it must
// be set before the look-ups it is to affect. While it is empty, the host's data directories are
// searched instead.
std::string& module_dir_storage() {
  static std::string dir;
  return dir;
}

bool is_regular_file(const std::string& path) {
  struct stat st {};
  return sys::stat(path, st) == 0 && S_ISREG(st.st_mode);
}

// A help file is there: a regular file, or one whose examination fails for
// a reason other than its absence.
bool help_file_present(const std::string& path) {
  if (path.empty()) return false;
  struct stat st {};
  if (sys::stat(path, st) == 0) return S_ISREG(st.st_mode);
  return errno != ENOENT && errno != ENOTDIR;
}

}  // namespace

std::string module_file_name(std::string_view abbreviation) {
  return "kvxres" + std::string(abbreviation) + ".dll";
}

void set_module_dir(std::string dir) { module_dir_storage() = std::move(dir); }

std::vector<std::string> module_dirs() {
  if (!module_dir_storage().empty()) return {module_dir_storage()};
  return host_data_dirs();
}

bool find_module(std::string_view file_name, std::string& path) {
  // Only bare names are looked up; a '/' could lead out of the directory being searched. `path`
  // keeps its old value on failure.
  if (file_name.empty() || file_name.find('/') != std::string_view::npos) return false;
  for (const std::string& dir : module_dirs()) {
    const std::string candidate = host_resolve_case(dir + "/" + std::string(file_name));
    if (is_regular_file(candidate)) {
      path = candidate;
      return true;
    }
  }
  return false;
}

std::string help_file_path(std::string_view file_name) {
  const std::string relative = ".\\" + std::string(file_name);
  if (file_name.empty() || file_name.find_first_of("/\\") != std::string_view::npos) return relative;
  // host_path serves only the check; the caller gets the ".\" form itself.
  if (help_file_present(host_path(relative))) return relative;
  for (const std::string& dir : module_dirs()) {
    const std::string candidate = host_resolve_case(dir + "/" + std::string(file_name));
    if (help_file_present(candidate)) {
      std::error_code ec;
      const std::filesystem::path absolute = std::filesystem::absolute(candidate, ec);
      return ec ? candidate : absolute.string();
    }
  }
  return relative;
}

bool load_module(const std::string& path, ResourceModule& module, ScriptError& error) {
  module = ResourceModule();
  std::string bytes;
  const Status read = sys::read_file(path, bytes, kMaxModuleBytes);
  if (read != kOk) {
    // The size limit is recognised by errno, so nothing that may change errno can go between the
    // read and this test. The 1 MiB is fixed text and must follow kMaxModuleBytes.
    if (errno == EFBIG) error = {0, path + " is larger than 1 MiB"};
    else if (read == kNoSuchFile) error = {0, "cannot open " + path};
    else error = {0, "cannot read " + path + " (" + sys::last_error_text() + ")"};
    return false;
  }
  return parse_resource_script(bytes, module, error);
}

}  // namespace bmx::res
