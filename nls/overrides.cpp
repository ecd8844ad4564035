// apply_nls_setting: the acceptance rules of the six NLS_ overrides. Values
// are taken as written in the environment's own set; an empty value is refused.
#include <cstring>
#include <string_view>

#include "nls/charset_convert.hpp"
#include "nls/environment.hpp"
#include "nls/environment_detail.hpp"
#include "nls/tables.hpp"

namespace bmx {
namespace {

// Characters that may not start a currency symbol or serve as a separator.
bool reserved(unsigned char c) { return c == '+' || c == '-' || c == '<' || c == '>' || (c >= '0' && c <= '9'); }

// Copies at most field_size - 1 bytes of whole characters into a zero-filled field.
void store_cut(const LanguageEnvironment& env, char* field, std::size_t field_size, std::string_view value) {
  std::memset(field, 0, field_size);
  ConversionState state{};
  charset_convert(field, env.charset_data, field_size - 1, value.data(), env.charset_data, value.size(), state);
}

// The first `count` characters of a value, when each is a single byte of the set.
bool single_byte_characters(const LanguageEnvironment& env, std::string_view value, std::size_t count,
                            unsigned char* chars) {
  const CharsetRow* set = env.charset_data;
  std::size_t pos = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (pos >= value.size()) return false;
    unsigned char c = static_cast<unsigned char>(value[pos]);
    if (set != nullptr && set->multi_byte() &&
        (charset_trail_bytes(*set, c) != 0 || (set->shift_based() && c == set->shift_out)))
      return false;
    chars[i] = c;
    ++pos;
  }
  return true;
}

}  // namespace

bool apply_nls_setting(LanguageEnvironment& env, const char* value, std::size_t length, NlsSetting setting) {
  if (value == nullptr || length == 0 || env.charset_data == nullptr) return false;
  std::string_view text(value, length);
  std::string_view name = nls_detail::trim(text);
  switch (setting) {
    case NlsSetting::kCurrency: {
      // A multi-byte first character starts with a byte that is never reserved.
      if (reserved(static_cast<unsigned char>(text.front()))) return false;
      store_cut(env, env.currency, sizeof env.currency, text);
      env.currency_charset = env.charset;
      env.flags |= kNlsCurrencyOverride;
      nls_detail::refresh_converted(env);
      return true;
    }
    case NlsSetting::kIsoCurrency: {
      std::uint16_t territory = territory_index(name.data(), name.size());
      if (territory == kNoIndex) return false;
      env.iso_currency_territory = territory;
      env.flags |= kNlsIsoCurrencyOverride;
      return true;
    }
    case NlsSetting::kDateFormat:
      store_cut(env, env.date_format, sizeof env.date_format, text);
      env.date_format_charset = env.charset;
      env.flags |= kNlsDateFormatOverride;
      return true;
    case NlsSetting::kDateLanguage: {
      std::uint16_t language = language_index(name.data(), name.size());
      if (language == 0) return false;
      env.date_language = language;
      if (language == kLanguageAmerican)
        env.flags |= kNlsDateLanguageAmerican;
      else
        env.flags &= ~kNlsDateLanguageAmerican;
      env.flags |= kNlsDateLanguageOverride;
      return true;
    }
    case NlsSetting::kNumericCharacters: {
      // Each separator is stored in one byte, so a wider character is refused too.
      unsigned char chars[2];
      if (!single_byte_characters(env, text, 2, chars)) return false;
      if (chars[0] == chars[1] || reserved(chars[0]) || reserved(chars[1])) return false;
      env.decimal = static_cast<char>(chars[0]);
      env.group = static_cast<char>(chars[1]);
      env.numeric_charset = env.charset;
      env.flags |= kNlsNumericOverride;
      nls_detail::refresh_converted(env);
      return true;
    }
    case NlsSetting::kSort: {
      std::uint16_t sort = sort_index(name.data(), name.size());
      if (sort == kNoIndex) return false;
      env.sort = sort;
      env.flags |= kNlsSortOverride;
      return true;
    }
  }
  return false;
}

}  // namespace bmx
