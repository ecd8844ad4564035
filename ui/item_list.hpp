// The items of a combo or list box: text, item data and selection mark, kept
// in insertion order or sorted, with the searches that ignore case.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "ui/ids.hpp"

namespace bmx::ui {

struct Item {
  std::string text;
  ItemData data = 0;
  bool selected = false;  // list boxes only
};

class ItemList {
 public:
  explicit ItemList(bool sorted = false) : sorted_(sorted) {}

  // Appends, or inserts after every item that sorts before or equal to it
  // when sorted (A-Z folded, then byte order). Returns the new item's index.
  int Add(std::string text);
  bool Remove(int index);
  void Clear() { items_.clear(); }

  [[nodiscard]] int Count() const { return static_cast<int>(items_.size()); }
  [[nodiscard]] bool Valid(int index) const { return index >= 0 && index < Count(); }
  [[nodiscard]] const Item* At(int index) const { return Valid(index) ? &items_[static_cast<std::size_t>(index)] : nullptr; }
  [[nodiscard]] Item* At(int index) { return Valid(index) ? &items_[static_cast<std::size_t>(index)] : nullptr; }
  [[nodiscard]] const std::vector<Item>& Items() const { return items_; }
  [[nodiscard]] bool Sorted() const { return sorted_; }

  // The first item after `start` (from the first when start is -1 or out of
  // range), wrapping round once, whose text equals `text` / begins with
  // `prefix` without regard to case (A-Z folded); kErr when none does.
  [[nodiscard]] int FindExact(int start, std::string_view text) const;
  [[nodiscard]] int FindPrefix(int start, std::string_view prefix) const;

 private:
  template <class Match>
  int Find(int start, Match match) const;

  bool sorted_;
  std::vector<Item> items_;
};

// A-Z folded comparisons shared by the searches and the sort.
[[nodiscard]] bool EqualFolded(std::string_view a, std::string_view b);
[[nodiscard]] int CompareFolded(std::string_view a, std::string_view b);

}  // namespace bmx::ui
