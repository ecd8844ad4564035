// entry_points: the program's real entry points timed on generated stores.
// The dialog application's start-up (the application object, its data cache
// load and the main window, on the headless backend) and its OK, and the
// command-line commands run as processes of the real bmxadmin, each run in a
// fresh process: wall time, start-up footprint, peak memory, host calls.
//   entry_points [--sizes 1000,10000,50000] [--repeat N] [--calls-at N] [--uncached-at 1000,10000]
//                [--uncached-app-at 1000] [--dir DIR] [--keep] [--data FILE] [--chart PNG]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/proc_status.hpp"
#include "app/admin_app.hpp"
#include "app/admin_dialog.hpp"
#include "app/resource_ids.hpp"
#include "bench/scratch_dir.hpp"
#include "bench/store_gen.hpp"
#include "platform/host.hpp"
#include "platform/ini_cache.hpp"
#include "resources/module_file.hpp"
#include "ui/headless/headless_backend.hpp"
#include "ui/headless/person.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

using bmx::bench::status_kb;

// key=value words of a child's report.
std::map<std::string, std::string> parse_report(const std::string& text) {
  std::map<std::string, std::string> out;
  std::istringstream in(text);
  std::string word;
  while (in >> word)
    if (const std::size_t eq = word.find('='); eq != std::string::npos) out[word.substr(0, eq)] = word.substr(eq + 1);
  return out;
}

// ---- The child processes.

// The dialog application from its application object to the end of its OK:
// reports the start-up footprint (before the application object), the time
// until the main window is open and the peak memory then, the time of the OK
// with one change to save (from the click until the program has ended, the
// API closed) and the peak.
int child_app(const char* windows_dir, bool uncached) {
  const long footprint = status_kb("VmHWM");
  bmx::host_set_windows_dir(windows_dir);
  bmx::host_set_program_dir(BMX_PROGRAM_DIR);
  bmx::res::set_module_dir(BMX_PROGRAM_DIR);
  if (uncached) bmx::ini_cache_enable(false);
  bmx::ui::headless::HeadlessBackend backend;
  double open_ms = -1;
  long open_peak = 0;
  bool changed = false;
  Clock::time_point click;
  const Clock::time_point t0 = Clock::now();
  backend.OnModal(bmx::app::kMainWindowTemplate, [&](bmx::ui::Dialog& main) {
    open_ms = ms_since(t0);
    open_peak = status_kb("VmHWM");
    // One change to save: the role of the configuration the pages show first
    // (its button on the Conflict Resolution page), which the save writes
    // with the settings of its clients.
    auto* window = dynamic_cast<bmx::app::CAdminDialog*>(&main);
    namespace person = bmx::ui::headless;
    changed = window != nullptr && person::ChooseText(main, bmx::app::kIdPageSelector, "Conflict Resolution") &&
              person::Click(window->ConflictsPage(), bmx::app::kIdConfigAdministrator);
    click = Clock::now();
    (void)bmx::ui::headless::Click(main, bmx::ui::kIdOk);
  });
  int rc = 0;
  {
    bmx::app::CAdminApp app;
    rc = app.Main(backend);
  }
  const double ok_ms = open_ms < 0 ? -1 : ms_since(click);
  std::printf("open_ms=%.3f ok_ms=%.3f footprint_kb=%ld open_peak_kb=%ld peak_kb=%ld boxes=%zu changed=%d rc=%d\n",
              open_ms, ok_ms, footprint, open_peak, status_kb("VmHWM"), backend.MessageBoxes().size(), changed ? 1 : 0,
              rc);
  for (const auto& box : backend.MessageBoxes()) std::fprintf(stderr, "box: %s\n", box.request.text.c_str());
  return open_ms < 0 || !changed ? 1 : 0;
}

