// The fault hook's state: one armed plan at a time, single-threaded like the rest.
#include "platform/fault.hpp"

#include <bit>

namespace bmx {
namespace {

struct Plan {
  unsigned ops = 0;
  long nth = 0;
  int error = 0;
  bool short_write = false;
  long seen = 0;
  bool fired = false;
};

Plan plan;
std::size_t alloc_limit = 0;

// Host calls made, by the bit of their kind.
constexpr int kKinds = std::countr_zero(static_cast<unsigned>(kFaultAny) + 1);
unsigned long calls[kKinds] = {};

}  // namespace

void fault_arm(unsigned ops, long nth, int error, bool short_write) {
  plan = Plan{ops, nth, error, short_write, 0, false};
}

// Also clears `fired`, so fault_fired must be asked before disarming.
void fault_disarm() { plan = Plan{}; }

bool fault_fired() { return plan.fired; }

void fault_set_alloc_limit(std::size_t bytes) { alloc_limit = bytes; }

std::size_t fault_alloc_limit() { return alloc_limit; }

unsigned long host_calls(unsigned ops) {
  unsigned long total = 0;
  for (int kind = 0; kind < kKinds; ++kind)
    if ((ops >> kind) & 1u) total += calls[kind];
  return total;
}

void host_calls_reset() {
  for (unsigned long& n : calls) n = 0;
}

int fault_check(FaultOp op, bool* short_write) {
  if (short_write) *short_write = false;
  // Counted before the plan is consulted, so calls made to fail count too. The bit's position is
  // the slot: kFaultFlush, 1u << 3, counts in calls[3].
  if (const int kind = std::countr_zero(static_cast<unsigned>(op)); kind < kKinds) ++calls[kind];
  if ((plan.ops & op) == 0) return 0;
  ++plan.seen;
  // With reads and writes armed and nth 3, the sequence read, write, read fails at the second
  // read. An nth of 0 never fires, as `seen` is at least 1 here.
  if (plan.fired || plan.seen != plan.nth) return 0;
  plan.fired = true;
  // A short write returns 0, so the cut is signalled only through the pointer; other kinds still
  // get the error.
  if (op == kFaultWrite && plan.short_write) {
    if (short_write) *short_write = true;
    return 0;
  }
  return plan.error;
}

}  // namespace bmx
