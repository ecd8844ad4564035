// Global state a test switches for its own run, put back when the test's
// scope ends, however it ends (a failed ASSERT returns early).
#pragma once
#include <functional>
#include <utility>

namespace bmx::test {

// Runs `restore` when it goes out of scope. As a fixture's member it runs
// after TearDown, with the value taken when the fixture was made:
//   const ScopedRestore program_dir_{[old = host_program_dir()] { host_set_program_dir(old); }};
class ScopedRestore {
 public:
  explicit ScopedRestore(std::function<void()> restore) : restore_(std::move(restore)) {}
  ~ScopedRestore() {
    if (restore_) restore_();
  }
  ScopedRestore(const ScopedRestore&) = delete;
  ScopedRestore& operator=(const ScopedRestore&) = delete;

 private:
  std::function<void()> restore_;
};

}  // namespace bmx::test
