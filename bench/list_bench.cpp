// The Client Assignments page of the real program drawn by the Qt backend
// (offscreen) on a generated installation: the time from a person's choice
// of another configuration, or one more character typed into a filter field,
// until the window has drawn it. Prints the figures; it asserts nothing.
//   list_bench [clients (20000)] [configurations (100)] [switches (40)]
#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/admin_app.hpp"
#include "app/admin_dialog.hpp"
#include "app/resource_ids.hpp"
#include "bench/scratch_dir.hpp"
#include "bench/store_gen.hpp"
#include "platform/host.hpp"
#include "resources/module_file.hpp"
#include "ui/input.hpp"
#include "ui/qt/dialog_view.hpp"
#include "ui/qt/qt_backend.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

void Report(const char* what, std::vector<double> ms) {
  // With a single configuration no switch is timed, so its list arrives empty; returning here
  // prints no row and keeps the indexing below in range.
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  // Both figures are picked from the sorted samples without interpolation: 40 samples give index
  // 20 as the median and index 36 as p90. With one sample all three columns show the same time.
  std::printf("%-34s n=%3zu  median %7.2f ms  p90 %7.2f ms  max %7.2f ms\n", what, ms.size(), ms[ms.size() / 2],
              ms[ms.size() * 9 / 10], ms.back());
}

int Arg(int argc, char** argv, int at, int fallback) {
  // The fallback covers only a missing argument. Zero, a negative number or text that atoi reads
  // as 0 becomes 1.
  return argc > at ? std::max(1, std::atoi(argv[at])) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace bmx;
  // Must come before the backend and the program are made, because Qt reads the variable when its
  // application object is constructed. A platform already set in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  bench::StoreShape shape;
  shape.clients = Arg(argc, argv, 1, 20000);
  shape.configurations = Arg(argc, argv, 2, 100);
  const int switches = Arg(argc, argv, 3, 40);
  bench::GeneratedStore store;
  if (!bench::store_generate(shape, std::filesystem::path(bench::scratch_dir()) / "store", store)) {
    std::fprintf(stderr, "list_bench: cannot generate the store\n");
    return 1;
  }
  host_set_windows_dir(store.windows_dir.string());
  host_set_program_dir(BMX_MESSAGE_DIR);
  res::set_module_dir(BMX_MESSAGE_DIR);

  ui::qt::QtBackend backend;
  app::CAdminApp program;
  std::vector<double> first_show, switch_ms, type_ms, clear_ms;
  bool ran = false;
  // Posted before Main is called, so the measurements run inside the program's own event loop,
  // against its open window.
  backend.Post([&] {
    auto* main = dynamic_cast<app::CAdminDialog*>(ui::Dialog::ActiveWindow());
    if (main == nullptr) return;
    QWidget* window = ui::qt::ViewOf(*main)->Widget();
    // Gives the window at most 500 rounds to become visible, so the wait cannot go on forever. The
    // extra pass below handles events still pending, which would otherwise count towards the first
    // timing.
    for (int i = 0; i < 500 && !window->isVisible(); ++i) backend.ProcessEvents();
    backend.ProcessEvents();
    app::CClientAssignments& page = main->AssignmentsPage();
    auto t0 = Clock::now();
    (void)ui::input::Choose(*main, app::kIdPageSelector, 1);
    // Inside the timed span, so that the drawing the choice caused is counted too.
    backend.ProcessEvents();
    first_show.push_back(Ms(t0, Clock::now()));

    const int count = page.GetItem<ui::ComboBox>(app::kIdConfigSelector)->GetCount();
    // The remainder wraps round the list: 3 configurations give 1, 2, 0, 1 and so on. With at
    // least two entries, consecutive choices always differ.
    for (int i = 1; i <= switches && count > 1; ++i) {
      t0 = Clock::now();
      (void)ui::input::Choose(page, app::kIdConfigSelector, i % count);
      backend.ProcessEvents();
      switch_ms.push_back(Ms(t0, Clock::now()));
    }
    // One character at a time, as typed, into the filter of the other clients.
    std::string text;
    // Gives five samples, for "e", "en", "eng", "eng-" and "eng-1"; each edit sets the whole text
    // so far.
    for (const char c : std::string("eng-1")) {
      text += c;
      t0 = Clock::now();
      (void)ui::input::EditText(page, app::kIdOtherFilter, text);
      backend.ProcessEvents();
      type_ms.push_back(Ms(t0, Clock::now()));
    }
    t0 = Clock::now();
    (void)ui::input::EditText(page, app::kIdOtherFilter, "");
    backend.ProcessEvents();
    clear_ms.push_back(Ms(t0, Clock::now()));
    // Set only once every step has been timed; an early return above leaves it false, and main
    // then exits with 1.
    ran = true;
    main->EndDialog(ui::kIdCancel);
  });
  (void)program.Main(backend);
  if (!ran) {
    std::fprintf(stderr, "list_bench: the main window did not open\n");
    return 1;
  }
  std::printf("Client Assignments page, %d clients, %d configurations (Qt, %s)\n", shape.clients,
              shape.configurations, qgetenv("QT_QPA_PLATFORM").constData());
  Report("page first shown", first_show);
  Report("configuration switched", switch_ms);
  Report("filter: one character typed", type_ms);
  Report("filter cleared", clear_ms);
  return 0;
}
