// Headless backend: views that draw nothing, modal runs and message boxes
// answered by the test's handlers, and the records a test asserts on.
#include "ui/headless/headless_backend.hpp"

#include <utility>

namespace bmx::ui::headless {
namespace {

// Stands in for a screen by recording what a window would have shown and letting registered
// handlers act as the person. A view made by CreateView ignores change notices and passes a modal
// run back to the backend that made it, so that backend must outlive it. ShowMessageBox and
// RunModal first append a record, then call the handler, then fill in the outcome.
class HeadlessView : public DialogView {
 public:
  HeadlessView(HeadlessBackend& backend, Dialog& dialog) : backend_(backend), dialog_(dialog) {}
  void ControlChanged(const ControlState&, Change, int) override {}
  void DialogChanged(DialogChange) override {}
  void RunModal() override { backend_.RunModal(dialog_); }
  void EndModal(int) override {}

 private:
  HeadlessBackend& backend_;
  Dialog& dialog_;
};

}  // namespace

// Handlers are keyed by template number, so a second registration for the same number replaces the
// first.
void HeadlessBackend::OnModal(int template_id, ModalHandler handler) {
  modal_handlers_[template_id] = std::move(handler);
}

int HeadlessBackend::Unanswered() const {
  int n = 0;
  for (const MessageBoxRecord& b : boxes_) n += b.answered_by_handler ? 0 : 1;
  for (const ModalRecord& m : modals_) n += m.handled ? 0 : 1;
  return n;
}

void HeadlessBackend::ClearRecords() {
  boxes_.clear();
  modals_.clear();
  help_.clear();
  busy_changes_.clear();
}

void HeadlessBackend::SetBusyCursor(bool on) {
  busy_ = on;
  busy_changes_.push_back(on);
  if (busy_handler_) {
    // The copy keeps the running function alive if the handler registers another one through
    // OnBusyCursor.
    const std::function<void(bool)> handler = busy_handler_;
    handler(on);
  }
}

BaseUnits HeadlessBackend::DialogBaseUnits(std::string_view, int) { return units_; }

std::unique_ptr<DialogView> HeadlessBackend::CreateView(Dialog& dialog) {
  return std::make_unique<HeadlessView>(*this, dialog);
}

int HeadlessBackend::ShowMessageBox(const MessageBoxRequest& request, Dialog*) {
  MessageBoxRecord record{request, 0, false};
  // The index, not a reference, is kept because a nested box appends to the vector and may move
  // its elements.
  const std::size_t at = boxes_.size();
  boxes_.push_back(record);  // recorded before the handler runs, which may open more
  // Unanswered, the box takes its default button, as Enter would.
  int answer = request.buttons != MessageButtons::kYesNo                ? kIdOk
               : request.default_button == MessageDefault::kSecond ? kIdNo
                                                                    : kIdYes;
  bool handled = false;
  if (box_handler_) {
    MessageBoxHandler handler = box_handler_;
    const int a = handler(request);
    // An answer that is no button of the set is dropped: kIdOk returned for a Yes/No box leaves
    // the default answer in place and the record unhandled.
    const bool fits = request.buttons == MessageButtons::kYesNo ? (a == kIdYes || a == kIdNo) : a == kIdOk;
    if (fits) {
      answer = a;
      handled = true;
    }
  }
  boxes_[at].answer = answer;
  boxes_[at].answered_by_handler = handled;
  return answer;
}

void HeadlessBackend::RunModal(Dialog& dialog) {
  const std::size_t at = modals_.size();
  modals_.push_back(ModalRecord{dialog.TemplateId(), 0, false});
  auto it = modal_handlers_.find(dialog.TemplateId());
  bool handled = false;
  if (it != modal_handlers_.end() && it->second) {
    ModalHandler handler = it->second;  // the handler may replace itself
    handler(dialog);
    // Read before the forced end below, so a dialog the handler left open counts as not handled.
    handled = dialog.HasEnded();
  }
  // EndDialog must come before EndResult is read, so that a run without an answer is recorded with
  // kIdCancel.
  if (!dialog.HasEnded()) dialog.EndDialog(kIdCancel);
  modals_[at].result = dialog.EndResult();
  modals_[at].handled = handled;
}

}  // namespace bmx::ui::headless
