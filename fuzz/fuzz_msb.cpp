// Fuzzes the message-file reader with arbitrary .MSB bytes: the open with its
// header checks, every cache layout (none, one-message slots, index and block
// slots, everything preloaded) and lookups of numbers taken from the file.
// Every lookup must answer with a terminated text of at most 121 bytes; the
// sanitizers catch any read outside a buffer, and a loop shows as a timeout.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "messages/message_handle.hpp"
#include "messages/msb_format.hpp"
#include "nls/environment.hpp"

namespace {

// The scratch file each input is written to, removed when the fuzzer exits.
const std::string& file_path() {
  static const std::string path = "/tmp/fuzz_msb." + std::to_string(::getpid()) + ".MSB";
  // Registered after the path exists, so it runs before the path is destroyed.
  static const bool cleanup = std::atexit([] { ::unlink(file_path().c_str()); }) == 0;
  (void)cleanup;
  return path;
}

// A header naming L and D is often all an input gives: when byte 236 is odd
// the file is zero-filled up to the size the header claims (at most 600 blocks),
// so index and data blocks past the input's end are reached too.
std::string file_bytes(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (size > 236 && (data[236] & 1) != 0) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::uint64_t blocks = 2 + std::uint64_t{bmx::msb::get32(p + 62)} + bmx::msb::get32(p + 66);
    if (blocks <= 600 && blocks * 512 > size) bytes.resize(blocks * 512, '\0');
  }
  return bytes;
}

void check(const char* text) {
  if (std::strlen(text) > 121) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(file_path(), std::ios::binary | std::ios::trunc);
    std::string bytes = file_bytes(data, size);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  static bmx::LanguageEnvironment env = [] {
    bmx::LanguageEnvironment e;
    (void)bmx::environment_from_text("GERMAN_GERMANY.US7ASCII", 23, e);
    return e;
  }();

  // Numbers to look up: 16-bit words of the input, and a few fixed ones.
  std::vector<int> numbers = {1, 2, 10, 100, 1000, 32767, 65535};
  for (std::size_t i = 0; i + 1 < size && numbers.size() < 40; i += 1 + (size / 32))
    numbers.push_back(data[i] | data[i + 1] << 8);

  const std::size_t layouts[] = {0, 26 + 4 + 148, 26 + 512 + 3 * 148, 26 + 1100 + 2 * 524, 26 + 3 * 524, 0};
  for (std::size_t k = 0; k < sizeof layouts / sizeof layouts[0]; ++k) {
    for (bool preload : {false, true}) {
      bmx::MessageHandle h;
      std::uint32_t cache_size = 0;
      bmx::message_handle_open(h, nullptr, "BMXINST", "bxn", env, file_path().c_str(), cache_size);
      // The last layout is the one a context gives: what the open asks for.
      std::size_t area_size =
          k + 1 == sizeof layouts / sizeof layouts[0] ? std::min<std::size_t>(cache_size, 1 << 20) : layouts[k];
      std::vector<unsigned char> area(area_size);
      bmx::message_cache_attach(h, area.data(), area.size(), preload);
      char buffer[64];
      for (int n : numbers) {
        check(bmx::message_lookup(h, n));
        check(bmx::message_lookup(h, n, buffer, sizeof buffer));
        if (std::strlen(buffer) >= sizeof buffer) std::abort();
      }
      bmx::message_handle_close(h);
      if (h.mode != bmx::kMessageModeFile && h.mode != bmx::kMessageModeLoaded && k > 0) break;
    }
  }
  return 0;
}
