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
// The button Enter presses: the first (OK, Yes) or the second (No).
enum class MessageDefault { kFirst, kSecond };

struct MessageBoxRequest {
  std::string text;
  std::string caption;
  MessageButtons buttons = MessageButtons::kOk;
  MessageIcon icon = MessageIcon::kNone;
  MessageDefault default_button = MessageDefault::kFirst;
};

// Shows the box over the active window of the current application, its
// caption the application name; blocks until the person answers.
// A question that destroys or drops work passes MessageDefault::kSecond, so
// that Enter answers No.
int MessageBox(std::string_view text, MessageButtons buttons = MessageButtons::kOk,
               MessageIcon icon = MessageIcon::kNone, MessageDefault default_button = MessageDefault::kFirst);
// The same with the text of a string of the resource module.
int MessageBox(int string_id, MessageButtons buttons = MessageButtons::kOk, MessageIcon icon = MessageIcon::kNone,
               MessageDefault default_button = MessageDefault::kFirst);
// With an explicit caption and owner (null: the active window).
int MessageBox(Dialog* owner, std::string_view text, std::string_view caption, MessageButtons buttons,
               MessageIcon icon, MessageDefault default_button = MessageDefault::kFirst);

}  // namespace bmx::ui
