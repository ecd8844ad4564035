// Names and comma texts of the client and group store: cutting and joining
// comma texts, case-blind comparison (A-Z only), and the checks that keep a
// name or value from breaking the INI files it is written to.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace bmx::admin {

inline constexpr const char* kNewClients = "New Clients";
inline constexpr const char* kConflictResolution = "CONFLICT RESOLUTION";

// Cuts at every comma; "" gives no names; names are not trimmed; an empty
// name between two commas stays:  "a,,b" => {"a", "", "b"}.
[[nodiscard]] std::vector<std::string> comma_split(std::string_view text);
// The names one after another, separated by single commas.
[[nodiscard]] std::string comma_join(const std::vector<std::string>& names);

// The name with a-z folded to A-Z: the key under which names are looked up.
[[nodiscard]] std::string fold_name(std::string_view name);

// Equality folding only A-Z.
[[nodiscard]] bool names_equal(std::string_view a, std::string_view b);

// True when `name` can be a section name that reads back as itself and stand
// in a numbered list: not empty, no CR, LF, NUL or comma, and no character the
// INI engine trims (0x09-0x0D, blank, 0x1A) at either end.
[[nodiscard]] bool section_name_storable(std::string_view name);
// True when a value can be written to a key without breaking the line: no CR, LF or NUL.
[[nodiscard]] bool value_storable(std::string_view value);

}  // namespace bmx::admin
