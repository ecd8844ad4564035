// What a backend provides to the framework layer: the look of a dialog on a
// screen (font metrics, screen size), a view that draws each open dialog and
// turns what a person does into calls of input.hpp, message boxes and help.
// The model (dialogs and their control states) lives in ui/ itself.
#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "ui/geometry.hpp"
#include "ui/message_box.hpp"

namespace bmx::ui {

class Dialog;
struct ControlState;

// What changed in a control, for its view. `index` names the item for the
// item changes and is -1 otherwise.
enum class Change {
  kText,
  kEnabled,
  kVisible,
  kCheck,
  kItemInserted,
  kItemRemoved,
  kItemsReset,     // the items as a whole: replaced, emptied, or filtered anew
  kItemSelection,  // list box: one item's selection mark (index), or all of them (-1)
  kCurSel,         // combo box: the chosen entry
  kFocus,          // the control received the focus
  kRect,           // the control's rectangle (its window was resized)
};

// What changed in a dialog window, for its view.
// kDefaultButton: the push button Enter presses (Dialog::DefaultButtonState) changed.
// kTabOrder (top-level windows): a child dialog came, went or moved in
// Dialog::ControlsInTabOrder.
// kSize: the client size changed (position too, for a child dialog), and the
// rectangles of the controls with it. kMaximized: IsZoomed changed.
enum class DialogChange {
  kCaption,
  kVisible,
  kEnabled,
  kPosition,
  kMinimized,
  kSystemMenu,
  kIcon,
  kDefaultButton,
  kTabOrder,
  kSize,
  kMaximized,
};

// Average character width and height of a dialog's font, in pixels: a dialog
// unit is a quarter of the width horizontally and an eighth of the height vertically.
struct BaseUnits {
  int x = 6;
  int y = 13;
  friend bool operator==(const BaseUnits&, const BaseUnits&) = default;
};

// The help command: only the contents page is ever asked for.
enum class HelpCommand { kContents };

struct HelpRequest {
  std::string file;  // the application's help file path, as set
  HelpCommand command = HelpCommand::kContents;
  unsigned long data = 0;
};

class DialogView {
 public:
  virtual ~DialogView() = default;
  virtual void ControlChanged(const ControlState& control, Change change, int index) = 0;
  virtual void DialogChanged(DialogChange change) = 0;
  // Runs a modal dialog until EndModal (or returns at once if it was ended already).
  virtual void RunModal() = 0;
  virtual void EndModal(int result) = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Base units of a font; an empty face means the framework's default font.
  virtual BaseUnits DialogBaseUnits(std::string_view font_face, int font_points) = 0;
  virtual Size ScreenSize() = 0;
  // A view for a dialog whose model was just built (controls included); a
  // child dialog's parent already has its view.
  virtual std::unique_ptr<DialogView> CreateView(Dialog& dialog) = 0;
  // Returns the id of the button pressed.
  virtual int ShowMessageBox(const MessageBoxRequest& request, Dialog* owner) = 0;
  virtual void ShowHelp(const HelpRequest& request) = 0;
  // The wait cursor over every window of the program on / off (BusyCursor).
  virtual void SetBusyCursor(bool on) = 0;
};

}  // namespace bmx::ui
