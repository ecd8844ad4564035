// libFuzzer target of the registry-entry reader: any bytes are written to a
// registry file, opened as a reader, and read into records until none comes.
// Every record must be whole (all owned fields present, the descriptor
// pointing back, truth values 0 or 1, a name list that ends), and once
// everything is released the engine must hold exactly as many objects as
// before. Each input is read a second time with one allocation failing,
// chosen from the input, so the failure paths are fuzzed too.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/context.hpp"
#include "engine/lists.hpp"
#include "fuzz/reader_session.hpp"
#include "registry/record.hpp"
#include "script/reader.hpp"
#include "script/values.hpp"

namespace {

using bmx::engine::Context;
using bmx::engine::Ref;
namespace engine = bmx::engine;
namespace registry = bmx::registry;
namespace script = bmx::script;

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz_registry: %s\n", what);
  std::abort();
}

const std::string& work_dir() {
  const std::string& dir = bmx::fuzz::scratch_dir("/tmp/fuzz_registry.XXXXXX");
  check(!dir.empty(), "no temporary directory");
  return dir;
}

void check_record(Context* ctx, Ref r, bool may_lack_descriptor) {
  for (Ref f : {registry::record_product(ctx, r), registry::record_number(ctx, r), registry::record_parent(ctx, r),
                registry::record_filename(ctx, r), registry::record_version(ctx, r),
                registry::record_interface_label(ctx, r), registry::record_size(ctx, r),
                registry::record_date(ctx, r), registry::record_remark(ctx, r), registry::record_origin(ctx, r)})
    check(f != 0, "a field of a record is missing");
  check(registry::record_reserved(ctx, r) == 0, "Reserved is set");
  check(script::number_value(registry::record_origin(ctx, r)) == 0, "origin argument 1 must give code 0");
  const Ref names = registry::record_names(ctx, r);
  std::size_t count = 0;
  for (Ref cell = names; !engine::list_is_end(ctx, cell); cell = engine::list_tail(ctx, cell)) {
    check(script::text_chars(ctx, engine::list_head(ctx, cell)) != nullptr, "a name is not a text");
    check(++count < 1000000, "the name list does not end");
  }
  const Ref d = registry::record_descriptor(ctx, r);
  if (d == 0) {
    check(may_lack_descriptor, "a record without a descriptor");
    return;
  }
  check(registry::descriptor_owner(ctx, d) == r, "the descriptor does not point back");
  check(registry::descriptor_selected(ctx, d) == 0, "Selected? is set");
  check(registry::descriptor_visible(ctx, d) <= 1 && registry::descriptor_open(ctx, d) <= 1,
        "a truth value is no immediate");
}

// Reads the whole file once; with fail_at set, that allocation fails.
void read_file(long fail_at) {
  const long start = engine::engine_live_objects();
  bmx::fuzz::ReaderSession session;
  check(session.create("bxrg", work_dir(), "reg"), "no context");
  Context* ctx = session.ctx;
  const Ref origin = script::number_make(ctx, 1);
  engine::engine_fail_alloc_after(fail_at);
  check(session.open("rgs") || fail_at != 0, "the reader did not open");
  for (Ref r; (r = registry::registry_record_read(ctx, session.reader, origin)) != 0;) {
    check_record(ctx, r, fail_at != 0);
    registry::registry_record_release(ctx, r);
  }
  engine::engine_fail_alloc_after(0);
  script::number_free(ctx, origin);
  session.close();
  check(engine::engine_live_objects() == start, "engine objects left behind");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check(bmx::fuzz::write_file(work_dir() + "/reg.rgs", data, size), "cannot write the input file");

  read_file(0);
  std::uint32_t h = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
  read_file(1 + static_cast<long>(h % 200));
  return 0;
}
