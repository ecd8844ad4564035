// Symbol tables, name spaces and atoms: interning whatever the letter case,
// who frees which key, the outward search through enclosing name spaces and
// closed ones, and failure under exhausted memory leaving the tables as they were.
#include <gtest/gtest.h>

#include <string>

#include "script_fixture.hpp"

namespace bmx::test {
namespace {

using namespace bmx::script;

// Shared tally of release calls. Both counting routines below add to it and SetUp clears it, so
// the expected numbers are running totals since the start of a test, not counts per call.
int g_released = 0;
void count_and_free(Context* context, Ref key) {
  ++g_released;
  text_free(context, key);
}
// Leaves its argument alone. Name spaces get it for their values while the keys go to
// count_and_free, so an exact total also shows that no value was released.
void count_only(Context*, Ref) { ++g_released; }
// Makes symtab_intern take a key for a new one even where text_equal would find a match.
bool never_equal(Context*, Ref, Ref) { return false; }

class SymtabTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    g_released = 0;
  }
  Ref text(const char* c) { return text_make(ctx_, c); }
};

TEST_F(SymtabTest, MixedCaseFormsInternToTheFirstOne) {
  const Ref table = symtab_create(ctx_, 7);
  const Ref first = atom_intern(ctx_, table, "Abc");
  // Taken once "Abc" and whatever the table allocates for it exist, so the two repeats below must
  // end without one object more.
  const long after_first = engine::engine_live_objects();
  EXPECT_EQ(atom_intern(ctx_, table, "ABC"), first);
  EXPECT_EQ(atom_intern(ctx_, table, "abc"), first);
  EXPECT_EQ(engine::engine_live_objects(), after_first);  // the look-up texts were freed
  EXPECT_EQ(chars(first), "Abc");
  EXPECT_NE(atom_intern(ctx_, table, "abd"), first);
  EXPECT_EQ(symtab_size(ctx_, table), 2u);

  const Ref ns = namespace_create(ctx_, 0, 57);
  const Ref name = namespace_intern(ctx_, ns, "Product");
  EXPECT_EQ(namespace_intern(ctx_, ns, "PRODUCT"), name);
  EXPECT_EQ(namespace_intern(ctx_, ns, "product"), name);
  EXPECT_EQ(chars(name), "Product");
  EXPECT_EQ(symtab_size(ctx_, namespace_names(ctx_, ns)), 1u);
  namespace_free(ctx_, ns, text_free, value_release);
  symtab_free(ctx_, table, text_free);
}

TEST_F(SymtabTest, InternOfAnEqualKeyFreesTheGivenOne) {
  const Ref table = symtab_create(ctx_, 57);
  const Ref stored = text("key");
  EXPECT_EQ(symtab_intern(ctx_, table, stored, text_hash, text_equal, count_and_free), stored);
  EXPECT_EQ(g_released, 0);
  const Ref again = text("KEY");
  // A text is two objects, its record and its character block, so freeing "KEY" leads to
  // with_again - 2. After the call only the returned reference may be used, because again has been
  // freed.
  const long with_again = engine::engine_live_objects();
  EXPECT_EQ(symtab_intern(ctx_, table, again, text_hash, text_equal, count_and_free), stored);
  EXPECT_EQ(g_released, 1);
  EXPECT_EQ(engine::engine_live_objects(), with_again - 2);
  // The stored key itself interned again is kept, not freed.
  EXPECT_EQ(symtab_intern(ctx_, table, stored, text_hash, text_equal, count_and_free), stored);
  EXPECT_EQ(g_released, 1);
  EXPECT_EQ(chars(stored), "key");

  // A look-up, unlike an intern, does not take over the probe: it returns the stored key or 0, and
  // the caller frees the probe in both cases.
  const Ref probe = text("kEy");
  EXPECT_EQ(symtab_find_key(ctx_, table, probe, text_hash, text_equal), stored);
  text_free(ctx_, probe);
  const Ref missing = text("other");
  EXPECT_EQ(symtab_find_key(ctx_, table, missing, text_hash, text_equal), 0u);
  text_free(ctx_, missing);
  symtab_free(ctx_, table, text_free);
}

