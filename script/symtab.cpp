// Symbol tables, name spaces and atoms.
#include "script/symtab.hpp"

#include "script/fields.hpp"

namespace bmx::script {

using detail::kRefSize;
using detail::load;
using detail::store;

namespace {

// Table: bucket array, iteration position (16 bits), bucket count (16 bits).
constexpr std::size_t kTableBuckets = 0;
constexpr std::size_t kTableIteration = kRefSize;
constexpr std::size_t kTableCount = kRefSize + 2;
// The fields are packed by hand: with an 8-byte Ref the iteration position sits at offset 8, the
// count at 10, and the size is 12. Changing one offset means recomputing those after it.
constexpr std::uint16_t kTableSize = kRefSize + 4;

// Bucket: first node, iteration node.
constexpr std::size_t kBucketFirst = 0;
constexpr std::size_t kBucketIteration = kRefSize;
constexpr std::uint16_t kBucketSize = 2 * kRefSize;

// Node: key, value, next node.
constexpr std::size_t kNodeKey = 0;
constexpr std::size_t kNodeValue = kRefSize;
constexpr std::size_t kNodeNext = 2 * kRefSize;
constexpr std::uint16_t kNodeSize = 3 * kRefSize;

// Name space: bindings, names, value registry, enclosing space, closed flag (16 bits).
constexpr std::size_t kSpaceBindings = 0;
constexpr std::size_t kSpaceNames = kRefSize;
constexpr std::size_t kSpaceValues = 2 * kRefSize;
constexpr std::size_t kSpaceEnclosing = 3 * kRefSize;
constexpr std::size_t kSpaceClosed = 4 * kRefSize;
// The closed flag is the last field and takes two bytes, so a space is four references plus 2: 34
// bytes with an 8-byte Ref.
constexpr std::uint16_t kSpaceSize = 4 * kRefSize + 2;

std::uint16_t bucket_count_of(Ref table) { return load<std::uint16_t>(table, kTableCount); }

// Two loads: the array's address from the table, then the bucket in slot index. The index is not
// checked, so callers keep it below the bucket count.
Ref bucket_at(Ref table, std::uint16_t index) {
  return load<Ref>(load<Ref>(table, kTableBuckets), index * kRefSize);
}

// The bucket that key hashes to; hash results beyond the count are reduced.
Ref bucket_of(Context* context, Ref table, Ref key, HashFn hash) {
  // The count is never 0 here because symtab_create refuses such a table, so the remainder is
  // defined. With 16 buckets, a hash result of 35 selects bucket 3.
  const std::uint16_t count = bucket_count_of(table);
  const std::uint16_t index = static_cast<std::uint16_t>(hash(context, key, count) % count);
  return bucket_at(table, index);
}

// Walks the chain from its newest node and returns the node itself, or 0 when no key is equal. The
// stored key is the first argument of equal, the searched one the second.
Ref find_node(Context* context, Ref bucket, Ref key, EqualFn equal) {
  for (Ref node = load<Ref>(bucket, kBucketFirst); node != 0; node = load<Ref>(node, kNodeNext)) {
    if (equal(context, load<Ref>(node, kNodeKey), key)) return node;
  }
  return 0;
}

bool space_closed(Ref name_space) { return load<std::uint16_t>(name_space, kSpaceClosed) != 0; }

}  // namespace

// ---- Symbol tables.

Ref symtab_create(Context* context, std::uint16_t bucket_count) {
  // A count of 0 would leave no bucket to hash into.
  if (!engine::context_usable(context) || bucket_count == 0 || bucket_count > kMaxBuckets) return 0;
  const Ref table = engine::object_alloc(context, kTableSize, "symbol table");
  if (table == 0) return 0;
  const Ref array =
      engine::object_alloc(context, static_cast<std::uint16_t>(bucket_count * kRefSize), "symbol list array");
  if (array == 0) {
    engine::object_free(context, table);
    return 0;
  }
  // The array must be in the table before the loop, since the clean-up below finds the buckets
  // through bucket_at.
  store<Ref>(table, kTableBuckets, array);
  store<std::uint16_t>(table, kTableIteration, 0);
  store<std::uint16_t>(table, kTableCount, bucket_count);
  for (std::uint16_t i = 0; i < bucket_count; ++i) {
    const Ref bucket = engine::object_alloc(context, kBucketSize, "symbol list");
    if (bucket == 0) {
      // Give back the buckets made so far, then the array and the table.
      for (std::uint16_t j = 0; j < i; ++j) engine::object_free(context, bucket_at(table, j));
      engine::object_free(context, array);
      engine::object_free(context, table);
      return 0;
    }
    store<Ref>(bucket, kBucketFirst, 0);
    store<Ref>(bucket, kBucketIteration, 0);
    store<Ref>(array, i * kRefSize, bucket);
  }
  return table;
}

// Frees nodes, buckets, array and table in that order, because each address is read from the
// object freed after it. Only keys go to release_key; a null one leaves them alive. Node values
// are not released, as symtab_intern stores the key itself as the value.
void symtab_free(Context* context, Ref table, ReleaseFn release_key) {
  if (!engine::context_usable(context) || !engine::is_object(table)) return;
  const std::uint16_t count = bucket_count_of(table);
  for (std::uint16_t i = 0; i < count; ++i) {
    const Ref bucket = bucket_at(table, i);
    Ref node = load<Ref>(bucket, kBucketFirst);
    while (node != 0) {
      // The link is read first because the node holding it is freed before the loop moves on.
      const Ref next = load<Ref>(node, kNodeNext);
      if (release_key != nullptr) release_key(context, load<Ref>(node, kNodeKey));
      engine::object_free(context, node);
      node = next;
    }
    engine::object_free(context, bucket);
  }
  engine::object_free(context, load<Ref>(table, kTableBuckets));
  engine::object_free(context, table);
}

// Returns the key stored in the table, not the one passed in, so equal keys lead to the same
// reference.
Ref symtab_find_key(Context* context, Ref table, Ref key, HashFn hash, EqualFn equal) {
  if (!engine::context_usable(context) || !engine::is_object(table) || hash == nullptr || equal == nullptr)
    return 0;
  const Ref node = find_node(context, bucket_of(context, table, key, hash), key, equal);
  return node != 0 ? load<Ref>(node, kNodeKey) : 0;
}

// Past the argument checks the table takes over key: it is stored, or released when an equal key
// exists or no node can be made. Callers must continue with the returned reference, as their own
// may be gone. When the argument checks fail, key is left untouched.
Ref symtab_intern(Context* context, Ref table, Ref key, HashFn hash, EqualFn equal, ReleaseFn release_key) {
  if (!engine::context_usable(context) || !engine::is_object(table) || key == 0 || hash == nullptr ||
      equal == nullptr)
    return 0;
  // Replacing null here lets both release calls below go without a test.
  if (release_key == nullptr) release_key = engine::free_nothing;
  const Ref bucket = bucket_of(context, table, key, hash);
  if (const Ref node = find_node(context, bucket, key, equal); node != 0) {
    const Ref stored = load<Ref>(node, kNodeKey);
    // Interning the stored key object again must not release it, since the table still refers to
    // it.
    if (stored != key) release_key(context, key);
    return stored;
  }
  const Ref node = engine::object_alloc(context, kNodeSize, "symbol list node");
  if (node == 0) {
    release_key(context, key);
    return 0;
  }
  store<Ref>(node, kNodeKey, key);
  store<Ref>(node, kNodeValue, key);
  // The new node goes to the front of the chain, so the old first node has to be linked behind it
  // before the bucket is overwritten.
  store<Ref>(node, kNodeNext, load<Ref>(bucket, kBucketFirst));
  store<Ref>(bucket, kBucketFirst, node);
  return key;
}

std::uint16_t symtab_bucket_count(Context* context, Ref table) {
  if (!engine::context_usable(context) || !engine::is_object(table)) return 0;
  return bucket_count_of(table);
}

// No total is kept, so every call counts the nodes of all chains.
unsigned symtab_size(Context* context, Ref table) {
  if (!engine::context_usable(context) || !engine::is_object(table)) return 0;
  unsigned size = 0;
  const std::uint16_t count = bucket_count_of(table);
  for (std::uint16_t i = 0; i < count; ++i) {
    for (Ref node = load<Ref>(bucket_at(table, i), kBucketFirst); node != 0; node = load<Ref>(node, kNodeNext))
      ++size;
  }
  return size;
}

// ---- Name spaces.

Ref namespace_create(Context* context, Ref enclosing, std::uint16_t bucket_count) {
  if (!engine::context_usable(context)) return 0;
  const Ref space = engine::object_alloc(context, kSpaceSize, "namespace");
  if (space == 0) return 0;
  const Ref bindings = symtab_create(context, bucket_count);
  // Each table is tried only if the one before it was made, so testing the last one covers all
  // three.
  const Ref names = bindings != 0 ? symtab_create(context, bucket_count) : 0;
  const Ref values = names != 0 ? symtab_create(context, bucket_count) : 0;
  if (values == 0) {
    // Either table may be 0 here; symtab_free returns early for anything that is not an object.
    symtab_free(context, names, engine::free_nothing);
    symtab_free(context, bindings, engine::free_nothing);
    engine::object_free(context, space);
    return 0;
  }
  store<Ref>(space, kSpaceBindings, bindings);
  store<Ref>(space, kSpaceNames, names);
  store<Ref>(space, kSpaceValues, values);
  store<Ref>(space, kSpaceEnclosing, enclosing);
  store<std::uint16_t>(space, kSpaceClosed, 0);
  return space;
}

Ref namespace_intern(Context* context, Ref name_space, const char* characters) {
  if (!engine::context_usable(context) || !engine::is_object(name_space) || space_closed(name_space)) return 0;
  // The tables compare text objects, so the characters become a text before the search; it is
  // freed again if the name is already known.
  const Ref text = text_make(context, characters);
  if (text == 0) return 0;
  // Outward search: the first space holding an equal name wins; a closed space ends the walk.
  for (Ref space = name_space; engine::is_object(space) && !space_closed(space);
       space = load<Ref>(space, kSpaceEnclosing)) {
    // If an enclosing space already holds "width", its text is returned and nothing is added to
    // the inner space.
    const Ref found = symtab_find_key(context, load<Ref>(space, kSpaceNames), text, text_hash, text_equal);
    if (found != 0) {
      text_free(context, text);
      return found;
    }
  }
  // The walk began with name_space itself and found no equal name, so this adds the text there,
  // never to an enclosing space.
  return symtab_intern(context, load<Ref>(name_space, kSpaceNames), text, text_hash, text_equal, text_free);
}

// Releases the three tables but keeps the space object and its enclosing link. The keys of the
// bindings are not released, whatever the callbacks. A second call does nothing, because the flag
// is already set.
void namespace_close(Context* context, Ref name_space, ReleaseFn release_name, ReleaseFn release_value) {
  if (!engine::context_usable(context) || !engine::is_object(name_space) || space_closed(name_space)) return;
  symtab_free(context, load<Ref>(name_space, kSpaceBindings), engine::free_nothing);
  symtab_free(context, load<Ref>(name_space, kSpaceNames), release_name);
  symtab_free(context, load<Ref>(name_space, kSpaceValues), release_value);
  // Zeroed references make the table accessors return 0 after closing instead of freed tables.
  store<Ref>(name_space, kSpaceBindings, 0);
  store<Ref>(name_space, kSpaceNames, 0);
  store<Ref>(name_space, kSpaceValues, 0);
  store<std::uint16_t>(name_space, kSpaceClosed, 1);
}

void namespace_free(Context* context, Ref name_space, ReleaseFn release_name, ReleaseFn release_value) {
  if (!engine::context_usable(context) || !engine::is_object(name_space)) return;
  // Closing first frees the tables; for a space already closed this step is skipped and only the
  // object remains to be freed.
  namespace_close(context, name_space, release_name, release_value);
  engine::object_free(context, name_space);
}

bool namespace_closed(Context* context, Ref name_space) {
  // False also covers an unusable context or a reference that is not an object, so it does not
  // prove that the space is open.
  if (!engine::context_usable(context) || !engine::is_object(name_space)) return false;
  return space_closed(name_space);
}

Ref namespace_names(Context* context, Ref name_space) {
  if (!engine::context_usable(context) || !engine::is_object(name_space)) return 0;
  return load<Ref>(name_space, kSpaceNames);
}

Ref namespace_bindings(Context* context, Ref name_space) {
  if (!engine::context_usable(context) || !engine::is_object(name_space)) return 0;
  return load<Ref>(name_space, kSpaceBindings);
}

Ref namespace_values(Context* context, Ref name_space) {
  if (!engine::context_usable(context) || !engine::is_object(name_space)) return 0;
  return load<Ref>(name_space, kSpaceValues);
}

Ref namespace_enclosing(Context* context, Ref name_space) {
  if (!engine::context_usable(context) || !engine::is_object(name_space)) return 0;
  // This link survives namespace_close, so it can still be read from a closed space.
  return load<Ref>(name_space, kSpaceEnclosing);
}

// ---- Atoms.

Ref atom_intern(Context* context, Ref atom_table, const char* characters) {
  if (!engine::context_usable(context) || !engine::is_object(atom_table)) return 0;
  const Ref text = text_make(context, characters);
  if (text == 0) return 0;
  // Atoms live in one flat table with no outward search. Equal spellings give the same text
  // reference, and the duplicate just made is freed through text_free.
  return symtab_intern(context, atom_table, text, text_hash, text_equal, text_free);
}

}  // namespace bmx::script
