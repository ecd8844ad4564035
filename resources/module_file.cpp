// Module file names, the data directories they are searched in, and loading
// a module file through the script parser.
#include "resources/module_file.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "platform/host.hpp"
#include "platform/sysio.hpp"

namespace bmx::res {
namespace {

std::string& module_dir_storage() {
  static std::string dir;
  return dir;
}

bool is_regular_file(const std::string& path) {
  struct stat st {};
  return sys::stat(path, st) == 0 && S_ISREG(st.st_mode);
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

bool load_module(const std::string& path, ResourceModule& module, ScriptError& error) {
  module = ResourceModule();
  std::string bytes;
  const Status read = sys::read_file(path, bytes, kMaxModuleBytes);
  if (read != kOk) {
    if (errno == EFBIG) error = {0, path + " is larger than 1 MiB"};
    else if (read == kNoSuchFile) error = {0, "cannot open " + path};
    else error = {0, "cannot read " + path + " (" + sys::last_error_text() + ")"};
    return false;
  }
  return parse_resource_script(bytes, module, error);
}

}  // namespace bmx::res
