// The scratch directory of one benchmark program: made under /tmp on first
// use and removed with everything in it when the program exits.
#pragma once
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace bmx::bench {

inline const std::string& scratch_dir() {
  // The exit handler reads the plain array: the string is destroyed first.
  static char path[] = "/tmp/bmxbench.XXXXXX";
  static const std::string dir = [] {
    if (!::mkdtemp(path)) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    });
    return std::string(path);
  }();
  return dir;
}

}  // namespace bmx::bench
