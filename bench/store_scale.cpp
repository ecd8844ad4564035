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
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "admin/api.hpp"
#include "bench/store_gen.hpp"
#include "messages/message_box.hpp"
#include "platform/host.hpp"
#include "platform/ini_cache.hpp"
#include "platform/sysio.hpp"
#include "platform/timestamp.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace admin = bmx::admin;
using Clock = std::chrono::steady_clock;

constexpr int kConfigurations = 100;
constexpr int kProducts = 200;
constexpr int kPending = 1000;
constexpr const char* kVariant = "windows";
// Every save stamps its clients with this time, so saves made with the cache
// on and off can be compared byte for byte.
constexpr std::time_t kSaveTime = 915148800;  // 1999-01-01 00:00:00 UTC

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// ---- Memory of this process, from /proc/self/status (kB).

long status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(field);
  while (std::getline(in, line))
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') return std::atol(line.c_str() + n + 1);
  return -1;
}

// Starts a new peak: the high-water mark becomes the current resident size.
void reset_peak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

// ---- Time spent in each API operation of a phase (printed with --detail).

struct CallTotals {
  std::map<std::string, std::pair<long, double>> by_name;  // calls, seconds
  void print(const char* phase) const {
    for (const auto& [name, v] : by_name) std::printf("call_%s_%s=%ld,%.6f\n", phase, name.c_str(), v.first, v.second);
  }
};

CallTotals* totals = nullptr;

// Runs one API call, adding its time to `totals` under `name`.
template <typename Call>
auto timed(const char* name, Call call) {
  const auto t0 = Clock::now();
  auto result = call();
  if (totals) {
    auto& v = totals->by_name[name];
    ++v.first;
    v.second += seconds_since(t0);
  }
  return result;
}

// ---- The application's caches, as its start-up fills them.

struct Product {
  std::string name, label, version, size;
};

struct Client {
  std::string name;
  int os = 0;
  std::string os_version;
};

struct Configuration {
  std::string name;
  int os = 0;
  bool administrator = false, mandatory = false;
  int exe_home = 1;
  std::vector<int> products;  // indexes into the product cache, -1 when unresolved
  std::vector<int> clients;   // indexes into the client cache, -1 when unresolved
};

struct AppCache {
  std::vector<Product> products;
  std::vector<Configuration> configurations;
  std::vector<Client> clients;
  bool clients_loaded = false;
  std::unordered_map<std::string, int> product_index, client_index;  // first entry of each exact name
};

int os_code(const std::string& text) {
  const auto& texts = bmx::bench::configuration_os_texts();
  for (std::size_t i = 0; i < texts.size(); ++i)
    if (texts[i] == text) return static_cast<int>(i) + 1;
  return 0;
}

std::string os_text(int code) {
  const auto& texts = bmx::bench::configuration_os_texts();
  return code >= 1 && code <= static_cast<int>(texts.size()) ? texts[static_cast<std::size_t>(code) - 1]
                                                             : std::string("Other");
}

bool load_clients(AppCache& app) {
  if (app.clients_loaded) return true;
  std::vector<std::string> names;
  std::string message;
  if (timed("clients_get", [&] { return admin::clients_get(names, message); }) != bmx::kOk) return false;
  app.clients.reserve(names.size());
  for (std::string& name : names) {
    Client c;
    std::string os;
    message.clear();
    (void)timed("client_os_get", [&] { return admin::client_os_get(name, os, message); });
    message.clear();
    (void)timed("client_os_version_get", [&] { return admin::client_os_version_get(name, c.os_version, message); });
    c.os = os_code(os);
    c.name = std::move(name);
    app.client_index.try_emplace(c.name, static_cast<int>(app.clients.size()));
    app.clients.push_back(std::move(c));
  }
  app.clients_loaded = true;
  return true;
}

