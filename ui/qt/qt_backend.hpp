// The Qt 6 Widgets backend of the framework layer: real dialogs laid out
// from the templates' dialog units with the dialog font's base units, real
// message boxes and a help viewer. This header names no Qt type, so the
// program's start-up code can create the backend without Qt headers.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "nls/charset.hpp"
#include "ui/backend.hpp"

namespace bmx::ui {
class Dialog;
}

namespace bmx::ui::qt {

class QtBackend : public Backend {
 public:
  // Creates the Qt application object unless one exists; `argc` must outlive
  // the backend, as Qt requires.
  QtBackend(int& argc, char** argv);
  // With the program name "bmxadmin" as the only argument.
  QtBackend();
  ~QtBackend() override;
  QtBackend(const QtBackend&) = delete;
  QtBackend& operator=(const QtBackend&) = delete;

  BaseUnits DialogBaseUnits(std::string_view font_face, int font_points) override;
  Size ScreenSize() override;
  std::unique_ptr<DialogView> CreateView(Dialog& dialog) override;
  int ShowMessageBox(const MessageBoxRequest& request, Dialog* owner) override;
  void ShowHelp(const HelpRequest& request) override;
  // QGuiApplication's override cursor.
  void SetBusyCursor(bool on) override;

  // Runs `action` once the event loop runs again (for example inside the
  // modal loop of a dialog about to be shown).
  void Post(std::function<void()> action);
  // Processes pending events now.
  void ProcessEvents();
  // Renders an open dialog's window to a PNG file.
  static bool SaveScreenshot(const Dialog& dialog, const std::string& png_path);
  // The character set of the administration API's texts (the one NLS_LANG
  // names): widgets show texts that are not UTF-8 from it, and what the user
  // types comes back in it (SetApiCharset of qt_text.hpp).
  static void SetApiCharset(const CharsetRow* set);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace bmx::ui::qt
