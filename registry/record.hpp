// Installed-product registry records: one entry of an installer registry file
// (".RGS"), read through a script reader into a record of thirteen reference
// fields, with the UI product descriptor every record owns.
//
// An entry is, as tokens: a number, the product's name, the parent's name,
// three strings (file name, version, label), a number (size), a date string
// ("12/31/96 11:59:59 PM"), an optional bracketed comma-separated list of
// product names, a string (remark), and one or two of true and false.
//
// Ownership. A record owns Number, Filename, Version, Interface Label, Size,
// the Date block, the Descriptor, Remark and Origin. Product, Parent and the
// names in Names belong to the reader's symbol name space, which must outlive
// every record read through it. The cells of Names belong to the holder:
// release them first (list_free deep with free_nothing), then call
// registry_record_free; registry_record_release does both.
#pragma once
#include <cstdint>
#include <ctime>

#include "engine/context.hpp"
#include "script/reader.hpp"

namespace bmx::registry {

using engine::Context;
using engine::Ref;

// The next entry of the reader's file as a new record, or 0: at the end of
// input, after a malformed entry (which therefore ends the listing: entries
// after it are never seen), on exhausted memory, for a null reader and on a
// null or closed context. `origin_argument` is a number object saying where
// the file came from: 0 or 1 give origin code 0, 2 gives 2, 4 gives 1; 3 and
// anything from 5 up give no Origin (0). A null argument counts as 0.
// When memory runs out for the descriptor alone, the record comes back
// without one (Descriptor 0).
[[nodiscard]] Ref registry_record_read(Context* context, script::Reader* reader, Ref origin_argument);

// Releases what the record owns, then the record. Not Product, Parent, the
// names or the cells of Names. 0 is ignored; nothing on an unusable context.
void registry_record_free(Context* context, Ref record);

// The holder's release: the Names cells (the names stay), then registry_record_free.
void registry_record_release(Context* context, Ref record);

// Field accessors, in the record's layout order. Each returns the field as it
// is (no copy); 0 for a null record or an unusable context.
[[nodiscard]] Ref record_product(Context* context, Ref record);          // interned symbol text
[[nodiscard]] Ref record_number(Context* context, Ref record);           // number
[[nodiscard]] Ref record_parent(Context* context, Ref record);           // interned symbol text
[[nodiscard]] Ref record_filename(Context* context, Ref record);         // text
[[nodiscard]] Ref record_version(Context* context, Ref record);          // text
[[nodiscard]] Ref record_interface_label(Context* context, Ref record);  // text
[[nodiscard]] Ref record_size(Context* context, Ref record);             // number
[[nodiscard]] Ref record_date(Context* context, Ref record);             // time block, see date_time
[[nodiscard]] Ref record_names(Context* context, Ref record);            // cons list of symbols, or 0
[[nodiscard]] Ref record_descriptor(Context* context, Ref record);       // UI product descriptor
[[nodiscard]] Ref record_remark(Context* context, Ref record);           // text
[[nodiscard]] Ref record_reserved(Context* context, Ref record);         // always 0
[[nodiscard]] Ref record_origin(Context* context, Ref record);           // number 0, 1 or 2, or 0

// The calendar time held by a Date block (time_parse of the entry's date
// text: -1 when the text is no date); -1 for a null block.
[[nodiscard]] std::time_t date_time(Ref date);

// ---- UI product descriptor (label "ui product descriptor"): the owner record,
// three tree links (empty here) and three truth values (the immediates 0, 1).

// A new descriptor with empty links; 0 on exhausted memory or an unusable context.
[[nodiscard]] Ref descriptor_create(Context* context, Ref owner, Ref visible, Ref selected, Ref open);
// Releases the descriptor alone (never its owner or linked descriptors). 0 is ignored.
void descriptor_free(Context* context, Ref descriptor);

[[nodiscard]] Ref descriptor_owner(Context* context, Ref descriptor);
[[nodiscard]] Ref descriptor_next(Context* context, Ref descriptor);
[[nodiscard]] Ref descriptor_first_child(Context* context, Ref descriptor);
[[nodiscard]] Ref descriptor_third_link(Context* context, Ref descriptor);
[[nodiscard]] Ref descriptor_visible(Context* context, Ref descriptor);
[[nodiscard]] Ref descriptor_selected(Context* context, Ref descriptor);
[[nodiscard]] Ref descriptor_open(Context* context, Ref descriptor);

}  // namespace bmx::registry
