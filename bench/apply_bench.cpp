// Cost of 'bmxadmin apply' moving every client of a generated 10 000-client
// store, against one ordinary save of it (the dialog application's) and
// 'bmxadmin assign' of one client. Usage: apply_bench [CLIENTS] [RUNS]
//
// The document is the store's export (facts and all) with every client moved.
// apply and assign run as the administrator runs them, each in a process of
// its own on a fresh copy of the store; the application's save is
// store_scale's save phase (one configuration in ten changed, one assignment
// in a hundred moved). Prints the medians and the ratio of apply to the
// application's save, whose goal is at most 2. Exit status 1 only when a run fails.
#include <nlohmann/json.hpp>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/scratch_dir.hpp"
#include "bench/store_gen.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string shell_quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Processor seconds (user and system) of the finished child processes so far.
double children_cpu() {
  struct rusage u {};
  (void)getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Timing {
  double wall = -1, cpu = -1;
};

// Runs bmxadmin on the store with `args`, standard output to `out`: its
// elapsed and processor seconds (the latter steady on a loaded machine), or -1 when it failed.
Timing timed_run(const bmx::bench::GeneratedStore& store, const std::string& args, const std::string& out) {
  const std::string cmd = shell_quoted(BMXADMIN_PATH) + " --windows-dir " + shell_quoted(store.windows_dir.string()) + " " + args +
                          " >" + shell_quoted(out) + " 2>" + shell_quoted(out + ".err");
  const double cpu0 = children_cpu();
  const auto t0 = Clock::now();
  const int status = std::system(cmd.c_str());
  Timing t{std::chrono::duration<double>(Clock::now() - t0).count(), children_cpu() - cpu0};
  if (status != 0) {
    std::fprintf(stderr, "apply_bench: failed (%d): %s\n", status, cmd.c_str());
    return {};
  }
  return t;
}

// The save phase of the dialog application on the store (store_scale's child, in a process of its own), in seconds.
double application_save(const bmx::bench::GeneratedStore& store, const std::string& out) {
  const std::string cmd = shell_quoted(STORE_SCALE_PATH) + " --child app " + shell_quoted(store.windows_dir.string()) +
                          " 1 7 >" + shell_quoted(out) + " 2>&1";
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "apply_bench: the application's save failed: %s\n", cmd.c_str());
    return -1;
  }
  std::ifstream in(out);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("save_s=", 0) == 0) return std::atof(line.c_str() + 7);
  return -1;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int clients = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const fs::path base = fs::path(bmx::bench::scratch_dir()) / "apply";
  bmx::bench::StoreShape shape;
  shape.clients = clients;
  bmx::bench::GeneratedStore store;
  const auto fresh = [&] {
    std::error_code ec;
    fs::remove_all(base / "store", ec);
    return bmx::bench::store_generate(shape, base / "store", store);
  };
  if (!fresh()) {
    std::fprintf(stderr, "apply_bench: cannot write the store under %s\n", base.c_str());
    return 1;
  }

  // The document: the export with every client moved to the configuration after its first one.
  const std::string exported = (base / "export.json").string();
  if (timed_run(store, "export", exported).wall < 0) return 1;
  std::ifstream in(exported);
  nlohmann::ordered_json doc = nlohmann::ordered_json::parse(in);
  const std::size_t m = store.configurations.size();
  std::size_t moved = 0;
  for (auto& [client, list] : doc["clients"].items()) {
    std::string first = list.empty() ? std::string() : list[0].get<std::string>();
    const auto at = std::find(store.configurations.begin(), store.configurations.end(), first);
    const std::size_t next = at == store.configurations.end() ? 0 : (at - store.configurations.begin() + 1) % m;
    list = nlohmann::ordered_json::array({store.configurations[next]});
    ++moved;
  }
  const std::string document = (base / "moved.json").string();
  std::ofstream(document) << doc.dump(2) << "\n";

  std::vector<double> app_save, assign_wall, apply_wall, assign_cpu, apply_cpu;
  const std::string sink = (base / "out.txt").string();
  for (int i = 0; i < runs; ++i) {
    if (!fresh()) return 1;
    app_save.push_back(application_save(store, sink));
    if (!fresh()) return 1;
    const Timing s =
        timed_run(store, "assign " + shell_quoted(store.configurations[1]) + " " + shell_quoted(store.clients[0]), sink);
    if (!fresh()) return 1;
    const Timing a = timed_run(store, "apply " + shell_quoted(document), sink);
    if (app_save.back() < 0 || s.wall < 0 || a.wall < 0) return 1;
    assign_wall.push_back(s.wall);
    apply_wall.push_back(a.wall);
    assign_cpu.push_back(s.cpu);
    apply_cpu.push_back(a.cpu);
  }
  const double save = median(app_save), apply = median(apply_wall);
  const double ratio = apply / save;
  std::printf("clients              %d\n", clients);
  std::printf("clients moved        %zu\n", moved);
  std::printf("                     elapsed   processor  (medians of %d runs)\n", runs);
  std::printf("application's save   %.3f s   -          (OK of the dialog application, in process)\n", save);
  std::printf("bmxadmin assign      %.3f s   %.3f s    (one client, the whole command)\n", median(assign_wall),
              median(assign_cpu));
  std::printf("bmxadmin apply       %.3f s   %.3f s    (every client moved, the whole command)\n", apply,
              median(apply_cpu));
  std::printf("apply / save         %.2f                 (goal: at most 2.00, %s)\n", ratio,
              ratio <= 2.0 ? "met" : "NOT met");
  std::error_code ec;
  fs::remove_all(base, ec);
  return 0;  // a figure, not a timed test: only a failed run is an error
}
