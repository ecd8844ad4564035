// store_scale: the administrator's start-up load, a save (OK) and a merge of
// pending registrations, through the administration API, on generated stores
// of 1 000, 10 000 and 50 000 clients (100 configurations, 200 products), in
// one run. Prints, for each: wall time, peak resident memory, the floor (the
// time to read and write each store file once), the time with the profile
// cache off at 1 000 clients, the ratio 10 000 / 1 000, and checks that the
// files a save or merge leaves are byte for byte the same with the cache on
// and off.
//
// Each measurement runs in a child process of its own (this program started
// again with --child), so its peak memory is its own and every run starts
// with empty caches, as the tool does.
//
//   store_scale [--sizes 1000,10000,50000] [--uncached-at 1000] [--seed S] [--dir DIR] [--keep] [--detail]
//               [--repeat R]
//
// The cached runs up to 10 000 clients are made R times (default 3) and the
// fastest kept; the run at 50 000 clients and the uncached runs are made once.
//
// The parts: this file (the parent), scale_child.cpp (one measurement) and
// scale_report.cpp (the table and the goals).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/store_gen.hpp"
#include "bench/store_scale.hpp"
#include "platform/sysio.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace bmx::bench::scale;

// ---- Children.

std::string self_exe() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string("store_scale");
}


// Runs this program once for each argument list (--child ...), all at the
// same time, and reads the key=value lines of each; true when all succeeded.
bool spawn_children(const std::vector<std::vector<std::string>>& runs, std::vector<Report>& out) {
  struct Running {
    pid_t pid = 0;
    int fd = -1;
  };
  const std::string exe = self_exe();
  std::vector<Running> running;
  bool ok = true;
  for (const std::vector<std::string>& args : runs) {
    int pipefd[2];
    if (::pipe(pipefd) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipefd[0]);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    Running r;
    const int rc = ::posix_spawn(&r.pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipefd[1]);
    if (rc != 0) {
      ::close(pipefd[0]);
      ok = false;
      continue;
    }
    r.fd = pipefd[0];
    running.push_back(r);
  }
  out.assign(running.size(), Report{});
  for (std::size_t i = 0; i < running.size(); ++i) {
    // A child's report is a few lines: the pipe holds all of it, so reading
    // the children one after the other never stalls the others.
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(running[i].fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(running[i].fd);
    int status = 0;
    ::waitpid(running[i].pid, &status, 0);
    ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      const std::size_t eq = line.find('=');
      if (eq != std::string::npos) out[i][line.substr(0, eq)] = line.substr(eq + 1);
    }
  }
  return ok && running.size() == runs.size();
}

// Runs this program with --child and reads its key=value lines.
bool spawn_child(const std::vector<std::string>& args, Report& out) {
  std::vector<Report> reports;
  const bool ok = spawn_children({args}, reports);
  out = reports.empty() ? Report{} : reports.front();
  return ok;
}

std::string file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The files a save or a merge leaves, compared byte for byte ("" when equal).
std::string compare_stores(const bmx::bench::GeneratedStore& a, const bmx::bench::GeneratedStore& b) {
  const char* names[] = {"groups.INI", "groupst.INI", "clients.INI", "clientst.INI"};
  std::string differ;
  for (const char* name : names) {
    const bool ea = fs::exists(a.bmxinst() / name), eb = fs::exists(b.bmxinst() / name);
    if (ea != eb || (ea && file_bytes(a.bmxinst() / name) != file_bytes(b.bmxinst() / name)))
      differ += std::string(differ.empty() ? "" : ", ") + name;
  }
  for (const char* name : {"newclnts.INI", "newclnts.CLM"})
    if (fs::exists(a.clients_dir() / name) != fs::exists(b.clients_dir() / name))
      differ += std::string(differ.empty() ? "" : ", ") + name;
  return differ;
}

// The floor of a phase: each file it reads read once, each file it writes
// written once, as the program writes (temporary file, flush, rename).
double floor_seconds(const std::vector<fs::path>& reads, const std::vector<fs::path>& writes) {
  std::vector<std::string> contents;
  const auto t0 = Clock::now();
  for (const fs::path& p : reads) {
    std::string bytes;
    (void)bmx::sys::read_file(p.string(), bytes);
    contents.push_back(std::move(bytes));
  }
  for (std::size_t i = 0; i < writes.size(); ++i) {
    const std::string& bytes = contents[std::min(i, contents.size() - 1)];
    (void)bmx::sys::replace_file(writes[i].string(), bytes);
  }
  return seconds_since(t0);
}

bool make_store(const fs::path& dir, int clients, int pending, std::uint64_t seed, bmx::bench::GeneratedStore& out) {
  std::error_code ec;
  fs::remove_all(dir, ec);
  bmx::bench::StoreShape shape{clients, kConfigurations, kProducts, pending, seed};
  if (!bmx::bench::store_generate(shape, dir, out)) {
    std::fprintf(stderr, "store_scale: cannot generate the store in %s\n", dir.string().c_str());
    return false;
  }
  return true;
}