// LoadAll: products (homes, the home's products, label, version and size of
// each), configurations (each with its details and its clients; the first
// client name met loads the client cache), then the clients.
bool load_all(AppCache& app) {
  std::vector<std::string> homes;
  if (timed("homes_get", [&] { return admin::homes_get(kVariant, homes); }) != bmx::kOk) return false;
  for (const std::string& home : homes) {
    std::vector<std::string> names;
    std::string message;
    if (timed("products_get", [&] { return admin::products_get(home, kVariant, nullptr, names, message); }) != bmx::kOk) return false;
    for (const std::string& name : names) {
      Product p{name, "", "", ""};
      message.clear();
      // A product whose details cannot be read stays out of the cache.
      if (timed("product_label_get", [&] { return admin::product_label_get(home, kVariant, nullptr, name, p.label, message); }) != bmx::kOk ||
          timed("product_version_get", [&] { return admin::product_version_get(home, kVariant, nullptr, name, p.version, message); }) != bmx::kOk ||
          timed("product_size_get", [&] { return admin::product_size_get(home, kVariant, nullptr, name, p.size, message); }) != bmx::kOk)
        continue;
      app.product_index.try_emplace(p.name, static_cast<int>(app.products.size()));
      app.products.push_back(std::move(p));
    }
  }
  std::vector<std::string> names;
  std::string message;
  if (timed("configurations_get", [&] { return admin::configurations_get(names, message); }) != bmx::kOk) return false;
  for (const std::string& name : names) {
    std::vector<std::string> products;
    std::string role, exe_home, selection, os;
    message.clear();
    (void)timed("configuration_get", [&] { return admin::configuration_get(name, products, role, exe_home, selection, os, message); });
    Configuration c;
    c.name = name;
    c.os = os_code(os);
    c.administrator = role == "administrator";
    c.mandatory = selection == "mandatory";
    c.exe_home = exe_home == "shared" ? 0 : exe_home == "download" ? 2 : 1;
    for (const std::string& p : products) {
      auto it = app.product_index.find(p);
      c.products.push_back(it == app.product_index.end() ? -1 : it->second);
    }
    std::vector<std::string> clients;
    message.clear();
    if (timed("configuration_clients_get", [&] { return admin::configuration_clients_get(name, clients, message); }) != bmx::kOk) return false;
    for (const std::string& client : clients) {
      if (!load_clients(app)) return false;
      auto it = app.client_index.find(client);
      c.clients.push_back(it == app.client_index.end() ? -1 : it->second);
    }
    app.configurations.push_back(std::move(c));
  }
  return load_clients(app);
}

// ---- The save: what the administrator changed, chosen from the seed.

struct SaveWork {
  std::vector<Configuration> working;  // the working list, edited
  std::vector<bool> deleted;
  std::size_t changed = 0, moved = 0;
};

SaveWork plan_save(const AppCache& app, std::uint64_t seed) {
  SaveWork w;
  w.working = app.configurations;
  const std::size_t m = w.working.size();
  w.deleted.assign(m, false);
  if (m == 0) return w;
  bmx::bench::StoreRandom rnd(seed ^ 0x5A5EULL);
  std::vector<std::size_t> order(m);
  for (std::size_t i = 0; i < m; ++i) order[i] = i;
  for (std::size_t i = m; i > 1; --i) std::swap(order[i - 1], order[rnd.below(i)]);
  // One configuration in ten changed, in turn in its role, executable home,
  // selection and products; two others deleted.
  const std::size_t changes = (m + 9) / 10;
  for (std::size_t k = 0; k < changes && k < m; ++k) {
    Configuration& c = w.working[order[k]];
    switch (k % 4) {
      case 0: c.administrator = !c.administrator; break;
      case 1: c.exe_home = (c.exe_home + 1) % 3; break;
      case 2: c.mandatory = !c.mandatory; break;
      case 3:
        if (!c.products.empty()) c.products.pop_back();
        else c.products.push_back(app.products.empty() ? -1 : 0);
        break;
    }
    ++w.changed;
  }
  for (std::size_t k = changes; k < changes + 2 && k < m; ++k) w.deleted[order[k]] = true;
  // One client assignment in a hundred moved to another configuration.
  std::size_t assignments = 0;
  for (const Configuration& c : w.working) assignments += c.clients.size();
  const std::size_t moves = assignments / 100;
  for (std::size_t tries = 0; w.moved < moves && tries < moves * 20; ++tries) {
    Configuration& from = w.working[rnd.below(m)];
    Configuration& to = w.working[rnd.below(m)];
    if (&from == &to || from.clients.empty()) continue;
    const std::size_t at = rnd.below(from.clients.size());
    const int client = from.clients[at];
    if (std::find(to.clients.begin(), to.clients.end(), client) != to.clients.end()) continue;
    from.clients.erase(from.clients.begin() + static_cast<std::ptrdiff_t>(at));
    to.clients.push_back(client);
    ++w.moved;
  }
  return w;
}

