// Reading one registry entry into a record, releasing records, and the UI
// product descriptor.
#include "registry/record.hpp"

#include <cstddef>
#include <cstring>

#include "engine/lists.hpp"
#include "platform/timestamp.hpp"
#include "script/lexer.hpp"
#include "script/values.hpp"

namespace bmx::registry {
namespace {

using engine::kNull;
using engine::kTrue;

// Record layout: thirteen references in this order.
enum RecordField : std::size_t {
  kProduct, kNumber, kParent, kFilename, kVersion, kLabel, kSize,
  kDate, kNames, kDescriptor, kRemark, kReserved, kOrigin, kRecordFields
};

// Descriptor layout: seven references in this order.
enum DescriptorField : std::size_t {
  kOwner, kNext, kFirstChild, kThirdLink, kVisible, kSelected, kOpen, kDescriptorFields
};

Ref load(Ref object, std::size_t index) {
  Ref value;
  std::memcpy(&value, reinterpret_cast<const unsigned char*>(object) + index * sizeof(Ref), sizeof value);
  return value;
}

void store(Ref object, std::size_t index, Ref value) {
  std::memcpy(reinterpret_cast<unsigned char*>(object) + index * sizeof(Ref), &value, sizeof value);
}

Ref field(Context* context, Ref object, std::size_t index) {
  if (!engine::context_usable(context) || !engine::is_object(object)) return kNull;
  return load(object, index);
}

// A REGISTRY value of the script language releases its record this way.
[[maybe_unused]] const bool g_release_installed =
    (script::value_set_registry_release(&registry_record_free), true);

// The origin code stored for an origin argument; false when none is stored.
bool origin_code(std::uint32_t argument, std::uint32_t& code) {
  switch (argument) {
    case 0:
    case 1: code = 0; return true;
    case 2: code = 2; return true;
    case 4: code = 1; return true;
    default: return false;
  }
}

// The values taken from an entry so far; released together when the entry
// turns out malformed or memory runs out. Names are never released here,
// only the cells of the name list.
struct Taken {
  Ref number = kNull;
  Ref filename = kNull;
  Ref version = kNull;
  Ref label = kNull;
  Ref size = kNull;
  Ref date_text = kNull;
  Ref names = kNull;
  Ref remark = kNull;

