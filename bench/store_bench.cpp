// Cost of a scan over every client and its configuration list (what listing a
// configuration's clients does) at 1 000 and 10 000 clients, with the profile
// cache on and off, in one run.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "admin/names.hpp"
#include "bench/scratch_dir.hpp"
#include "admin/store.hpp"
#include "platform/host.hpp"
#include "platform/ini_cache.hpp"

namespace {

void write(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A shared installation with `clients` clients, each in one to three of 100
// configurations; returns its shared home. One installation per size.
std::string installation(int clients) {
  static std::map<int, std::string> made;
  if (auto it = made.find(clients); it != made.end()) return it->second;
  const std::string base = bmx::bench::scratch_dir() + "/n" + std::to_string(clients);
  write(base + "/share/BRIMAX/Brimax.INI",
        "[Shared Brimax]\r\nSHARED_BRIMAX_HOME=S:\\BRIMAX\r\nCLIENTS_DIR=S:\\BRIMAX\\CLIENTS\r\n");
  write(base + "/local/BRIMAX.INI", "[Shared Brimax]\r\nSHARED_BRIMAX_HOME=S:\\BRIMAX\r\n");
  write(base + "/WIN.INI", "[Brimax]\r\nBMX_CONFIG=L:\\BRIMAX.INI\r\n[Drives]\r\nL=" + base + "/local\r\nS=" + base +
                               "/share\r\n");
  std::string text;
  unsigned seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (int i = 0; i < clients; ++i) {
    std::vector<std::string> configs;
    const int n = 1 + static_cast<int>(next() % 3);
    for (int k = 0; k < n; ++k) configs.push_back("CONFIG" + std::to_string(next() % 100));
    text += "[WS" + std::to_string(100000 + i) + "]\r\nTIMESTAMP=2026.12.01.08.00.00\r\nOS=Windows\r\nOSVER=3.11\r\n" +
            "ROLE=user\r\nEXE_HOME=shared\r\nNUMCONFL=1\r\nCONFL1=" + bmx::admin::comma_join(configs) + "\r\n";
  }
  write(base + "/share/BRIMAX/bmxinst/clients.INI", text);
  std::filesystem::create_directories(base + "/share/BRIMAX/CLIENTS");
  made[clients] = base;
  return base;
}

// Every client of CONFIG7, found as a configuration's client list is: all
// client names, then each client's list.
void ScanClients(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  const bool cached = state.range(1) != 0;
  bmx::host_set_windows_dir(installation(clients));
  bmx::ini_cache_clear();
  bmx::ini_cache_enable(cached);
  const std::string file = bmx::admin::store_file_path("S:\\BRIMAX", bmx::admin::StoreFile::Clients);
  std::size_t members = 0;
  for (auto _ : state) {
    std::vector<std::string> names;
    if (bmx::admin::all_client_names("S:\\BRIMAX", names) != bmx::kOk) state.SkipWithError("listing failed");
    members = 0;
    for (const std::string& client : names) {
      std::string list;
      if (bmx::admin::section_key_read(file, client, "CONFL", list) != bmx::kOk) state.SkipWithError("read failed");
      for (const std::string& c : bmx::admin::comma_split(list)) members += bmx::admin::names_equal(c, "CONFIG7");
    }
  }
  state.counters["clients"] = clients;
  state.counters["members"] = static_cast<double>(members);
  state.SetItemsProcessed(state.iterations() * clients);
  bmx::ini_cache_enable(true);
  bmx::ini_cache_clear();
}

BENCHMARK(ScanClients)
    ->ArgNames({"clients", "cache"})
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Args({1000, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
