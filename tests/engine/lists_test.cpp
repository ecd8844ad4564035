// Cons lists, bidirectional nodes and lists, and the MultiQueue: reading,
// freeing order and ownership, allocation failure, and the context guard of
// every operation.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "engine/context.hpp"
#include "engine/exhaust.hpp"
#include "engine/lists.hpp"

namespace bmx::engine {
namespace {

// Elements are opaque references to the containers; these are never followed.
constexpr Ref kA = 0x1000, kB = 0x2000, kC = 0x3000;

// Elements in the order they were handed to the free callback. It is a global because the callback
// receives just the context and the element, with no room for a test's own data.
std::vector<Ref> g_freed;
// Records the element without releasing it, as the elements are invented numbers and not objects.
void record_free(Context* /*context*/, Ref element) { g_freed.push_back(element); }

// Gives a test an open context and checks at the end that it freed all the containers it made.
// Since any object left alive fails that check, a test must not leave boxes interned in ctx_
// either.
class ListsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_fail_alloc_after(0);
    g_freed.clear();
    ctx_ = context_create("test");
    ASSERT_NE(ctx_, nullptr);
    // Taken last, so that the baseline covers whatever the setup itself leaves alive.
    live_ = engine_live_objects();
  }
  void TearDown() override {
    // Compared before the context goes, because destroying it would release boxes and change the
    // count.
    EXPECT_EQ(engine_live_objects(), live_) << "containers left behind";
    context_destroy(ctx_);
  }
  // The heads of a list up to its end cell.
  std::vector<Ref> heads(Ref list) {
    std::vector<Ref> out;
    // The loop has to ask list_is_end: the tail of an end cell is that same cell, so waiting for
    // kNull would never finish.
    for (Ref cell = list; !list_is_end(ctx_, cell); cell = list_tail(ctx_, cell))
      out.push_back(list_head(ctx_, cell));
    return out;
  }
  // Reads a fixed number of times instead of stopping at kNull, because the cursor starts again
  // after the end and the tests check that restart too. The reads move the list's cursor.
  std::vector<Ref> blist_take(Ref list, int count) {
    std::vector<Ref> out;
    for (int i = 0; i < count; ++i) out.push_back(blist_next(ctx_, list));
    return out;
  }
  Context* ctx_ = nullptr;
  long live_ = 0;
};

using Refs = std::vector<Ref>;

TEST_F(ListsTest, AnEmptyListOrAZeroHeadEndsTheList) {
  // An empty list is a real cell that must be freed, unlike kNull, though both count as the end.
  const Ref empty = list_new(ctx_);
  ASSERT_TRUE(is_object(empty));
  EXPECT_TRUE(list_is_end(ctx_, empty));
  EXPECT_EQ(list_head(ctx_, empty), kNull);
  EXPECT_EQ(list_tail(ctx_, empty), empty);
  EXPECT_TRUE(list_is_end(ctx_, kNull));
  EXPECT_EQ(list_head(ctx_, kNull), kNull);
  EXPECT_EQ(list_tail(ctx_, kNull), kNull);

  // A cell whose head is 0 ends the list wherever it stands.
  const Ref rest = list_cons(ctx_, kA, list_new(ctx_));
  // The element kA lies behind this cell, out of reach of a walk that starts here.
  const Ref zero_head = list_cons(ctx_, kNull, rest);
  EXPECT_TRUE(list_is_end(ctx_, zero_head));
  EXPECT_EQ(list_tail(ctx_, zero_head), zero_head);
  EXPECT_EQ(heads(zero_head), Refs{});

  const Ref list = list_cons(ctx_, kB, zero_head);
  EXPECT_EQ(heads(list), Refs{kB});
  EXPECT_EQ(list_tail(ctx_, list), zero_head);

  list_free(ctx_, list, true, free_nothing);  // stops at the zero-head cell
  EXPECT_EQ(heads(rest), Refs{kA});
  // The free of list did not reach this part, so it is released separately. The count in TearDown
  // comes out even only if the zero-head cell itself went with list.
  list_free(ctx_, rest, true, free_nothing);
  list_free(ctx_, empty, true, free_nothing);
}