// Reads of single keys of clients.INI, each of another client, as the store
// reads them, with the cache on (each read checks the file's identity) and
// off (each read reads and scans the file): the time of one read of each.
int child_reads(const char* clients_ini, int reads) {
  std::vector<std::string> sections;
  {
    std::ifstream in(clients_ini, std::ios::binary);
    std::string line;
    while (std::getline(in, line))
      if (line.size() > 2 && line[0] == '[') sections.push_back(line.substr(1, line.find(']') - 1));
  }
  if (sections.empty()) return 1;
  bmx::bench::StoreRandom rnd(7);
  std::vector<const std::string*> order;
  for (int i = 0; i < reads; ++i) order.push_back(&sections[rnd.below(sections.size())]);
  char buffer[256];
  const auto time_reads = [&](bool cached) {
    bmx::ini_cache_enable(cached);
    bmx::ini_cache_clear();
    std::size_t total = 0;
    (void)bmx::ini_get_string(clients_ini, order[0]->c_str(), "OS", "", buffer, sizeof buffer);  // first parse
    const Clock::time_point t0 = Clock::now();
    for (const std::string* s : order) total += bmx::ini_get_string(clients_ini, s->c_str(), "OS", "", buffer, sizeof buffer);
    const double us = ms_since(t0) * 1000.0 / reads;
    return total > 0 ? us : -1.0;
  };
  const double cached = time_reads(true);
  const double uncached = time_reads(false);
  std::printf("cached_us=%.3f uncached_us=%.3f\n", cached, uncached);
  return 0;
}

// ---- Running processes.

struct Run {
  bool ok = false;
  double ms = 0;
  long peak_kb = 0;  // the child's peak resident memory (wait4)
  std::string out;
};

// Runs argv with its output read into `out`, its errors to `errors`, and
// waits for it: wall time from the spawn to the end, peak memory.
Run run_process(const std::vector<std::string>& args, const std::string& errors) {
  Run r;
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return r;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  pid_t pid = 0;
  const Clock::time_point t0 = Clock::now();
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (spawned != 0) {
    ::close(pipe_fds[0]);
    return r;
  }
  char chunk[65536];
  for (ssize_t n; (n = ::read(pipe_fds[0], chunk, sizeof chunk)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Only the start is kept: a listing of 50 000 clients is read and dropped.
    if (r.out.size() < 4096) r.out.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  struct rusage usage {};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  r.ms = ms_since(t0);
  r.peak_kb = usage.ru_maxrss;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

// The file-status calls (stat, lstat, newfstatat, statx, access) of a run, counted by
// strace: calls, and how many of them failed. -1 when strace is not there.
std::pair<long, long> status_calls(const std::vector<std::string>& args, const std::string& scratch) {
  const std::string out = scratch + "/strace.txt";
  std::vector<std::string> traced = {"/usr/bin/strace", "-f", "-c", "-o", out, "-e",
                                     "trace=stat,lstat,newfstatat,statx,access,faccessat,faccessat2"};
  traced.insert(traced.end(), args.begin(), args.end());
  if (!fs::exists(traced[0])) return {-1, -1};
  if (!run_process(traced, scratch + "/strace-errors.txt").ok) return {-1, -1};
  std::ifstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    // "100.00  0.123  1  240173  60026  total" (the errors column may be empty)
    if (!w.empty() && w.back() == "total" && w.size() >= 5) {
      const bool has_errors = w.size() >= 6;
      return {std::atol(w[3].c_str()), has_errors ? std::atol(w[4].c_str()) : 0};
    }
  }
  return {-1, -1};
}

// ---- The measurements.

struct Figures {
  std::vector<double> ms;
  std::vector<long> peak_kb;
  long footprint_kb = 0;
  long calls = -1, failed_calls = -1;
  bool failed = false;
};

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Options {
  std::vector<int> sizes = {1000, 10000, 50000};
  std::vector<int> uncached_at = {1000, 10000};
  std::vector<int> uncached_app_at = {1000};
  int repeat = 3;
  int calls_at = 10000;
  std::string dir;
  bool keep = false;
  std::string data;   // the table as data for the chart
  std::string chart;  // the PNG gnuplot writes
};

std::vector<int> parse_sizes(const char* text) {
  std::vector<int> out;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');)
    if (!item.empty()) out.push_back(std::atoi(item.c_str()));
  return out;
}

// One row of the table: a name, and how to run it once.
struct Row {
  std::string name;
  Figures figures;
};

struct SizeResult {
  int clients = 0;
  std::uintmax_t store_bytes = 0;  // groups.INI + clients.INI
  std::vector<Row> rows;           // window open, OK, then the commands
  double cached_us = -1, uncached_us = -1;
};

std::string self_path() {
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec).string();
}

// The section names of a profile file, streamed (this process keeps its
// peak memory small: a child's peak is never reported below it).
template <class Each>
void each_header(const fs::path& file, Each each) {
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line))
    if (line.size() > 2 && line[0] == '[') each(line.substr(1, line.find(']') - 1), in);
}

