// The framework layer with no display, for tests. Modal dialogs and message
// boxes opened during a test are answered by handlers the test registers;
// every box shown and every modal dialog run is recorded, and so are help
// requests and the wait cursor's changes. Screen size and font base units
// are fixed values a test may set.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/backend.hpp"
#include "ui/dialog.hpp"
#include "ui/ids.hpp"
#include "ui/message_box.hpp"

namespace bmx::ui::headless {

struct MessageBoxRecord {
  MessageBoxRequest request;
  int answer = 0;
  bool answered_by_handler = false;  // false: no handler, the default button was pressed
};

struct ModalRecord {
  int template_id = 0;
  int result = 0;
  bool handled = false;  // false: no handler ran, or it left the dialog open
};

class HeadlessBackend : public Backend {
 public:
  // Acts on a modal dialog that has just been shown; it is to end it with
  // EndDialog (for example by a person's click). A dialog still open when
  // the handler returns is ended with kIdCancel and recorded as not handled.
  using ModalHandler = std::function<void(Dialog&)>;
  // Answers a message box with the id of a button of its set.
  using MessageBoxHandler = std::function<int(const MessageBoxRequest&)>;

  HeadlessBackend() = default;

  void SetScreenSize(Size size) { screen_ = size; }
  void SetBaseUnits(BaseUnits units) { units_ = units; }

  // Handler for every later modal run of template `template_id` (replaces one set before).
  void OnModal(int template_id, ModalHandler handler);
  // Handler for every later message box. Without one, a box is answered with
  // its first button (OK or Yes).
  void OnMessageBox(MessageBoxHandler handler) { box_handler_ = std::move(handler); }

  [[nodiscard]] const std::vector<MessageBoxRecord>& MessageBoxes() const { return boxes_; }
  [[nodiscard]] const std::vector<ModalRecord>& ModalRuns() const { return modals_; }
  [[nodiscard]] const std::vector<HelpRequest>& HelpRequests() const { return help_; }
  // Message boxes answered by default and modal dialogs not ended by their handler.
  [[nodiscard]] int Unanswered() const;
  void ClearRecords();

  // Backend
  BaseUnits DialogBaseUnits(std::string_view font_face, int font_points) override;
  Size ScreenSize() override { return screen_; }
  std::unique_ptr<DialogView> CreateView(Dialog& dialog) override;
  int ShowMessageBox(const MessageBoxRequest& request, Dialog* owner) override;
  void ShowHelp(const HelpRequest& request) override { help_.push_back(request); }
  void SetBusyCursor(bool on) override;

  // The wait cursor is shown now; every change of it, in order (true: on).
  [[nodiscard]] bool BusyCursorShown() const { return busy_; }
  [[nodiscard]] const std::vector<bool>& BusyCursorChanges() const { return busy_changes_; }
  // Runs on every change of the wait cursor, after it was recorded.
  void OnBusyCursor(std::function<void(bool)> handler) { busy_handler_ = std::move(handler); }

  // Called by the headless view of a modal dialog.
  void RunModal(Dialog& dialog);

 private:
  Size screen_{1024, 768};
  BaseUnits units_{6, 13};
  std::map<int, ModalHandler> modal_handlers_;
  MessageBoxHandler box_handler_;
  std::vector<MessageBoxRecord> boxes_;
  std::vector<ModalRecord> modals_;
  std::vector<HelpRequest> help_;
  bool busy_ = false;
  std::vector<bool> busy_changes_;
  std::function<void(bool)> busy_handler_;
};

}  // namespace bmx::ui::headless
