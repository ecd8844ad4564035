// Helpers shared by the files that build and change an environment.
#pragma once
#include <cstddef>
#include <string_view>

#include "nls/environment.hpp"

namespace bmx::nls_detail {

// Drops white space (blank, tab, CR, LF, VT, FF) at both ends.
[[nodiscard]] std::string_view trim(std::string_view text);

// Refreshes the converted decimal and group characters and currency symbol
// from the texts and the sets they are written in.
void refresh_converted(LanguageEnvironment& env);

}  // namespace bmx::nls_detail
