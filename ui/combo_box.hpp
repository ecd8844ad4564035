// A drop-down list combo box: entries with item data, one chosen entry, and
// the searches that ignore case. Entries are sorted when the template says SORT.
#pragma once
#include <string_view>

#include "ui/ids.hpp"
#include "ui/item_control.hpp"

namespace bmx::ui {

class ComboBox : public ItemControl {
 public:
  // Index of the new entry (its sorted place when sorted), or kErr.
  int AddString(std::string_view text);
  // Count of entries left, or kErr for a bad index. Deleting the chosen entry
  // leaves none chosen.
  int DeleteString(int index);
  void ResetContent();
  // Search after `start` (-1: from the first), wrapping once: the whole text,
  // or a prefix, without regard to case. kErr when nothing matches.
  [[nodiscard]] int FindStringExact(int start, std::string_view text) const;
  [[nodiscard]] int FindString(int start, std::string_view prefix) const;
  // Chooses an entry (-1: none). Returns the index, or kErr when it is -1 or
  // out of range (then nothing is chosen). Sends no notification.
  int SetCurSel(int index);
  [[nodiscard]] int GetCurSel() const;

 protected:
  bool Accepts(res::ControlKind kind) const override { return kind == res::ControlKind::kComboBox; }
};

}  // namespace bmx::ui
