// libFuzzer target of the INI engine: parses any bytes, reads, writes one key
// taken from the input, and checks that the write reads back after a re-parse,
// that no other section changed, and that the edited state equals a fresh parse.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "admin/names.hpp"
#include "platform/ini_file.hpp"

namespace {

using bmx::IniFile;

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz_ini: %s\n", what);
  std::abort();
}

std::vector<std::string> sections_of(const IniFile& f) {
  std::vector<std::string_view> names;
  f.sections(names);
  return {names.begin(), names.end()};
}

std::vector<std::string> keys_of(const IniFile& f, std::string_view section) {
  std::vector<std::string_view> names;
  f.keys(section, names);
  return {names.begin(), names.end()};
}

std::optional<std::string> value_of(const IniFile& f, std::string_view section, std::string_view key) {
  const std::optional<std::string_view> v = f.find(section, key);
  return v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
}

// Same keys, in the same order, with the same values.
void check_same_section(const IniFile& a, const IniFile& b, std::string_view section, const char* what) {
  const std::vector<std::string> keys = keys_of(a, section);
  check(keys == keys_of(b, section), what);
  for (const std::string& key : keys) check(value_of(a, section, key) == value_of(b, section, key), what);
}

// The edited state must be what its own bytes parse to.
void check_matches_reparse(const IniFile& edited) {
  const IniFile fresh = IniFile::parse(edited.serialize());
  const std::vector<std::string> names = sections_of(fresh);
  check(sections_of(edited) == names, "edited sections differ from a re-parse");
  for (const std::string& name : names) check_same_section(edited, fresh, name, "edited keys differ from a re-parse");
}

// A slice of the input chosen by a control byte: up to 15 bytes.
std::string_view slice(std::string_view input, unsigned control, unsigned salt) {
  if (input.empty()) return {};
  const std::size_t at = (control * 31u + salt * 17u) % input.size();
  const std::size_t len = (control >> 4) ^ (salt & 15u);
  return input.substr(at, len);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  IniFile file = IniFile::parse(input);
  check(file.serialize() == input, "serialize(parse(x)) != x");

  // Reads: every listed key is found, and the list copies stay in bounds.
  const std::vector<std::string> before = sections_of(file);
  std::vector<std::string_view> views;
  file.sections(views);
  char buffer[32];
  check(bmx::ini_copy_list(views, buffer, sizeof buffer) <= sizeof buffer - 1, "list count");
  for (std::size_t i = 0; i < before.size() && i < 8; ++i)
    for (const std::string& key : keys_of(file, before[i]))
      check(file.find(before[i], key).has_value(), "listed key not found");

  // The write, its names and value taken from the input.
  const unsigned control = size ? data[size - 1] : 0u;
  const unsigned control2 = size > 1 ? data[size - 2] : 0u;
  std::string section;
  if ((control & 1u) && !before.empty()) section = before[control2 % before.size()];
  else section = std::string(slice(input, control, 1));
  std::string key;
  const std::vector<std::string> section_keys = keys_of(file, section);
  if ((control & 2u) && !section_keys.empty()) key = section_keys[control2 % section_keys.size()];
  else key = std::string(slice(input, control2, 2));
  const std::string value(slice(input, control ^ control2, 3));

  const std::string_view s = bmx::ini_trim(section);
  const std::string_view k = bmx::ini_trim(key);
  const std::string_view v = bmx::ini_trim(value);
  const bool had_section = file.has_section(s);
  const bool had_key = file.find(s, k).has_value();
  const bool changed = file.set(section, key, value);
  const bool holds = value_of(file, s, k) == std::string(v);
  const std::string written = file.serialize();
  check(changed || written == input, "an unchanged file has other bytes");
  check(!changed || holds, "a changed value does not read back in memory");

  const IniFile original = IniFile::parse(input);
  const IniFile reparsed = IniFile::parse(written);
  if (holds) check(value_of(reparsed, s, k) == std::string(v), "written value does not read back after a re-parse");
  else check(written == input, "a refused write changed the file");

  // Every other section lists as it did; the written one lost no key.
  std::vector<std::string> want_sections = before;
  if (changed && !had_section && !s.empty()) want_sections.emplace_back(s);
  check(sections_of(reparsed) == want_sections, "section list changed");
  for (const std::string& name : before) {
    if (bmx::admin::names_equal(name, s)) continue;
    check_same_section(original, reparsed, name, "an untouched section changed");
  }
  if (had_section) {
    std::vector<std::string> want_keys = keys_of(original, s);
    // An empty key name lists too, as the Windows functions list it.
    if (changed && !had_key) want_keys.emplace_back(k);
    check(keys_of(reparsed, s) == want_keys, "the written section's keys changed");
    for (const std::string& other : keys_of(original, s))
      if (!bmx::admin::names_equal(other, k))
        check(value_of(reparsed, s, other) == value_of(original, s, other), "another key of the section changed");
  }
  check_matches_reparse(file);

  // Deletions keep the state equal to a re-parse too.
  const std::string doomed_key(slice(input, control2, 4));
  file.erase_key(s, doomed_key);
  check(value_of(file, s, doomed_key) == value_of(IniFile::parse(file.serialize()), s, doomed_key),
        "a deleted key's duplicate differs from a re-parse");
  check_matches_reparse(file);
  if (!before.empty()) {
    const std::string& doomed = before[control % before.size()];
    check(file.erase_section(doomed), "a listed section could not be deleted");
    check_matches_reparse(file);
  }
  return 0;
}
