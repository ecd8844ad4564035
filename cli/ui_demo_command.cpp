// ui-demo: loads the language resource module (kvxres<language>.dll, falling
// back to kvxresus.dll) and opens, as real Qt windows, the configuration-name
// dialog (template 28486, OK enabled once a name is typed) and then the about
// box (template 1017). With --screenshot DIR it fills in a name itself, saves
// each window as a PNG in DIR and closes it, so it also runs without a person.
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "cli/ui_demo_command.hpp"
#include "resources/module_file.hpp"
#include "ui/application.hpp"
#include "ui/data_exchange.hpp"
#include "ui/dialog.hpp"
#include "ui/input.hpp"
#include "ui/message_box.hpp"
#include "ui/qt/qt_backend.hpp"

namespace bmx::cli {
namespace {

constexpr int kNameTemplate = 28486;
constexpr int kAboutTemplate = 1017;
constexpr int kNameEdit = 1023;
constexpr int kTitleString = 0xE000;
constexpr int kWindowIcon = 2;

struct DemoOptions {
  std::string language = "us";
  std::string resource_dir;
  std::string screenshot_dir;
};

// The name entry: OK is enabled exactly while the name is not empty.
class NameDialog : public ui::Dialog {
 public:
  NameDialog() : Dialog(kNameTemplate) {
    OnNotify(kNameEdit, ui::Notify::kChange, [this] {
      UpdateData(true);
      GetDlgItem(ui::kIdOk)->EnableWindow(!name.empty());
    });
  }
  std::string name;

 protected:
  bool OnInitDialog() override {
    Dialog::OnInitDialog();
    SetIcon(kWindowIcon);
    return true;
  }
  void DoDataExchange(ui::DataExchange& dx) override { ui::ExchangeText(dx, kNameEdit, name); }
};

class DemoApp : public ui::Application {
 public:
  DemoApp(const DemoOptions& options, ui::qt::QtBackend& backend) : options_(options), backend_(backend) {}

  bool InitInstance() override {
    if (!options_.resource_dir.empty()) res::set_module_dir(options_.resource_dir);
    auto module = std::make_shared<res::ResourceModule>();
    std::string why;
    if (!Load(res::module_file_name(options_.language), *module, why) &&
        (options_.language == "us" || options_.language == "US" || !Load(std::string(res::kFallbackModuleName), *module, why))) {
      if (options_.screenshot_dir.empty()) ui::MessageBox("Error loading resource file");
      std::cerr << "bmxadmin ui-demo: error loading resource file: " << why << "\n";
      return false;
    }
    SetResourceModule(std::move(module));
    SetAppName(LoadString(kTitleString));
    SetDialogBkColor({192, 192, 192}, {0, 0, 0});
    return true;
  }

  int Run() override {
    NameDialog name;
    if (!options_.screenshot_dir.empty())
      Script(
          name, "name.png", [](ui::Dialog& d) { ui::input::EditText(d, kNameEdit, "Accounting"); },
          [](ui::Dialog& d) { ui::input::Click(d, ui::kIdOk); });
    const int answer = name.DoModal();
    if (answer == ui::kIdOk) std::cout << "name: " << name.name << "\n";
    else std::cout << "name dialog closed with " << answer << "\n";
    ui::Dialog about(kAboutTemplate);
    if (!options_.screenshot_dir.empty())
      Script(
          about, "about.png", [](ui::Dialog&) {}, [](ui::Dialog& d) { ui::input::Click(d, ui::kIdOk); });
    about.DoModal();
    return ExitInstance();
  }

 private:
  bool Load(const std::string& file, res::ResourceModule& module, std::string& why) {
    std::string path;
    if (!res::find_module(file, path)) {
      why = file + " not found";
      return false;
    }
    res::ScriptError error;
    if (!res::load_module(path, module, error)) {
      why = path + ": " + error.text();
      return false;
    }
    std::cout << "resource module: " << path << "\n";
    return true;
  }

  // Once the dialog is on the screen: act as a person would (`prepare`),
  // save the window as `png`, then close it as a person would (`finish`).
  void Script(ui::Dialog& dialog, const std::string& png, void (*prepare)(ui::Dialog&), void (*finish)(ui::Dialog&)) {
    const std::string path = (std::filesystem::path(options_.screenshot_dir) / png).string();
    backend_.Post([this, &dialog, path, prepare, finish] {
      backend_.ProcessEvents();
      prepare(dialog);
      if (ui::qt::QtBackend::SaveScreenshot(dialog, path)) std::cout << "saved " << path << "\n";
      else std::cerr << "bmxadmin ui-demo: could not save " << path << "\n";
      finish(dialog);
      if (!dialog.HasEnded()) dialog.EndDialog(ui::kIdCancel);
    });
  }

  DemoOptions options_;
  ui::qt::QtBackend& backend_;
};

}  // namespace

void add_ui_demo_command(CLI::App& app) {
  auto* demo = app.add_subcommand("ui-demo", "Developer: open the name dialog and the about box of a resource module");
  demo->group("");  // not shown in the main help
  auto options = std::make_shared<DemoOptions>();
  demo->add_option("--language", options->language, "Language abbreviation of the module (default us)");
  demo->add_option("--resource-dir", options->resource_dir, "Directory holding the kvxres*.dll modules")
      ->type_name("DIR");
  demo->add_option("--screenshot", options->screenshot_dir, "Save each window as a PNG in DIR and close it")
      ->type_name("DIR");
  demo->callback([options] {
    ui::qt::QtBackend backend;
    DemoApp app(*options, backend);
    const int code = app.Main(backend);
    if (code != 0) throw CLI::RuntimeError(code);
  });
}

}  // namespace bmx::cli
