// Built-in English for the framework's standard strings.
#include "ui/framework_strings.hpp"

#include "ui/application.hpp"

namespace bmx::ui {

// Looks for a string in the application's resource module first and falls back to the English
// table here. The table also answers when there is no application object yet, and an id it lacks
// gives an empty string.
std::string FrameworkString(int id) {
  std::string text;
  if (const Application* app = GetApp(); app != nullptr && app->LoadString(id, text)) return text;
  switch (id) {
    case kStrSize: return "&Size";
    case kStrMove: return "&Move";
    case kStrMaximize: return "Ma&ximize";
    case kStrClose: return "&Close";
    case kStrOk: return "OK";
    case kStrCancel: return "Cancel";
    case kStrYes: return "&Yes";
    case kStrNo: return "&No";
    case kStrHelpMissing: return "The help file %s cannot be opened.";
    default: return {};
  }
}

}  // namespace bmx::ui
