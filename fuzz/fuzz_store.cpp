// libFuzzer target of the client and group store: the input decodes into a
// few writes with awkward names and values (tests/admin/store_property.hpp),
// each of which must read back through every read path or be refused with 7
// or 98, leaving the file's bytes as they were. The store lives in a scratch
// installation made once and emptied before every input.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "../tests/admin/store_property.hpp"

namespace {

struct Scratch {
  std::filesystem::path root;
  Scratch() {
    char tmpl[] = "/tmp/fuzz_store.XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) std::abort();
    root = tmpl;
    bmx::test::store_property::install_scratch(root);
    static char removal[128];
    std::snprintf(removal, sizeof removal, "rm -rf '%s'", tmpl);
    std::atexit([] { (void)std::system(removal); });
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Scratch scratch;
  const std::string problem = bmx::test::store_property::run_case(data, size);
  if (!problem.empty()) {
    std::fprintf(stderr, "fuzz_store: %s\n", problem.c_str());
    __builtin_trap();
  }
  return 0;
}