TEST_F(ListsTest, DeepFreeReleasesFromTheBackAndShallowOnlyTheFirst) {
  const Ref list = list_cons(ctx_, kA, list_cons(ctx_, kB, list_cons(ctx_, kC, list_new(ctx_))));
  EXPECT_EQ(heads(list), (Refs{kA, kB, kC}));
  list_free(ctx_, list, true, record_free);
  // Deep freeing hands over the last element first: kC, kB, kA.
  EXPECT_EQ(g_freed, (Refs{kC, kB, kA}));

  g_freed.clear();
  const Ref tail = list_cons(ctx_, kB, list_new(ctx_));
  const Ref two = list_cons(ctx_, kA, tail);
  // A shallow free releases the first cell and its element, so tail must be held separately or the
  // remaining cells would be lost.
  list_free(ctx_, two, false, record_free);
  EXPECT_EQ(g_freed, Refs{kA});
  EXPECT_EQ(heads(tail), Refs{kB});  // the rest is the caller's still
  list_free(ctx_, tail, true, free_nothing);
  list_free(ctx_, kNull, true, record_free);
  EXPECT_EQ(g_freed, Refs{kA});
}

TEST_F(ListsTest, DeepFreeOfAVeryLongListNeedsNoStackPerCell) {
  Ref list = list_new(ctx_);
  // Releasing from the back invites recursion, but at a million cells even 16 bytes of stack per
  // cell would take 16 MB, twice the usual 8 MB of a Linux main thread.
  for (int i = 0; i < 1000000; ++i) list = list_cons(ctx_, kA, list);
  list_free(ctx_, list, true, free_nothing);
}

TEST_F(ListsTest, NodesLinkAndFreeTheirValue) {
  const Ref a = node_create(ctx_, kA);
  const Ref b = node_create(ctx_, kB);
  EXPECT_EQ(node_value(ctx_, a), kA);
  EXPECT_EQ(node_next(ctx_, a), kNull);
  EXPECT_EQ(node_prev(ctx_, a), kNull);

  // The first node goes before the second, and both sides of the link are set by one call.
  node_link_before(ctx_, a, b);
  EXPECT_EQ(node_next(ctx_, a), b);
  EXPECT_EQ(node_prev(ctx_, b), a);
  // Now a also follows b, and since the earlier link still stands the two nodes form a ring.
  node_link_after(ctx_, a, b);
  EXPECT_EQ(node_prev(ctx_, a), b);
  EXPECT_EQ(node_next(ctx_, b), a);
  // A null partner clears one side of b: linking before it resets next, linking after it resets
  // prev. The links held by a still name b.
  node_link_before(ctx_, b, kNull);
  node_link_after(ctx_, b, kNull);
  EXPECT_EQ(node_next(ctx_, b), kNull);
  EXPECT_EQ(node_prev(ctx_, b), kNull);
  EXPECT_EQ(node_prev(ctx_, a), b);  // a null partner is left alone

  // The old value kA is replaced without being passed to a free callback, which is why it is
  // missing from g_freed below.
  node_set_value(ctx_, a, kC);
  EXPECT_EQ(node_value(ctx_, a), kC);
  // Node a still links to b here, yet b is freed separately afterwards: freeing a node releases
  // that node and its value, not its neighbours.
  node_free(ctx_, a, record_free);
  node_free(ctx_, b, record_free);
  node_free(ctx_, kNull, record_free);
  EXPECT_EQ(g_freed, (Refs{kC, kB}));
}

