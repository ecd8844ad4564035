// The application object: InitInstance / Run / ExitInstance, the resource
// module every dialog template, string and icon comes from, the application
// name (the caption of message boxes), the help file, the dialog colours and
// the backend that draws it all. One application object is current at a time.
#pragma once
#include <memory>
#include <string>
#include <utility>

#include "resources/resource_module.hpp"
#include "ui/backend.hpp"
#include "ui/geometry.hpp"

namespace bmx::ui {

class Application {
 public:
  // Becomes the current application. The name starts as the executable's
  // base name, the framework's default caption.
  Application();
  virtual ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // True to go on with Run, false to end the program.
  virtual bool InitInstance() { return true; }
  // The program's exit code. Base: ExitInstance().
  virtual int Run() { return ExitInstance(); }
  virtual int ExitInstance() { return 0; }

  // Attaches `backend`, then InitInstance and, when it succeeds, Run, whose
  // result is returned; 1 when InitInstance refused (the application calls
  // ExitInstance itself where it must).
  int Main(Backend& backend);

  void SetBackend(Backend* backend) { backend_ = backend; }
  [[nodiscard]] Backend* GetBackend() const { return backend_; }

  // The resource source (null: none; dialogs cannot be created then).
  void SetResourceModule(std::shared_ptr<const res::ResourceModule> module) { module_ = std::move(module); }
  [[nodiscard]] const res::ResourceModule* GetResourceModule() const { return module_.get(); }
  [[nodiscard]] const std::shared_ptr<const res::ResourceModule>& SharedResourceModule() const { return module_; }
  bool LoadString(int id, std::string& text) const;
  [[nodiscard]] std::string LoadString(int id) const;
  [[nodiscard]] const res::IconImage* LoadIcon(int id) const;

  [[nodiscard]] const std::string& GetAppName() const { return name_; }
  void SetAppName(std::string name) { name_ = std::move(name); }

  void SetHelpFilePath(std::string path) { help_file_ = std::move(path); }
  [[nodiscard]] const std::string& GetHelpFilePath() const { return help_file_; }
  // Asks the backend to show the help file (nothing without a help file or backend).
  void ShowHelp(HelpCommand command, unsigned long data = 0);

  // Background and text colour of every dialog created afterwards.
  void SetDialogBkColor(Rgb background, Rgb text);
  [[nodiscard]] bool HasDialogColors() const { return has_colors_; }
  [[nodiscard]] Rgb DialogBackground() const { return background_; }
  [[nodiscard]] Rgb DialogText() const { return text_; }

 private:
  Backend* backend_ = nullptr;
  std::shared_ptr<const res::ResourceModule> module_;
  std::string name_;
  std::string help_file_;
  bool has_colors_ = false;
  Rgb background_{};
  Rgb text_{};
};

// The current application, or null.
[[nodiscard]] Application* GetApp();
// The current application's backend, or null.
[[nodiscard]] Backend* GetBackend();
// Width and height of the screen the windows appear on (0 x 0 without a backend).
[[nodiscard]] Size GetScreenSize();

}  // namespace bmx::ui
