// libFuzzer target of the resource-script loader: parses any bytes and checks
// that a refusal leaves the module empty with a line inside the input, and
// that an accepted module keeps the guarantees the framework layer relies on
// (valid UTF-8 texts, unique control numbers, rectangular icons, icon
// controls that name existing icons, values in range) and parses the same twice.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string_view>

#include "resources/resource_script.hpp"
#include "resources/script_tokens.hpp"

namespace {

using namespace bmx::res;

// Aborts instead of returning a failure, because libFuzzer reports an input only when the process
// dies; the broken rule is printed first.
void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz_resources: %s\n", what);
  std::abort();
}

// Equality here means equal strings, dialog captions and styles, control numbers and texts in
// order, and icon pixels.
bool same(const ResourceModule& a, const ResourceModule& b) {
  // The counts are compared first, so finding each entry of `a` in `b` by number also shows that
  // `b` has no extra ones.
  if (a.strings() != b.strings() || a.dialogs().size() != b.dialogs().size() || a.icons().size() != b.icons().size())
    return false;
  for (const auto& [id, d] : a.dialogs()) {
    const DialogTemplate* e = b.dialog(id);
    // The control counts must match before the loop below uses one index for both lists.
    if (e == nullptr || e->controls.size() != d.controls.size() || e->caption != d.caption || e->styles != d.styles)
      return false;
    for (std::size_t i = 0; i < d.controls.size(); ++i)
      if (e->controls[i].id != d.controls[i].id || e->controls[i].text != d.controls[i].text) return false;
  }
  for (const auto& [id, icon] : a.icons()) {
    const IconImage* j = b.icon(id);
    if (j == nullptr || j->pixels != icon.pixels) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view script(reinterpret_cast<const char*>(data), size);
  ResourceModule module;
  ScriptError error;
  if (!parse_resource_script(script, module, error)) {
    int lines = 1;
    for (char c : script) lines += c == '\n' ? 1 : 0;
    check(error.line >= 1 && error.line <= lines, "error line outside the input");
    check(!error.message.empty(), "refusal without a reason");
    check(module.strings().empty() && module.dialogs().empty() && module.icons().empty(), "refusal left resources");
    return 0;
  }
  check(!module.strings().empty() || !module.dialogs().empty() || !module.icons().empty(), "accepted an empty script");
  for (const auto& [id, text] : module.strings()) {
    check(id >= 0 && id <= 65535, "string number out of range");
    check(valid_utf8(text) && text.size() <= kMaxTextBytes, "bad string text");
  }
  for (const auto& [id, icon] : module.icons()) {
    check(icon.width >= 1 && icon.width <= kMaxIconSide && icon.height >= 1 && icon.height <= kMaxIconSide, "icon size");
    // Pixels are one flat list: a 3 by 2 icon must hold exactly 6. The side check above has
    // already ruled out zero and negative factors.
    check(icon.pixels.size() == static_cast<std::size_t>(icon.width * icon.height), "icon is not rectangular");
  }
  for (const auto& [id, d] : module.dialogs()) {
    check(id == d.id && id >= 1 && id <= 65535 && d.cx >= 1 && d.cy >= 1, "dialog header");
    check(valid_utf8(d.caption) && valid_utf8(d.font_face), "dialog texts");
    check(d.controls.size() <= static_cast<std::size_t>(kMaxControlsPerDialog), "too many controls");
    std::set<int> ids;
    for (const ControlTemplate& c : d.controls) {
      check(c.id >= -1 && c.id <= 65535 && c.cx >= 0 && c.cy >= 0, "control numbers");
      // Unnamed controls skip the insert, so they may repeat; a named number that occurs twice
      // fails on its second insert.
      check(c.id == kUnnamedControl || ids.insert(c.id).second, "duplicate control number");
      // This compares addresses, so the look-up must return this very element, and `c` has to stay
      // a reference: a copy would never match.
      check(d.control(c.id) == (c.id == kUnnamedControl ? nullptr : &c), "control look-up");
      check(valid_utf8(c.text), "control text");
      // Icons are looked up in the finished module, so the order of icon and dialog in the script
      // does not matter here.
      check(c.kind != ControlKind::kIcon || module.icon(c.icon) != nullptr, "icon control names no icon");
      check(!(c.styles & kStyleSort) || c.kind == ControlKind::kComboBox || c.kind == ControlKind::kListBox,
            "SORT on a control that has no items");
    }
  }
  ResourceModule again;
  ScriptError error2;
  // The comparison runs only if the second parse, into a fresh module, is accepted as well.
  check(parse_resource_script(script, again, error2) && same(module, again), "second parse differs");
  return 0;
}
