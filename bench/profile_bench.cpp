// Cost of one profile_get and one profile_set of one key on a store-sized
// file (10 000 sections), with the cache of parsed files on and off, beside the
// cost of reading the file's bytes once.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/scratch_dir.hpp"
#include "platform/ini_cache.hpp"
#include "platform/profile.hpp"
#include "platform/sysio.hpp"

namespace {

constexpr int kSections = 10000;

// The generated file: clients as the store keeps them, a few keys each.
const std::string& store_file() {
  static const std::string path = [] {
    std::string text = "; generated client store\r\n";
    for (int i = 0; i < kSections; ++i) {
      const std::string n = std::to_string(i);
      text += "[Client" + n + "]\r\nName=WS" + n + "\r\nGroup=Group" + std::to_string(i % 50) +
              "\r\nConfig=Standard\r\nLastSeen=2024-01-01\r\n\r\n";
    }
    std::string file = bmx::bench::scratch_dir() + "/clients.ini";
    if (bmx::sys::replace_file(file, text) != bmx::kOk) {
      std::perror("write store");
      std::exit(1);
    }
    return file;
  }();
  return path;
}

// Section names visited in a scattered order, so look-ups do not hit one bucket.
const std::vector<std::string>& section_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (int i = 0; i < kSections; ++i) v.push_back("client" + std::to_string((i * 7919) % kSections));
    return v;
  }();
  return names;
}

void set_cache(benchmark::State& state) {
  bmx::ini_cache_clear();
  bmx::ini_cache_enable(state.range(0) != 0);
}

void restore_cache() {
  (void)bmx::ini_flush_all();
  bmx::ini_cache_enable(true);
  bmx::ini_cache_clear();
}

void ReadOneKey(benchmark::State& state) {
  const std::string& file = store_file();
  const auto& names = section_names();
  set_cache(state);
  char buffer[1024];
  std::size_t i = 0;
  for (auto _ : state) {
    const bmx::Status st = bmx::profile_get("Group", file.c_str(), names[i].c_str(), buffer, sizeof buffer, "windows");
    benchmark::DoNotOptimize(st);
    if (++i == names.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
  restore_cache();
}

// Every write changes the value, so none is skipped as "already there".
void WriteOneKey(benchmark::State& state) {
  const std::string& file = store_file();
  const auto& names = section_names();
  set_cache(state);
  std::size_t i = 0;
  unsigned flip = 0;
  for (auto _ : state) {
    const bmx::Status st = bmx::profile_set("LastSeen", (flip & 1) ? "2024-06-01" : "2024-06-02", file.c_str(),
                                            names[i].c_str(), "windows");
    benchmark::DoNotOptimize(st);
    if (++i == names.size()) {
      i = 0;
      ++flip;
    }
  }
  state.SetItemsProcessed(state.iterations());
  restore_cache();
}

// A write held by the cache and written back at once: what a write costs when
// every write must reach the disk before the next step.
void WriteAndFlushOneKey(benchmark::State& state) {
  const std::string& file = store_file();
  const auto& names = section_names();
  bmx::ini_cache_enable(true);
  unsigned flip = 0;
  for (auto _ : state) {
    const bmx::Status st = bmx::profile_set("LastSeen", (flip / names.size()) & 1 ? "2024-07-01" : "2024-07-02",
                                            file.c_str(), names[flip % names.size()].c_str(), "windows");
    benchmark::DoNotOptimize(st);
    benchmark::DoNotOptimize(bmx::ini_flush(file));
    ++flip;
  }
  state.SetItemsProcessed(state.iterations());
  restore_cache();
}

void ReadFileBytes(benchmark::State& state) {
  const std::string& file = store_file();
  std::string bytes;
  for (auto _ : state) {
    const bmx::Status st = bmx::sys::read_file(file, bytes);
    benchmark::DoNotOptimize(st);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

BENCHMARK(ReadOneKey)->Name("profile_get")->ArgName("cache")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(WriteOneKey)->Name("profile_set")->ArgName("cache")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(WriteAndFlushOneKey)->Name("profile_set+flush")->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadFileBytes)->Name("read_file")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