TEST_F(ListsTest, ABidirectionalCursorGivesZeroAtTheEndThenStartsAgain) {
  struct Case {
    const char* what;
    Refs pushes;
    bool rewind;
    Refs reads;
  };
  // Pushing kA, kB, kC to the front leaves the list as kC, kB, kA. Backward reading starts at kA
  // and moves to the front. Forward reading from creation finds kA with nothing after it, gives 0,
  // and then restarts at the front with kC.
  const Case cases[] = {
      // Pushed to the front and read backward: the order of pushing, then 0, then again from the last.
      {"backward", {kA, kB, kC}, true, {kA, kB, kC, kNull, kA, kB}},
      // Forward from creation: the cursor sits on the first node pushed (now the last).
      {"forward", {kA, kB, kC}, false, {kA, kNull, kC, kB, kA, kNull}},
      {"empty backward", {}, true, {kNull, kNull}},
      {"empty forward", {}, false, {kNull, kNull}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "row " << i << ": " << cases[i].what);
    const Ref list = blist_create(ctx_);
    for (Ref v : cases[i].pushes) ASSERT_NE(blist_push_front(ctx_, list, v), kNull);
    // Sets the direction as well as the cursor; without this call the list is read forward.
    if (cases[i].rewind) blist_rewind_backward(ctx_, list);
    EXPECT_EQ(blist_take(list, static_cast<int>(cases[i].reads.size())), cases[i].reads);
    blist_free(ctx_, list, free_nothing);
  }
}

TEST_F(ListsTest, PushAtANullCursorMovesItOnlyWhenGoingBackward) {
  const Ref back = blist_create(ctx_);
  ASSERT_NE(blist_push_front(ctx_, back, kA), kNull);
  blist_rewind_backward(ctx_, back);
  EXPECT_EQ(blist_next(ctx_, back), kA);  // the cursor is now null
  // A reader going backward moves toward the front, so a new first node still lies ahead of it.
  // The null cursor is set on kB, which is read before the 0 that marks the end.
  ASSERT_NE(blist_push_front(ctx_, back, kB), kNull);
  EXPECT_EQ(blist_take(back, 3), (Refs{kB, kNull, kA}));
  blist_free(ctx_, back, record_free);
  EXPECT_EQ(g_freed, (Refs{kB, kA}));  // from the first node

  const Ref fwd = blist_create(ctx_);
  ASSERT_NE(blist_push_front(ctx_, fwd, kA), kNull);
  EXPECT_EQ(blist_next(ctx_, fwd), kA);
  // For a forward reader the front lies behind, so the cursor stays null. The end is reported
  // first, and the next pass begins with kB.
  ASSERT_NE(blist_push_front(ctx_, fwd, kB), kNull);
  EXPECT_EQ(blist_take(fwd, 3), (Refs{kNull, kB, kA}));
  blist_free(ctx_, fwd, free_nothing);
}

TEST_F(ListsTest, AQueueGivesBackWhatWasReadAndStaysOnItsLastItem) {
  // The position names the item last read, with 0 standing before the first. Reading steps forward
  // and then gives the item; unreading steps back by one.
  const Ref q = queue_create(ctx_);
  ASSERT_NE(q, kNull);
  EXPECT_EQ(queue_next(ctx_, q), kNull);
  queue_unread(ctx_, q);  // at position 0: nothing
  ASSERT_NE(queue_push(ctx_, q, kA), kNull);
  EXPECT_EQ(queue_next(ctx_, q), kNull);  // the position is already on the pushed item
  queue_unread(ctx_, q);
  EXPECT_EQ(queue_next(ctx_, q), kA);
  ASSERT_NE(queue_push(ctx_, q, kB), kNull);
  // Two steps back reach position 0 with two items queued, so reading begins at kA again.
  queue_unread(ctx_, q);
  queue_unread(ctx_, q);
  EXPECT_EQ(queue_next(ctx_, q), kA);
  EXPECT_EQ(queue_next(ctx_, q), kB);
  EXPECT_EQ(queue_next(ctx_, q), kNull);
  EXPECT_EQ(queue_next(ctx_, q), kNull);  // and the position stays on the last item
  // A read that found nothing did not move the position beyond kB, so a single step back is enough
  // to get kB once more.
  queue_unread(ctx_, q);
  EXPECT_EQ(queue_next(ctx_, q), kB);
  queue_unread(ctx_, q);
  queue_unread(ctx_, q);
  queue_unread(ctx_, q);  // past the first: position 0, the first comes next
  EXPECT_EQ(queue_next(ctx_, q), kA);
  queue_free(ctx_, q, record_free);
  // A queue frees from the first item to the last, the opposite of a deep list free.
  EXPECT_EQ(g_freed, (Refs{kA, kB}));
}

