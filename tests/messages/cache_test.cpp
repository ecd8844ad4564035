// message_cache_attach and the lookups through it: the layout each area size
// gets, that every layout answers every message alike, how many blocks each
// lookup reads, least-recently-used replacement, and read failures.
#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "msb_fixture.hpp"
#include "platform/fault.hpp"

namespace bmx {
namespace {

using test::numbered_source;
using test::ScopedHandle;
using test::text_of;

// 600 messages numbered 10, 20, ... 6000, one to a block: D 600, L 3 (the
// last index block holds 88 entries). All index blocks need
// 2 x 524 + (12 + 2 x 88) = 1236 bytes.
constexpr int kCount = 600;
constexpr std::uint32_t kAllIndex = 1236;

class Cache : public test::MsbTest {
 protected:
  void SetUp() override {
    MsbTest::SetUp();
    write_msb("m.MSB", numbered_source(kCount, 10, 10), 1);
  }
  // Opens the file and attaches an area of `size` bytes.
  void attach(std::size_t size, bool preload) {
    open_path(h_.h, "m.MSB");
    ASSERT_EQ(h_.h.mode, kMessageModeFile);
    area_.assign(size, 0xEE);
    message_cache_attach(h_.h, area_.data(), area_.size(), preload);
  }
  // Looks `number` up and returns how many blocks that read from the file.
  std::uint32_t reads_for(int number, std::string* text = nullptr) {
    std::uint32_t before = h_.h.blocks_read;
    std::string got = message_lookup(h_.h, number);
    if (text != nullptr) *text = got;
    return h_.h.blocks_read - before;
  }
  ScopedHandle h_;
  std::vector<unsigned char> area_;
};

TEST_F(Cache, EachAreaSizeGetsItsLayout) {
  const std::uint32_t all_data = kCount * 524u;
  struct Case {
    std::size_t size;
    bool preload;
    SlotKind kind;
    std::uint32_t data_slots;
    std::uint32_t index_slots;
    bool all_index;
    bool top_copy;
    int mode;
  } cases[] = {
      // Every data block: preloaded, the file closed.
      {26 + all_data, true, SlotKind::kBlock, kCount, 0, false, false, kMessageModeLoaded},
      {26 + all_data + 1000, true, SlotKind::kBlock, kCount + 1, 0, false, false, kMessageModeLoaded},
      // One byte short: every index block, then as many data blocks as fit.
      {26 + all_data - 1, true, SlotKind::kBlock, kCount - 3, 3, true, false, kMessageModeFile},
      {26 + all_data, false, SlotKind::kBlock, kCount - 3, 3, true, false, kMessageModeFile},
      {26 + kAllIndex + 5 * 524, false, SlotKind::kBlock, 5, 3, true, false, kMessageModeFile},
      {26 + kAllIndex + 524 - 1, true, SlotKind::kSingle, 3, 3, true, false, kMessageModeFile},
      {26 + kAllIndex, false, SlotKind::kNone, 0, 3, true, false, kMessageModeFile},
      // Not every index block: the top-level copy (6 bytes) and index slots,
      // then one-message slots in what is left.
      {26 + kAllIndex - 1, false, SlotKind::kSingle, 1, 2, false, true, kMessageModeFile},
      {26 + 6 + 148, false, SlotKind::kSingle, 1, 0, false, true, kMessageModeFile},
      {26 + 6 + 147, true, SlotKind::kNone, 0, 0, false, true, kMessageModeFile},
      // Not even the top-level index: one-message slots only, no preload.
      {26 + 5, true, SlotKind::kNone, 0, 0, false, false, kMessageModeFile},
      {26, false, SlotKind::kNone, 0, 0, false, false, kMessageModeFile},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << i << ": " << cases[i].size << " bytes");
    attach(cases[i].size, cases[i].preload);
    const MessageCache& c = h_.h.cache;
    EXPECT_EQ(c.area, area_.data());
    EXPECT_EQ(c.data_kind, cases[i].kind);
    EXPECT_EQ(c.data_slots, cases[i].data_slots);
    EXPECT_EQ(c.index_slots, cases[i].index_slots);
    EXPECT_EQ(c.all_index, cases[i].all_index);
    EXPECT_EQ(c.top_index != 0, cases[i].top_copy);
    EXPECT_EQ(h_.h.mode, cases[i].mode);
    EXPECT_EQ(h_.h.fd < 0, cases[i].mode == kMessageModeLoaded);
  }
}

TEST_F(Cache, AreasTooSmallToUseAreIgnored) {
  for (std::size_t size : {0, 1, 25}) {
    SCOPED_TRACE(size);
    attach(size, true);
    EXPECT_EQ(h_.h.cache.area, nullptr);
    EXPECT_EQ(message_lookup(h_.h, 20), text_of(20));
  }
  // Only a handle with an open file takes an area.
  ScopedHandle none;
  std::uint32_t size = 0;
  message_handle_open(none.h, path("nowhere").c_str(), "BMXINST", "bxn", env(), nullptr, size);
  std::vector<unsigned char> area(100000);
  message_cache_attach(none.h, area.data(), area.size(), true);
  EXPECT_EQ(none.h.cache.area, nullptr);
}

// Every layout gives every message, and the fallback for numbers the file lacks.
TEST_F(Cache, EveryLayoutAnswersEveryLookupAlike) {
  const std::size_t sizes[] = {0,
                               26,
                               26 + 5,
                               26 + 6 + 148,
                               26 + 6 + 3 * 148,
                               26 + kAllIndex - 1,
                               26 + kAllIndex + 148,
                               26 + kAllIndex + 2 * 524,
                               26 + kCount * 524u};
  const std::string missing = "  product=BMXINST; facility=bxn\n";
  for (std::size_t s : sizes) {
    for (bool preload : {false, true}) {
      SCOPED_TRACE(testing::Message() << s << " bytes, preload " << preload);
      attach(s, preload);
      // Forward, backward and scattered, with numbers between and around the messages.
      std::vector<int> order;
      for (int n = 10; n <= kCount * 10; n += 10) order.push_back(n);
      for (int n = kCount * 10; n >= 10; n -= 170) order.push_back(n);
      for (int k = 0; k < 400; ++k) order.push_back(10 * (1 + (k * 7919) % kCount));
      for (int n : {1, 5, 15, 2555, 6001, 32767, 0, -3, 70000}) order.push_back(n);
      for (int n : order) {
        std::string text = message_lookup(h_.h, n);
        if (n > 0 && n % 10 == 0 && n <= kCount * 10) {
          ASSERT_EQ(text, text_of(n)) << n;
          ASSERT_EQ(h_.h.status, kMessageFound);
          ASSERT_EQ(h_.h.attribute, n % 7);
        } else {
          ASSERT_EQ(text, "Message " + std::to_string(n) + " not found;" + missing) << n;
          ASSERT_EQ(h_.h.status, kMessageNotFound);
          ASSERT_EQ(h_.h.attribute, 0);
        }
      }
    }
  }
}

TEST_F(Cache, ReadsFollowWhatTheCacheHolds) {
  // No cache: the top-level index, an index block and a data block each time.
  attach(0, false);
  EXPECT_EQ(reads_for(3000), 3u);
  EXPECT_EQ(reads_for(3000), 3u);

  // Every index block and two data slots: one read per data block not cached.
  attach(26 + kAllIndex + 2 * 524, false);
  EXPECT_EQ(h_.h.blocks_read, 4u) << "attaching read the top-level index and the three index blocks";
  EXPECT_EQ(reads_for(100), 1u);
  EXPECT_EQ(reads_for(100), 0u);
  EXPECT_EQ(reads_for(200), 1u);
  EXPECT_EQ(reads_for(100), 0u);  // 100 is now the most recently used
  EXPECT_EQ(reads_for(300), 1u);  // replaces 200
  EXPECT_EQ(reads_for(100), 0u);
  EXPECT_EQ(reads_for(200), 1u);
  EXPECT_EQ(reads_for(195), 0u) << "the index places 195 in the cached block of 200";
  EXPECT_EQ(reads_for(7000), 0u) << "above every index block: not in the file";

  // Index slots without every index block: the top-level copy saves its read.
  attach(26 + kAllIndex - 1, false);
  EXPECT_EQ(h_.h.blocks_read, 1u) << "attaching read the top-level index";
  EXPECT_EQ(reads_for(100), 2u);   // index block 1, then the data block
  EXPECT_EQ(reads_for(100), 0u);   // its one-message slot
  EXPECT_EQ(reads_for(200), 1u);   // index block 1 is cached
  EXPECT_EQ(reads_for(3000), 2u);  // index block 2
  EXPECT_EQ(reads_for(5990), 2u);  // index block 3 replaces block 1
  EXPECT_EQ(reads_for(110), 2u);

  // Everything preloaded: no read at all, and the file is closed.
  attach(26 + kCount * 524u, true);
  EXPECT_EQ(h_.h.blocks_read, static_cast<std::uint32_t>(kCount));
  EXPECT_EQ(reads_for(10), 0u);
  EXPECT_EQ(reads_for(6000), 0u);
}

TEST_F(Cache, AReadFailureWhileAttachingLeavesLookupsWithoutACache) {
  for (long nth : {1, 2, 100}) {
    SCOPED_TRACE(nth);
    open_path(h_.h, "m.MSB");
    area_.assign(26 + kCount * 524u - 1, 0);
    fault_arm(kFaultRead, nth, EIO);
    message_cache_attach(h_.h, area_.data(), area_.size(), true);
    EXPECT_TRUE(fault_fired());
    fault_disarm();
    EXPECT_EQ(h_.h.cache.area, nullptr);
    EXPECT_EQ(h_.h.mode, kMessageModeFile);
    EXPECT_EQ(message_lookup(h_.h, 4000), text_of(4000));
  }
}

TEST_F(Cache, AReadFailureInALookupGivesTheFallbackAndFreesTheSlot) {
  attach(26 + kAllIndex + 524, false);
  ASSERT_EQ(message_lookup(h_.h, 10), text_of(10));
  fault_arm(kFaultRead, 1, EIO);
  EXPECT_EQ(std::string(message_lookup(h_.h, 20)).rfind("Message 20 not found;", 0), 0u);
  fault_disarm();
  EXPECT_EQ(h_.h.status, kMessageNotFound);
  EXPECT_EQ(message_lookup(h_.h, 20), text_of(20));
  EXPECT_EQ(reads_for(10), 1u) << "the one slot now holds block 2";
}

}  // namespace
}  // namespace bmx
