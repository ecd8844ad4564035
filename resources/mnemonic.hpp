// The mnemonic of a caption: the character after a single '&', as a person
// types it with Alt. Labels, buttons and the check for clashes within one
// window all take it from here.
#pragma once
#include <string_view>

namespace bmx::res {

// The mnemonic of `caption`, folded to small letters (A-Z and the Latin-1
// capitals); 0 when the caption marks none. "&&" is a literal '&'.
//   "Installed &products:" => U'p'     "Re&vert All" => U'v'
//   "&Ändern" => U'ä'                  "A && B" => 0     "OK" => 0
[[nodiscard]] char32_t mnemonic_of(std::string_view caption);

// `c` folded as mnemonic_of folds: U'P' => U'p', U'Ü' => U'ü', U'7' => U'7'.
[[nodiscard]] char32_t fold_mnemonic(char32_t c);

}  // namespace bmx::res
