// store_scale's child: the administrator's start-up load and a save (OK), or
// a merge of pending registrations, through the administration API, timed
// per phase and per API operation, with the process's peak memory.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/proc_status.hpp"
#include "admin/api.hpp"
#include "bench/store_gen.hpp"
#include "bench/store_scale.hpp"
#include "messages/message_box.hpp"
#include "platform/host.hpp"
#include "platform/ini_cache.hpp"
#include "platform/timestamp.hpp"

namespace bmx::bench::scale {
namespace {

namespace admin = bmx::admin;

constexpr const char* kVariant = "windows";
// Every save stamps its clients with this time, so saves made with the cache
// on and off can be compared byte for byte.
constexpr std::time_t kSaveTime = 915148800;  // 1999-01-01 00:00:00 UTC

// ---- Memory of this process, from /proc/self/status (kB).

using bmx::bench::status_kb;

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

}  // namespace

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

}  // namespace bmx::bench::scale
