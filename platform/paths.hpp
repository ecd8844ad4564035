// DOS path texts: splitting into four parts and composing them again.
// A forward slash separates directories like a backslash; composition adds backslashes.
#pragma once
#include <string>
#include <string_view>

namespace bmx {

struct PathParts {
  std::string absolute_dir;  // drive and leading backslash included: C:\A\B\F.X => C:\A\B
  std::string relative_dir;  // for a path not starting at a root: A\B\F => A\B; X:F => X:
  std::string base;          // C:\A\B\F.X => F
  std::string extension;     // without the dot: C:\A\B\F.X => X
};

// Splits a DOS path text. Examples:
//   C:\F.X    => abs C:\   base F   ext X
//   F         => base F
//   A\..\B    => rel A\..  base B
//   C:\DIR.X\F => abs C:\DIR.X  base F
//   X:F       => rel X:  base F
//   C:\D\     => abs C:\D\ (nothing else)
//   C:\A.B.C  => abs C:\  base A.B  ext C
[[nodiscard]] PathParts path_split(std::string_view path);

// Composes a path; each argument may be null or empty.
//   (C:, null, F, INI)   => C:\F.INI
//   (C:\D\, ".", F, null) => C:\D\F
// Splitting a path and composing its four parts gives the path back.
[[nodiscard]] std::string path_compose(const char* directory, const char* subdirectory,
                                       const char* name, const char* extension);

// True if `c` separates directories in a DOS text (backslash or slash).
[[nodiscard]] constexpr bool path_is_separator(char c) { return c == '\\' || c == '/'; }

}  // namespace bmx
