// The storability checks of names and values.
#include "admin/names.hpp"

namespace bmx::admin {

// One pass over the bytes (find_first_of would search the set once per byte).
bool section_name_storable(std::string_view name) {
  // The empty test must come first, because front() and back() are undefined on an empty view.
  if (name.empty() || name.size() > kValueMax || is_ini_blank(name.front()) || is_ini_blank(name.back()))
    return false;
  for (char c : name)
    if (c == '\r' || c == '\n' || c == '\0' || c == ',') return false;
  return true;
}

// Sets no length limit and accepts an empty text; plain_value_storable adds the limit.
bool value_storable(std::string_view value) {
  for (char c : value)
    if (c == '\r' || c == '\n' || c == '\0') return false;
  return true;
}

std::string value_as_read(std::string_view text) {
  // The size test keeps a lone quote from counting as its own pair. Only one layer goes: ""Beta""
  // gives "Beta", quotes kept.
  if (text.size() >= 2 && text.front() == text.back() && (text.front() == '"' || text.front() == '\''))
    text = text.substr(1, text.size() - 2);
  return std::string(text);
}

bool plain_value_storable(std::string_view value) { return value.size() <= kValueMax && value_storable(value); }

std::string stored_value(std::string_view value) {
  const bool quoted = value.size() >= 2 && value.front() == value.back() && (value.front() == '"' || value.front() == '\'');
  // Inner quotes need no escaping, since value_as_read strips just the outermost pair. An empty
  // value is written bare, and the test for it also guards front() and back().
  if (!value.empty() && (quoted || is_ini_blank(value.front()) || is_ini_blank(value.back())))
    return "\"" + std::string(value) + "\"";
  return std::string(value);
}

}  // namespace bmx::admin
