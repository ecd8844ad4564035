// Look-ups and builders of a loaded language resource module.
#include "resources/resource_module.hpp"

#include <utility>

namespace bmx::res {

// Finds and stores a module's items in three maps keyed by number, so a string, a dialog and an
// icon may share one number. Adding relies on emplace, which keeps the first entry and reports
// false for a repeated number. Pointers handed out point into the maps and last only as long as
// the entry does.
const ControlTemplate* DialogTemplate::control(int control_id) const {
  if (control_id == kUnnamedControl) return nullptr;
  for (const ControlTemplate& c : controls)
    if (c.id == control_id) return &c;
  return nullptr;
}

const DialogTemplate* ResourceModule::dialog(int id) const {
  auto it = dialogs_.find(id);
  return it == dialogs_.end() ? nullptr : &it->second;
}

const IconImage* ResourceModule::icon(int id) const {
  auto it = icons_.find(id);
  return it == icons_.end() ? nullptr : &it->second;
}

// `text` is left untouched when the number is missing.
bool ResourceModule::string(int id, std::string& text) const {
  auto it = strings_.find(id);
  if (it == strings_.end()) return false;
  text = it->second;
  return true;
}

bool ResourceModule::add_string(int id, std::string text) {
  return strings_.emplace(id, std::move(text)).second;
}

bool ResourceModule::add_dialog(DialogTemplate dialog) {
  const int id = dialog.id;
  return dialogs_.emplace(id, std::move(dialog)).second;
}

bool ResourceModule::add_icon(IconImage icon) {
  const int id = icon.id;
  return icons_.emplace(id, std::move(icon)).second;
}

}  // namespace bmx::res
