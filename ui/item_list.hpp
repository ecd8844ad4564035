// The items of a combo or list box: text, item data, selection mark and
// whether the list's filter shows it, kept in insertion order or sorted, with
// the searches that ignore case.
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
  bool shown = true;      // list boxes: the filter lets it through
};

class ItemList {
 public:
  explicit ItemList(bool sorted = false) : sorted_(sorted) {}

  // Appends, or inserts after every item that sorts before or equal to it
  // when sorted (A-Z folded, then byte order). Returns the new item's index.
  int Add(std::string text);
  bool Remove(int index);
  void Clear() { items_.clear(); }
  // The whole content at once: `items` in their order, or sorted as Add
  // would have placed them one after another (a stable sort); each item's
  // shown mark set by the filter. Linear after the sort, for large lists.
  //   sorted, {"b", "A", "a"} => {"A", "a", "b"}
  void Replace(std::vector<Item> items);

  // The filter: an item is shown when its text contains `text` without
  // regard to case (A-Z folded); the empty filter shows every item.
  //   filter "desk": "DESK-01" shown, "ENG-03" not
  void SetFilter(std::string text);
  [[nodiscard]] const std::string& Filter() const { return filter_; }
  [[nodiscard]] bool Matches(std::string_view text) const;
  // Items shown, and the row (position among the shown items) of an item and
  // back; kErr for a hidden item or a bad row.
  //   items {a, B(hidden), c}: ShownCount() => 2, RowOf(2) => 1, IndexOfRow(1) => 2
  [[nodiscard]] int ShownCount() const;
  [[nodiscard]] int RowOf(int index) const;
  [[nodiscard]] int IndexOfRow(int row) const;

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
  std::string filter_;
};

// A-Z folded comparisons shared by the searches and the sort.
[[nodiscard]] bool EqualFolded(std::string_view a, std::string_view b);
[[nodiscard]] int CompareFolded(std::string_view a, std::string_view b);
// `text` holds `part` (A-Z folded); every text holds the empty part.
[[nodiscard]] bool ContainsFolded(std::string_view text, std::string_view part);

}  // namespace bmx::ui
