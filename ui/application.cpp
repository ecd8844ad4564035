// The current application object and its resource, name and help services.
#include "ui/application.hpp"

#include "platform/sysio.hpp"

namespace bmx::ui {
namespace {

// A function-local static is initialised on first use, so an Application built during another
// file's static initialisation still finds it ready. Returning a reference lets the constructor
// and destructor assign it.
Application*& Current() {
  static Application* current = nullptr;
  return current;
}

std::string ExecutableName() {
  std::string exe;
  if (sys::readlink("/proc/self/exe", exe) != 0 || exe.empty()) return "bmxadmin";
  // With "/usr/bin/bmxadmin" the last slash is at 8, so substr(9) gives "bmxadmin".
  const auto slash = exe.rfind('/');
  return slash == std::string::npos ? exe : exe.substr(slash + 1);
}

}  // namespace

Application::Application() : name_(ExecutableName()) {
  // Only an empty slot is taken: a second object built while the first lives does not replace it.
  if (Current() == nullptr) Current() = this;
}

Application::~Application() {
  // The test keeps the end of a non-current object from unregistering the current one.
  if (Current() == this) Current() = nullptr;
}

int Application::Main(Backend& backend) {
  // Set before InitInstance so that code run there can already reach the backend through
  // GetBackend().
  backend_ = &backend;
  if (!InitInstance()) return 1;
  return Run();
}

bool Application::LoadString(int id, std::string& text) const {
  if (module_ != nullptr && module_->string(id, text)) return true;
  text.clear();
  return false;
}

std::string Application::LoadString(int id) const {
  std::string text;
  LoadString(id, text);
  return text;
}

const res::IconImage* Application::LoadIcon(int id) const { return module_ ? module_->icon(id) : nullptr; }

void Application::ShowHelp(HelpCommand command, unsigned long data) {
  if (backend_ == nullptr || help_file_.empty()) return;
  backend_->ShowHelp(HelpRequest{help_file_, command, data});
}

void Application::SetDialogBkColor(Rgb background, Rgb text) {
  has_colors_ = true;
  background_ = background;
  text_ = text;
}

Application* GetApp() { return Current(); }

Backend* GetBackend() { return Current() ? Current()->GetBackend() : nullptr; }

Size GetScreenSize() {
  Backend* backend = GetBackend();
  return backend ? backend->ScreenSize() : Size{};
}

}  // namespace bmx::ui
