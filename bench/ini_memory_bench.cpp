// The heap a parsed store file holds against the file's size: clients.INI of
// a generated store at 10 000 and 50 000 clients, parsed alone and after a
// listing has read every client's keys, with the time each takes.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/scratch_dir.hpp"
#include "bench/store_gen.hpp"
#include "platform/ini_file.hpp"

namespace {

struct Store {
  std::string bytes;  // clients.INI
  std::vector<std::string> clients;
};

const Store& store(int clients) {
  static std::map<int, Store> made;
  auto [it, fresh] = made.try_emplace(clients);
  if (!fresh) return it->second;
  bmx::bench::StoreShape shape;
  shape.clients = clients;
  shape.working_copies = false;
  bmx::bench::GeneratedStore out;
  const auto root = std::filesystem::path(bmx::bench::scratch_dir()) / std::to_string(clients);
  if (!bmx::bench::store_generate(shape, root, out)) {
    std::perror("store_generate");
    std::exit(1);
  }
  std::ifstream in(out.bmxinst() / "clients.INI", std::ios::binary);
  it->second.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  it->second.clients = out.clients;
  std::filesystem::remove_all(root);
  return it->second;
}

// What a listing reads of each client.
constexpr const char* kKeys[] = {"TIMESTAMP", "OS", "OSVER", "ROLE", "EXE_HOME", "NUMCONFL", "CONFL1"};

std::size_t heap_in_use() { return mallinfo2().uordblks; }

// Parses (and with `read`, reads every client's keys and lists the sections);
// reports the heap the parsed file then holds, the parse buffer included.
void ParsedBytes(benchmark::State& state, bool read) {
  const Store& s = store(static_cast<int>(state.range(0)));
  std::size_t held = 0;
  std::vector<std::string_view> names;
  for (auto _ : state) {
    const std::size_t before = heap_in_use();
    std::string copy = s.bytes;
    bmx::IniFile file = bmx::IniFile::parse_owned(std::move(copy));
    if (read) {
      for (const std::string& client : s.clients)
        for (const char* key : kKeys) benchmark::DoNotOptimize(file.find(client, key));
      file.sections(names);
    }
    state.PauseTiming();
    held = heap_in_use() - before;
    state.ResumeTiming();
  }
  state.counters["file_MB"] = static_cast<double>(s.bytes.size()) / 1e6;
  state.counters["held_MB"] = static_cast<double>(held) / 1e6;
  state.counters["ratio"] = static_cast<double>(held) / static_cast<double>(s.bytes.size());
}

}  // namespace

BENCHMARK_CAPTURE(ParsedBytes, parse, false)->ArgName("clients")->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ParsedBytes, parse_and_read, true)
    ->ArgName("clients")
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
