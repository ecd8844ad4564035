// Message boxes through the current application's backend; the owner window
// takes no input while its box is open.
#include "ui/message_box.hpp"

#include "ui/application.hpp"
#include "ui/busy_cursor.hpp"
#include "ui/dialog.hpp"

namespace bmx::ui {

int MessageBox(Dialog* owner, std::string_view text, std::string_view caption, MessageButtons buttons,
               MessageIcon icon, MessageDefault default_button) {
  Backend* backend = GetBackend();
  if (backend == nullptr) return 0;
  if (owner == nullptr) owner = Dialog::ActiveWindow();
  Dialog* top = owner ? owner->TopLevel() : nullptr;
  if (top != nullptr) top->Block(true);
  const BusyCursorPause pause;  // the person answers with the normal cursor
  const int answer = backend->ShowMessageBox(
      MessageBoxRequest{std::string(text), std::string(caption), buttons, icon, default_button}, top);
  if (top != nullptr && top->IsOpen()) top->Block(false);
  return answer;
}

int MessageBox(std::string_view text, MessageButtons buttons, MessageIcon icon, MessageDefault default_button) {
  const Application* app = GetApp();
  return MessageBox(nullptr, text, app ? app->GetAppName() : std::string(), buttons, icon, default_button);
}

int MessageBox(int string_id, MessageButtons buttons, MessageIcon icon, MessageDefault default_button) {
  const Application* app = GetApp();
  return MessageBox(app ? app->LoadString(string_id) : std::string(), buttons, icon, default_button);
}

}  // namespace bmx::ui
