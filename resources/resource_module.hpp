// A language resource module as the program holds it once loaded: the string
// table, the dialog templates with their numbered controls, and the icons.
// Loading it from a resource script is resource_script.hpp's job.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace bmx::res {

// The kinds of control a dialog template can hold.
enum class ControlKind {
  kLText,          // static text, left-aligned
  kCText,          // static text, centred
  kRText,          // static text, right-aligned
  kGroupBox,       // a captioned rectangle drawn around other controls
  kFrame,          // a plain rectangle (also used only to mark a place)
  kIcon,           // an icon of the module
  kPushButton,
  kDefPushButton,  // the push button that Enter presses
  kCheckBox,
  kRadioButton,
  kEdit,           // single-line edit field
  kComboBox,       // drop-down list
  kListBox,        // multiple-selection list box
};

// Control styles (bits of ControlTemplate::styles).
inline constexpr unsigned kStyleDisabled = 1u << 0;  // created disabled
inline constexpr unsigned kStyleHidden = 1u << 1;    // created hidden
inline constexpr unsigned kStyleSort = 1u << 2;      // combo and list boxes: items kept sorted

// Dialog styles (bits of DialogTemplate::styles).
inline constexpr unsigned kDialogSysMenu = 1u << 0;      // has a system menu (and a close box)
inline constexpr unsigned kDialogMinimizeBox = 1u << 1;  // can be minimised
inline constexpr unsigned kDialogChild = 1u << 2;        // meant to be placed inside another dialog
inline constexpr unsigned kDialogThickFrame = 1u << 3;   // a person can resize it; the template's size is the minimum
inline constexpr unsigned kDialogMaximizeBox = 1u << 4;  // can be maximised

// The control number of controls that are never looked up.
inline constexpr int kUnnamedControl = -1;

struct ControlTemplate {
  ControlKind kind = ControlKind::kLText;
  int id = kUnnamedControl;
  int x = 0, y = 0, cx = 0, cy = 0;  // dialog units, relative to the dialog's client area
  std::string text;                  // caption (UTF-8); empty for kinds without one
  int icon = 0;                      // kIcon: the icon's number in the module
  unsigned styles = 0;
  int line = 0;  // line of the script it came from
};

struct DialogTemplate {
  int id = 0;
  int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
  std::string caption;
  std::string font_face;  // empty: the framework's default dialog font
  int font_points = 0;    // 0 with an empty face
  unsigned styles = 0;
  std::vector<ControlTemplate> controls;  // in script order (also the tab order)

  // The first control with that number, or null (never finds kUnnamedControl).
  [[nodiscard]] const ControlTemplate* control(int control_id) const;
};

// An icon: width x height pixels, row by row from the top, 0xAARRGGBB.
struct IconImage {
  int id = 0;
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
};

class ResourceModule {
 public:
  // Look-ups by number; null / false when the module has no such item.
  [[nodiscard]] const DialogTemplate* dialog(int id) const;
  [[nodiscard]] const IconImage* icon(int id) const;
  [[nodiscard]] bool string(int id, std::string& text) const;
  [[nodiscard]] const std::map<int, std::string>& strings() const { return strings_; }
  [[nodiscard]] const std::map<int, DialogTemplate>& dialogs() const { return dialogs_; }
  [[nodiscard]] const std::map<int, IconImage>& icons() const { return icons_; }

  // Builders used by the script loader; false when the number is taken.
  bool add_string(int id, std::string text);
  bool add_dialog(DialogTemplate dialog);
  bool add_icon(IconImage icon);

 private:
  std::map<int, std::string> strings_;
  std::map<int, DialogTemplate> dialogs_;
  std::map<int, IconImage> icons_;
};

}  // namespace bmx::res
