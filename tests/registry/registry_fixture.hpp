// A registry file in a temporary directory opened as a reader the way the
// administration API opens one: a context "bxrg", a name space of 57 buckets,
// an atom table of 7. Everything is released at the end of the test, and the
// engine's live objects must then be back where they were before it started.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/temp_dir.hpp"
#include "engine/context.hpp"
#include "engine/lists.hpp"
#include "registry/record.hpp"
#include "script/reader.hpp"
#include "script/symtab.hpp"
#include "script/values.hpp"

namespace bmx::test {

using engine::Context;
using engine::Ref;

// One reader with its tables and context.
struct RegistrySession {
  Context* ctx = nullptr;
  Ref symbols = 0;
  Ref atoms = 0;
  script::Reader* reader = nullptr;

  // Opens `name`.`ext` of `dir` (a host directory). False when any step fails.
  bool open(const std::string& dir, const char* name, const char* ext) {
    ctx = engine::context_create("bxrg");
    if (ctx == nullptr) return false;
    symbols = script::namespace_create(ctx, 0, script::kReaderNamespaceBuckets);
    atoms = script::symtab_create(ctx, script::kAtomTableBuckets);
    const Ref d = script::text_make(ctx, dir.c_str());
    const Ref n = script::text_make(ctx, name);
    reader = script::reader_open(ctx, atoms, symbols, d, 0, n, ext);
    script::text_free(ctx, d);
    script::text_free(ctx, n);
    return symbols != 0 && atoms != 0 && reader != nullptr;
  }
  void close() {
    if (ctx == nullptr) return;
    script::reader_close(ctx, reader);
    script::symtab_free(ctx, atoms, script::text_free);
    script::namespace_free(ctx, symbols, script::text_free, script::value_release);
    engine::context_destroy(ctx);
    ctx = nullptr;
    reader = nullptr;
  }
};

class RegistryTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    engine::engine_fail_alloc_after(0);
    start_live_ = engine::engine_live_objects();
  }
  void TearDown() override {
    for (Ref r : records_) registry::registry_record_release(s_.ctx, r);
    records_.clear();
    script::number_free(s_.ctx, origin_);
    s_.close();
    EXPECT_EQ(engine::engine_live_objects(), start_live_) << "engine objects left behind";
    TempDirTest::TearDown();
  }

  // Writes the registry file and opens a reader on it, with origin argument 1.
  void open(const std::string& content) {
    write_bytes(path("reg.rgs"), content);
    ASSERT_TRUE(s_.open(dir_.string(), "REG", "RGS"));
    origin_ = script::number_make(s_.ctx, 1);
  }
  // The next record (kept for release at the end), or 0.
  Ref next(Ref origin = 0) {
    const Ref r = registry::registry_record_read(s_.ctx, s_.reader, origin != 0 ? origin : origin_);
    if (r != 0) records_.push_back(r);
    return r;
  }
  // Reads until a null record; returns the records read.
  std::vector<Ref> read_all() {
    std::vector<Ref> out;
    for (Ref r; (r = next()) != 0;) out.push_back(r);
    return out;
  }

  std::string chars(Ref text) {
    const char* c = script::text_chars(s_.ctx, text);
    return c != nullptr ? c : "<null>";
  }
  std::vector<std::string> names(Ref record) {
    std::vector<std::string> out;
    const Ref list = registry::record_names(s_.ctx, record);
    for (Ref cell = list; !engine::list_is_end(s_.ctx, cell); cell = engine::list_tail(s_.ctx, cell))
      out.push_back(chars(engine::list_head(s_.ctx, cell)));
    return out;
  }
  std::string product(Ref record) { return chars(registry::record_product(s_.ctx, record)); }

  RegistrySession s_;
  Ref origin_ = 0;
  std::vector<Ref> records_;
  long start_live_ = 0;
};

}  // namespace bmx::test
