// Allocation contexts: the header-word allocator, box interning and the two
// tagging operations, context destruction, and allocation failure.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>

#include "engine/context.hpp"
#include "engine/exhaust.hpp"

namespace bmx::engine {
namespace {

// Checks allocation contexts by what can be seen from outside: returned references, header words
// and the engine-wide count of live objects. The fixture gives a test its own context and destroys
// it afterwards. That also releases the boxes interned in it, so tests free plain objects
// themselves and leave boxes alone. An object is tagged in its header word, while an immediate
// such as kTrue has none and is wrapped in a box that carries the tag. The failure tests arm an
// engine-wide countdown, which must be set back to 0 before later allocations can be relied on.
class ContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The countdown belongs to the engine, not to a context, so one left armed by a test that
    // returned early would fail the creation below.
    engine_fail_alloc_after(0);
    ctx_ = context_create("test");
    ASSERT_NE(ctx_, nullptr);
  }
  // Runs even after a failed SetUp; ctx_ is then null, which context_destroy accepts.
  void TearDown() override { context_destroy(ctx_); }
  Context* ctx_ = nullptr;
};

TEST_F(ContextTest, AllocationsAreDistinctAlignedAndStartWithAZeroHeader) {
  const long live = engine_live_objects();
  std::set<Ref> seen;
  // Size 0 stands twice because even empty objects must get addresses of their own. The objects
  // stay alive until the loop is over, so a reused address cannot hide behind a free.
  const std::uint16_t sizes[] = {0, 0, 1, 3, 8, 24, kMaxObjectSize};
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    SCOPED_TRACE(testing::Message() << "row " << i << ": size " << sizes[i]);
    const Ref object = object_alloc(ctx_, sizes[i], "test");
    ASSERT_TRUE(is_object(object));
    EXPECT_EQ(object % alignof(std::max_align_t), 0u);
    EXPECT_EQ(object_header(object), 0u);
    EXPECT_TRUE(seen.insert(object).second) << "address handed out twice";
    // The pattern is nonzero, so a write that reached the header would show in the next check.
    std::memset(reinterpret_cast<void*>(object), 0xA5, sizes[i]);  // the whole size is usable
    EXPECT_EQ(object_header(object), 0u) << "the object overlaps its header";
  }
  EXPECT_EQ(engine_live_objects(), live + static_cast<long>(std::size(sizes)));
  for (Ref object : seen) object_free(ctx_, object);
  EXPECT_EQ(engine_live_objects(), live);
  // Above 65 531 bytes the object and its header no longer fit 16 bits.
  EXPECT_EQ(object_alloc(ctx_, kMaxObjectSize + 1, "test"), kNull);
  // With the 4 header bytes this makes 65539, which wraps to 3 in 16 bits; a limit checked after
  // such an addition would let it through.
  EXPECT_EQ(object_alloc(ctx_, 65535, "test"), kNull);
  EXPECT_EQ(engine_live_objects(), live);
}

TEST_F(ContextTest, FreeingTheImmediatesDoesNothing) {
  const long live = engine_live_objects();
  object_free(ctx_, kNull);
  object_free(ctx_, kTrue);
  object_free(nullptr, kNull);
  EXPECT_EQ(engine_live_objects(), live);
  EXPECT_FALSE(is_object(kNull));
  EXPECT_FALSE(is_object(kTrue));
  // An immediate reads as untagged instead of being followed as an address.
  EXPECT_EQ(object_header(kNull), 0u);
  EXPECT_EQ(object_header(kTrue), 0u);
}

TEST_F(ContextTest, ImmediatesAreBoxedOncePerContextAndChain) {
  const Ref box = set_value_tag(ctx_, kTrue, 2, false);
  ASSERT_TRUE(is_object(box));
  EXPECT_EQ(set_value_tag(ctx_, kTrue, 2, false), box);
  // The value tag fills the low nibble and the token kind the one above it, so kind 2 further down
  // appears as 2 << 4 = 0x20.
  EXPECT_EQ(object_header(box), kHeaderBoxed | 2u);
  EXPECT_EQ(unbox(box), kTrue);

  // Other chains and other payloads get boxes of their own.
  const Ref false_box = set_value_tag(ctx_, kNull, 2, false);
  const Ref other_tag = set_value_tag(ctx_, kTrue, 3, false);
  const Ref token_box = set_token_kind(ctx_, kTrue, 2, false);
  // A set drops duplicates, so a size of 4 proves that no two of the boxes are the same.
  const std::set<Ref> boxes = {box, false_box, other_tag, token_box};
  EXPECT_EQ(boxes.size(), 4u);
  EXPECT_EQ(unbox(false_box), kNull);
  EXPECT_EQ(object_header(token_box), kHeaderBoxed | (2u << 4));
  EXPECT_EQ(set_token_kind(ctx_, kTrue, 2, false), token_box);

  Context* second = context_create("two");
  ASSERT_NE(second, nullptr);
  const Ref elsewhere = set_value_tag(second, kTrue, 2, false);
  EXPECT_TRUE(is_object(elsewhere));
  EXPECT_NE(elsewhere, box);
  EXPECT_EQ(set_value_tag(second, kTrue, 2, false), elsewhere);
  context_destroy(second);
  EXPECT_EQ(set_value_tag(ctx_, kTrue, 2, false), box);  // untouched by the other context's end
}

