// store_gen: writes a generated shared installation (see store_gen.hpp) into
// a directory, for trying the tool or the command line on a large store.
//   store_gen [--clients N] [--configurations M] [--products P] [--pending K] [--seed S] [--no-working] DIR
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/store_gen.hpp"

namespace {

// Parses the command line into a StoreShape, has store_generate write the store, and prints what
// was made. Options not given keep the defaults of StoreShape. The exit status is 2 for a bad
// command line, 1 when the store cannot be written and 0 on success.
int usage() {
  std::fprintf(stderr,
               "usage: store_gen [--clients N] [--configurations M] [--products P] [--pending K] [--seed S] "
               "[--no-working] DIR\n"
               "  defaults: 1000 clients, 100 configurations, 200 products, no pending registrations, seed 1,\n"
               "  working copies (groupst.INI, clientst.INI) written as copies of the live files\n");
  return 2;
}

// Digits must run to the end of the text: "12x" fails because parsing stops at the x, and "-5"
// fails the sign test.
bool number(const char* text, long long& out) {
  char* end = nullptr;
  out = std::strtoll(text, &end, 10);
  return end && *end == 0 && out >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  bmx::bench::StoreShape shape;
  const char* dir = nullptr;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    long long value = 0;
    // Steps past the value only when the name matches and another argument follows. If that value
    // is not a number, arg still holds the option name, so the chain below falls through to
    // usage().
    auto take = [&](const char* name) {
      return std::strcmp(arg, name) == 0 && i + 1 < argc && number(argv[++i], value);
    };
    if (take("--clients")) shape.clients = static_cast<int>(value);
    else if (take("--configurations")) shape.configurations = static_cast<int>(value);
    else if (take("--products")) shape.products = static_cast<int>(value);
    else if (take("--pending")) shape.pending = static_cast<int>(value);
    else if (take("--seed")) shape.seed = static_cast<std::uint64_t>(value);
    else if (std::strcmp(arg, "--no-working") == 0) shape.working_copies = false;
    else if (arg[0] != '-' && !dir) dir = arg;
    else return usage();
  }
  if (!dir) return usage();
  bmx::bench::GeneratedStore store;
  if (!bmx::bench::store_generate(shape, dir, store)) {
    std::fprintf(stderr, "store_gen: cannot write the store under %s\n", dir);
    return 1;
  }
  // The tool needs the directory holding WIN.INI, not DIR itself, since the drive letters are
  // defined there.
  std::printf("%s: %zu clients, %zu configurations, %zu products, %zu pending registrations, %ju bytes\n"
              "run the tool with --windows-dir %s\n",
              dir, store.clients.size(), store.configurations.size(), store.products.size(), store.pending.size(),
              store.store_bytes, store.windows_dir.string().c_str());
  return 0;
}