TEST_F(SymtabTest, NewKeysGoToTheFrontOfTheirBucket) {
  // With one bucket and an equality that never matches, "dup" is stored twice;
  // a look-up then finds the one interned last.
  const Ref table = symtab_create(ctx_, 1);
  const Ref older = text("dup");
  const Ref newer = text("DUP");
  ASSERT_EQ(symtab_intern(ctx_, table, older, text_hash, never_equal, text_free), older);
  ASSERT_EQ(symtab_intern(ctx_, table, newer, text_hash, never_equal, text_free), newer);
  const Ref probe = text("dup");
  // text_equal accepts either stored key, so the answer depends on chain order alone: newer was
  // put in front of older and is met first.
  EXPECT_EQ(symtab_find_key(ctx_, table, probe, text_hash, text_equal), newer);
  text_free(ctx_, probe);
  symtab_free(ctx_, table, text_free);
}

TEST_F(SymtabTest, FreeReleasesEveryKeyOnceAndNoValue) {
  const long before = engine::engine_live_objects();
  const Ref table = symtab_create(ctx_, 3);
  // Seven keys in three buckets force at least one chain of three or more, so the free has to
  // follow chains and not just the bucket heads.
  for (const char* k : {"a", "b", "c", "d", "e", "f", "g"}) (void)atom_intern(ctx_, table, k);
  EXPECT_EQ(symtab_size(ctx_, table), 7u);
  symtab_free(ctx_, table, count_and_free);
  EXPECT_EQ(g_released, 7);
  EXPECT_EQ(engine::engine_live_objects(), before);

  // Bucket counts run from 1 to kMaxBuckets. Outside that range the result is 0, and the last
  // count of this test shows that the refusals leave no object behind.
  EXPECT_EQ(symtab_create(ctx_, 0), 0u);
  EXPECT_EQ(symtab_create(ctx_, kMaxBuckets + 1), 0u);
  const Ref widest = symtab_create(ctx_, kMaxBuckets);
  EXPECT_EQ(symtab_bucket_count(ctx_, widest), kMaxBuckets);
  symtab_free(ctx_, widest, text_free);
  EXPECT_EQ(engine::engine_live_objects(), before);
}

TEST_F(SymtabTest, InnerSpacesFindOuterNamesAndKeepNewOnesInside) {
  const Ref outer = namespace_create(ctx_, 0, 57);
  const Ref inner = namespace_create(ctx_, outer, 57);
  EXPECT_EQ(namespace_enclosing(ctx_, inner), outer);
  const Ref alpha = namespace_intern(ctx_, outer, "Alpha");
  // The search finds nothing in inner and goes on to outer, where "Alpha" matches, so inner stores
  // nothing.
  EXPECT_EQ(namespace_intern(ctx_, inner, "ALPHA"), alpha);
  EXPECT_EQ(symtab_size(ctx_, namespace_names(ctx_, inner)), 0u);

  // Neither space knows "beta", so it is stored where the search began. outer still holds just
  // "Alpha", and interning "BETA" there creates a separate key.
  const Ref beta = namespace_intern(ctx_, inner, "beta");
  EXPECT_EQ(symtab_size(ctx_, namespace_names(ctx_, inner)), 1u);
  EXPECT_EQ(symtab_size(ctx_, namespace_names(ctx_, outer)), 1u);
  EXPECT_NE(namespace_intern(ctx_, outer, "BETA"), beta);  // outward only

  // Nothing enters the bindings or the value registry, but both exist.
  EXPECT_EQ(symtab_size(ctx_, namespace_bindings(ctx_, inner)), 0u);
  EXPECT_EQ(symtab_bucket_count(ctx_, namespace_values(ctx_, inner)), 57u);
  namespace_free(ctx_, inner, text_free, value_release);
  namespace_free(ctx_, outer, text_free, value_release);
}

