// Finding and loading a language resource module file: its name for a
// language abbreviation, the directories it is looked for in, the existence
// check, and the load, which succeeds exactly when the file parses; and
// finding the help file the module names.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "resources/resource_module.hpp"
#include "platform/sysio.hpp"
#include "resources/resource_script.hpp"

namespace bmx::res {

// The module every language falls back to.
inline constexpr std::string_view kFallbackModuleName = "kvxresus.dll";

// Largest module file the loader reads.
inline constexpr std::size_t kMaxModuleBytes = sys::kMaxModuleBytes;

// "kvxres" + abbreviation + ".dll", for example "kvxresus.dll" for "us".
[[nodiscard]] std::string module_file_name(std::string_view abbreviation);

// The directory given by --resource-dir; empty (the default) means the
// program's data directories: the program directory, then
// <program directory>/../share/bmxadmin.
void set_module_dir(std::string dir);
[[nodiscard]] std::vector<std::string> module_dirs();

// The host path of the first existing file of that name in module_dirs(),
// its name matched without regard to case; false when none exists.
[[nodiscard]] bool find_module(std::string_view file_name, std::string& path);

// The help file path for `file_name` (a bare file name): ".\" + name when the current
// directory holds it, else the absolute host path of the first of
// module_dirs() that does, else ".\" + name (the viewer then says it cannot
// be opened). A file that exists but cannot be examined (a failure other
// than "no such file") is taken where it is, so that its error is shown.
//   "videzevd.hlp", only in the program directory => "/opt/bmx/bin/videzevd.hlp"
//   "videzev.hlp", in the current directory too    => ".\videzev.hlp"
[[nodiscard]] std::string help_file_path(std::string_view file_name);

// Reads and parses the module at `path`. A file that cannot be read, is not a
// regular file (never waited on), is larger than kMaxModuleBytes or does not
// parse is not loadable: false, with `error`
// saying why (line 0 for the file itself).
[[nodiscard]] bool load_module(const std::string& path, ResourceModule& module, ScriptError& error);

}  // namespace bmx::res