TEST_F(ListsTest, ConstructorsFailCleanlyAtEachAllocation) {
  // Shared by reference between the attempts and their undo, so that the undo frees what the one
  // successful run made.
  Ref made = kNull;
  const auto undo_list = [&] { list_free(ctx_, made, true, free_nothing); };
  test::exhaust_each_allocation([&] { return (made = list_new(ctx_)) == kNull; }, undo_list);
  // A tail of kNull keeps this to a single cell, and the deep free has to accept a list that ends
  // without an end cell.
  test::exhaust_each_allocation([&] { return (made = list_cons(ctx_, kA, kNull)) == kNull; }, undo_list);
  test::exhaust_each_allocation([&] { return (made = node_create(ctx_, kA)) == kNull; },
                                [&] { node_free(ctx_, made, free_nothing); });
  test::exhaust_each_allocation([&] { return (made = blist_create(ctx_)) == kNull; },
                                [&] { blist_free(ctx_, made, free_nothing); });
  // A queue takes two allocations. When the second fails, the first must be given back, or the
  // loop reports objects left behind.
  EXPECT_EQ(test::exhaust_each_allocation([&] { return (made = queue_create(ctx_)) == kNull; },
                                          [&] { queue_free(ctx_, made, free_nothing); }),
            2);
}

TEST_F(ListsTest, FailedPushLeavesTheContainerAsItWas) {
  const Ref list = blist_create(ctx_);
  ASSERT_NE(blist_push_front(ctx_, list, kA), kNull);
  // With 1 armed, the very next allocation fails, which is the one the push needs.
  engine_fail_alloc_after(1);
  EXPECT_EQ(blist_push_front(ctx_, list, kB), kNull);
  engine_fail_alloc_after(0);
  // The cursor is still on kA, and the third read restarts at the front. Had kB been linked, that
  // read would give kB.
  EXPECT_EQ(blist_take(list, 3), (Refs{kA, kNull, kA}));
  blist_free(ctx_, list, free_nothing);

  const Ref q = queue_create(ctx_);
  ASSERT_NE(queue_push(ctx_, q, kA), kNull);
  // Steps back before kA, so that a position moved by the failed push would show in the next read.
  queue_unread(ctx_, q);
  engine_fail_alloc_after(1);
  EXPECT_EQ(queue_push(ctx_, q, kB), kNull);
  engine_fail_alloc_after(0);
  EXPECT_EQ(queue_next(ctx_, q), kA);  // position unmoved
  EXPECT_EQ(queue_next(ctx_, q), kNull);
  queue_free(ctx_, q, free_nothing);
}

// ---- The guard: with a null or closed context every operation gives its
// empty result and leaves its arguments exactly as they were.

struct Fixture {
  // The two nodes are left unlinked, so that a link made despite the guard shows up in their next
  // and prev.
  Ref list, node_a, node_b, blist, queue;
};

