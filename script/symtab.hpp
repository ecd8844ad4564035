// Interned names: symbol tables (fixed-size hash tables of key-value pairs
// with caller-supplied hash, equality and release routines), name spaces
// (bindings, names and a value registry, chained to an enclosing space), and
// the atom table's interning of quoted atoms.
#pragma once
#include <cstdint>

#include "engine/lists.hpp"
#include "script/values.hpp"

namespace bmx::script {

// The bucket of a key (below bucket_count), equality of two keys, release of a key.
using HashFn = std::uint16_t (*)(Context* context, Ref key, std::uint16_t bucket_count);
using EqualFn = bool (*)(Context* context, Ref a, Ref b);
using ReleaseFn = engine::FreeElementFn;

// Bucket counts the administration API uses for a registry reader.
inline constexpr std::uint16_t kAtomTableBuckets = 7;
inline constexpr std::uint16_t kReaderNamespaceBuckets = 57;
// Largest bucket count whose bucket array fits one 16-bit object.
inline constexpr std::uint16_t kMaxBuckets = 8191;

// ---- Symbol tables.

// A table of bucket_count empty buckets; 0 when an allocation fails (nothing
// is left allocated), for a bucket count of 0 or above kMaxBuckets.
[[nodiscard]] Ref symtab_create(Context* context, std::uint16_t bucket_count);
// Frees every node (release_key on its key, values never released), every
// bucket, the array and the table. Null is ignored.
void symtab_free(Context* context, Ref table, ReleaseFn release_key);
// The stored key equal to key in bucket hash(key); 0 when none.
[[nodiscard]] Ref symtab_find_key(Context* context, Ref table, Ref key, HashFn hash, EqualFn equal);
// Takes ownership of key: when an equal key is stored, releases key and returns
// the stored one; otherwise puts a node (key, key) at the front of its bucket
// and returns key. 0 for a null key; 0 when the node cannot be made (key released).
[[nodiscard]] Ref symtab_intern(Context* context, Ref table, Ref key, HashFn hash, EqualFn equal,
                                ReleaseFn release_key);
// The bucket count of a table; 0 for null.
[[nodiscard]] std::uint16_t symtab_bucket_count(Context* context, Ref table);
// The number of nodes stored in a table; 0 for null.
[[nodiscard]] unsigned symtab_size(Context* context, Ref table);

// ---- Name spaces (label "namespace").

// Three empty tables of bucket_count buckets and the link to enclosing (may be
// 0); 0 when memory is exhausted (nothing is left allocated).
[[nodiscard]] Ref namespace_create(Context* context, Ref enclosing, std::uint16_t bucket_count);
// A text of characters, or the equal text already interned in this space or
// one enclosing it (searched outward, up to the first closed space; the new
// text is then freed). A new name goes to this space's names table. 0 when
// this space is closed or memory is exhausted (nothing changed).
[[nodiscard]] Ref namespace_intern(Context* context, Ref name_space, const char* characters);
// Unless already closed: frees the bindings (keys kept), the names (keys to
// release_name) and the value registry (keys to release_value), and marks the
// space closed. The record itself stays. Null is ignored.
void namespace_close(Context* context, Ref name_space, ReleaseFn release_name, ReleaseFn release_value);
// namespace_close, then frees the name space record. Null is ignored.
void namespace_free(Context* context, Ref name_space, ReleaseFn release_name, ReleaseFn release_value);
// True when the space has been closed; false for null.
[[nodiscard]] bool namespace_closed(Context* context, Ref name_space);
// The tables and the link of a name space; 0 for null or after closing (tables).
[[nodiscard]] Ref namespace_names(Context* context, Ref name_space);
[[nodiscard]] Ref namespace_bindings(Context* context, Ref name_space);
[[nodiscard]] Ref namespace_values(Context* context, Ref name_space);
[[nodiscard]] Ref namespace_enclosing(Context* context, Ref name_space);

// ---- Atoms.

// A text of characters interned in the atom table with text_hash, text_equal
// and text_free; 0 when memory is exhausted.
[[nodiscard]] Ref atom_intern(Context* context, Ref atom_table, const char* characters);

}  // namespace bmx::script
