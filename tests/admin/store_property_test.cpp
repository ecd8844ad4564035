// The store's round-trip property (store_property.hpp) over inputs from a
// fixed-seed generator: every write reads back through every read path, or is
// refused with 7 or 98 and leaves the file's bytes as they were.
#include "store_property.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "admin/api.hpp"
#include "store_fixture.hpp"

namespace bmx::admin {
namespace {

std::string hex(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  char two[4];
  for (std::uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    out += two;
  }
  return out;
}

// The store, with the API open over it for the cases that go through it.
class StoreProperty : public test::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    host_set_program_dir(BMX_MESSAGE_DIR);
    test::write_bytes(dir_ / "local" / "BRIMAX.INI",
                      "[Brimax]\r\nBRIMAX_HOME=S:\\BRIMAX\r\n[Shared Brimax]\r\nSHARED_BRIMAX_HOME=S:\\BRIMAX\r\n");
    ASSERT_EQ(admin_init(), kOk);
  }
  void TearDown() override {
    admin_term();
    StoreTest::TearDown();
  }
};

// Random bytes are as good an input as the fuzzer's: the decoder turns any
// bytes into writes, and picks its awkward bytes and lengths from them.
TEST_F(StoreProperty, WritesReadBackThroughEveryReadOrAreRefusedUntouched) {
  std::mt19937 random(20261222u);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<std::size_t> length(8, 160);
  int failures = 0;
  for (int i = 0; i < 2000 && failures < 5; ++i) {
    std::vector<std::uint8_t> input(length(random));
    for (std::uint8_t& b : input) b = static_cast<std::uint8_t>(byte(random));
    const std::string problem = test::store_property::run_case(input.data(), input.size(), true);
    if (!problem.empty()) {
      ++failures;
      ADD_FAILURE() << "case " << i << ": " << problem << "\ninput (hex): " << hex(input);
    }
  }
}

}  // namespace
}  // namespace bmx::admin