TEST_F(SymtabTest, ClosedSpacesEndTheSearchAndRefuseNames) {
  const Ref outer = namespace_create(ctx_, 0, 7);
  const Ref inner = namespace_create(ctx_, outer, 7);
  ASSERT_NE(namespace_intern(ctx_, outer, "shared"), 0u);
  // Closing releases the names at once: the single key "shared" brings g_released to 1. The record
  // itself survives, and namespace_closed can still be asked about it.
  namespace_close(ctx_, outer, count_and_free, count_only);
  EXPECT_EQ(g_released, 1);
  EXPECT_TRUE(namespace_closed(ctx_, outer));
  EXPECT_EQ(namespace_intern(ctx_, outer, "x"), 0u);

  // The outer "shared" is gone, so inner gets a key of its own, which is the second release
  // counted at the end.
  ASSERT_NE(namespace_intern(ctx_, inner, "shared"), 0u);
  EXPECT_EQ(symtab_size(ctx_, namespace_names(ctx_, inner)), 1u);

  // Freeing a closed space frees only its record: no routine runs again.
  const long before = engine::engine_live_objects();
  namespace_free(ctx_, outer, count_and_free, count_only);
  EXPECT_EQ(g_released, 1);
  EXPECT_EQ(engine::engine_live_objects(), before - 1);
  namespace_free(ctx_, inner, count_and_free, count_only);
  EXPECT_EQ(g_released, 2);
}

TEST_F(SymtabTest, ExhaustedMemoryLeavesNothingAndTablesUnchanged) {
  const Ref table = symtab_create(ctx_, 7);
  const Ref ns = namespace_create(ctx_, 0, 7);
  (void)atom_intern(ctx_, table, "old");
  (void)namespace_intern(ctx_, ns, "old");
  // The release routine is null for the two intern rows because the table or name space owns the
  // new key; freeing it here would leave an entry for freed memory.
  const struct {
    const char* name;
    Ref (*make)(Context*, Ref table, Ref ns);
    void (*release)(Context*, Ref);
  } rows[] = {
      {"symtab_create", [](Context* c, Ref, Ref) { return symtab_create(c, 57); },
       [](Context* c, Ref t) { symtab_free(c, t, text_free); }},
      {"namespace_create", [](Context* c, Ref, Ref) { return namespace_create(c, 0, 57); },
       [](Context* c, Ref n) { namespace_free(c, n, text_free, value_release); }},
      {"atom_intern", [](Context* c, Ref t, Ref) { return atom_intern(c, t, "new"); }, nullptr},
      {"namespace_intern", [](Context* c, Ref, Ref n) { return namespace_intern(c, n, "new"); }, nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const unsigned atoms = symtab_size(ctx_, table);
    const unsigned names = symtab_size(ctx_, namespace_names(ctx_, ns));
    exhaust(
        [&] {
          const Ref made = row.make(ctx_, table, ns);
          // Here 0 means that memory ran out. The sizes are compared with those read at the start
          // of this row, since an earlier row may have added "new" for good.
          if (made == 0) {
            EXPECT_EQ(symtab_size(ctx_, table), atoms);
            EXPECT_EQ(symtab_size(ctx_, namespace_names(ctx_, ns)), names);
          }
          return made;
        },
        [&](Ref made) {
          if (row.release != nullptr) row.release(ctx_, made);
        });
  }
  // "old" plus "new", each stored once: failed attempts added no entry.
  EXPECT_EQ(symtab_size(ctx_, table), 2u);
  EXPECT_EQ(symtab_size(ctx_, namespace_names(ctx_, ns)), 2u);
  namespace_free(ctx_, ns, text_free, value_release);
  symtab_free(ctx_, table, text_free);
}

}  // namespace
}  // namespace bmx::test
