// Test helpers of the framework layer: a resource module parsed from a
// script in the test, an application object to hold it, and the script of
// the dialogs the tests open.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "resources/resource_script.hpp"
#include "ui/application.hpp"

namespace bmx::ui::test {

inline std::shared_ptr<const res::ResourceModule> ParseModule(std::string_view script) {
  auto module = std::make_shared<res::ResourceModule>();
  res::ScriptError error;
  EXPECT_TRUE(res::parse_resource_script(script, *module, error)) << error.text();
  return module;
}

class TestApp : public Application {};

// 100: every kind of control a person acts on (the behaviour table's dialog),
//      and a sorted combo box.
// 200 / 201 / 202: a main window with a frame and two child pages.
// 300: OK and Cancel, no default button. 301: nothing but a text.
inline constexpr std::string_view kTestScript = R"(
STRINGTABLE
BEGIN
    7       "Seven"
    0xE000  "Test Application"
END

100 DIALOG 10, 10, 250, 150
CAPTION "Behaviour"
STYLE SYSMENU | MINIMIZEBOX
BEGIN
    LISTBOX         10, 4, 4, 80, 56
    LISTBOX         11, 90, 4, 80, 56, SORT
    COMBOBOX        20, 4, 66, 80, 60
    EDITTEXT        30, 90, 66, 80, 12
    CHECKBOX        "&Check", 40, 4, 86, 60, 10
    RADIOBUTTON     "&One", 41, 4, 100, 60, 10
    RADIOBUTTON     "&Two", 42, 4, 114, 60, 10
    PUSHBUTTON      "&Push", 50, 90, 86, 50, 14
    PUSHBUTTON      "Off", 51, 90, 104, 50, 14, DISABLED
    PUSHBUTTON      "Hidden", 52, 146, 104, 50, 14, HIDDEN
    DEFPUSHBUTTON   "OK", 1, 190, 4, 50, 14
    PUSHBUTTON      "Cancel", 2, 190, 22, 50, 14
    COMBOBOX        21, 90, 124, 80, 40, SORT
END

200 DIALOG 0, 0, 200, 140
CAPTION "Main"
STYLE SYSMENU | MINIMIZEBOX
BEGIN
    COMBOBOX        1021, 4, 4, 100, 60
    FRAME           1022, 4, 24, 192, 96
    DEFPUSHBUTTON   "OK", 1, 4, 124, 40, 14
    PUSHBUTTON      "Cancel", 2, 50, 124, 40, 14
END

201 DIALOG 0, 0, 100, 60
STYLE CHILD
BEGIN
    COMBOBOX        1019, 4, 4, 80, 60
    PUSHBUTTON      "Seven", 7, 4, 24, 40, 14
END

202 DIALOG 0, 0, 100, 60
STYLE CHILD
BEGIN
    EDITTEXT        1023, 4, 4, 80, 12
END

300 DIALOG 0, 0, 100, 40
CAPTION "Plain"
BEGIN
    PUSHBUTTON      "OK", 1, 4, 20, 40, 14
    PUSHBUTTON      "Cancel", 2, 50, 20, 40, 14
    EDITTEXT        5, 4, 4, 80, 12
    CHECKBOX        "c", 6, 4, 4, 10, 10
END

301 DIALOG 0, 0, 100, 40
BEGIN
    LTEXT           "Nothing to press", -1, 4, 4, 80, 8
END
)";

}  // namespace bmx::ui::test