TEST_F(ContextTest, TaggingInPlaceKeepsTheOtherFamilysNibble) {
  const Ref object = object_alloc(ctx_, 4, "test");
  EXPECT_EQ(set_value_tag(ctx_, object, 6, false), object);
  EXPECT_EQ(set_token_kind(ctx_, object, 11, false), object);
  // 6 | (11 << 4) is 0xB6. Retagging with 13 gives 0xBD, and kind 0 then clears the upper nibble,
  // leaving 0x0D.
  EXPECT_EQ(object_header(object), 6u | (11u << 4));
  EXPECT_EQ(set_value_tag(ctx_, object, 13, false), object);
  EXPECT_EQ(object_header(object), 13u | (11u << 4));
  EXPECT_EQ(set_token_kind(ctx_, object, 0, false), object);
  EXPECT_EQ(object_header(object), 13u);
  EXPECT_EQ(unbox(object), object);
  object_free(ctx_, object);
}

TEST_F(ContextTest, ForcedBoxCarriesTheObjectAndLeavesItsHeader) {
  const Ref object = object_alloc(ctx_, 4, "test");
  ASSERT_EQ(set_value_tag(ctx_, object, 4, false), object);
  // The last argument forces a box even for an object, which could have been tagged in place. The
  // object can so carry kind 9 in one use while its own header stays at tag 4.
  const Ref box = set_token_kind(ctx_, object, 9, true);
  ASSERT_TRUE(is_object(box));
  EXPECT_NE(box, object);
  EXPECT_EQ(set_token_kind(ctx_, object, 9, true), box);
  // Tag 4 of the payload is not copied into the box.
  EXPECT_EQ(object_header(box), kHeaderBoxed | (9u << 4));
  EXPECT_EQ(object_header(object), 4u);
  EXPECT_EQ(unbox(box), object);
  object_free(ctx_, object);  // the box lives on with the context; its payload is never followed
}

TEST_F(ContextTest, UnboxGivesImmediatesPayloadsAndPlainObjects) {
  const Ref plain = object_alloc(ctx_, 8, "test");
  const Ref small_code = set_token_kind(ctx_, 5, 6, true);  // a small integer payload
  struct Case {
    Ref value;
    Ref expected;
  };
  const Case cases[] = {
      {kNull, kNull},
      {kTrue, kTrue},
      {set_value_tag(ctx_, kTrue, 2, false), kTrue},
      {small_code, 5},
      {plain, plain},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "row " << i);
    EXPECT_EQ(unbox(cases[i].value), cases[i].expected);
  }
  object_free(ctx_, plain);
}

TEST_F(ContextTest, BoxesAreFoundInChainOrderAcrossManyPayloads) {
  Ref boxes[40];
  // All 40 payloads, 0 to 117 in steps of 3, go into chain 7, so a lookup has to tell apart boxes
  // that share a chain. Payload 0 is boxed like the others.
  for (Ref p = 0; p < 40; ++p) boxes[p] = box_intern(ctx_, 7, p * 3, BoxFamily::Value);
  for (Ref p = 0; p < 40; ++p) {
    SCOPED_TRACE(testing::Message() << "payload " << p * 3);
    EXPECT_EQ(box_intern(ctx_, 7, p * 3, BoxFamily::Value), boxes[p]);
    EXPECT_EQ(unbox(boxes[p]), p * 3);
  }
  EXPECT_EQ(box_intern(ctx_, 32, 1, BoxFamily::Value), kNull);  // there are 32 chains
}