// Runs the app (load + save) and the merge with the cache on, and with it off
// when asked; fills the result's figures.
bool measure(const fs::path& base, int clients, bool uncached, int repeats, std::uint64_t seed, SizeResult& r) {
  r.clients = clients;
  const std::string n = std::to_string(clients);
  const std::string seed_text = std::to_string(seed);
  bmx::bench::GeneratedStore app, merge, app_off, merge_off;
  if (!make_store(base / ("app-" + n), clients, 0, seed, app)) return false;
  if (!make_store(base / ("merge-" + n), clients, kPending, seed, merge)) return false;

  // Floors, on a copy so the measured stores stay as generated.
  bmx::bench::GeneratedStore scratch;
  if (!make_store(base / ("floor-" + n), clients, kPending, seed, scratch)) return false;
  const fs::path bx = scratch.bmxinst();
  const fs::path win = scratch.windows_dir / "WIN.INI";
  const fs::path local = scratch.root / "local" / "BRIMAX.INI";
  const fs::path shared = scratch.root / "share" / "BRIMAX" / "Brimax.INI";
  const fs::path pending = scratch.clients_dir() / "newclnts.INI";
  r.load.floor = floor_seconds({win, local, shared, bx / "windows.RGS", bx / "groups.INI", bx / "clients.INI"}, {});
  r.save.floor = floor_seconds({bx / "groups.INI", bx / "groups.INI", bx / "clients.INI", bx / "clients.INI"},
                               {bx / "groupst.INI", bx / "groups.INI", bx / "clientst.INI", bx / "clients.INI"});
  r.merge.floor = floor_seconds({pending, bx / "clients.INI", bx / "clients.INI"}, {pending, bx / "clients.INI", bx / "clientst.INI"});
  std::error_code ec;
  fs::remove_all(scratch.root, ec);

  // The cached runs are made `repeats` times, each on a store generated
  // afresh, and the fastest of each phase is kept, so that other work on the
  // machine weighs less; memory is the highest peak of the runs.
  auto keep_best = [](Phase& best, const Report& rep, const char* seconds, const char* peak) {
    const double s = number(rep, seconds), peak_kb = number(rep, peak);
    if (best.seconds < 0 || s < best.seconds) best.seconds = s;
    best.peak_mb = std::max(best.peak_mb, peak_kb / 1024.0);
    best.growth_mb = std::max(best.growth_mb, (peak_kb - number(rep, "base_kb")) / 1024.0);
  };
  Report a, m;
  for (int run = 0; run < repeats; ++run) {
    if (run > 0 && (!make_store(base / ("app-" + n), clients, 0, seed, app) ||
                    !make_store(base / ("merge-" + n), clients, kPending, seed, merge)))
      return false;
    Report ra, rm;
    if (!spawn_child({"--child", "app", app.windows_dir.string(), "1", seed_text}, ra)) {
      std::fprintf(stderr, "store_scale: the load and save of %d clients failed\n", clients);
      return false;
    }
    if (!spawn_child({"--child", "merge", merge.windows_dir.string(), "1", seed_text}, rm)) {
      std::fprintf(stderr, "store_scale: the merge into %d clients failed\n", clients);
      return false;
    }
    if (a.empty() || number(ra, "load_s") < number(a, "load_s")) a = ra;
    if (m.empty() || number(rm, "merge_s") < number(m, "merge_s")) m = rm;
    keep_best(r.load, ra, "load_s", "load_peak_kb");
    keep_best(r.save, ra, "save_s", "save_peak_kb");
    keep_best(r.merge, rm, "merge_s", "merge_peak_kb");
  }
  constexpr double kMiB = 1048576.0;
  r.load.store_mb = r.save.store_mb = static_cast<double>(app.store_bytes) / kMiB;
  r.load.live_mb = r.save.live_mb = static_cast<double>(app.live_bytes) / kMiB;
  r.merge.store_mb = static_cast<double>(merge.store_bytes) / kMiB;
  r.merge.live_mb = static_cast<double>(merge.live_bytes) / kMiB;
  r.app_report = a;
  r.merge_report = m;
  std::fprintf(stderr, "  %d clients: %s products, %s configurations, %s clients loaded; %s changed, %s moved\n",
               clients, a["products"].c_str(), a["configurations"].c_str(), a["clients"].c_str(),
               a["changed"].c_str(), a["moved"].c_str());
  if (uncached) {
    if (!make_store(base / ("app-off-" + n), clients, 0, seed, app_off)) return false;
    if (!make_store(base / ("merge-off-" + n), clients, kPending, seed, merge_off)) return false;
    // The two uncached runs go side by side: they take most of the run time,
    // and only their ratio to the cached runs is wanted.
    std::vector<Report> off;
    std::fprintf(stderr, "  %d clients with the profile cache off ...\n", clients);
    if (!spawn_children({{"--child", "app", app_off.windows_dir.string(), "0", seed_text},
                         {"--child", "merge", merge_off.windows_dir.string(), "0", seed_text}},
                        off)) {
      std::fprintf(stderr, "store_scale: the uncached runs of %d clients failed\n", clients);
      return false;
    }
    const Report& ao = off[0];
    const Report& mo = off[1];
    r.load.uncached = number(ao, "load_s");
    r.save.uncached = number(ao, "save_s");
    r.merge.uncached = number(mo, "merge_s");
    const std::string ds = compare_stores(app, app_off);
    const std::string dm = compare_stores(merge, merge_off);
    r.identical_save = ds.empty() ? "yes" : "NO (" + ds + ")";
    r.identical_merge = dm.empty() ? "yes" : "NO (" + dm + ")";
  }
  return true;
}

