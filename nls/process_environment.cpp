// language_environment: the process's environment, built once from the
// translations of NLS_LANG and the six overrides and then served from a cache.
#include <cstring>
#include <optional>
#include <string>

#include "nls/environment.hpp"
#include "platform/translate.hpp"

namespace bmx {
namespace {

// Cache for the process. Invariant: once `built` holds an environment, every
// request copies it unchanged; nothing but language_environment_forget (tests
// only) empties it, so changed settings are seen only by a new process.
// Once translated, nls_lang keeps the NLS_LANG text (empty when undefined).
struct ProcessCache {
  std::optional<LanguageEnvironment> built;
  std::optional<std::string> nls_lang;
};

ProcessCache& cache() {
  static ProcessCache c;
  return c;
}

// The translation of a setting name; empty when it is undefined or fails.
std::string translated(const char* name) {
  char buffer[255];
  ErrorRecord error;
  int n = translate_name(error, name, std::strlen(name), buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

Status language_environment(LanguageEnvironment& out) {
  ProcessCache& c = cache();
  if (c.built) {
    out = *c.built;
    return kOk;
  }
  // Undefined counts as the empty text; so does a translation that fails (too long).
  if (!c.nls_lang) c.nls_lang = translated("NLS_LANG");
  const std::string& text = *c.nls_lang;
  LanguageEnvironment env;
  if (Status st = environment_from_text(text.data(), text.size(), env); st != kOk) return st;
  static constexpr struct {
    const char* name;
    NlsSetting setting;
  } kOverrides[] = {
      {"NLS_CURRENCY", NlsSetting::kCurrency},
      {"NLS_ISO_CURRENCY", NlsSetting::kIsoCurrency},
      {"NLS_DATE_FORMAT", NlsSetting::kDateFormat},
      {"NLS_DATE_LANGUAGE", NlsSetting::kDateLanguage},
      {"NLS_NUMERIC_CHARACTERS", NlsSetting::kNumericCharacters},
      {"NLS_SORT", NlsSetting::kSort},
  };
  for (const auto& o : kOverrides) {
    std::string value = translated(o.name);
    if (!value.empty()) (void)apply_nls_setting(env, value.data(), value.size(), o.setting);  // refused: ignored
  }
  c.built = env;
  out = env;
  return kOk;
}

void language_environment_forget() { cache() = ProcessCache{}; }

}  // namespace bmx
