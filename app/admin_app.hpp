// The application object of the dialog application: starts the
// administration API, finds and loads the language resource module
// (kvxres<language>.dll, falling back once to kvxresus.dll), takes the
// application name and the help file's name from it, loads the administration data and then runs the
// main window as the program's only window.
#pragma once
#include <memory>
#include <string>

#include "app/data_cache.hpp"
#include "platform/status.hpp"
#include "resources/resource_module.hpp"
#include "ui/application.hpp"

namespace bmx::app {

// The help file's name when the module names none. Each language module
// names its own in string kStrHelpFile: "videzev.hlp" (English),
// "videzevd.hlp" (German: the module's abbreviation after "videzev"). It is
// looked for in the current directory, then in the program's data
// directories (res::help_file_path).
inline constexpr const char* kDefaultHelpFileName = "videzev.hlp";

class CAdminApp : public ui::Application {
 public:
  CAdminApp() = default;

  // False (after its box, the program is to end) when there is no current
  // language, no loadable resource module or a load of the data failed.
  bool InitInstance() override;
  // Runs the main window modally, then ExitInstance, whose result it returns.
  // When the administrator chose to reload after a refused save, the data
  // are loaded afresh and the main window runs again.
  int Run() override;
  // Frees the resource module.
  int ExitInstance() override;

  [[nodiscard]] CDataCache& Cache() { return *cache_; }
  // The file name of the module in use (empty while none is loaded).
  [[nodiscard]] const std::string& ModuleFile() const { return module_file_; }

 protected:
  // The current language's abbreviation (the administration API's).
  virtual Status GetLanguage(std::string& abbreviation, std::string& message);
  // Finds `file_name` in the module directories and parses it; false when
  // it is missing or does not parse.
  virtual bool LoadModule(const std::string& file_name, std::shared_ptr<res::ResourceModule>& module);

 private:
  std::unique_ptr<CDataCache> cache_ = std::make_unique<CDataCache>();
  std::string module_file_;
  bool api_open_ = false;
};

}  // namespace bmx::app