// Fixtures are built and observed through the good ctx_; the unusable context is used for nothing
// but the operation under test.
class GuardTest : public ListsTest {
 protected:
  Fixture build() {
    Fixture f{};
    f.list = list_cons(ctx_, kA, list_cons(ctx_, kB, list_new(ctx_)));
    f.node_a = node_create(ctx_, kA);
    f.node_b = node_create(ctx_, kB);
    f.blist = blist_create(ctx_);
    (void)blist_push_front(ctx_, f.blist, kA);
    (void)blist_push_front(ctx_, f.blist, kB);
    f.queue = queue_create(ctx_);
    (void)queue_push(ctx_, f.queue, kA);
    (void)queue_push(ctx_, f.queue, kB);
    return f;
  }
  // Everything observable about the fixture; reading moves cursors, so a
  // fixture is observed once, then freed.
  Refs observe_and_free(const Fixture& f) {
    Refs seen = heads(f.list);
    for (Ref n : {f.node_a, f.node_b})
      for (Ref r : {node_value(ctx_, n), node_next(ctx_, n), node_prev(ctx_, n)}) seen.push_back(r);
    // An untouched list reads kA, 0, kB, kA. Four reads cover one pass of the front, so a pushed
    // kC, a rewind or a moved cursor changes the sequence.
    for (Ref r : blist_take(f.blist, 4)) seen.push_back(r);
    // The three queue reads tell the positions apart: starting on the second item they give 0, kB,
    // kA, on the first kB, kB, kA, and before the first kA, kA, kA.
    seen.push_back(queue_next(ctx_, f.queue));
    queue_unread(ctx_, f.queue);
    seen.push_back(queue_next(ctx_, f.queue));
    queue_unread(ctx_, f.queue);
    queue_unread(ctx_, f.queue);
    seen.push_back(queue_next(ctx_, f.queue));
    list_free(ctx_, f.list, true, free_nothing);
    node_free(ctx_, f.node_a, free_nothing);
    node_free(ctx_, f.node_b, free_nothing);
    blist_free(ctx_, f.blist, free_nothing);
    queue_free(ctx_, f.queue, free_nothing);
    return seen;
  }
};

