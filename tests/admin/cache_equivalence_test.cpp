// The profile cache changes how often the files are read, never what the
// operations give or write: a generated store loaded, saved and merged into
// with the cache on and with it off ends byte for byte the same, and every
// answer on the way is the same.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "admin/api.hpp"
#include "bench/store_gen.hpp"
#include "common/temp_dir.hpp"
#include "messages/message_box.hpp"
#include "platform/host.hpp"
#include "platform/ini_cache.hpp"
#include "platform/timestamp.hpp"

namespace bmx::admin {
namespace {

namespace fs = std::filesystem;
using test::read_bytes;

void silent(const char*, const char*) {}

// Everything the operations answered, in order, and the files left.
struct Outcome {
  std::vector<std::string> answers;
  std::vector<std::string> files;
};

void note(Outcome& out, const std::string& what, Status st, const std::vector<std::string>& names = {}) {
  std::string line = what + " " + std::to_string(st);
  for (const std::string& n : names) line += "|" + n;
  out.answers.push_back(line);
}

// The store both runs start from: small enough for a test, with pending
// registrations for the merge.
bench::StoreShape test_shape() {
  bench::StoreShape shape;
  shape.clients = 150;
  shape.configurations = 12;
  shape.products = 30;
  shape.pending = 25;
  shape.seed = 7;
  return shape;
}

// Loads the store as the application does, saves it with one configuration
// in three changed, some clients moved and two configurations deleted, then
// merges the pending registrations.
Outcome run_store(const fs::path& root, bool cached) {
  bench::GeneratedStore store;
  EXPECT_TRUE(bench::store_generate(test_shape(), root, store));
  host_set_windows_dir(store.windows_dir.string());
  ini_cache_clear();
  ini_cache_enable(cached);
  Outcome out;
  std::string message;
  EXPECT_EQ(admin_init(), kOk);

  std::vector<std::string> homes, products, names;
  note(out, "homes", homes_get("windows", homes), homes);
  for (const std::string& home : homes) {
    note(out, "products", products_get(home, "windows", nullptr, products, message), products);
    for (const std::string& p : products) {
      std::string label, version, size;
      note(out, "label " + p, product_label_get(home, "windows", nullptr, p, label, message), {label});
      note(out, "version " + p, product_version_get(home, "windows", nullptr, p, version, message), {version});
      note(out, "size " + p, product_size_get(home, "windows", nullptr, p, size, message), {size});
    }
  }
  note(out, "configurations", configurations_get(names, message), names);
  struct Config {
    std::string name, role, exe_home, selection, os;
    std::vector<std::string> products, clients;
  };
  std::vector<Config> configs;
  for (const std::string& name : names) {
    Config c{name, "", "", "", "", {}, {}};
    note(out, "get " + name, configuration_get(name, c.products, c.role, c.exe_home, c.selection, c.os, message),
         c.products);
    note(out, "members " + name, configuration_clients_get(name, c.clients, message), c.clients);
    configs.push_back(std::move(c));
  }
  std::vector<std::string> clients;
  note(out, "clients", clients_get(clients, message), clients);
  for (const std::string& client : clients) {
    std::string os, version;
    note(out, "os " + client, client_os_get(client, os, message), {os});
    note(out, "osver " + client, client_os_version_get(client, version, message), {version});
  }

  note(out, "begin", edit_begin(message));
  std::string role, exe_home, selection;
  note(out, "cr get", conflict_resolution_get(role, exe_home, selection, message), {role, exe_home, selection});
  note(out, "cr set", conflict_resolution_set(role, exe_home, selection, message));
  for (std::size_t i = 0; i + 2 < configs.size(); ++i) {
    Config& c = configs[i];
    if (i % 3 == 0) c.role = c.role == "user" ? "administrator" : "user";
    // Each configuration hands its first client to the next one.
    if (!c.clients.empty() && i + 3 < configs.size()) {
      configs[i + 1].clients.push_back(c.clients.front());
      c.clients.erase(c.clients.begin());
    }
    note(out, "set " + c.name, configuration_set(c.name, c.products, c.role, c.exe_home, c.selection, c.os, message));
    note(out, "assign " + c.name, configuration_clients_set(c.name, c.clients, message));
  }
  for (std::size_t i = configs.size() - 2; i < configs.size(); ++i)
    note(out, "delete " + configs[i].name, configuration_delete(configs[i].name, message));
  note(out, "commit", edit_commit(message));
  admin_term();

  // The registrations wait in newclnts.INI until the next start merges them.
  EXPECT_EQ(admin_init(), kOk);
  note(out, "merge", clients_get(clients, message), clients);
  admin_term();
  ini_cache_enable(true);
  for (const char* name : {"groups.INI", "groupst.INI", "clients.INI", "clientst.INI"})
    out.files.push_back(read_bytes(store.bmxinst() / name));
  out.files.push_back(fs::exists(store.clients_dir() / "newclnts.INI") ? "pending left" : "no pending");
  return out;
}

class CacheEquivalence : public test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    previous_box_ = message_box_set(silent);
    time_fix(&kNow);
  }
  void TearDown() override {
    time_fix(nullptr);
    message_box_set(previous_box_);
    ini_cache_enable(true);
    TempDirTest::TearDown();
  }
  static constexpr std::time_t kNow = 915148800;
  MessageBoxFn previous_box_ = nullptr;
};

TEST_F(CacheEquivalence, ASaveAndAMergeLeaveTheSameBytesWithTheCacheOnAndOff) {
  const Outcome on = run_store(dir_ / "cached", true);
  const Outcome off = run_store(dir_ / "uncached", false);
  ASSERT_EQ(on.answers.size(), off.answers.size());
  for (std::size_t i = 0; i < on.answers.size(); ++i) ASSERT_EQ(on.answers[i], off.answers[i]) << "answer " << i;
  ASSERT_EQ(on.files.size(), off.files.size());
  for (std::size_t i = 0; i < on.files.size(); ++i) EXPECT_TRUE(on.files[i] == off.files[i]) << "file " << i;
  // The runs did change the store: the configurations, the clients, and the
  // registrations were taken.
  bench::GeneratedStore fresh;
  ASSERT_TRUE(bench::store_generate(test_shape(), dir_ / "fresh", fresh));
  EXPECT_FALSE(on.files[0] == read_bytes(fresh.bmxinst() / "groups.INI"));
  EXPECT_FALSE(on.files[2] == read_bytes(fresh.bmxinst() / "clients.INI"));
  EXPECT_EQ(on.files[4], "no pending");
}

}  // namespace
}  // namespace bmx::admin
