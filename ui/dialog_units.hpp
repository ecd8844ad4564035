// Dialog units to pixels, as dialog templates are laid out: a horizontal unit
// is a quarter of the font's average character width, a vertical unit an
// eighth of its height; the average width is taken over the 52 letters.
#pragma once
#include "resources/resource_module.hpp"
#include "ui/backend.hpp"
#include "ui/geometry.hpp"

namespace bmx::ui {

// a * b / c rounded half away from zero (c > 0).
[[nodiscard]] int MulDiv(int a, int b, int c);

[[nodiscard]] int DluToPixelsX(int dlu, BaseUnits units);
[[nodiscard]] int DluToPixelsY(int dlu, BaseUnits units);
[[nodiscard]] Rect DluRect(int x, int y, int cx, int cy, BaseUnits units);

// Base units of a font from the width of "A".."Z" "a".."z" drawn as one text
// and the font's height: x = (width / 26 + 1) / 2.
[[nodiscard]] BaseUnits BaseUnitsFromFont(int width_of_52_letters, int height);

// The 52 letters whose width gives the average character width.
inline constexpr const char* kBaseUnitLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// The dialog font of templates that name none.
inline constexpr const char* kDefaultFontFace = "DejaVu Sans";
inline constexpr int kDefaultFontPoints = 8;

}  // namespace bmx::ui
