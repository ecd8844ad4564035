// Message files are untrusted input: damaged counts, offsets, sentinels and
// index entries, and a file cut short while open, must neither read outside a
// block nor loop; a lookup then gives the text or the fallback, and messages
// in undamaged blocks are still found.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "messages/msb_format.hpp"
#include "msb_fixture.hpp"

namespace bmx {
namespace {

using test::write_bytes;

using test::numbered_source;
using test::ScopedHandle;
using test::text_of;

// 300 messages 10, 20, ... 3000, one to a block: L 2, D 300. Message 10k is in
// data block k, file block 4 + k.
constexpr int kCount = 300;
std::uint32_t data_block_of(int number) { return 4 + number / 10; }

void put16(std::string& image, std::uint32_t block, std::size_t offset, std::uint32_t value) {
  msb::put16(reinterpret_cast<unsigned char*>(image.data()) + (block - 1) * 512 + offset, value);
}

struct Damage {
  const char* what;
  std::function<void(std::string&)> apply;
  int damaged;  // the one message this breaks, 0 when it may break any
};

const Damage kDamage[] = {
    {"count far past the block", [](std::string& f) { put16(f, data_block_of(500), 0, 0xFFFF); }, 500},
    {"count one past what fits", [](std::string& f) { put16(f, data_block_of(500), 0, 85); }, 500},
    {"count that fills the block with entries", [](std::string& f) { put16(f, data_block_of(500), 0, 84); }, 500},
    {"text offset past the block", [](std::string& f) { put16(f, data_block_of(500), 6, 0xFFF0); }, 500},
    {"sentinel past the block", [](std::string& f) { put16(f, data_block_of(500), 12, 513); }, 500},
    {"text offset inside the entries", [](std::string& f) { put16(f, data_block_of(500), 6, 3); }, 500},
    {"text ending before it starts", [](std::string& f) { put16(f, data_block_of(500), 12, 13); }, 500},
    {"count zero", [](std::string& f) { put16(f, data_block_of(500), 0, 0); }, 500},
    {"index entries out of order",
     [](std::string& f) {
       for (int j = 0; j < 256; ++j) put16(f, 3, 2 * j, (j * 7919) % 3001);
     },
     0},
    {"index entries all zero",
     [](std::string& f) {
       for (int j = 0; j < 256; ++j) put16(f, 3, 2 * j, 0);
     },
     0},
    {"top-level index all zero", [](std::string& f) { put16(f, 2, 0, 0), put16(f, 2, 2, 0); }, 0},
    {"top-level index reversed", [](std::string& f) { put16(f, 2, 0, 3000), put16(f, 2, 2, 5); }, 0},
    {"top-level index naming numbers past 32767", [](std::string& f) { put16(f, 2, 2, 0xFFFF); }, 0},
    {"data entries out of order",
     [](std::string& f) {
       for (std::uint32_t b = 5; b < 5 + kCount; ++b) put16(f, b, 2, 0xFFFF - b);
     },
     0},
};

class DamagedFile : public test::MsbTest {
 protected:
  // Looks every number up; each answer is the text or the fallback. Returns
  // the numbers of messages that were not found.
  std::vector<int> sweep(MessageHandle& h) {
    std::vector<int> missing;
    for (int n = 1; n <= 3100; n += 3) {
      for (int m : {n, 10 * (1 + n % kCount)}) {
        std::string text = message_lookup(h, m);
        bool message = m % 10 == 0 && m <= 3000;
        if (message && text == text_of(m)) continue;
        EXPECT_EQ(text.rfind("Message " + std::to_string(m) + " not found;", 0), 0u) << m << ": " << text;
        if (message) missing.push_back(m);
      }
    }
    return missing;
  }
};

TEST_F(DamagedFile, LookupsGiveTheTextOrTheFallbackInEveryCacheLayout) {
  const std::string image = compile(numbered_source(kCount, 10, 10), 1);
  const std::size_t sizes[] = {0, 26 + 4 + 148, 26 + 1048 - 1, 26 + 524 + 88 + 3 * 524, 26 + kCount * 524u};
  for (const Damage& d : kDamage) {
    std::string file = image;
    d.apply(file);
    write_bytes(dir_ / "m.MSB", file);
    for (std::size_t size : sizes) {
      for (bool preload : {false, true}) {
        SCOPED_TRACE(testing::Message() << d.what << ", " << size << " bytes, preload " << preload);
        ScopedHandle h;
        open_path(h.h, "m.MSB");
        ASSERT_EQ(h.h.mode, kMessageModeFile);
        std::vector<unsigned char> area(size);
        message_cache_attach(h.h, area.data(), area.size(), preload);
        std::vector<int> missing = sweep(h.h);
        if (d.damaged != 0) {
          EXPECT_TRUE(missing.empty() || missing == std::vector<int>(missing.size(), d.damaged))
              << "only the damaged block's message may be lost";
        }
      }
    }
  }
}

TEST_F(DamagedFile, AFileCutShortWhileOpenGivesFallbacksForWhatIsGone) {
  write_msb("m.MSB", numbered_source(kCount, 10, 10), 1);
  for (std::size_t size : {std::size_t{0}, std::size_t{26 + 1048 + 3 * 524}}) {
    SCOPED_TRACE(size);
    ScopedHandle h;
    open_path(h.h, "m.MSB");
    std::vector<unsigned char> area(size);
    message_cache_attach(h.h, area.data(), area.size(), false);
    ASSERT_EQ(message_lookup(h.h, 3000), text_of(3000));
    // The file now ends inside block 101, data block 97 (message 970).
    ASSERT_EQ(::truncate(path("m.MSB").c_str(), 100 * 512 + 17), 0);
    sweep(h.h);
    EXPECT_EQ(message_lookup(h.h, 960), text_of(960));
    EXPECT_NE(message_lookup(h.h, 970), text_of(970));
    EXPECT_NE(message_lookup(h.h, 2990), text_of(2990));
    write_msb("m.MSB", numbered_source(kCount, 10, 10), 1);
  }
}

}  // namespace
}  // namespace bmx
