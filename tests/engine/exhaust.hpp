// Exhaustion loop for engine constructors: fails the 1st, 2nd, ... engine
// allocation of an operation in turn until the operation gets through with
// none failing. Every failing run must give the empty result and leave no
// engine object behind.
#pragma once
#include <gtest/gtest.h>

#include "engine/context.hpp"

namespace bmx::test {

// `attempt` runs the operation once and returns true when it reported
// failure (its empty result). `undo` releases what a successful run made.
// Returns how many allocations the successful run took.
template <class Attempt, class Undo>
long exhaust_each_allocation(Attempt attempt, Undo undo) {
  for (long n = 1; n < 100000; ++n) {
    SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
    const long live = engine::engine_live_objects();
    engine::engine_fail_alloc_after(n);
    const bool failed = attempt();
    const bool fired = engine::engine_fail_alloc_fired();
    engine::engine_fail_alloc_after(0);
    if (!fired) {
      EXPECT_FALSE(failed) << "failed with no allocation failing";
      undo();
      return n - 1;
    }
    EXPECT_TRUE(failed) << "an allocation failed but the operation reported success";
    EXPECT_EQ(engine::engine_live_objects(), live) << "objects left behind";
    if (!failed) undo();
    if (testing::Test::HasFailure()) return -1;
  }
  ADD_FAILURE() << "the operation never got through";
  return -1;
}

}  // namespace bmx::test
