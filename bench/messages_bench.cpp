// Message lookups per second: hits in cached blocks, misses that read a data
// block from the file, and random lookups in a preloaded file of 30 000
// messages; and the time messages_open takes to preload that file.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/scratch_dir.hpp"
#include "messages/message_context.hpp"
#include "messages/message_handle.hpp"
#include "platform/host.hpp"
#include "tools/msbgen/msb_compiler.hpp"

namespace {

constexpr int kLarge = 30000;

// Messages 1..count with texts of an administrator's message's length.
std::string source(int count) {
  std::string s = "charset US7ASCII\n";
  for (int n = 1; n <= count; ++n)
    s += std::to_string(n) + " 0 \"Message " + std::to_string(n) +
         ": the operation failed; check the shared home and its files.\"\n";
  return s;
}

void write_compiled(const std::string& path, const std::string& text) {
  std::string image;
  std::vector<bmx::msbgen::SourceError> errors;
  if (bmx::msbgen::compile(text, {}, image, errors) != bmx::kOk) {
    std::fprintf(stderr, "msbgen: %s\n", errors.empty() ? "?" : errors[0].text.c_str());
    std::exit(1);
  }
  std::ofstream(path, std::ios::binary).write(image.data(), static_cast<std::streamsize>(image.size()));
}

// A scratch directory, made the current and the Windows directory, holding
// small.MSB (500 messages) and, as bxnUS.MSB, the file of 30 000.
void prepare() {
  static bool done = false;
  if (done) return;
  done = true;
  const std::string& bench_dir = bmx::bench::scratch_dir();
  std::filesystem::current_path(bench_dir);
  bmx::host_set_windows_dir(bench_dir);
  bmx::host_set_program_dir(bench_dir);
  write_compiled(bench_dir + "/small.MSB", source(500));
  write_compiled(bench_dir + "/bxnUS.MSB", source(kLarge));
}

// A handle on `name` with an area of `size` bytes (0: what the open asks for).
struct Handle {
  bmx::MessageHandle h;
  std::vector<unsigned char> area;
  Handle(const std::string& name, std::size_t size, bool preload) {
    std::uint32_t wanted = 0;
    bmx::LanguageEnvironment env;
    (void)bmx::environment_from_text("", 0, env);
    bmx::message_handle_open(h, nullptr, "BMXINST", "bxn", env, (bmx::bench::scratch_dir() + "/" + name).c_str(), wanted);
    area.assign(size != 0 ? size : wanted, 0);
    bmx::message_cache_attach(h, area.data(), area.size(), preload);
  }
  ~Handle() { bmx::message_handle_close(h); }
};

// Hits: the blocks of a few messages used over and over stay at the front.
void BM_LookupCachedHit(benchmark::State& state) {
  prepare();
  Handle handle("small.MSB", 0, true);
  int n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(bmx::message_lookup(handle.h, 100 + (n++ & 7)));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LookupCachedHit);

// Misses: every index block cached and one data slot, so each lookup of a
// message in another block reads that block from the file.
void BM_LookupMissReadsBlock(benchmark::State& state) {
  prepare();
  Handle handle("small.MSB", 26 + 524 + 524, false);
  int n = 0;
  std::uint32_t reads_before = handle.h.blocks_read;
  for (auto _ : state) {
    benchmark::DoNotOptimize(bmx::message_lookup(handle.h, (n++ & 1) != 0 ? 1 : 499));
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["reads_per_lookup"] =
      static_cast<double>(handle.h.blocks_read - reads_before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_LookupMissReadsBlock);

// 30 000 messages, every block preloaded, numbers spread over the whole file.
void BM_LookupLargeFileRandom(benchmark::State& state) {
  prepare();
  Handle handle("bxnUS.MSB", 0, true);
  std::uint32_t x = 12345;
  for (auto _ : state) {
    x = x * 1103515245u + 12345u;
    benchmark::DoNotOptimize(bmx::message_lookup(handle.h, 1 + static_cast<int>((x >> 8) % kLarge)));
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["data_blocks"] = handle.h.data_blocks;
}
BENCHMARK(BM_LookupLargeFileRandom);

// 30 000 messages, each lookup close to the one before (as a session asks).
void BM_LookupLargeFileNearby(benchmark::State& state) {
  prepare();
  Handle handle("bxnUS.MSB", 0, true);
  int n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(bmx::message_lookup(handle.h, 2600 + (n++ % 60)));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LookupLargeFileNearby);

// messages_open of the 30 000-message file from the current directory,
// preloading every block (and messages_close).
void BM_OpenLargeFileWithPreload(benchmark::State& state) {
  prepare();
  bmx::LanguageEnvironment env;
  (void)bmx::environment_from_text("", 0, env);
  for (auto _ : state) {
    bmx::MessageContext ctx;
    if (bmx::messages_open(&ctx, &env) != bmx::kOk || ctx.handle->mode != bmx::kMessageModeLoaded) {
      state.SkipWithError("messages_open failed");
      break;
    }
    bmx::messages_close(ctx);
  }
}
BENCHMARK(BM_OpenLargeFileWithPreload)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