TEST_F(GuardTest, EveryOperationOnAnUnusableContextGivesItsEmptyResult) {
  using Op = Ref (*)(Context*, const Fixture&);
  struct Row {
    const char* name;
    // A lambda without captures converts to this plain pointer, so the rows take what they need
    // from the two parameters. Operations without a result return kNull themselves, and for them
    // the checks on side effects do the work.
    Op op;
    // kNull except for list_is_end, which answers 1, so that a loop walking a list stops at once
    // instead of running on.
    Ref empty;
  };
  const Row rows[] = {
      {"box_intern", [](Context* c, const Fixture&) { return box_intern(c, 2, kTrue, BoxFamily::Value); }, kNull},
      {"set_value_tag", [](Context* c, const Fixture& f) { return set_value_tag(c, f.node_a, 3, false); }, kNull},
      {"set_value_tag immediate", [](Context* c, const Fixture&) { return set_value_tag(c, kTrue, 2, false); }, kNull},
      {"set_token_kind", [](Context* c, const Fixture& f) { return set_token_kind(c, f.node_a, 3, false); }, kNull},
      {"set_token_kind boxed", [](Context* c, const Fixture& f) { return set_token_kind(c, f.node_a, 3, true); }, kNull},
      {"list_new", [](Context* c, const Fixture&) { return list_new(c); }, kNull},
      {"list_cons", [](Context* c, const Fixture& f) { return list_cons(c, kC, f.list); }, kNull},
      {"list_is_end", [](Context* c, const Fixture& f) { return Ref{list_is_end(c, f.list)}; }, 1},
      {"list_head", [](Context* c, const Fixture& f) { return list_head(c, f.list); }, kNull},
      {"list_tail", [](Context* c, const Fixture& f) { return list_tail(c, f.list); }, kNull},
      {"list_free deep", [](Context* c, const Fixture& f) { list_free(c, f.list, true, record_free); return kNull; }, kNull},
      {"list_free", [](Context* c, const Fixture& f) { list_free(c, f.list, false, record_free); return kNull; }, kNull},
      {"node_create", [](Context* c, const Fixture&) { return node_create(c, kC); }, kNull},
      {"node_free", [](Context* c, const Fixture& f) { node_free(c, f.node_a, record_free); return kNull; }, kNull},
      {"node_value", [](Context* c, const Fixture& f) { return node_value(c, f.node_a); }, kNull},
      {"node_next", [](Context* c, const Fixture& f) { return node_next(c, f.node_a); }, kNull},
      {"node_prev", [](Context* c, const Fixture& f) { return node_prev(c, f.node_a); }, kNull},
      {"node_set_value", [](Context* c, const Fixture& f) { node_set_value(c, f.node_a, kC); return kNull; }, kNull},
      {"node_link_before", [](Context* c, const Fixture& f) { node_link_before(c, f.node_a, f.node_b); return kNull; }, kNull},
      {"node_link_after", [](Context* c, const Fixture& f) { node_link_after(c, f.node_a, f.node_b); return kNull; }, kNull},
      {"blist_create", [](Context* c, const Fixture&) { return blist_create(c); }, kNull},
      {"blist_push_front", [](Context* c, const Fixture& f) { return blist_push_front(c, f.blist, kC); }, kNull},
      {"blist_rewind_backward", [](Context* c, const Fixture& f) { blist_rewind_backward(c, f.blist); return kNull; }, kNull},
      {"blist_next", [](Context* c, const Fixture& f) { return blist_next(c, f.blist); }, kNull},
      {"blist_free", [](Context* c, const Fixture& f) { blist_free(c, f.blist, record_free); return kNull; }, kNull},
      {"queue_create", [](Context* c, const Fixture&) { return queue_create(c); }, kNull},
      {"queue_push", [](Context* c, const Fixture& f) { return queue_push(c, f.queue, kC); }, kNull},
      {"queue_next", [](Context* c, const Fixture& f) { return queue_next(c, f.queue); }, kNull},
      {"queue_unread", [](Context* c, const Fixture& f) { queue_unread(c, f.queue); return kNull; }, kNull},
      {"queue_free", [](Context* c, const Fixture& f) { queue_free(c, f.queue, record_free); return kNull; }, kNull},
  };
  // Fixtures can be compared although their addresses differ: the observed values are the constant
  // elements and the empty links of the nodes, never the address of a container.
  const Refs untouched = observe_and_free(build());
  // A second context is closed here because ctx_ must stay usable for building and observing.
  Context* closed = context_create("closed");
  ASSERT_NE(closed, nullptr);
  context_close(closed);
  // The cast gives both entries the same type, without which the list could not be deduced.
  for (Context* bad : {static_cast<Context*>(nullptr), closed}) {
    for (std::size_t i = 0; i < std::size(rows); ++i) {
      SCOPED_TRACE(testing::Message() << "row " << i << ": " << rows[i].name
                                      << (bad == nullptr ? " (null context)" : " (closed context)"));
      // Built anew for each row, since observing a fixture moves its cursors and then frees it.
      const Fixture f = build();
      // Taken after the build, so the operation may neither create an object nor free one.
      const long live = engine_live_objects();
      EXPECT_EQ(rows[i].op(bad, f), rows[i].empty);
      EXPECT_EQ(engine_live_objects(), live);
      // Never cleared between rows: one call of record_free in any of them is a failure.
      EXPECT_EQ(g_freed, Refs{});
      // Catches the tagging rows, which would write into the header of node_a; the observation
      // below does not look at headers.
      EXPECT_EQ(object_header(f.node_a), 0u);
      EXPECT_EQ(observe_and_free(f), untouched);
    }
  }
  // A closed context still has to be destroyed by its owner.
  context_destroy(closed);
}

}  // namespace
}  // namespace bmx::engine
