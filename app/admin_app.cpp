#include "app/admin_app.hpp"

#include <string>
#include <vector>

#include "admin/api.hpp"
#include "admin/names.hpp"
#include "app/admin_dialog.hpp"
#include "app/resource_ids.hpp"
#include "resources/module_file.hpp"
#include "ui/busy_cursor.hpp"
#include "ui/message_box.hpp"

namespace bmx::app {

Status CAdminApp::GetLanguage(std::string& abbreviation, std::string& message) {
  return admin::language_get(abbreviation, message);
}

bool CAdminApp::LoadModule(const std::string& file_name, std::shared_ptr<res::ResourceModule>& module) {
  std::string path;
  if (!res::find_module(file_name, path)) return false;
  auto loaded = std::make_shared<res::ResourceModule>();
  res::ScriptError error;
  if (!res::load_module(path, *loaded, error)) return false;
  module = std::move(loaded);
  return true;
}

bool CAdminApp::InitInstance() {
  SetDialogBkColor({192, 192, 192}, {0, 0, 0});
  api_open_ = admin::admin_init() == kOk;

  std::string abbreviation;
  std::string message;
  if (GetLanguage(abbreviation, message) != kOk) {
    ui::MessageBox("Could not get current language");
    return false;
  }
  std::shared_ptr<res::ResourceModule> module;
  std::string file = res::module_file_name(abbreviation);
  if (!LoadModule(file, module) && !admin::names_equal(abbreviation, "us")) {
    file = std::string(res::kFallbackModuleName);
    (void)LoadModule(file, module);
  }
  if (module == nullptr) {
    ui::MessageBox("Error loading resource file");
    ExitInstance();
    return false;
  }
  module_file_ = file;
  SetResourceModule(std::move(module));
  SetAppName(LoadString(kStrAppTitle));
  // The help in the module's language: the module names its file.
  const std::string help = LoadString(kStrHelpFile);
  SetHelpFilePath(res::help_file_path(help.empty() ? kDefaultHelpFileName : help));

  // The loads compare operating-system texts with the module's strings.
  bool loaded = false;
  {
    const ui::BusyCursor busy;
    loaded = cache_->LoadAll();
  }
  if (!loaded) {
    ExitInstance();
    return false;
  }
  // What the merge of new registrations refused or kept aside, in one box.
  const std::vector<std::string> notices = admin::admin_take_notices();
  if (!notices.empty()) {
    std::string text;
    for (const std::string& notice : notices) text += (text.empty() ? "" : "\n\n") + notice;
    ui::MessageBox(text, ui::MessageButtons::kOk, ui::MessageIcon::kExclamation);
  }
  return true;
}

int CAdminApp::Run() {
  for (bool reload = true; reload;) {
    {
      CAdminDialog main_window(*cache_, nullptr);
      reload = main_window.DoModal() == kIdReload;
      // The main window finished the administration API itself (OK or Cancel).
      if (!reload && main_window.HasEnded()) api_open_ = false;
    }
    // Everything the window shows, loaded again; the API stays open.
    if (reload) {
      const ui::BusyCursor busy;
      cache_ = std::make_unique<CDataCache>();
      reload = cache_->LoadAll();
    }
  }
  return ExitInstance();
}

int CAdminApp::ExitInstance() {
  SetResourceModule(nullptr);
  module_file_.clear();
  // Start-up that ended early leaves the API open; nothing was written.
  if (api_open_) {
    admin::admin_term();
    api_open_ = false;
  }
  return Application::ExitInstance();
}

}  // namespace bmx::app