// Save (OK): edit_begin, the conflict resolution, every configuration not
// deleted (its details, then its clients), the deletions, edit_commit, and
// the end of the API.
void save(const AppCache& app, const SaveWork& w, const std::string& cr_role, const std::string& cr_exe,
          const std::string& cr_selection) {
  std::string message;
  (void)timed("edit_begin", [&] { return admin::edit_begin(message); });
  message.clear();
  (void)timed("conflict_resolution_set", [&] { return admin::conflict_resolution_set(cr_role, cr_exe, cr_selection, message); });
  for (std::size_t i = 0; i < w.working.size(); ++i) {
    if (w.deleted[i]) continue;
    const Configuration& c = w.working[i];
    std::vector<std::string> products;
    for (int p : c.products)
      if (p >= 0) products.push_back(app.products[static_cast<std::size_t>(p)].name);
    message.clear();
    (void)timed("configuration_set", [&] {
      return admin::configuration_set(c.name, products, c.administrator ? "administrator" : "user",
                                      c.exe_home == 0 ? "shared" : c.exe_home == 2 ? "download" : "local",
                                      c.mandatory ? "mandatory" : "optional", os_text(c.os), message);
    });
    std::vector<std::string> clients;
    for (int k : c.clients)
      if (k >= 0) clients.push_back(app.clients[static_cast<std::size_t>(k)].name);
    message.clear();
    (void)timed("configuration_clients_set", [&] { return admin::configuration_clients_set(c.name, clients, message); });
  }
  for (std::size_t i = 0; i < w.working.size(); ++i) {
    if (!w.deleted[i]) continue;
    message.clear();
    (void)timed("configuration_delete", [&] { return admin::configuration_delete(w.working[i].name, message); });
  }
  message.clear();
  (void)timed("edit_commit", [&] { return admin::edit_commit(message); });
  (void)timed("admin_term", [] {
    admin::admin_term();
    return 0;
  });
}

void silent_box(const char*, const char*) {}

// ---- Child: one measurement, reported as key=value lines on stdout.

int run_child(const std::string& what, const std::string& windows_dir, bool cached, std::uint64_t seed) {
  bmx::message_box_set(silent_box);
  bmx::host_set_windows_dir(windows_dir);
  bmx::ini_cache_enable(cached);
  bmx::time_fix(&kSaveTime);
  const long base_kb = status_kb("VmRSS");
  std::printf("base_kb=%ld\n", base_kb);
  if (admin::admin_init() != bmx::kOk) {
    std::printf("error=admin_init\n");
    return 1;
  }
  reset_peak();
  if (what == "merge") {
    std::vector<std::string> clients;
    std::string message;
    CallTotals calls;
    totals = &calls;
    const auto t0 = Clock::now();
    const bmx::Status st = timed("clients_get", [&] { return admin::clients_get(clients, message); });
    const double t = seconds_since(t0);
    totals = nullptr;
    calls.print("merge");
    std::printf("merge_s=%.6f\nmerge_peak_kb=%ld\nmerge_clients=%zu\nmerge_status=%d\n", t, status_kb("VmHWM"),
                clients.size(), st);
    admin::admin_term();
    return st == bmx::kOk ? 0 : 1;
  }
  AppCache app;
  CallTotals load_calls, save_calls;
  totals = &load_calls;
  const auto t0 = Clock::now();
  const bool loaded = load_all(app);
  const double load_s = seconds_since(t0);
  totals = nullptr;
  load_calls.print("load");
  std::printf("load_s=%.6f\nload_peak_kb=%ld\nload_ok=%d\nproducts=%zu\nconfigurations=%zu\nclients=%zu\n", load_s,
              status_kb("VmHWM"), loaded ? 1 : 0, app.products.size(), app.configurations.size(),
              app.clients.size());
  if (!loaded) return 1;
  // What the conflict resolution page shows, then sends back unchanged.
  std::string role, exe, selection, message;
  (void)admin::conflict_resolution_get(role, exe, selection, message);
  const SaveWork work = plan_save(app, seed);
  reset_peak();
  totals = &save_calls;
  const auto t1 = Clock::now();
  save(app, work, role, exe, selection);
  const double save_s = seconds_since(t1);
  totals = nullptr;
  save_calls.print("save");
  std::printf("save_s=%.6f\nsave_peak_kb=%ld\nchanged=%zu\nmoved=%zu\n", save_s, status_kb("VmHWM"), work.changed,
              work.moved);
  return 0;
}