  void release(Context* context) const {
    script::number_free(context, number);
    script::text_free(context, filename);
    script::text_free(context, version);
    script::text_free(context, label);
    script::number_free(context, size);
    script::text_free(context, date_text);
    engine::list_free(context, names, true, engine::free_nothing);
    script::text_free(context, remark);
  }
};

// Reads the bracketed name list after its "[" into `names`, names at the
// front. False on exhausted memory (a token or a cell that could not be made).
// A malformed list leaves `names` 0 after releasing the offending token and
// the cells.
bool read_names(Context* context, script::Reader* reader, Ref& names) {
  names = engine::list_new(context);
  if (names == kNull) return false;
  Ref token = script::reader_next(context, reader);
  if (token == kNull) return false;
  if (script::is_punctuation(token, script::kPunctCloseBracket)) return true;
  for (;;) {
    if (!script::is_identifier(token)) break;
    const Ref cell = engine::list_cons(context, script::token_payload(token), names);
    if (cell == kNull) return false;
    names = cell;
    token = script::reader_next(context, reader);
    if (token == kNull) return false;
    if (script::is_punctuation(token, script::kPunctCloseBracket)) return true;
    if (!script::is_punctuation(token, script::kPunctComma)) break;
    token = script::reader_next(context, reader);
    if (token == kNull) return false;
  }
  script::token_free(context, token);
  engine::list_free(context, names, true, engine::free_nothing);
  names = kNull;
  return true;
}

// Reads the next token into `out` when `accept` holds for it; otherwise
// releases it and returns false.
template <class Accept>
bool take(Context* context, script::Reader* reader, Accept accept, Ref& out) {
  const Ref token = script::reader_next(context, reader);
  if (!accept(token)) {
    script::token_free(context, token);
    return false;
  }
  out = script::token_payload(token);
  return true;
}

}  // namespace

Ref registry_record_read(Context* context, script::Reader* reader, Ref origin_argument) {
  if (!engine::context_usable(context) || reader == nullptr) return kNull;
  Taken t;
  Ref product = kNull;
  Ref parent = kNull;
  Ref b1 = kNull;
  const auto fail = [&] {
    t.release(context);
    return kNull;
  };

  if (!take(context, reader, script::is_number, t.number)) return fail();
  if (!take(context, reader, script::is_identifier, product)) return fail();
  if (!take(context, reader, script::is_identifier, parent)) return fail();
  if (!take(context, reader, script::is_string, t.filename)) return fail();
  if (!take(context, reader, script::is_string, t.version)) return fail();
  if (!take(context, reader, script::is_string, t.label)) return fail();
  if (!take(context, reader, script::is_number, t.size)) return fail();
  if (!take(context, reader, script::is_string, t.date_text)) return fail();

  // A token the reader could not make (0) means memory ran out, wherever it comes.
  const Ref open_bracket = script::reader_next(context, reader);
  if (open_bracket == kNull) return fail();
  if (script::is_punctuation(open_bracket, script::kPunctOpenBracket)) {
    if (!read_names(context, reader, t.names)) return fail();
  } else {
    script::token_free(context, open_bracket);  // consumed: the remark comes after it
  }

  if (!take(context, reader, script::is_string, t.remark)) return fail();
  if (!take(context, reader, script::is_boolean, b1)) return fail();

  // The blocks of the record are made before the token after b1 is read: a
  // token given back must begin the next entry, and once given back nobody
  // would release it if this entry then failed for want of memory.
  const Ref date = engine::object_alloc(context, sizeof(std::time_t), "date");
  if (date == kNull) return fail();
  const std::time_t when = time_parse(script::text_chars(context, t.date_text), nullptr);
  std::memcpy(reinterpret_cast<void*>(date), &when, sizeof when);
  script::text_free(context, t.date_text);
  t.date_text = kNull;

  const Ref record = engine::object_alloc(context, kRecordFields * sizeof(Ref), "registry");
  std::uint32_t code = 0;
  const bool has_origin = origin_code(script::number_value(origin_argument), code);
  const Ref origin = record != kNull && has_origin ? script::number_make(context, code) : kNull;
  const auto fail_built = [&] {
    script::number_free(context, origin);
    engine::object_free(context, record);
    engine::object_free(context, date);
    return fail();
  };
  if (record == kNull || (has_origin && origin == kNull)) return fail_built();

  // One boolean or two: a second one is Open?, anything else begins the next
  // entry and is given back (the end of input is not).
  Ref visible = kTrue;
  Ref open = b1;
  const Ref after = script::reader_next(context, reader);
  if (after == kNull) return fail_built();
  if (script::is_boolean(after)) {
    visible = b1;
    open = script::token_payload(after);
  } else if (!script::is_end(after)) {
    script::reader_unread(context, reader);
  }

  store(record, kProduct, product);
  store(record, kNumber, t.number);
  store(record, kParent, parent);
  store(record, kFilename, t.filename);
  store(record, kVersion, t.version);
  store(record, kLabel, t.label);
  store(record, kSize, t.size);
  store(record, kDate, date);
  store(record, kNames, t.names);
  store(record, kRemark, t.remark);
  store(record, kReserved, kNull);
  store(record, kOrigin, origin);
  // Without room for the descriptor the record is still returned, without one.
  store(record, kDescriptor, descriptor_create(context, record, visible, kNull, open));
  return record;
}

void registry_record_free(Context* context, Ref record) {
  if (!engine::context_usable(context) || !engine::is_object(record)) return;
  script::number_free(context, load(record, kNumber));
  script::text_free(context, load(record, kFilename));
  script::text_free(context, load(record, kVersion));
  script::text_free(context, load(record, kLabel));
  script::number_free(context, load(record, kSize));
  engine::object_free(context, load(record, kDate));
  descriptor_free(context, load(record, kDescriptor));
  script::text_free(context, load(record, kRemark));
  script::number_free(context, load(record, kOrigin));
  engine::object_free(context, record);
}

void registry_record_release(Context* context, Ref record) {
  if (!engine::context_usable(context) || !engine::is_object(record)) return;
  engine::list_free(context, load(record, kNames), true, engine::free_nothing);
  registry_record_free(context, record);
}

Ref record_product(Context* context, Ref record) { return field(context, record, kProduct); }
Ref record_number(Context* context, Ref record) { return field(context, record, kNumber); }
Ref record_parent(Context* context, Ref record) { return field(context, record, kParent); }
Ref record_filename(Context* context, Ref record) { return field(context, record, kFilename); }
Ref record_version(Context* context, Ref record) { return field(context, record, kVersion); }
Ref record_interface_label(Context* context, Ref record) { return field(context, record, kLabel); }
Ref record_size(Context* context, Ref record) { return field(context, record, kSize); }
Ref record_date(Context* context, Ref record) { return field(context, record, kDate); }
Ref record_names(Context* context, Ref record) { return field(context, record, kNames); }
Ref record_descriptor(Context* context, Ref record) { return field(context, record, kDescriptor); }
Ref record_remark(Context* context, Ref record) { return field(context, record, kRemark); }
Ref record_reserved(Context* context, Ref record) { return field(context, record, kReserved); }
Ref record_origin(Context* context, Ref record) { return field(context, record, kOrigin); }

std::time_t date_time(Ref date) {
  if (!engine::is_object(date)) return -1;
  std::time_t when;
  std::memcpy(&when, reinterpret_cast<const void*>(date), sizeof when);
  return when;
}

Ref descriptor_create(Context* context, Ref owner, Ref visible, Ref selected, Ref open) {
  if (!engine::context_usable(context)) return kNull;
  const Ref d = engine::object_alloc(context, kDescriptorFields * sizeof(Ref), "ui product descriptor");
  if (d == kNull) return kNull;
  store(d, kOwner, owner);
  store(d, kNext, kNull);
  store(d, kFirstChild, kNull);
  store(d, kThirdLink, kNull);
  store(d, kVisible, visible);
  store(d, kSelected, selected);
  store(d, kOpen, open);
  return d;
}

void descriptor_free(Context* context, Ref descriptor) {
  if (!engine::context_usable(context)) return;
  engine::object_free(context, descriptor);
}

Ref descriptor_owner(Context* context, Ref d) { return field(context, d, kOwner); }
Ref descriptor_next(Context* context, Ref d) { return field(context, d, kNext); }
Ref descriptor_first_child(Context* context, Ref d) { return field(context, d, kFirstChild); }
Ref descriptor_third_link(Context* context, Ref d) { return field(context, d, kThirdLink); }
Ref descriptor_visible(Context* context, Ref d) { return field(context, d, kVisible); }
Ref descriptor_selected(Context* context, Ref d) { return field(context, d, kSelected); }
Ref descriptor_open(Context* context, Ref d) { return field(context, d, kOpen); }

}  // namespace bmx::registry