// A client from the middle of clients.INI and a configuration it is not in,
// for an assign that changes the store.
std::pair<std::string, std::string> assign_target(const fs::path& bmxinst, int clients) {
  std::string client, lists;
  int seen = 0;
  each_header(bmxinst / "clients.INI", [&](const std::string& name, std::ifstream& in) {
    if (seen++ != clients / 2) return;
    client = name;
    // Its keys, up to the next section: the configuration lists among them.
    for (std::string line; in.peek() != '[' && std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.rfind("CONFL", 0) == 0) lists += "," + line.substr(line.find('=') + 1) + ",";
    }
  });
  std::string config;
  each_header(bmxinst / "groups.INI", [&](const std::string& name, std::ifstream&) {
    const std::string folded = bmx::admin::fold_name(lists);
    if (config.empty() && name != "CONFLICT RESOLUTION" &&
        folded.find(bmx::admin::fold_name("," + name + ",")) == std::string::npos)
      config = name;
  });
  return {client, config};
}

// The window's start-up footprint: its peak, window open and OK, on a store
// without clients, configurations or products (the code the start-up runs,
// the resource module, the API's own state).
long app_footprint(const Options& o, const std::string& root) {
  const std::string store_dir = root + "/store0";
  const std::string errors = root + "/errors.txt";
  const Run gen = run_process({BMX_STORE_GEN, "--clients", "0", "--configurations", "0", "--products", "0", store_dir},
                              errors);
  std::vector<double> peaks;
  for (int i = 0; gen.ok && i < o.repeat; ++i) {
    const Run r = run_process({self_path(), "--child-app", store_dir + "/windows"}, errors);
    if (r.out.find("open_ms=") != std::string::npos) peaks.push_back(static_cast<double>(r.peak_kb));
  }
  std::error_code ec;
  fs::remove_all(store_dir, ec);
  return static_cast<long>(median(peaks));
}