// ---- Parent.

std::string self_exe() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string("store_scale");
}

using Report = std::map<std::string, std::string>;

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

double number(const Report& r, const char* key) {
  auto it = r.find(key);
  return it == r.end() ? -1 : std::atof(it->second.c_str());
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

void print_table(const std::vector<SizeResult>& results) {
  std::printf("\n%-7s %-6s %9s %9s %8s %8s %9s %8s %7s %12s %9s\n", "clients", "phase", "time ms", "floor ms",
              "x floor", "peak MB", "growth MB", "x store", "x live", "uncached ms", "x faster");
  for (const SizeResult& r : results) {
    for (const auto& [name, p] : r.phases()) {
      const double x_floor = p->floor > 0 ? p->seconds / p->floor : -1;
      const double x_store = p->store_mb > 0 ? p->growth_mb / p->store_mb : -1;
      const double x_live = p->live_mb > 0 ? p->growth_mb / p->live_mb : -1;
      const double faster = p->uncached > 0 && p->seconds > 0 ? p->uncached / p->seconds : -1;
      std::printf("%-7d %-6s %9s %9s %8s %8s %9s %8s %7s %12s %9s\n", r.clients, name, ms(p->seconds).c_str(),
                  ms(p->floor).c_str(), fixed(x_floor, 1).c_str(), fixed(p->peak_mb, 1).c_str(),
                  fixed(p->growth_mb, 1).c_str(), fixed(x_store, 2).c_str(), fixed(x_live, 2).c_str(),
                  ms(p->uncached).c_str(), fixed(faster, 0).c_str());
    }
  }
}

const SizeResult* find(const std::vector<SizeResult>& results, int clients) {
  for (const SizeResult& r : results)
    if (r.clients == clients) return &r;
  return nullptr;
}

// The goals, each with its figure.
int print_goals(const std::vector<SizeResult>& results) {
  int failed = 0;
  auto goal = [&failed](bool ok, const std::string& text) {
    std::printf("  [%s] %s\n", ok ? "met" : "NOT MET", text.c_str());
    if (!ok) ++failed;
  };
  std::printf("\ngoals:\n");
  const SizeResult* small = find(results, 1000);
  const SizeResult* mid = find(results, 10000);
  const SizeResult* large = find(results, 50000);
  if (small && mid) {
    for (const auto& [name, a, b] : {std::tuple{"load", &small->load, &mid->load},
                                     std::tuple{"save", &small->save, &mid->save},
                                     std::tuple{"merge", &small->merge, &mid->merge}}) {
      const double ratio = b->seconds / a->seconds;
      const std::string text = std::string(name) + " 10 000 / 1 000 = " + fixed(ratio, 2) + " (at most 12)";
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
    if (r.load.uncached < 0) continue;
    for (const auto& [name, p] : r.phases())
      goal(p->uncached / p->seconds >= 100, std::string(name) + " at " + std::to_string(r.clients) +
                                                " clients " + fixed(p->uncached / p->seconds, 0) +
                                                " times faster than with the cache off (at least 100)");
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
    for (const auto& [phase, report, total] :
         {std::tuple{"load", &r.app_report, r.load.seconds}, std::tuple{"save", &r.app_report, r.save.seconds},
          std::tuple{"merge", &r.merge_report, r.merge.seconds}}) {
      const std::string prefix = std::string("call_") + phase + "_";
      std::vector<std::tuple<double, long, std::string>> rows;
      for (const auto& [key, value] : *report) {
        if (key.compare(0, prefix.size(), prefix) != 0) continue;
        const std::size_t comma = value.find(',');
        rows.emplace_back(std::atof(value.c_str() + comma + 1), std::atol(value.c_str()), key.substr(prefix.size()));
      }
      std::sort(rows.rbegin(), rows.rend());
      std::printf("  %d clients, %s:\n", r.clients, phase);
      for (const auto& [seconds, calls, name] : rows)
        std::printf("    %-26s %7ld calls %10s ms %5.1f %%\n", name.c_str(), calls, ms(seconds).c_str(),
                    total > 0 ? 100.0 * seconds / total : 0.0);
    }
  }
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
