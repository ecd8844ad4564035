// Cost of reading a registry file of 10 000 entries (about 1.5 MB, so the
// reader goes through the buffered stream, not the whole-file load) into
// records, as the administration API lists a home's products, beside the
// cost of reading the same file's bytes once with read(). Each iteration of
// the records benchmark also times one plain read of the file, and the
// "x_read" counter is the ratio of the two: how many plain reads one
// listing costs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/scratch_dir.hpp"
#include "engine/context.hpp"
#include "platform/sysio.hpp"
#include "registry/record.hpp"
#include "script/reader.hpp"
#include "script/symtab.hpp"
#include "script/values.hpp"

namespace {

using bmx::engine::Ref;
namespace engine = bmx::engine;
namespace registry = bmx::registry;
namespace script = bmx::script;

constexpr int kEntries = 10000;

std::size_t file_bytes = 0;

// The generated file: entries as the installer writes them, with CR LF line
// ends, a name list of two earlier products and both booleans.
const std::string& registry_dir() {
  static const std::string dir = [] {
    std::string text = "# generated home registry\r\n";
    for (int i = 0; i < kEntries; ++i) {
      const std::string n = std::to_string(i);
      text += n + " product_" + n + " base_" + std::to_string(i % 20) + " \"PROD" + n + ".PRD\" \"" +
              std::to_string(1 + i % 7) + "." + std::to_string(i % 10) + ".0." + std::to_string(i % 97) +
              "\" \"Brimax Product Number " + n + " Utilities\" " + std::to_string(1000 + i * 37) +
              " \"03/06/97 06:53:09 PM\"\r\n  [product_" + std::to_string(i / 2) + ", product_" +
              std::to_string(i / 3) + "] \"installed by setup\" " + (i % 3 ? "true false" : "false") + "\r\n";
    }
    file_bytes = text.size();
    if (bmx::sys::replace_file(bmx::bench::scratch_dir() + "/windows.rgs", text) != bmx::kOk) {
      std::perror("write registry");
      std::exit(1);
    }
    return bmx::bench::scratch_dir();
  }();
  return dir;
}

// Reads every entry of the file into a record and releases it; the number read.
int list_entries(const std::string& dir) {
  engine::Context* ctx = engine::context_create("bxrg");
  const Ref symbols = script::namespace_create(ctx, 0, script::kReaderNamespaceBuckets);
  const Ref atoms = script::symtab_create(ctx, script::kAtomTableBuckets);
  const Ref origin = script::number_make(ctx, 1);
  const Ref d = script::text_make(ctx, dir.c_str());
  const Ref n = script::text_make(ctx, "WINDOWS");
  script::Reader* reader = script::reader_open(ctx, atoms, symbols, d, 0, n, "RGS");
  int entries = 0;
  for (Ref r; (r = registry::registry_record_read(ctx, reader, origin)) != 0; ++entries) {
    benchmark::DoNotOptimize(registry::record_interface_label(ctx, r));
    registry::registry_record_release(ctx, r);
  }
  script::reader_close(ctx, reader);
  script::text_free(ctx, d);
  script::text_free(ctx, n);
  script::number_free(ctx, origin);
  script::symtab_free(ctx, atoms, script::text_free);
  script::namespace_free(ctx, symbols, script::text_free, script::value_release);
  engine::context_destroy(ctx);
  return entries;
}

// One plain read of the file's bytes through a 64 KiB buffer.
std::size_t read_bytes_once(const std::string& file, std::vector<char>& buffer) {
  const int fd = bmx::sys::open(file, O_RDONLY);
  std::size_t total = 0;
  for (ssize_t got; fd >= 0 && (got = bmx::sys::read(fd, buffer.data(), buffer.size())) > 0;)
    total += static_cast<std::size_t>(got);
  if (fd >= 0) bmx::sys::close(fd);
  return total;
}

void ReadRecords(benchmark::State& state) {
  const std::string& dir = registry_dir();
  const std::string file = dir + "/windows.rgs";
  std::vector<char> buffer(65536);
  double listing_seconds = 0;
  double read_seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const int entries = list_entries(dir);
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(read_bytes_once(file, buffer));
    const auto t2 = std::chrono::steady_clock::now();
    if (entries != kEntries) {
      state.SkipWithError("not every entry was read");
      break;
    }
    listing_seconds += std::chrono::duration<double>(t1 - t0).count();
    read_seconds += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["entries/s"] = benchmark::Counter(static_cast<double>(kEntries) * state.iterations() / listing_seconds);
  state.counters["bytes/s"] = benchmark::Counter(static_cast<double>(file_bytes) * state.iterations() / listing_seconds);
  state.counters["read_us"] = benchmark::Counter(read_seconds / state.iterations() * 1e6);
  state.counters["x_read"] = benchmark::Counter(listing_seconds / read_seconds);
}

void ReadFileBytes(benchmark::State& state) {
  const std::string file = registry_dir() + "/windows.rgs";
  std::vector<char> buffer(65536);
  for (auto _ : state) benchmark::DoNotOptimize(read_bytes_once(file, buffer));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file_bytes));
}

BENCHMARK(ReadRecords)->Name("registry_read_10000")->Unit(benchmark::kMillisecond);
BENCHMARK(ReadFileBytes)->Name("read_registry_bytes")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
