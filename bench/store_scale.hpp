// The parts of store_scale: the child that makes one measurement in a process
// of its own (scale_child.cpp), the table and goals of the figures
// (scale_report.cpp), and the parent that makes the stores, runs the children
// and gathers their figures (store_scale.cpp).
#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bmx::bench::scale {

using Clock = std::chrono::steady_clock;

constexpr int kConfigurations = 100;
constexpr int kProducts = 200;
constexpr int kPending = 1000;

inline double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// A child's report: its key=value lines on standard output.
using Report = std::map<std::string, std::string>;

// The figure under `key`, -1 when the report has none:  {{"load_s", "0.25"}}, "load_s" => 0.25.
inline double number(const Report& r, const char* key) {
  auto it = r.find(key);
  return it == r.end() ? -1 : std::atof(it->second.c_str());
}

// One measurement in this process, with the profile cache on or off, on the
// store whose Windows directory is `windows_dir`: "merge" times clients_get
// merging the pending registrations; anything else is "app", the start-up
// load followed by a save of changes chosen from `seed`. Prints the figures
// as key=value lines (load_s, save_s, merge_s, their peaks, call_<phase>_<op>
// with --detail's totals) and returns 0, or 1 when the API failed.
[[nodiscard]] int run_child(const std::string& what, const std::string& windows_dir, bool cached, std::uint64_t seed);

// The figures of one phase; -1 where there is none.
struct Phase {
  double seconds = -1, floor = -1, uncached = -1;
  double peak_mb = -1, growth_mb = -1, store_mb = 0, live_mb = 0;
};

struct SizeResult {
  int clients = 0;
  Phase load, save, merge;
  Report app_report, merge_report;  // the children's lines, for --detail
  std::string identical_save, identical_merge;  // "yes", or what differed

  // The phases with their names, in the order they are printed.
  [[nodiscard]] std::array<std::pair<const char*, const Phase*>, 3> phases() const {
    return {{{"load", &load}, {"save", &save}, {"merge", &merge}}};
  }
};

// The table of every phase of every size.
void print_table(const std::vector<SizeResult>& results);
// The goals, each with its figure and whether it is met; returns how many are not.
[[nodiscard]] int print_goals(const std::vector<SizeResult>& results);
// Where each phase's time went, by API operation, most expensive first.
void print_detail(const std::vector<SizeResult>& results);

}  // namespace bmx::bench::scale
