// Allocation contexts, the header-word allocator and box interning.
//
// Block layout. Every engine object sits behind a 32-bit header word, and the
// header is the 4 bytes right before the object. On this 64-bit host the
// block malloc returns starts with a preamble of alignof(std::max_align_t)
// bytes (16 here) whose last 4 bytes are the header, so the object after it
// keeps malloc's alignment and may hold pointers and 64-bit values:
//
//   malloc block: [ unused 12 bytes | header (4) ][ object: size bytes ]
//                                                ^ the reference handed out
#include "engine/context.hpp"

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace bmx::engine {
namespace {

constexpr std::size_t kPreamble = alignof(std::max_align_t);
static_assert(kPreamble >= sizeof(std::uint32_t) && kPreamble % alignof(Ref) == 0);

constexpr unsigned kChainCount = 32;
constexpr unsigned kTokenChainBase = 16;

// One link of an intern chain; allocated through object_alloc like the box.
struct BoxEntry {
  Ref payload;
  Ref box;
  BoxEntry* next;
};

long g_live_objects = 0;
long g_fail_countdown = 0;  // 0: nothing armed
bool g_fail_fired = false;

void write_header(Ref object, std::uint32_t header) {
  std::memcpy(reinterpret_cast<unsigned char*>(object) - sizeof header, &header, sizeof header);
}

}  // namespace

struct Context {
  BoxEntry* chains[kChainCount];
  std::uint16_t state;  // 0 open, 1 closed
};

bool engine_alloc_should_fail() {
  if (g_fail_countdown == 0) return false;
  if (--g_fail_countdown != 0) return false;
  g_fail_fired = true;
  return true;
}

void engine_fail_alloc_after(long n) {
  g_fail_countdown = n < 0 ? 0 : n;
  g_fail_fired = false;
}

bool engine_fail_alloc_fired() { return g_fail_fired; }

long engine_live_objects() { return g_live_objects; }

Context* context_create(const char* /*module_tag*/) {
  if (engine_alloc_should_fail()) return nullptr;
  auto* context = static_cast<Context*>(std::calloc(1, sizeof(Context)));
  // calloc's zero bytes are null chains and the open state on this host.
  return context;
}

void context_destroy(Context* context) {
  // A closed context is destroyed as well: closing stops its use, not its end.
  if (context == nullptr) return;
  for (BoxEntry*& head : context->chains) {
    BoxEntry* entry = head;
    while (entry != nullptr) {
      BoxEntry* next = entry->next;
      object_free(context, entry->box);
      object_free(context, reinterpret_cast<Ref>(entry));
      entry = next;
    }
    head = nullptr;
  }
  std::free(context);
}

bool context_usable(const Context* context) { return context != nullptr && context->state == 0; }

void context_close(Context* context) {
  if (context != nullptr) context->state = 1;
}

Ref object_alloc(Context* /*context*/, std::uint16_t size, const char* /*label*/) {
  // On the 16-bit heap the header and the object share one 16-bit block size.
  if (size > kMaxObjectSize) return kNull;
  if (engine_alloc_should_fail()) return kNull;
  void* block = std::malloc(kPreamble + size);
  if (block == nullptr) return kNull;
  const Ref object = reinterpret_cast<Ref>(static_cast<unsigned char*>(block) + kPreamble);
  write_header(object, 0);
  ++g_live_objects;
  return object;
}

void object_free(Context* /*context*/, Ref object) {
  if (!is_object(object)) return;
  std::free(reinterpret_cast<unsigned char*>(object) - kPreamble);
  --g_live_objects;
}

std::uint32_t object_header(Ref object) {
  if (!is_object(object)) return 0;
  std::uint32_t header;
  std::memcpy(&header, reinterpret_cast<const unsigned char*>(object) - sizeof header, sizeof header);
  return header;
}

Ref box_intern(Context* context, unsigned chain, Ref payload, BoxFamily family) {
  if (!context_usable(context) || chain >= kChainCount) return kNull;
  BoxEntry** link = &context->chains[chain];
  for (; *link != nullptr; link = &(*link)->next)
    if ((*link)->payload == payload) return (*link)->box;

  const unsigned nibble = chain % kTokenChainBase;
  const std::uint32_t header =
      kHeaderBoxed | (family == BoxFamily::Value ? nibble : nibble << 4);
  const Ref box = object_alloc(context, sizeof(Ref), "box");
  if (box == kNull) return kNull;
  const Ref entry_ref = object_alloc(context, sizeof(BoxEntry), "box entry");
  if (entry_ref == kNull) {
    object_free(context, box);
    return kNull;
  }
  write_header(box, header);
  std::memcpy(reinterpret_cast<void*>(box), &payload, sizeof payload);
  auto* entry = reinterpret_cast<BoxEntry*>(entry_ref);
  *entry = BoxEntry{payload, box, nullptr};
  *link = entry;  // appended: boxes are found in the order first requested
  return box;
}

Ref set_value_tag(Context* context, Ref object, unsigned tag, bool force_box) {
  if (!context_usable(context)) return kNull;
  tag &= kHeaderTagMask;
  if (!is_object(object) || force_box) return box_intern(context, tag, object, BoxFamily::Value);
  write_header(object, (object_header(object) & kHeaderKindMask) | tag);
  return object;
}

Ref set_token_kind(Context* context, Ref object, unsigned kind, bool force_box) {
  if (!context_usable(context)) return kNull;
  kind &= kHeaderTagMask;
  if (!is_object(object) || force_box)
    return box_intern(context, kTokenChainBase + kind, object, BoxFamily::Token);
  write_header(object, (object_header(object) & kHeaderTagMask) | (kind << 4));
  return object;
}

Ref unbox(Ref object) {
  if (!is_object(object)) return object;
  if ((object_header(object) & kHeaderBoxed) == 0) return object;
  Ref payload;
  std::memcpy(&payload, reinterpret_cast<const void*>(object), sizeof payload);
  return payload;
}

}  // namespace bmx::engine
