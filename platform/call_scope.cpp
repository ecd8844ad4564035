// The epoch of the open administration API call: a counter that moves on at
// the start of every outermost call and at every change this process makes to
// the file system during one.
#include "platform/call_scope.hpp"

namespace bmx {
namespace {

struct Span {
  int depth = 0;
  std::uint64_t calls = 0;    // outermost calls opened
  std::uint64_t current = 0;  // the epoch while depth > 0, else 0
  std::uint64_t last = 0;     // the last epoch handed out
};

Span& span() {
  static Span s;
  return s;
}

}  // namespace

CallScope::CallScope() {
  Span& s = span();
  if (s.depth++ == 0) {
    s.current = ++s.last;
    ++s.calls;
  }
}

CallScope::~CallScope() {
  Span& s = span();
  if (--s.depth == 0) s.current = 0;
}

std::uint64_t call_scope_epoch() { return span().current; }

std::uint64_t call_scope_serial() { return span().calls; }

void call_scope_file_changed() {
  Span& s = span();
  if (s.depth > 0) s.current = ++s.last;
}

}  // namespace bmx
