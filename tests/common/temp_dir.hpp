// Test fixture helpers: a unique temporary directory removed afterwards, and
// whole-file read and write helpers for byte-exact comparisons.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/fault.hpp"
#include "platform/host.hpp"
#include "platform/ini_cache.hpp"

namespace bmx::test {

inline std::string read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::filesystem::path& p, std::string_view bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A fresh directory per test, also used as the Windows directory (WIN.INI)
// and the current directory, so tests never see the user's own settings.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/bmxtest.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    ini_cache_clear();
    host_set_windows_dir(dir_.string());
    fault_disarm();
    fault_set_alloc_limit(0);
  }
  void TearDown() override {
    fault_disarm();
    fault_set_alloc_limit(0);
    ini_cache_clear();
    std::filesystem::current_path(old_cwd_);
    std::error_code ec;
    // Make read-only leftovers removable.
    for (auto& e : std::filesystem::recursive_directory_iterator(dir_, ec))
      std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(dir_, ec);
  }
  // Host path of a name inside the temporary directory.
  std::string path(std::string_view name) const { return (dir_ / std::string(name)).string(); }

  std::filesystem::path dir_;
  std::filesystem::path old_cwd_;
};

// Escapes a buffer for readable assertions: \0, \\, \xHH outside 0x20-0x7E.
inline std::string escape(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == 0) out += "\\0";
    else if (c == '\\') out += "\\\\";
    else if (c < 0x20 || c > 0x7e) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else out += static_cast<char>(c);
  }
  return out;
}

}  // namespace bmx::test
