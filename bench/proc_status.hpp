// The memory figures of this process that the kernel reports in
// /proc/self/status, for the benchmarks that print peaks.
#pragma once
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace bmx::bench {

// A line "VmHWM:  1234 kB" of /proc/self/status, in kB; -1 when absent.
//   "VmHWM" => 18356    "NoSuchField" => -1
inline long status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(field);
  while (std::getline(in, line))
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') return std::atol(line.c_str() + n + 1);
  return -1;
}

}  // namespace bmx::bench
