// store_scale's report: the table of each size's phases, the goals with
// their figures, and with --detail the time of each API operation.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "bench/store_scale.hpp"

namespace bmx::bench::scale {
namespace {

// Turns measured results into text on standard output and a count of missed goals. The printers
// read the same const vector and keep no state between calls, so none relies on another having run
// first. Times are held in seconds and become milliseconds only when formatted. A negative figure
// stands for one that is absent or cannot be computed; the formatters show it as a dash, which
// lets the table pass -1 through without special cases. The count from print_goals decides whether
// the program exits with 0 or 3.
std::string ms(double s) {
  char buf[32];
  if (s < 0) return "-";
  std::snprintf(buf, sizeof buf, "%.1f", s * 1000.0);
  return buf;
}

std::string fixed(double v, int decimals) {
  char buf[32];
  if (v < 0) return "-";
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// The pointer refers into the caller's vector, so it holds only while that vector is unchanged. It
// is null when the size was not run, and the first entry wins if a size was given twice.
const SizeResult* find(const std::vector<SizeResult>& results, int clients) {
  for (const SizeResult& r : results)
    if (r.clients == clients) return &r;
  return nullptr;
}

}  // namespace

void print_table(const std::vector<SizeResult>& results) {
  std::printf("\n%-7s %-6s %9s %9s %8s %8s %9s %8s %7s %12s %9s\n", "clients", "phase", "time ms", "floor ms",
              "x floor", "peak MB", "growth MB", "x store", "x live", "uncached ms", "x faster");
  for (const SizeResult& r : results) {
    for (const auto& [name, p] : r.phases()) {
      // Each ratio needs a positive divisor; otherwise -1 makes its cell a dash. A phase of 0.120
      // s over a floor of 0.050 s gives 2.4.
      const double x_floor = p->floor > 0 ? p->seconds / p->floor : -1;
      const double x_store = p->store_mb > 0 ? p->growth_mb / p->store_mb : -1;
      const double x_live = p->live_mb > 0 ? p->growth_mb / p->live_mb : -1;
      const double faster = p->uncached > 0 && p->seconds > 0 ? p->uncached / p->seconds : -1;
      // The widths must match those of the header above. The temporary strings behind c_str() live
      // until the printf call has finished.
      std::printf("%-7d %-6s %9s %9s %8s %8s %9s %8s %7s %12s %9s\n", r.clients, name, ms(p->seconds).c_str(),
                  ms(p->floor).c_str(), fixed(x_floor, 1).c_str(), fixed(p->peak_mb, 1).c_str(),
                  fixed(p->growth_mb, 1).c_str(), fixed(x_store, 2).c_str(), fixed(x_live, 2).c_str(),
                  ms(p->uncached).c_str(), fixed(faster, 0).c_str());
    }
  }
}

// The goals, each with its figure.
int print_goals(const std::vector<SizeResult>& results) {
  int failed = 0;
  // Captures the counter by reference, so each missed goal adds to the returned total.
  auto goal = [&failed](bool ok, const std::string& text) {
    std::printf("  [%s] %s\n", ok ? "met" : "NOT MET", text.c_str());
    if (!ok) ++failed;
  };
  std::printf("\ngoals:\n");
  const SizeResult* small = find(results, 1000);
  const SizeResult* mid = find(results, 10000);
  const SizeResult* large = find(results, 50000);
  // Growth can be judged only when both sizes were run; --sizes 1000 alone skips this block.
  if (small && mid) {
    for (const auto& [name, a, b] : {std::tuple{"load", &small->load, &mid->load},
                                     std::tuple{"save", &small->save, &mid->save},
                                     std::tuple{"merge", &small->merge, &mid->merge}}) {
      // Ten times the clients at linear cost gives 10, so the limit of 12 leaves a fifth to spare:
      // 0.020 s growing to 0.210 s is 10.5 and passes.
      const double ratio = b->seconds / a->seconds;
      const std::string text = std::string(name) + " 10 000 / 1 000 = " + fixed(ratio, 2) + " (at most 12)";
      // The merge ratio is printed for information and never counts as a missed goal.
      if (std::string(name) == "merge") std::printf("  [info] %s\n", text.c_str());
      else goal(ratio <= 12, text);
    }
  }
  if (mid) {
    goal(mid->load.seconds < 1, "load of 10 000 clients " + ms(mid->load.seconds) + " ms (under 1 000 ms)");
    goal(mid->save.seconds < 1, "save of 10 000 clients " + ms(mid->save.seconds) + " ms (under 1 000 ms)");
  }
  if (large) {
    goal(large->load.seconds < 5, "load of 50 000 clients " + ms(large->load.seconds) + " ms (under 5 000 ms)");
    goal(large->save.seconds < 5, "save of 50 000 clients " + ms(large->save.seconds) + " ms (under 5 000 ms)");
  }
  for (const SizeResult& r : results) {
    // Load, save and merge get their uncached times together, so testing load alone tells whether
    // this size was run with the cache off.
    if (r.load.uncached < 0) continue;
    for (const auto& [name, p] : r.phases())
      goal(p->uncached / p->seconds >= 100, std::string(name) + " at " + std::to_string(r.clients) +
                                                " clients " + fixed(p->uncached / p->seconds, 0) +
                                                " times faster than with the cache off (at least 100)");
    // The text is either "yes" or "NO" with the names of the differing files, so a missed goal
    // also shows where to look.
    goal(r.identical_save == "yes", "save files identical with the cache on and off: " + r.identical_save);
    goal(r.identical_merge == "yes", "merge files identical with the cache on and off: " + r.identical_merge);
  }
  for (const SizeResult& r : results)
    for (const auto& [name, p] : r.phases())
      goal(p->growth_mb < 10 * p->store_mb, std::string(name) + " at " + std::to_string(r.clients) + " clients: " +
                                                fixed(p->growth_mb, 1) + " MB over the process's start, store " +
                                                fixed(p->store_mb, 2) + " MB on disk (under 10 times; " +
                                                fixed(p->growth_mb / p->live_mb, 2) + " times the live files)");
  return failed;
}

// Where each phase's time went, by API operation, most expensive first.
void print_detail(const std::vector<SizeResult>& results) {
  std::printf("\ntime by API operation (calls, ms, share of the phase):\n");
  for (const SizeResult& r : results) {
    // Load and save share one report because a single child process runs both; the prefix built
    // below separates their entries.
    for (const auto& [phase, report, total] :
         {std::tuple{"load", &r.app_report, r.load.seconds}, std::tuple{"save", &r.app_report, r.save.seconds},
          std::tuple{"merge", &r.merge_report, r.merge.seconds}}) {
      const std::string prefix = std::string("call_") + phase + "_";
      std::vector<std::tuple<double, long, std::string>> rows;
      for (const auto& [key, value] : *report) {
        if (key.compare(0, prefix.size(), prefix) != 0) continue;
        // A value holds the call count, a comma, then the seconds: "12,0.034" is 12 calls taking
        // 34 ms.
        const std::size_t comma = value.find(',');
        rows.emplace_back(std::atof(value.c_str() + comma + 1), std::atol(value.c_str()), key.substr(prefix.size()));
      }
      // Sorting through reverse iterators gives descending order. Seconds come first in the tuple,
      // so they decide before the call count and the name.
      std::sort(rows.rbegin(), rows.rend());
      std::printf("  %d clients, %s:\n", r.clients, phase);
      for (const auto& [seconds, calls, name] : rows)
        std::printf("    %-26s %7ld calls %10s ms %5.1f %%\n", name.c_str(), calls, ms(seconds).c_str(),
                    total > 0 ? 100.0 * seconds / total : 0.0);
    }
  }
}

}  // namespace bmx::bench::scale
