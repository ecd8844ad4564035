// Comma texts and the storability checks of names and values.
#include "admin/names.hpp"

namespace bmx::admin {
namespace {

char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool trimmed_by_ini(char c) { return c == ' ' || (c >= 0x09 && c <= 0x0d) || c == 0x1a; }

}  // namespace

std::vector<std::string> comma_split(std::string_view text) {
  std::vector<std::string> names;
  if (text.empty()) return names;
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) {
      names.emplace_back(text.substr(start));
      return names;
    }
    names.emplace_back(text.substr(start, comma - start));
    start = comma + 1;
  }
}

std::string comma_join(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ',';
    out += names[i];
  }
  return out;
}

std::string fold_name(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = fold(c);
  return out;
}

bool names_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

// One pass over the bytes (find_first_of would search the set once per byte).
bool section_name_storable(std::string_view name) {
  if (name.empty() || name.size() > kValueMax || trimmed_by_ini(name.front()) || trimmed_by_ini(name.back()))
    return false;
  for (char c : name)
    if (c == '\r' || c == '\n' || c == '\0' || c == ',') return false;
  return true;
}

bool value_storable(std::string_view value) {
  for (char c : value)
    if (c == '\r' || c == '\n' || c == '\0') return false;
  return true;
}

std::string value_as_read(std::string_view text) {
  if (text.size() >= 2 && text.front() == text.back() && (text.front() == '"' || text.front() == '\''))
    text = text.substr(1, text.size() - 2);
  return std::string(text);
}

bool plain_value_storable(std::string_view value) { return value.size() <= kValueMax && value_storable(value); }

std::string stored_value(std::string_view value) {
  const bool quoted = value.size() >= 2 && value.front() == value.back() && (value.front() == '"' || value.front() == '\'');
  if (!value.empty() && (quoted || trimmed_by_ini(value.front()) || trimmed_by_ini(value.back())))
    return "\"" + std::string(value) + "\"";
  return std::string(value);
}

}  // namespace bmx::admin
