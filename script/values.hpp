// Values of the script language: the fourteen value kinds kept in header bits
// 0-3 and the two objects handled everywhere, numbers (unsigned 32-bit) and
// texts (a record pointing at a character block). Also the text hash and the
// case-blind text equality used by every table of names.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/context.hpp"

namespace bmx::script {

using engine::Context;
using engine::Ref;

// ---- Value kinds (value tag = header bits 0-3). Tags 14 and 15 name no kind.
inline constexpr unsigned kValueVoid = 0;       // tag 0, and the immediates 0 and 1
inline constexpr unsigned kValueFailure = 1;    // one shared box per context, payload 0
inline constexpr unsigned kValueBoolean = 2;    // a box of the immediate 0 or 1
inline constexpr unsigned kValueAtom = 3;       // a box of an interned text
inline constexpr unsigned kValueNumber = 4;
inline constexpr unsigned kValueVolumeMap = 5;  // never created here
inline constexpr unsigned kValueString = 6;
inline constexpr unsigned kValueOptional = 7;   // one shared box, payload 0
inline constexpr unsigned kValueAny = 8;        // one shared box, payload 0
inline constexpr unsigned kValueSignal = 9;     // never created here
inline constexpr unsigned kValueGroup = 10;     // never created here
inline constexpr unsigned kValueProduct = 11;   // never created here
inline constexpr unsigned kValueRegistry = 12;  // a registry record
inline constexpr unsigned kValueList = 13;      // a list cell

// Room kind_name needs: the longest name ("VOLUMEMAP") and its terminator.
inline constexpr std::size_t kKindNameSize = 10;

// Header bits 0-3 of a value; 0 for the immediates and null.
[[nodiscard]] unsigned value_kind(Ref value);
// FAILURE, OPTIONAL, ANY: the shared box (object ignored). BOOLEAN, ATOM: a box
// of the object. Other kinds 0-15: the tag written into the object's header
// (immediates are boxed). 0 on a null or closed context, a kind above 15 or
// when the box cannot be made.
[[nodiscard]] Ref make_value(Context* context, unsigned kind, Ref object);
// The payload of a boxed value, any other value itself.
[[nodiscard]] Ref value_payload(Ref value);
// Copies the kind's name ("VOID", "FAILURE", ...) with a terminator into out
// (kKindNameSize characters) and returns its length; tags 14 and 15 write nothing, 0.
std::size_t kind_name(Ref value, char* out);
// Releases a value by its kind, after unboxing: NUMBER number_free, STRING
// text_free, REGISTRY the routine set by value_set_registry_release, LIST the
// first cell only; every other kind owns nothing.
void value_release(Context* context, Ref value);

// How a REGISTRY value is released: set once by the registry records module,
// which sits above this one. Until it is set, REGISTRY values own nothing.
using RecordReleaseFn = void (*)(Context* context, Ref record);
void value_set_registry_release(RecordReleaseFn release);

// One test per kind: value_kind(v) equals the kind.
[[nodiscard]] bool value_is_void(Ref value);
[[nodiscard]] bool value_is_failure(Ref value);
[[nodiscard]] bool value_is_boolean(Ref value);
[[nodiscard]] bool value_is_atom(Ref value);
[[nodiscard]] bool value_is_number(Ref value);
[[nodiscard]] bool value_is_volume_map(Ref value);
[[nodiscard]] bool value_is_string(Ref value);
[[nodiscard]] bool value_is_optional(Ref value);
[[nodiscard]] bool value_is_any(Ref value);
[[nodiscard]] bool value_is_signal(Ref value);
[[nodiscard]] bool value_is_group(Ref value);
[[nodiscard]] bool value_is_product(Ref value);
[[nodiscard]] bool value_is_registry(Ref value);
[[nodiscard]] bool value_is_list(Ref value);
// NUMBER or VOLUMEMAP.
[[nodiscard]] bool value_is_numeric(Ref value);

// ---- Numbers (label "number"): one unsigned 32-bit integer.

// Room number_format needs: ten digits and the terminator.
inline constexpr std::size_t kNumberFormatSize = 11;
// Written by number_format for a null number.
inline constexpr const char kNullNumberMarker[] = "%NMVD%";

// A new number object holding value; 0 when memory is exhausted or the context is unusable.
[[nodiscard]] Ref number_make(Context* context, std::uint32_t value);
// A new number holding the numeral in characters (blanks, digits, one optional
// scale letter K/k or M/m, blanks); 0 when it is no numeral or on failure.
[[nodiscard]] Ref number_parse(Context* context, const char* characters);
// The 32-bit value; 0 for null.
[[nodiscard]] std::uint32_t number_value(Ref number);
// Writes the value in decimal and a terminator into out (kNumberFormatSize
// characters) and returns the count; a null number writes "%NMVD%" (6).
// An unusable context writes nothing and returns 0.
std::size_t number_format(Context* context, Ref number, char* out);
// Frees a number; null is ignored.
void number_free(Context* context, Ref number);

// ---- Texts (label "string"): the address of a terminated character block
// allocated through the engine, and a second block freed with the text when set.

// Written by text_format for a null text.
inline constexpr const char kNullTextMarker[] = "%SGVD%";

// A new text holding a copy of the terminated characters; 0 when memory is
// exhausted, the characters are null or do not fit one 16-bit object.
[[nodiscard]] Ref text_make(Context* context, const char* characters);
// The characters; null for a null text or an unusable context.
[[nodiscard]] const char* text_chars(Context* context, Ref text);
// Replaces out with the characters and returns their number; a null text
// gives "%SGVD%" (6). An unusable context leaves out alone and returns 0.
std::size_t text_format(Context* context, Ref text, std::string& out);
// Frees the character block, the second block when set, then the record; null is ignored.
void text_free(Context* context, Ref text);

// ---- Text hash and equality, the routines of every table of names.

// The bucket of a text: the 16-bit sum over its characters of
// (code, A-Z as a-z) << (i mod 16), each term cut to 16 bits, modulo bucket_count.
// A null or empty text, an unusable context or a bucket count of 0 gives 0.
[[nodiscard]] std::uint16_t text_hash(Context* context, Ref text, std::uint16_t bucket_count);
// The same object, or both present with equal characters (A-Z taken as a-z only).
[[nodiscard]] bool text_equal(Context* context, Ref a, Ref b);

}  // namespace bmx::script
