// Helpers for the language-support tests: environments from NLS_LANG texts
// and the names an environment's indexes select.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "nls/charset.hpp"
#include "nls/environment.hpp"
#include "nls/tables.hpp"

namespace bmx::test {

// The check is an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
// value. After a failure the test goes on with whatever the call left.
inline LanguageEnvironment env_of(const std::string& nls_lang) {
  LanguageEnvironment env;
  EXPECT_EQ(environment_from_text(nls_lang.data(), nls_lang.size(), env), kOk) << nls_lang;
  return env;
}

// These helpers dereference the row without a check, so the environment must have been built and
// its indexes must select existing rows.
inline std::string language_of(const LanguageEnvironment& env) { return language_at(env.language)->name; }
inline std::string territory_of(const LanguageEnvironment& env) { return territory_at(env.territory)->name; }
inline std::string charset_of(const LanguageEnvironment& env) { return charset_at(env.charset)->name; }
inline std::string sort_of(const LanguageEnvironment& env) { return sort_at(env.sort)->name; }

inline std::string item(const LanguageEnvironment& env, int number, std::size_t size = 256) {
  std::string buffer(size, '\x7F');
  std::size_t n = nls_item(env, number, buffer.data(), size);
  // The buffer starts full of sentinels, so a terminator missing after a short text makes strlen
  // run on and differ from the count. It also shows that the text holds no NUL.
  EXPECT_EQ(size == 0 ? 0 : std::strlen(buffer.c_str()), n);
  return buffer.substr(0, n);
}

inline const CharsetRow* set_named(const char* name) { return charset_by_name(name, std::strlen(name)); }

}  // namespace bmx::test
