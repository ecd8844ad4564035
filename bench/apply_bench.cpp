// Cost of 'bmxadmin apply' moving every client of a generated store of 10 000
// clients (an edited export, facts and all), against one ordinary save of the
// same store ('bmxadmin assign' of one client), each as the administrator runs
// it: a process of its own on a fresh copy of the store. Prints both medians
// and their ratio; the goal is a ratio of at most 2.
//   apply_bench [CLIENTS] [RUNS]
#include <nlohmann/json.hpp>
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

// Runs bmxadmin on the store with `args`, standard output to `out`; its seconds, or -1 when it failed.
double timed_run(const bmx::bench::GeneratedStore& store, const std::string& args, const std::string& out) {
  const std::string cmd = shell_quoted(BMXADMIN_PATH) + " --windows-dir " + shell_quoted(store.windows_dir.string()) + " " + args +
                          " >" + shell_quoted(out) + " 2>" + shell_quoted(out + ".err");
  const auto t0 = Clock::now();
  const int status = std::system(cmd.c_str());
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  if (status != 0) {
    std::fprintf(stderr, "apply_bench: failed (%d): %s\n", status, cmd.c_str());
    return -1;
  }
  return s;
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
  if (timed_run(store, "export", exported) < 0) return 1;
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

  std::vector<double> save_s, apply_s;
  const std::string sink = (base / "out.txt").string();
  for (int i = 0; i < runs; ++i) {
    if (!fresh()) return 1;
    const double s = timed_run(store, "assign " + shell_quoted(store.configurations[1]) + " " + shell_quoted(store.clients[0]), sink);
    if (!fresh()) return 1;
    const double a = timed_run(store, "apply " + shell_quoted(document), sink);
    if (s < 0 || a < 0) return 1;
    save_s.push_back(s);
    apply_s.push_back(a);
  }
  const double save = median(save_s), apply = median(apply_s);
  std::printf("clients            %d\n", clients);
  std::printf("clients moved      %zu\n", moved);
  std::printf("ordinary save      %.3f s  (assign of one client, median of %d)\n", save, runs);
  std::printf("apply              %.3f s  (every client moved, median of %d)\n", apply, runs);
  std::printf("ratio              %.2f  (goal: at most 2.00, %s)\n", apply / save, apply / save <= 2.0 ? "met" : "NOT met");
  std::error_code ec;
  fs::remove_all(base, ec);
  return apply / save <= 2.0 ? 0 : 1;
}