TEST(ContextLifetime, DestroyFreesEveryBoxButNoObject) {
  // Taken before the context exists, which is why this test does without the fixture.
  const long start = engine_live_objects();
  Context* ctx = context_create("bxrg");
  ASSERT_NE(ctx, nullptr);
  const Ref object = object_alloc(ctx, 16, "test");
  const long with_object = engine_live_objects();
  for (unsigned chain = 0; chain < 32; ++chain)
    for (Ref payload = 0; payload < 3; ++payload)
      ASSERT_NE(box_intern(ctx, chain, payload, chain < 16 ? BoxFamily::Value : BoxFamily::Token), kNull);
  // A box around a real object: destroying the context must free the box but not what it carries.
  ASSERT_NE(set_value_tag(ctx, object, 3, true), kNull);
  EXPECT_GT(engine_live_objects(), with_object);
  context_destroy(ctx);
  // The context was alive when with_object was taken, so this equality also shows that contexts
  // are not counted as live objects.
  EXPECT_EQ(engine_live_objects(), with_object);
  EXPECT_EQ(object_header(object), 0u);  // the object is still there, untouched
  // The object outlives its context and is freed without one.
  object_free(nullptr, object);
  EXPECT_EQ(engine_live_objects(), start);
  context_destroy(nullptr);
}

TEST(ContextLifetime, ClosedContextStillDestroysItsBoxes) {
  const long start = engine_live_objects();
  Context* ctx = context_create("test");
  ASSERT_NE(ctx, nullptr);
  ASSERT_NE(set_value_tag(ctx, kTrue, 2, false), kNull);
  context_close(ctx);
  EXPECT_FALSE(context_usable(ctx));
  EXPECT_FALSE(context_usable(nullptr));
  context_destroy(ctx);
  EXPECT_EQ(engine_live_objects(), start);
}

TEST(AllocationFailure, FiresOnceAtTheArmedAllocation) {
  Context* ctx = context_create("test");
  ASSERT_NE(ctx, nullptr);
  // Armed with 3, two allocations succeed, the third fails and the fourth succeeds again. Setting
  // 0 also clears the fired flag.
  engine_fail_alloc_after(3);
  const Ref first = object_alloc(ctx, 1, "a");
  const Ref second = object_alloc(ctx, 1, "b");
  EXPECT_FALSE(engine_fail_alloc_fired());
  EXPECT_EQ(object_alloc(ctx, 1, "c"), kNull);
  EXPECT_TRUE(engine_fail_alloc_fired());
  const Ref fourth = object_alloc(ctx, 1, "d");
  EXPECT_TRUE(is_object(first) && is_object(second) && is_object(fourth));
  engine_fail_alloc_after(0);
  EXPECT_FALSE(engine_fail_alloc_fired());
  for (Ref r : {first, second, fourth}) object_free(ctx, r);
  context_destroy(ctx);

  // Creating a context passes through the same countdown, although the context is not a live
  // object.
  engine_fail_alloc_after(1);
  EXPECT_EQ(context_create("test"), nullptr);
  engine_fail_alloc_after(0);
}

TEST_F(ContextTest, FailedBoxLeavesTheChainUnchanged) {
  const Ref before = box_intern(ctx_, 20, 100, BoxFamily::Token);
  // The undo is empty because a finished box belongs to the context. Runs 1 and 2 fail, run 3
  // meets no failure, and the loop returns 3 - 1 = 2.
  const long allocations = test::exhaust_each_allocation(
      [&] { return box_intern(ctx_, 20, 200, BoxFamily::Token) == kNull; }, [] {});
  EXPECT_EQ(allocations, 2);  // the box and its chain entry
  // The chain holds exactly the two boxes: nothing half-made was linked.
  const long live = engine_live_objects();
  // The last run of the loop already interned payload 200, so this finds that box and the live
  // count stays put.
  const Ref after = box_intern(ctx_, 20, 200, BoxFamily::Token);
  EXPECT_EQ(engine_live_objects(), live);
  EXPECT_EQ(unbox(after), 200u);
  EXPECT_EQ(box_intern(ctx_, 20, 100, BoxFamily::Token), before);
}

TEST_F(ContextTest, TaggingAnImmediateFailsCleanlyAtEachAllocation) {
  // The pair of payload and tag must be new to the context: a box already interned would be found
  // without allocating, and no failure would be exercised.
  test::exhaust_each_allocation([&] { return set_value_tag(ctx_, kNull, 1, false) == kNull; }, [] {});
  test::exhaust_each_allocation([&] { return set_token_kind(ctx_, kTrue, 8, false) == kNull; }, [] {});
}

}  // namespace
}  // namespace bmx::engine
