// Names and comma texts of the client and group store: cutting and joining
// comma texts, case-blind comparison (A-Z only), and the checks that keep a
// name or value from breaking the INI files it is written to.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.hpp"

namespace bmx::admin {

inline constexpr const char* kNewClients = "New Clients";
inline constexpr const char* kConflictResolution = "CONFLICT RESOLUTION";

// Comma texts and folding are the platform's (platform/text.hpp), under the
// store's names.
// Cuts at every comma; "" gives no names; names are not trimmed; an empty
// name between two commas stays:  "a,,b" => {"a", "", "b"}.
using bmx::comma_split;
// The names one after another, separated by single commas.
[[nodiscard]] inline std::string comma_join(const std::vector<std::string>& names) { return bmx::comma_join(names); }

// The name with a-z folded to A-Z: the key under which names are looked up.
[[nodiscard]] inline std::string fold_name(std::string_view name) { return folded(name); }

// Equality folding only A-Z.
[[nodiscard]] inline bool names_equal(std::string_view a, std::string_view b) { return equal_folded(a, b); }

// The longest value a key can hold and read back whole (a read takes 1023
// bytes with its terminator); also the longest name, which must fit one entry
// of a numbered list.
inline constexpr std::size_t kValueMax = 1022;

// True when `name` can be a section name that reads back as itself through
// every read (look-up and listing) and stand in a numbered list: 1 to 1022
// characters, no CR, LF, NUL or comma, and no character the INI engine trims
// (0x09-0x0D, blank, 0x1A) at either end. "]" and quotes inside or around
// are fine: a header's name runs to its last "]", and a stored list keeps
// its quotes (stored_value).
//   "Lab]B" => true;  "\"Beta\"" => true;  " SPARE" => false;  "PC,7" => false
[[nodiscard]] bool section_name_storable(std::string_view name);
// True when a text can be written to a key without breaking the line: no CR,
// LF or NUL. Lists are checked with this, their names one by one for length.
[[nodiscard]] bool value_storable(std::string_view value);
// A plain value that reads back as itself: value_storable and at most 1022 characters.
[[nodiscard]] bool plain_value_storable(std::string_view value);
// The text to write for `value` so that a read gives `value` back: a read
// trims blanks and removes one pair of matching outer quotes, so a value
// that starts or ends with a blank, or is wrapped in matching quotes, is
// written inside one more pair of double quotes.
//   "Windows" => "Windows";  "\"Beta\"" => "\"\"Beta\"\"";  " x" => "\" x\""
[[nodiscard]] std::string stored_value(std::string_view value);
// The value a read gives for a key line's trimmed text: one pair of matching
// outer quotes removed (stored_value's inverse).
//   "\"Windows NT\"" => "Windows NT";  "'a" => "'a"
[[nodiscard]] std::string value_as_read(std::string_view text);

}  // namespace bmx::admin
