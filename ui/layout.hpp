// The resizing rule of dialog windows: where each control of a template goes
// when its window is larger than the template. Pure arithmetic on rectangles,
// used by Dialog for its controls and its child dialogs.
#pragma once
#include <vector>

#include "ui/geometry.hpp"

namespace bmx::ui {

// One rectangle to lay out, as the template places it (the window at its
// minimum size). Growing rectangles (list boxes, frames) take the extra
// space; the others keep their size and move.
struct LayoutItem {
  Rect base;
  bool grows = false;
  // An edit field as wide (or high) as a grower above or below it (beside
  // it) takes that grower's new extent along that axis: a list's filter
  // field stays as wide as its list.
  bool stretches = false;
};

// The rectangles of `items` in a window `extra` pixels larger than the
// template (negative parts count as 0). Each axis is laid out on its own
// (across shown, down alike):
//  - Growing rectangles that sit side by side (their vertical extents overlap,
//    directly or through others) share the extra width in equal parts, the
//    remainder to the rightmost; each moves by the parts of those of its row
//    wholly to its left.
//  - Any other rectangle keeps its size and moves, for each row of growers,
//    by the sum of the parts of the growers of that row it lies wholly right
//    of or lies within and ends at the right edge of (give or take 2 pixels);
//    the largest sum over the rows counts. Everything else stays.
//  - A stretching rectangle whose extent along the axis is a grower's (give or
//    take 2 pixels), beside it across the axis, takes that grower's new extent.
//  So a button row under a frame stays at the left but for its last button,
//  which keeps to the frame's right edge; a label over the right one of two
//  lists moves with that list; a selector over a list stays by its label.
//   one grower {0,0,100,50}, extra {20,10}           => {0,0,120,60}
//   growers {0,0,40,50}, {60,0,100,50}, extra {20,0} => {0,0,50,50}, {70,0,120,50}
//   button {0,60,20,70} under grower {0,0,100,50}, extra {0,10} => {0,70,20,80}
//   stretching {0,0,100,10} over grower {0,12,100,50}, extra {20,0} => {0,0,120,10}
[[nodiscard]] std::vector<Rect> LayoutRects(const std::vector<LayoutItem>& items, Size extra);

}  // namespace bmx::ui
