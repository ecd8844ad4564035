// Dialog unit conversion with the rounding of the original host's MulDiv.
#include "ui/dialog_units.hpp"

#include <cstdint>

namespace bmx::ui {

// The product is taken in 64 bits, and negatives are rounded as their mirror image: 3 * 6 / 4
// gives 5 and -3 * 6 / 4 gives -5.
int MulDiv(int a, int b, int c) {
  if (c <= 0) return 0;
  const std::int64_t p = static_cast<std::int64_t>(a) * b;
  const std::int64_t half = c / 2;
  return static_cast<int>(p >= 0 ? (p + half) / c : -((-p + half) / c));
}

int DluToPixelsX(int dlu, BaseUnits units) { return MulDiv(dlu, units.x, 4); }

int DluToPixelsY(int dlu, BaseUnits units) { return MulDiv(dlu, units.y, 8); }

Rect DluRect(int x, int y, int cx, int cy, BaseUnits units) {
  const int left = DluToPixelsX(x, units);
  const int top = DluToPixelsY(y, units);
  // Width and height are converted by themselves, so equal template sizes give equal pixel sizes
  // at any position.
  return {left, top, left + DluToPixelsX(cx, units), top + DluToPixelsY(cy, units)};
}

BaseUnits BaseUnitsFromFont(int width_of_52_letters, int height) {
  BaseUnits u;
  // A width of 338 gives 13, then 7.
  u.x = (width_of_52_letters / 26 + 1) / 2;
  u.y = height;
  if (u.x < 1) u.x = 1;
  if (u.y < 1) u.y = 1;
  return u;
}

}  // namespace bmx::ui
