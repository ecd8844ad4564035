// Sorted insertion and case-insensitive searches of combo and list box items.
#include "ui/item_list.hpp"

#include <utility>

#include "platform/text.hpp"

namespace bmx::ui {
namespace {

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
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

int ItemList::Add(std::string text) {
  std::size_t at = items_.size();
  if (sorted_) {
    at = 0;
    while (at < items_.size() && CompareFolded(items_[at].text, text) <= 0) ++at;
  }
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), Item{std::move(text), 0, false});
  return static_cast<int>(at);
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
