// The resource script format of the language resource modules, and its parser.
//
//   script      = { stringtable | dialog | icon }
//   stringtable = "STRINGTABLE" "BEGIN" { number [","] text } "END"
//   dialog      = number "DIALOG" number "," number "," number "," number
//                 { "CAPTION" text | "FONT" number "," text | "STYLE" styles }
//                 "BEGIN" { control } "END"
//   control     = captioned text "," id "," rect [ "," styles ]
//               | "ICON" number "," id "," rect [ "," styles ]
//               | plain id "," rect [ "," styles ]
//   captioned   = "LTEXT" | "CTEXT" | "RTEXT" | "GROUPBOX" | "PUSHBUTTON"
//               | "DEFPUSHBUTTON" | "CHECKBOX" | "RADIOBUTTON"
//   plain       = "EDITTEXT" | "COMBOBOX" | "LISTBOX" | "FRAME"
//   rect        = x "," y "," width "," height          (dialog units)
//   styles      = word { "|" word }
//   icon        = number "ICON" "BEGIN" { "COLOR" text ( number | "NONE" ) } { "ROW" text } "END"
//
// Keywords are matched without regard to case. Numbers are decimal or 0x
// hexadecimal, optionally negative; texts are double-quoted UTF-8 with the
// escapes \n \t \\ \"; comments run from // to the end of the line or
// between /* and */. Control styles: DISABLED, HIDDEN, SORT (combo and list
// boxes). Dialog styles: SYSMENU, MINIMIZEBOX, CHILD,
// THICKFRAME (resizable), MAXIMIZEBOX. Control id -1 marks a
// control that is never looked up; other ids are unique within a dialog.
// An icon's COLOR lines name one-character keys and their 0xRRGGBB colour (or
// NONE, transparent); each ROW is one line of pixels, all rows the same length.
#pragma once
#include <string>
#include <string_view>

#include "resources/resource_module.hpp"

namespace bmx::res {

// Where and why a script was refused.
struct ScriptError {
  int line = 0;  // 1-based; 0 when the file itself could not be read
  std::string message;

  // "line N: message" (or the message alone for line 0).
  [[nodiscard]] std::string text() const;
};

// Limits of a script (also what the original host allowed, or close to it).
inline constexpr int kMaxControlsPerDialog = 255;
inline constexpr int kMaxIconSide = 64;

// Parses `script` into `module`. On failure `module` is left empty, `error`
// says where, and the result is false. A script that defines nothing is refused.
[[nodiscard]] bool parse_resource_script(std::string_view script, ResourceModule& module, ScriptError& error);

}  // namespace bmx::res
