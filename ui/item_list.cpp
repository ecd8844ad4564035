// Sorted insertion and case-insensitive searches of combo and list box items.
#include "ui/item_list.hpp"

#include <algorithm>
#include <utility>

#include "platform/text.hpp"

namespace bmx::ui {
namespace {

// Holds the items in one vector, where an item's index is its position, and stores the filter's
// verdict in each item's shown mark. Add, Replace and SetFilter refresh that mark, so the row
// functions only read it. Rows count shown items alone; RowOf and IndexOfRow convert by a linear
// scan, or directly when the filter is empty. CompareFolded orders both Add and Replace, and the
// searches go through Find, which also visits hidden items.
unsigned char Fold(char c) { return static_cast<unsigned char>(fold(c)); }

}  // namespace

bool EqualFolded(std::string_view a, std::string_view b) { return equal_folded(a, b); }

int CompareFolded(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = Fold(a[i]), y = Fold(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  // Reached only when the folded texts match, so 0 is left for identical bytes: "A" (65) against
  // "a" (97) gives -1.
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

bool ContainsFolded(std::string_view text, std::string_view part) {
  if (part.size() > text.size()) return false;
  // The bound is inclusive, so an empty part matches at 0 even in an empty text.
  for (std::size_t at = 0; at + part.size() <= text.size(); ++at) {
    std::size_t i = 0;
    while (i < part.size() && Fold(text[at + i]) == Fold(part[i])) ++i;
    if (i == part.size()) return true;
  }
  return false;
}

int ItemList::Add(std::string text) {
  std::size_t at = items_.size();
  if (sorted_) {
    at = 0;
    while (at < items_.size() && CompareFolded(items_[at].text, text) <= 0) ++at;
  }
  // Worked out before the insertion, because the move there gives up the contents of `text`.
  const bool shown = Matches(text);
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), Item{std::move(text), 0, false, shown});
  return static_cast<int>(at);
}

void ItemList::Replace(std::vector<Item> items) {
  if (sorted_)
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return CompareFolded(a.text, b.text) < 0; });
  // Overwrites the shown marks the caller passed in; data and selection marks are kept.
  for (Item& item : items) item.shown = Matches(item.text);
  items_ = std::move(items);
}

void ItemList::SetFilter(std::string text) {
  filter_ = std::move(text);
  for (Item& item : items_) item.shown = Matches(item.text);
}

bool ItemList::Matches(std::string_view text) const { return ContainsFolded(text, filter_); }

int ItemList::ShownCount() const {
  if (filter_.empty()) return Count();
  int n = 0;
  for (const Item& item : items_) n += item.shown ? 1 : 0;
  return n;
}

int ItemList::RowOf(int index) const {
  if (!Valid(index) || !items_[static_cast<std::size_t>(index)].shown) return kErr;
  if (filter_.empty()) return index;
  int row = 0;
  for (int i = 0; i < index; ++i) row += items_[static_cast<std::size_t>(i)].shown ? 1 : 0;
  return row;
}

int ItemList::IndexOfRow(int row) const {
  if (row < 0) return kErr;
  if (filter_.empty()) return row < Count() ? row : kErr;
  // Only shown items count `row` down. Row 1 of {a, B(hidden), c}: a lowers it to 0, B is skipped,
  // c returns 2.
  for (int i = 0; i < Count(); ++i)
    if (items_[static_cast<std::size_t>(i)].shown && row-- == 0) return i;
  return kErr;
}

bool ItemList::Remove(int index) {
  if (!Valid(index)) return false;
  items_.erase(items_.begin() + index);
  return true;
}

template <class Match>
int ItemList::Find(int start, Match match) const {
  const int n = Count();
  if (n == 0) return kErr;
  // With 3 items and start 1 the visits run 2, 0, 1, so the start item comes last and a sole match
  // finds itself again. Start 2 gives 3, which the modulo turns into 0.
  const int first = Valid(start) ? start + 1 : 0;
  for (int k = 0; k < n; ++k) {
    const int i = (first + k) % n;
    if (match(items_[static_cast<std::size_t>(i)].text)) return i;
  }
  return kErr;
}

int ItemList::FindExact(int start, std::string_view text) const {
  return Find(start, [text](const std::string& t) { return EqualFolded(t, text); });
}

int ItemList::FindPrefix(int start, std::string_view prefix) const {
  return Find(start, [prefix](const std::string& t) {
    return t.size() >= prefix.size() && EqualFolded(std::string_view(t).substr(0, prefix.size()), prefix);
  });
}

}  // namespace bmx::ui
