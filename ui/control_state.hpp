// The model of one control of an open dialog: everything a person can see of
// it. Control handles (control.hpp) change it; backends draw it.
#pragma once
#include <string>

#include "resources/resource_module.hpp"
#include "ui/geometry.hpp"
#include "ui/item_list.hpp"

namespace bmx::ui {

class Dialog;

struct ControlState {
  res::ControlKind kind = res::ControlKind::kLText;
  int id = res::kUnnamedControl;
  Rect rect;             // pixels, in the dialog's client coordinates
  Rect base_rect;        // the template's place: rect at the dialog's minimum size
  std::string text;      // caption or edit text (UTF-8, '&' marks a mnemonic as in the script)
  bool enabled = true;
  bool visible = true;
  int check = 0;         // check and radio buttons: 0 or 1
  ItemList items;        // combo and list boxes
  int cur_sel = -1;      // combo boxes: the chosen entry, -1 for none
  int anchor = -1;       // list boxes: the item a Shift+click selects from, -1 for none
  int icon = 0;          // icon controls: the module's icon number
  Dialog* owner = nullptr;

  [[nodiscard]] bool IsButton() const {
    return kind == res::ControlKind::kPushButton || kind == res::ControlKind::kDefPushButton ||
           kind == res::ControlKind::kCheckBox || kind == res::ControlKind::kRadioButton;
  }
  [[nodiscard]] bool IsPushButton() const {
    return kind == res::ControlKind::kPushButton || kind == res::ControlKind::kDefPushButton;
  }
  // Takes the focus when clicked or tabbed to.
  [[nodiscard]] bool TakesFocus() const {
    return IsButton() || kind == res::ControlKind::kEdit || kind == res::ControlKind::kComboBox ||
           kind == res::ControlKind::kListBox;
  }
};

}  // namespace bmx::ui
