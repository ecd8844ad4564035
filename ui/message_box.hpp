// Message boxes: a text, a caption (the application name unless given), one
// of the standard button sets and an icon; the answer is the id of the button
// pressed (kIdOk, kIdYes, kIdNo), or 0 when no box could be shown.
#pragma once
#include <string>
#include <string_view>

namespace bmx::ui {

class Dialog;

enum class MessageButtons { kOk, kYesNo };
enum class MessageIcon { kNone, kStop, kQuestion, kExclamation, kInformation };

struct MessageBoxRequest {
  std::string text;
  std::string caption;
  MessageButtons buttons = MessageButtons::kOk;
  MessageIcon icon = MessageIcon::kNone;
};

// Shows the box over the active window of the current application, its
// caption the application name; blocks until the person answers.
int MessageBox(std::string_view text, MessageButtons buttons = MessageButtons::kOk,
               MessageIcon icon = MessageIcon::kNone);
// The same with the text of a string of the resource module.
int MessageBox(int string_id, MessageButtons buttons = MessageButtons::kOk, MessageIcon icon = MessageIcon::kNone);
// With an explicit caption and owner (null: the active window).
int MessageBox(Dialog* owner, std::string_view text, std::string_view caption, MessageButtons buttons,
               MessageIcon icon);

}  // namespace bmx::ui
