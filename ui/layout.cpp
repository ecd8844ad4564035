// The resizing rule: rows of growing rectangles per axis, their shares of the
// extra space, and the moves of the rectangles that do not grow.
#include "ui/layout.hpp"

#include <algorithm>
#include <cstddef>

namespace bmx::ui {
namespace {

// One axis of a rectangle: its extent along the axis laid out and across it.
struct Span {
  int lo = 0;
  int hi = 0;
};

struct AxisItem {
  Span along;
  Span across;
  bool grows = false;
  bool stretches = false;
};

bool Overlap(Span a, Span b) { return a.lo < b.hi && b.lo < a.hi; }

constexpr int kSlack = 2;

// Whether `c` covers the same extent as `g`, give or take the slack.
bool SameExtent(Span c, Span g) {
  return c.lo >= g.lo - kSlack && c.lo <= g.lo + kSlack && c.hi >= g.hi - kSlack && c.hi <= g.hi + kSlack;
}

// Whether a non-growing span moves with grower `g`: wholly after it, or
// within it and ending at its far edge (a couple of pixels of rounding allowed).
bool MovesWith(Span c, Span g) {
  if (c.lo >= g.hi) return true;
  return c.lo > g.lo && c.hi <= g.hi + kSlack && c.hi >= g.hi - kSlack;
}

// The new extents along one axis.
std::vector<Span> LayoutAxis(const std::vector<AxisItem>& items, int extra) {
  std::vector<Span> out;
  out.reserve(items.size());
  for (const AxisItem& i : items) out.push_back(i.along);
  if (extra <= 0) return out;

  // Rows: growers joined by overlapping across the axis.
  const std::size_t n = items.size();
  std::vector<int> row(n, -1);
  int rows = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!items[i].grows || row[i] >= 0) continue;
    row[i] = rows;
    for (bool added = true; added;) {
      added = false;
      for (std::size_t j = 0; j < n; ++j) {
        if (!items[j].grows || row[j] >= 0) continue;
        for (std::size_t k = 0; k < n; ++k)
          if (row[k] == rows && Overlap(items[j].across, items[k].across)) {
            row[j] = rows;
            added = true;
            break;
          }
      }
    }
    ++rows;
  }

  // Shares: equal parts, the remainder to the last grower of the row along the axis.
  std::vector<int> share(n, 0);
  for (int r = 0; r < rows; ++r) {
    std::vector<std::size_t> members;
    for (std::size_t i = 0; i < n; ++i)
      if (row[i] == r) members.push_back(i);
    std::sort(members.begin(), members.end(),
              [&](std::size_t a, std::size_t b) { return items[a].along.lo < items[b].along.lo; });
    const int count = static_cast<int>(members.size());
    for (int m = 0; m < count; ++m)
      share[members[static_cast<std::size_t>(m)]] = extra / count + (m == count - 1 ? extra % count : 0);
  }

  for (std::size_t i = 0; i < n; ++i) {
    const AxisItem& it = items[i];
    if (!it.grows) continue;
    int shift = 0;
    for (std::size_t j = 0; j < n; ++j)
      if (row[j] == row[i] && j != i && items[j].along.hi <= it.along.lo) shift += share[j];
    out[i] = {it.along.lo + shift, it.along.hi + shift + share[i]};
  }
  for (std::size_t i = 0; i < n; ++i) {
    const AxisItem& it = items[i];
    if (it.grows) continue;
    if (it.stretches) {
      const auto g = std::find_if(items.begin(), items.end(), [&](const AxisItem& o) {
        return o.grows && SameExtent(it.along, o.along) && !Overlap(it.across, o.across);
      });
      if (g != items.end()) {
        const Span& grown = out[static_cast<std::size_t>(g - items.begin())];
        out[i] = {it.along.lo + (grown.lo - g->along.lo), it.along.hi + (grown.hi - g->along.hi)};
        continue;
      }
    }
    int shift = 0;
    for (int r = 0; r < rows; ++r) {
      int sum = 0;
      for (std::size_t j = 0; j < n; ++j)
        if (row[j] == r && MovesWith(it.along, items[j].along)) sum += share[j];
      shift = std::max(shift, sum);
    }
    out[i] = {it.along.lo + shift, it.along.hi + shift};
  }
  return out;
}

}  // namespace

std::vector<Rect> LayoutRects(const std::vector<LayoutItem>& items, Size extra) {
  std::vector<AxisItem> across, down;
  for (const LayoutItem& i : items) {
    across.push_back({{i.base.left, i.base.right}, {i.base.top, i.base.bottom}, i.grows, i.stretches});
    down.push_back({{i.base.top, i.base.bottom}, {i.base.left, i.base.right}, i.grows, i.stretches});
  }
  const std::vector<Span> x = LayoutAxis(across, extra.cx);
  const std::vector<Span> y = LayoutAxis(down, extra.cy);
  std::vector<Rect> out;
  out.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) out.push_back({x[i].lo, y[i].lo, x[i].hi, y[i].hi});
  return out;
}

}  // namespace bmx::ui