SizeResult measure_size(const Options& o, int clients, const std::string& root, long app_base_kb) {
  SizeResult result;
  result.clients = clients;
  const std::string store_dir = root + "/store" + std::to_string(clients);
  const std::string errors = root + "/errors.txt";
  std::error_code ec;
  fs::remove_all(store_dir, ec);
  // The store is generated by store_gen, a process of its own, so that this
  // process's peak memory (which a child's inherits) stays small.
  const Run gen = run_process({BMX_STORE_GEN, "--clients", std::to_string(clients), "--configurations", "100",
                               "--products", "200", store_dir},
                              errors);
  if (!gen.ok) {
    std::fprintf(stderr, "entry_points: store_gen failed for %d clients (see %s)\n", clients, errors.c_str());
    std::exit(1);
  }
  const fs::path bmxinst = fs::path(store_dir) / "share" / "BRIMAX" / "BMXINST";
  const std::string windows = store_dir + "/windows";
  result.store_bytes = fs::file_size(bmxinst / "groups.INI") + fs::file_size(bmxinst / "clients.INI");
  const std::string cli = BMX_CLI;
  const std::vector<std::string> base = {cli, "--windows-dir", windows};

  // The start-up footprint of a command: the peak of one that only starts.
  long cli_footprint = 0;
  {
    std::vector<std::string> args = base;
    args.push_back("language");
    std::vector<double> peaks;
    for (int i = 0; i < o.repeat; ++i) {
      const Run r = run_process(args, errors);
      if (r.ok) peaks.push_back(static_cast<double>(r.peak_kb));
    }
    cli_footprint = static_cast<long>(median(peaks));
  }

  // The window and its OK.
  Row open{"window open", {}};
  Row ok{"OK", {}};
  const std::vector<std::string> app_args = {self_path(), "--child-app", windows};
  for (int i = 0; i < o.repeat; ++i) {
    const Run r = run_process(app_args, errors);
    const auto report = parse_report(r.out);
    if (!r.ok || report.count("open_ms") == 0 || report.at("boxes") != "0") {
      open.figures.failed = ok.figures.failed = true;
      continue;
    }
    open.figures.ms.push_back(std::atof(report.at("open_ms").c_str()));
    open.figures.peak_kb.push_back(std::atol(report.at("open_peak_kb").c_str()));
    open.figures.footprint_kb = app_base_kb;
    ok.figures.ms.push_back(std::atof(report.at("ok_ms").c_str()));
    ok.figures.peak_kb.push_back(r.peak_kb);
    ok.figures.footprint_kb = open.figures.footprint_kb;
  }
  if (clients == o.calls_at) {
    const auto calls = status_calls(app_args, root);
    open.figures.calls = ok.figures.calls = calls.first;
    open.figures.failed_calls = ok.figures.failed_calls = calls.second;
  }
  result.rows.push_back(std::move(open));
  result.rows.push_back(std::move(ok));
  // The same with the profile cache off: once, it is slow.
  if (std::find(o.uncached_app_at.begin(), o.uncached_app_at.end(), clients) != o.uncached_app_at.end()) {
    std::vector<std::string> args = app_args;
    args.push_back("--uncached");
    const Run r = run_process(args, errors);
    const auto report = parse_report(r.out);
    Row off_open{"open, cache off", {}};
    Row off_ok{"OK, cache off", {}};
    if (r.ok && report.count("open_ms") && report.at("boxes") == "0") {
      off_open.figures.ms.push_back(std::atof(report.at("open_ms").c_str()));
      off_open.figures.peak_kb.push_back(std::atol(report.at("open_peak_kb").c_str()));
      off_ok.figures.ms.push_back(std::atof(report.at("ok_ms").c_str()));
      off_ok.figures.peak_kb.push_back(r.peak_kb);
      off_open.figures.footprint_kb = off_ok.figures.footprint_kb = app_base_kb;
    } else {
      off_open.figures.failed = off_ok.figures.failed = true;
    }
    result.rows.push_back(std::move(off_open));
    result.rows.push_back(std::move(off_ok));
  }

  // The commands.
  const auto [client, config] = assign_target(bmxinst, clients);
  struct Command {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> undo;  // run after each timed run, untimed
  };
  const std::vector<Command> commands = {
      {"clients", {"clients"}, {}},
      {"--json clients", {"--json", "clients"}, {}},
      {"configs", {"configs"}, {}},
      {"assign", {"assign", config, client}, {"unassign", config, client}},
      {"client show", {"client", "show", client}, {}},
  };
  for (const Command& c : commands) {
    Row row{c.name, {}};
    row.figures.footprint_kb = cli_footprint;
    std::vector<std::string> args = base;
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<std::string> undo = base;
    undo.insert(undo.end(), c.undo.begin(), c.undo.end());
    for (int i = 0; i < o.repeat; ++i) {
      const Run r = run_process(args, errors);
      if (!r.ok) row.figures.failed = true;
      row.figures.ms.push_back(r.ms);
      row.figures.peak_kb.push_back(r.peak_kb);
      if (!c.undo.empty()) (void)run_process(undo, errors);
    }
    if (clients == o.calls_at) {
      const auto calls = status_calls(args, root);
      row.figures.calls = calls.first;
      row.figures.failed_calls = calls.second;
      if (!c.undo.empty()) (void)run_process(undo, errors);
    }
    result.rows.push_back(std::move(row));
  }

  // Single reads with the cache on and off.
  if (std::find(o.uncached_at.begin(), o.uncached_at.end(), clients) != o.uncached_at.end()) {
    const Run r = run_process({self_path(), "--child-reads", (bmxinst / "clients.INI").string(), "2000"}, errors);
    const auto report = parse_report(r.out);
    if (r.ok && report.count("cached_us")) {
      result.cached_us = std::atof(report.at("cached_us").c_str());
      result.uncached_us = std::atof(report.at("uncached_us").c_str());
    }
  }
  if (!o.keep) fs::remove_all(store_dir, ec);
  return result;
}

double row_ms(const SizeResult& s, const std::string& name) {
  for (const Row& r : s.rows)
    if (r.name == name) return median(r.figures.ms);
  return 0;
}

