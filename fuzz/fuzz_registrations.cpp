// Fuzzes the rule that cuts newclnts.INI into registrations and pieces kept
// aside. The pieces are whole lines, in order and apart; and what the merge
// would write of the registrations reads back: a section listing of the
// result names exactly the registrations (no piece of a kept-aside line can
// make a section of its own), and every key reads back with its value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "admin/names.hpp"
#include "admin/registrations.hpp"
#include "platform/ini_file.hpp"
#include "platform/textconf.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const bmx::admin::RegistrationScan scan = bmx::admin::registrations_scan(bytes);

  std::size_t last_end = 0;
  for (const bmx::admin::KeptAside& piece : scan.kept_aside) {
    if (piece.begin < last_end || piece.end <= piece.begin || piece.end > size) std::abort();
    if (piece.begin > 0 && bytes[piece.begin - 1] != '\n' && bytes[piece.begin - 1] != '\r') std::abort();
    if (piece.first_line == 0 || piece.last_line < piece.first_line) std::abort();
    last_end = piece.end;
  }

  // The merge's writes, into an empty client file.
  bmx::IniFile merged = bmx::IniFile::parse("");
  std::unordered_set<std::string> done;
  std::string expected_names;
  for (const bmx::admin::Registration& reg : scan.registrations) {
    if (!bmx::admin::section_name_storable(reg.name)) std::abort();
    if (!done.insert(bmx::admin::fold_name(reg.name)).second) continue;
    std::unordered_set<std::string> keys;
    bool any = false;
    for (const auto& [key, value] : reg.keys) {
      if (!keys.insert(bmx::admin::fold_name(key)).second || value.empty()) continue;
      if (!merged.set(reg.name, key, value)) std::abort();  // refused: it would not read back
      any = true;
    }
    if (any) expected_names += reg.name + '\0';
  }
  const std::string out = merged.serialize();
  const bmx::TextSectionList listing = bmx::textconf_section_list_of_bytes(out);
  if (listing.names != expected_names) std::abort();
  const bmx::IniFile again = bmx::IniFile::parse(out);
  done.clear();
  for (const bmx::admin::Registration& reg : scan.registrations) {
    if (!done.insert(bmx::admin::fold_name(reg.name)).second) continue;
    std::unordered_set<std::string> keys;
    for (const auto& [key, value] : reg.keys) {
      if (!keys.insert(bmx::admin::fold_name(key)).second || value.empty()) continue;
      const std::optional<std::string_view> read = again.find(reg.name, key);
      if (!read || *read != value) std::abort();
    }
  }
  return 0;
}
