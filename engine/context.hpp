// Allocation contexts and object headers of the script engine. Every engine
// object is allocated with a 32-bit header word in front of it that carries
// its value tag (bits 0-3), token kind (bits 4-7) and boxed flag (bit 8).
// A context owns the interning chains of boxes: small shared objects that
// give a tag to something that cannot carry a header of its own.
//
// References are std::uintptr_t: 0 (null/false) and 1 (true) are the two
// immediates, never objects; everything else is the address of an object.
#pragma once
#include <cstdint>

namespace bmx::engine {

using Ref = std::uintptr_t;

inline constexpr Ref kNull = 0;
inline constexpr Ref kTrue = 1;

inline constexpr std::uint32_t kHeaderTagMask = 0x0Fu;
inline constexpr std::uint32_t kHeaderKindMask = 0xF0u;
inline constexpr std::uint32_t kHeaderBoxed = 0x100u;

// The largest object: a 16-bit block size less the 4-byte header word.
inline constexpr std::uint16_t kMaxObjectSize = 65531;

// Families of box chains: chains 0-15 hold boxes by value tag, 16-31 by token kind.
enum class BoxFamily { Value, Token };

struct Context;

// A new open context with 32 empty chains; null when memory is exhausted.
// The module tag (for example "bxrg") names the client module and is not kept.
[[nodiscard]] Context* context_create(const char* module_tag);
// Frees every box (chains 0 to 31 in order), then the context. Objects
// allocated through the context are left alone. Null is ignored.
void context_destroy(Context* context);
// True when the context can be used: not null and not closed. Every engine
// operation starts with this guard and returns its empty result otherwise.
[[nodiscard]] bool context_usable(const Context* context);
// Closes the context (nothing in the program does; tests use it to check the guard).
void context_close(Context* context);

// Allocates `size` bytes (16-bit) behind a zeroed header; returns the address
// after the header, or 0 when the heap is exhausted or `size` is above
// kMaxObjectSize (no heap request is made then). The label names the kind
// of object ("string", "number", ...) and is not used. The context is not
// inspected: callers have applied the guard. Size 0 gives a distinct address.
[[nodiscard]] Ref object_alloc(Context* context, std::uint16_t size, const char* label);
// Releases an object made by object_alloc; 0 (and 1) are ignored.
void object_free(Context* context, Ref object);

// The header word of an object; 0 for the immediates 0 and 1.
[[nodiscard]] std::uint32_t object_header(Ref object);

// The box for `payload` in chain `chain` (0-31), made on first request and
// kept until context_destroy; 0 when it cannot be allocated (chain unchanged).
[[nodiscard]] Ref box_intern(Context* context, unsigned chain, Ref payload, BoxFamily family);

// Tags an object with a value tag (0-15) / a token kind (0-15). The
// immediates, or any object when `force_box`, get the interned box of the
// chain (tag, or 16 + kind) with the object as payload. Otherwise the
// object's header is rewritten in place (the other family's nibble kept) and
// the object itself is returned. 0 on a null or closed context.
[[nodiscard]] Ref set_value_tag(Context* context, Ref object, unsigned tag, bool force_box);
[[nodiscard]] Ref set_token_kind(Context* context, Ref object, unsigned kind, bool force_box);

// The immediates as they are; a box's payload; any other object itself.
[[nodiscard]] Ref unbox(Ref object);
// False for 0 and 1, true otherwise.
[[nodiscard]] constexpr bool is_object(Ref value) { return value > kTrue; }

// For tests and benchmarks: live objects allocated through object_alloc
// (boxes and their chain entries included) across all contexts of the process.
[[nodiscard]] long engine_live_objects();
// Makes the Nth engine allocation from now fail (0: none); for exhaustion
// tests. It fires once, then disarms itself. Engine allocations are every
// object_alloc, context_create's record, and the blocks a file stream
// allocates for itself (its record, its whole-file buffer, its read buffer).
void engine_fail_alloc_after(long n);
// True once the failure armed by engine_fail_alloc_after has fired (until the
// next engine_fail_alloc_after), so a test loop knows when N has gone past the
// last allocation of the operation under test.
[[nodiscard]] bool engine_fail_alloc_fired();
// Counts one engine allocation against the armed failure: true when this one
// must fail. object_alloc calls it; so do engine blocks not made by object_alloc.
[[nodiscard]] bool engine_alloc_should_fail();

}  // namespace bmx::engine