// Peak above the footprint over the store on disk.
double memory_ratio(const Row& r, std::uintmax_t store_bytes) {
  std::vector<double> peaks(r.figures.peak_kb.begin(), r.figures.peak_kb.end());
  const double above_kb = median(peaks) - static_cast<double>(r.figures.footprint_kb);
  return above_kb * 1024.0 / static_cast<double>(store_bytes);
}

void print_table(const std::vector<SizeResult>& results) {
  std::printf("\n%-8s %-15s %10s %10s %10s %8s %8s %8s %8s %10s %8s\n", "clients", "entry point", "median ms",
              "min ms", "max ms", "base MB", "peak MB", "store MB", "x store", "stat calls", "failing");
  for (const SizeResult& s : results) {
    for (const Row& r : s.rows) {
      const auto [lo, hi] = std::minmax_element(r.figures.ms.begin(), r.figures.ms.end());
      std::vector<double> peaks(r.figures.peak_kb.begin(), r.figures.peak_kb.end());
      char calls[32] = "-", failing[32] = "-";
      if (r.figures.calls >= 0) {
        std::snprintf(calls, sizeof calls, "%ld", r.figures.calls);
        std::snprintf(failing, sizeof failing, "%ld", r.figures.failed_calls);
      }
      std::printf("%-8d %-15s %10.1f %10.1f %10.1f %8.1f %8.1f %8.2f %8.2f %10s %8s%s\n", s.clients, r.name.c_str(),
                  median(r.figures.ms), r.figures.ms.empty() ? 0 : *lo, r.figures.ms.empty() ? 0 : *hi,
                  static_cast<double>(r.figures.footprint_kb) / 1024.0, median(peaks) / 1024.0,
                  static_cast<double>(s.store_bytes) / 1048576.0, memory_ratio(r, s.store_bytes), calls, failing,
                  r.figures.failed ? "  (a run failed)" : "");
    }
  }
  std::printf("\nprofile reads (one key of clients.INI, each of another client):\n");
  std::printf("%-8s %12s %14s %8s\n", "clients", "cached us", "cache off us", "ratio");
  for (const SizeResult& s : results)
    if (s.cached_us > 0)
      std::printf("%-8d %12.2f %14.2f %8.1f\n", s.clients, s.cached_us, s.uncached_us, s.uncached_us / s.cached_us);
}

// The goals of the issue, checked on this run's figures.
void print_goals(const std::vector<SizeResult>& results) {
  const SizeResult* at10 = nullptr;
  const SizeResult* at50 = nullptr;
  for (const SizeResult& s : results) {
    if (s.clients == 10000) at10 = &s;
    if (s.clients == 50000) at50 = &s;
  }
  std::printf("\ngoals:\n");
  const auto goal = [](const std::string& what, double figure, double limit, const char* unit) {
    std::printf("  %-52s %10.2f %-3s (limit %g, %.2f of it)  %s\n", what.c_str(), figure, unit, limit, figure / limit,
                figure <= limit ? "met" : "NOT MET");
  };
  struct Limit {
    const char* row;
    double at10, at50;
  };
  const Limit limits[] = {{"window open", 500, 2000}, {"clients", 150, 700}, {"--json clients", 150, 700},
                          {"configs", 100, 400},      {"assign", 100, 400}};
  for (const Limit& l : limits) {
    if (at10) goal(std::string(l.row) + " at 10 000 clients", row_ms(*at10, l.row), l.at10, "ms");
    if (at50) goal(std::string(l.row) + " at 50 000 clients", row_ms(*at50, l.row), l.at50, "ms");
  }
  if (at10 && at50)
    goal("window open, 50 000 over 10 000", row_ms(*at50, "window open") / row_ms(*at10, "window open"), 6, "x");
  for (const SizeResult* s : {at10, at50}) {
    if (!s) continue;
    double worst = 0;
    std::string which;
    for (const Row& r : s->rows)
      if (const double m = memory_ratio(r, s->store_bytes); m > worst) {
        worst = m;
        which = r.name;
      }
    goal("peak above footprint / store, worst (" + which + ") at " + std::to_string(s->clients), worst, 5, "x");
  }
  for (const SizeResult& s : results)
    if (s.cached_us > 0)
      std::printf("  %-52s %10.2f us (cached %.2f us, cache off / cached %.1f)\n",
                  ("cache-off read at " + std::to_string(s.clients) + " clients").c_str(), s.uncached_us, s.cached_us,
                  s.uncached_us / s.cached_us);
}