std::vector<int> parse_sizes(const std::string& text) {
  std::vector<int> sizes;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');)
    if (!item.empty()) sizes.push_back(std::atoi(item.c_str()));
  return sizes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 6 && std::strcmp(argv[1], "--child") == 0)
    return run_child(argv[2], argv[3], std::strcmp(argv[4], "1") == 0, std::strtoull(argv[5], nullptr, 10));

  std::vector<int> sizes = {1000, 10000, 50000};
  int uncached_at = 1000;
  std::uint64_t seed = 1;
  std::string dir;
  bool keep = false;
  bool detail = false;
  int repeats = 3;          // cached runs per size, the fastest kept ...
  int repeat_up_to = 10000; // ... for the sizes up to this one
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--sizes" && i + 1 < argc) sizes = parse_sizes(argv[++i]);
    else if (arg == "--uncached-at" && i + 1 < argc) uncached_at = std::atoi(argv[++i]);
    else if (arg == "--seed" && i + 1 < argc) seed = std::strtoull(argv[++i], nullptr, 10);
    else if (arg == "--dir" && i + 1 < argc) dir = argv[++i];
    else if (arg == "--keep") keep = true;
    else if (arg == "--detail") detail = true;
    else if (arg == "--repeat" && i + 1 < argc) repeats = std::max(1, std::atoi(argv[++i]));
    else {
      std::fprintf(stderr,
                   "usage: store_scale [--sizes 1000,10000,50000] [--uncached-at 1000 (0: none)] [--seed S] "
                   "[--dir DIR] [--keep] [--detail] [--repeat R (cached runs up to 10 000 clients, default 3)]\n");
      return 2;
    }
  }
  fs::path base;
  if (dir.empty()) {
    char tmpl[] = "/tmp/bmxscale.XXXXXX";
    if (!::mkdtemp(tmpl)) {
      std::perror("mkdtemp");
      return 1;
    }
    base = tmpl;
  } else {
    base = dir;
    fs::create_directories(base);
  }
  std::printf("store_scale: %d configurations, %d products, %d pending registrations for the merge, seed %llu\n",
              kConfigurations, kProducts, kPending, static_cast<unsigned long long>(seed));
  std::fflush(stdout);
  const auto t0 = Clock::now();
  std::vector<SizeResult> results;
  for (int n : sizes) {
    std::fprintf(stderr, "measuring %d clients ...\n", n);
    SizeResult r;
    if (!measure(base, n, n == uncached_at, n <= repeat_up_to ? repeats : 1, seed, r)) return 1;
    results.push_back(r);
    if (!keep) {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(base, ec)) fs::remove_all(e.path(), ec);
    }
  }
  print_table(results);
  std::printf("\ntime: wall time of the phase's API calls. floor: each file the phase reads read once and each\n"
              "file it writes written once, as the program writes (temporary file, flush, rename). peak: the\n"
              "process's peak resident memory during the phase; growth: peak less the resident size before\n"
              "admin_init. x store: growth / size of every store file on disk (groups.INI, clients.INI, their\n"
              "working copies, windows.RGS, newclnts.INI); x live: growth / size of the files the tool loads (the\n"
              "same without the working copies). uncached: the same phase with the profile cache off; x faster:\n"
              "uncached / time. The files a save and a merge leave are compared byte for byte, cache on and off.\n");
  if (detail) print_detail(results);
  const int failed = print_goals(results);
  std::printf("\ntotal run time %.1f s\n", seconds_since(t0));
  if (!keep) {
    std::error_code ec;
    fs::remove_all(base, ec);
  } else {
    std::printf("stores kept in %s\n", base.string().c_str());
  }
  return failed == 0 ? 0 : 3;
}
