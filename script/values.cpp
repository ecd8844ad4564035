// Value kinds, numbers and texts.
#include "script/values.hpp"

#include <cstring>

#include "engine/lists.hpp"
#include "platform/text.hpp"
#include "script/fields.hpp"

namespace bmx::script {

using detail::kRefSize;
using detail::load;
using detail::store;

namespace {

// Makes, formats and releases the script's values, numbers and texts on top of engine objects. A
// value's kind sits in its header bits: make_value sets it, value_kind reads it, and value_release
// picks the free routine by it after unboxing. A text is a record that owns its character block,
// so text_make builds the two together and text_free takes both down. text_hash and text_equal
// fold letters through the same routine, so texts that compare equal fall in the same bucket. The
// only state kept here is the registry release routine.
constexpr const char* kKindNames[] = {"VOID",   "FAILURE", "BOOLEAN",  "ATOM",   "NUMBER",
                                      "VOLUMEMAP", "STRING", "OPTIONAL", "ANY", "SIGNAL",
                                      "GROUP",  "PRODUCT", "REGISTRY", "LIST"};
// The kind number is the index into the table, so its order must follow the kValue constants. With
// 14 names, kinds 14 and 15 fail the bound test in kind_name.
constexpr unsigned kKindCount = sizeof kKindNames / sizeof kKindNames[0];

// One routine serves every context. While it is null, value_release leaves a REGISTRY payload
// alone.
RecordReleaseFn g_registry_release = nullptr;

// Text record: the character block, then the second block (null for every text made here).
constexpr std::size_t kTextChars = 0;
constexpr std::size_t kTextExtra = kRefSize;
constexpr std::uint16_t kTextSize = 2 * kRefSize;

}  // namespace

// ---- Kinds.

unsigned value_kind(Ref value) { return engine::object_header(value) & engine::kHeaderTagMask; }

// The first two groups get a box, so the object's own header stays as it was; the first group
// passes 0 because its box is shared and has no payload. The default group tags the object itself,
// which replaces the kind it had before.
Ref make_value(Context* context, unsigned kind, Ref object) {
  if (!engine::context_usable(context) || kind > 15) return 0;
  switch (kind) {
    case kValueFailure:
    case kValueOptional:
    case kValueAny:
      return engine::set_value_tag(context, 0, kind, true);
    case kValueBoolean:
    case kValueAtom:
      return engine::set_value_tag(context, object, kind, true);
    default:
      return engine::set_value_tag(context, object, kind, false);
  }
}

Ref value_payload(Ref value) { return engine::unbox(value); }

std::size_t kind_name(Ref value, char* out) {
  const unsigned kind = value_kind(value);
  if (kind >= kKindCount || out == nullptr) return 0;
  const std::size_t length = std::strlen(kKindNames[kind]);
  std::memcpy(out, kKindNames[kind], length + 1);
  return length;
}

// The kind is read from the value before unboxing, because the payload has a header of its own. An
// ATOM owns nothing here: its text stays with the table that interned it.
void value_release(Context* context, Ref value) {
  if (!engine::context_usable(context)) return;
  const unsigned kind = value_kind(value);
  const Ref payload = engine::unbox(value);
  switch (kind) {
    case kValueNumber:
      number_free(context, payload);
      break;
    case kValueString:
      text_free(context, payload);
      break;
    case kValueRegistry:
      if (g_registry_release != nullptr) g_registry_release(context, payload);
      break;
    case kValueList:
      engine::list_free(context, payload, false, engine::free_nothing);
      break;
    default:
      break;  // the other kinds own nothing
  }
}

void value_set_registry_release(RecordReleaseFn release) { g_registry_release = release; }

bool value_is_void(Ref value) { return value_kind(value) == kValueVoid; }
bool value_is_failure(Ref value) { return value_kind(value) == kValueFailure; }
bool value_is_boolean(Ref value) { return value_kind(value) == kValueBoolean; }
bool value_is_atom(Ref value) { return value_kind(value) == kValueAtom; }
bool value_is_number(Ref value) { return value_kind(value) == kValueNumber; }
bool value_is_volume_map(Ref value) { return value_kind(value) == kValueVolumeMap; }
bool value_is_string(Ref value) { return value_kind(value) == kValueString; }
bool value_is_optional(Ref value) { return value_kind(value) == kValueOptional; }
bool value_is_any(Ref value) { return value_kind(value) == kValueAny; }
bool value_is_signal(Ref value) { return value_kind(value) == kValueSignal; }
bool value_is_group(Ref value) { return value_kind(value) == kValueGroup; }
bool value_is_product(Ref value) { return value_kind(value) == kValueProduct; }
bool value_is_registry(Ref value) { return value_kind(value) == kValueRegistry; }
bool value_is_list(Ref value) { return value_kind(value) == kValueList; }
bool value_is_numeric(Ref value) {
  const unsigned kind = value_kind(value);
  return kind == kValueNumber || kind == kValueVolumeMap;
}

// ---- Numbers.

Ref number_make(Context* context, std::uint32_t value) {
  if (!engine::context_usable(context)) return 0;
  const Ref number = engine::object_alloc(context, sizeof(std::uint32_t), "number");
  if (number == 0) return 0;
  store<std::uint32_t>(number, 0, value);
  return number;
}

// The numeral "0" gives an object holding 0, which differs from the returned 0 that reports a
// failure.
Ref number_parse(Context* context, const char* characters) {
  if (!engine::context_usable(context) || characters == nullptr) return 0;
  std::uint32_t value = 0;
  if (!parse_scaled_count(characters, value)) return 0;
  return number_make(context, value);
}

std::uint32_t number_value(Ref number) {
  return engine::is_object(number) ? load<std::uint32_t>(number, 0) : 0;
}

std::size_t number_format(Context* context, Ref number, char* out) {
  if (!engine::context_usable(context) || out == nullptr) return 0;
  if (number == 0) {
    std::memcpy(out, kNullNumberMarker, sizeof kNullNumberMarker);
    return sizeof kNullNumberMarker - 1;
  }
  std::uint32_t value = number_value(number);
  char digits[kNumberFormatSize];
  std::size_t count = 0;
  // Digits come out lowest first and are reversed below: 6144 is collected as 4, 4, 1, 6. Testing
  // at the end of the loop makes the value 0 give one digit, "0".
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (std::size_t i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
  out[count] = '\0';
  return count;
}

void number_free(Context* context, Ref number) {
  if (!engine::context_usable(context) || !engine::is_object(number)) return;
  engine::object_free(context, number);
}

// ---- Texts.

Ref text_make(Context* context, const char* characters) {
  if (!engine::context_usable(context) || characters == nullptr) return 0;
  const std::size_t size = std::strlen(characters) + 1;
  // This test must come before the cast to 16 bits below: a size of 65537 would be cut to 1 while
  // the copy still wrote 65537 bytes.
  if (size > engine::kMaxObjectSize) return 0;  // the block, terminator included, is one object
  const Ref text = engine::object_alloc(context, kTextSize, "string");
  if (text == 0) return 0;
  // The block is labelled with the text itself.
  const Ref block = engine::object_alloc(context, static_cast<std::uint16_t>(size), characters);
  // Nothing refers to the new record yet, so it is freed here or it would be lost.
  if (block == 0) {
    engine::object_free(context, text);
    return 0;
  }
  std::memcpy(reinterpret_cast<void*>(block), characters, size);
  store<Ref>(text, kTextChars, block);
  // text_free reads this field of every text, so it has to be 0 when there is no second block.
  store<Ref>(text, kTextExtra, 0);
  return text;
}

// The pointer leads into the text's own block and is good only until text_free.
const char* text_chars(Context* context, Ref text) {
  if (!engine::context_usable(context) || !engine::is_object(text)) return nullptr;
  return reinterpret_cast<const char*>(load<Ref>(text, kTextChars));
}

std::size_t text_format(Context* context, Ref text, std::string& out) {
  if (!engine::context_usable(context)) return 0;
  const char* chars = text_chars(context, text);
  out = chars != nullptr ? chars : kNullTextMarker;
  return out.size();
}

void text_free(Context* context, Ref text) {
  if (!engine::context_usable(context) || !engine::is_object(text)) return;
  // Both block addresses are read out of the record, so the record is freed last.
  engine::object_free(context, load<Ref>(text, kTextChars));
  const Ref extra = load<Ref>(text, kTextExtra);
  if (extra != 0) engine::object_free(context, extra);
  engine::object_free(context, text);
}

// ---- Hash and equality.

std::uint16_t text_hash(Context* context, Ref text, std::uint16_t bucket_count) {
  const char* chars = text_chars(context, text);
  if (chars == nullptr || bucket_count == 0) return 0;
  std::uint16_t sum = 0;
  for (std::size_t i = 0; chars[i] != '\0'; ++i) {
    const unsigned code = detail::fold(static_cast<unsigned char>(chars[i]));
    // For "Ab" the sum is 97 + (98 << 1) = 293, which gives bucket 6 of 7. The shift starts again
    // at 0 with the 17th character.
    sum = static_cast<std::uint16_t>(sum + static_cast<std::uint16_t>(code << (i % 16)));
  }
  return static_cast<std::uint16_t>(sum % bucket_count);
}

bool text_equal(Context* context, Ref a, Ref b) {
  if (!engine::context_usable(context)) return false;
  // This also makes two null texts equal, while a null and a present text differ.
  if (a == b) return true;
  const char* x = text_chars(context, a);
  const char* y = text_chars(context, b);
  if (x == nullptr || y == nullptr) return false;
  for (;; ++x, ++y) {
    // The mismatch test comes before the end test: when one text is shorter, its terminator
    // differs from the other's character and the loop stops before reading past the end.
    if (detail::fold(static_cast<unsigned char>(*x)) != detail::fold(static_cast<unsigned char>(*y))) return false;
    if (*x == '\0') return true;
  }
}

}  // namespace bmx::script