// The chart's data: one line per size, the median ms of the charted rows.
void write_chart(const Options& o, const std::vector<SizeResult>& results) {
  const std::string data = o.data.empty() ? bmx::bench::scratch_dir() + "/entry_points.dat" : o.data;
  {
    std::ofstream out(data);
    out << "# clients window_open_ms ok_ms clients_ms configs_ms\n";
    for (const SizeResult& s : results)
      out << s.clients << ' ' << row_ms(s, "window open") << ' ' << row_ms(s, "OK") << ' ' << row_ms(s, "clients")
          << ' ' << row_ms(s, "configs") << '\n';
  }
  if (o.chart.empty()) return;
  const std::string script = data + ".gp";
  {
    std::ofstream gp(script);
    gp << "set terminal pngcairo size 800,500 font 'DejaVu Sans,10' noenhanced\n"
       << "set output '" << o.chart << "'\n"
       << "set title 'bmxadmin on generated stores (100 configurations, 200 products), median wall time'\n"
       << "set xlabel 'clients'\nset ylabel 'milliseconds'\n"
       << "set logscale xy\nset grid\nset key top left\nset xrange [700:70000]\n"
       << "set xtics ('1 000' 1000, '10 000' 10000, '50 000' 50000)\n"
       << "plot '" << data << "' using 1:2 with linespoints title 'window open (start-up)', \\\n"
       << "     '' using 1:3 with linespoints title 'OK (save of one changed configuration)', \\\n"
       << "     '' using 1:4 with linespoints title 'bmxadmin clients', \\\n"
       << "     '' using 1:5 with linespoints title 'bmxadmin configs'\n";
  }
  const Run r = run_process({"/usr/bin/gnuplot", script}, data + ".errors");
  std::printf("\nchart %s: %s\n", o.chart.c_str(), r.ok ? "written" : "gnuplot failed (is gnuplot-nox installed?)");
}

int usage() {
  std::fprintf(stderr,
               "usage: entry_points [--sizes 1000,10000,50000] [--repeat N] [--calls-at N] [--uncached-at LIST]\n"
               "                    [--uncached-app-at LIST] [--dir DIR] [--keep] [--data FILE] [--chart PNG]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--child-app") == 0)
    return child_app(argv[2], argc >= 4 && std::strcmp(argv[3], "--uncached") == 0);
  if (argc >= 4 && std::strcmp(argv[1], "--child-reads") == 0) return child_reads(argv[2], std::atoi(argv[3]));
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--sizes" && has_value) o.sizes = parse_sizes(argv[++i]);
    else if (arg == "--uncached-at" && has_value) o.uncached_at = parse_sizes(argv[++i]);
    else if (arg == "--uncached-app-at" && has_value) o.uncached_app_at = parse_sizes(argv[++i]);
    else if (arg == "--repeat" && has_value) o.repeat = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--calls-at" && has_value) o.calls_at = std::atoi(argv[++i]);
    else if (arg == "--dir" && has_value) o.dir = argv[++i];
    else if (arg == "--keep") o.keep = true;
    else if (arg == "--data" && has_value) o.data = argv[++i];
    else if (arg == "--chart" && has_value) o.chart = argv[++i];
    else return usage();
  }
  if (!o.chart.empty()) o.chart = fs::absolute(o.chart).string();
  const std::string root = o.dir.empty() ? bmx::bench::scratch_dir() : fs::absolute(o.dir).string();
  fs::create_directories(root);
  const long app_base_kb = app_footprint(o, root);
  std::vector<SizeResult> results;
  for (const int clients : o.sizes) {
    std::fprintf(stderr, "measuring %d clients ...\n", clients);
    results.push_back(measure_size(o, clients, root, app_base_kb));
  }
  print_table(results);
  print_goals(results);
  std::printf("\nthis process's own peak: %.1f MB (a child's peak is never reported below it)\n",
              static_cast<double>(status_kb("VmHWM")) / 1024.0);
  write_chart(o, results);
  return 0;
}
