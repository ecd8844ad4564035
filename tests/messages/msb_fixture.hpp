// Fixture of the message-file tests: a temporary directory (also the current
// and the Windows directory, and the program directory's parent), message
// files compiled there with msbgen's compiler, and environments by NLS_LANG.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/scoped_restore.hpp"
#include "common/temp_dir.hpp"
#include "messages/message_handle.hpp"
#include "nls/environment.hpp"
#include "tools/msbgen/msb_compiler.hpp"

namespace bmx::test {

// A source in `set` with messages `first`, first + step, ... (`count` of
// them), message n reading text_of(n).
inline std::string numbered_source(int count, int first = 1, int step = 1, const char* set = "US7ASCII") {
  std::string s = std::string("charset ") + set + "\n";
  for (int i = 0; i < count; ++i) {
    int n = first + i * step;
    s += std::to_string(n) + " " + std::to_string(n % 7) + " \"text of " + std::to_string(n) + "\"\n";
  }
  return s;
}
inline std::string text_of(int n) { return "text of " + std::to_string(n); }

// A message handle closed when the test ends.
struct ScopedHandle {
  MessageHandle h;
  ScopedHandle() = default;
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  ~ScopedHandle() { message_handle_close(h); }
};

class MsbTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    language_environment_forget();
    host_set_program_dir(path("program"));
  }
  void TearDown() override {
    language_environment_forget();
    TempDirTest::TearDown();
  }

  // Compiles `source` into the image of a message file (the test fails on errors).
  static std::string compile(const std::string& source, std::size_t per_block = 0) {
    std::string image;
    std::vector<msbgen::SourceError> errors;
    msbgen::Options options;
    options.max_per_block = per_block;
    EXPECT_EQ(msbgen::compile(source, options, image, errors), kOk);
    for (const auto& e : errors) ADD_FAILURE() << "line " << e.line << ": " << e.text;
    return image;
  }
  // Compiles `source` into the file `name` of the temporary directory.
  void write_msb(const std::string& name, const std::string& source, std::size_t per_block = 0) {
    write_bytes(dir_ / name, compile(source, per_block));
  }

  static LanguageEnvironment env(const std::string& nls_lang = "") {
    LanguageEnvironment e;
    EXPECT_EQ(environment_from_text(nls_lang.data(), nls_lang.size(), e), kOk);
    return e;
  }

  // Opens `handle` on the file `name` of the temporary directory by its path.
  std::uint32_t open_path(MessageHandle& handle, const std::string& name, const std::string& nls_lang = "") {
    std::uint32_t cache_size = 0;
    message_handle_open(handle, nullptr, "BMXINST", "bxn", env(nls_lang), path(name).c_str(), cache_size);
    return cache_size;
  }

  const ScopedRestore program_dir_{[old = host_program_dir()] { host_set_program_dir(old); }};
};

}  // namespace bmx::test
