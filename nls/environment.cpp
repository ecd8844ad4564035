// environment_from_text: the NLS_LANG syntax and the defaults that follow
// from the language and the territory.
#include "nls/environment.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "nls/charset_convert.hpp"
#include "nls/environment_detail.hpp"
#include "nls/tables.hpp"

namespace bmx {
namespace nls_detail {

// Turns an NLS_LANG text into a complete LanguageEnvironment. The text is split into three trimmed
// views, each is looked up in its table, and a part that is not found takes its default from the
// language row. The territory row then supplies separators, currency and date format, and
// refresh_converted derives their forms in the chosen set, so it has to run last. The caller's
// result is written only when all lookups have succeeded.
std::string_view trim(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Needs charset_data, the two charset indexes, the separators and the currency to be in place
// already, and must run again after one of them changes, because the converted fields are separate
// copies.
void refresh_converted(LanguageEnvironment& env) {
  const CharsetRow* to = env.charset_data;
  const CharsetRow* numeric = charset_at(env.numeric_charset);
  ConversionState state{};
  char out = 0;
  // A separator that cannot be written in one byte of the set stays as it is.
  env.decimal_converted = charset_convert(&out, to, 1, &env.decimal, numeric, 1, state) == 1 ? out : env.decimal;
  env.group_converted = charset_convert(&out, to, 1, &env.group, numeric, 1, state) == 1 ? out : env.group;
  // charset_convert writes no terminator. Clearing the field and offering it only 10 of the 11
  // bytes keeps a zero at the end, and nothing of a longer earlier symbol remains.
  std::memset(env.currency_converted, 0, sizeof env.currency_converted);
  charset_convert(env.currency_converted, to, sizeof env.currency_converted - 1, env.currency,
                  charset_at(env.currency_charset), std::strlen(env.currency), state);
}

}  // namespace nls_detail

namespace {

// The parts are views into the caller's text, so they are valid only as long as that text is.
struct NlsLangParts {
  std::string_view language;
  std::string_view territory;
  std::string_view charset;
};

NlsLangParts split_nls_lang(std::string_view text) {
  std::size_t dot = text.find('.');
  std::size_t underscore = text.find('_');
  // A "_" after the first "." lies inside the character-set part, not before a territory.
  if (underscore != std::string_view::npos && dot != std::string_view::npos && underscore > dot)
    underscore = std::string_view::npos;
  NlsLangParts parts;
  // npos is the largest size_t, so the minimum is the first separator present, or the whole text
  // when there is none.
  parts.language = text.substr(0, std::min(dot, underscore));
  // For "GERMAN _ AUSTRIA ." the underscore is at 7 and the dot at 17, so 9 characters are taken
  // from 8 on: " AUSTRIA ", trimmed below.
  if (underscore != std::string_view::npos)
    parts.territory = text.substr(underscore + 1, dot == std::string_view::npos ? dot : dot - underscore - 1);
  if (dot != std::string_view::npos) parts.charset = text.substr(dot + 1);
  parts.language = nls_detail::trim(parts.language);
  parts.territory = nls_detail::trim(parts.territory);
  parts.charset = nls_detail::trim(parts.charset);
  return parts;
}

// Cuts to field_size - 1 bytes so that a zero always ends the field; field_size must be at least
// 1, or the subtraction wraps.
void copy_cut(char* field, std::size_t field_size, const char* text) {
  std::memset(field, 0, field_size);
  std::size_t n = std::min(std::strlen(text), field_size - 1);
  std::memcpy(field, text, n);
}

}  // namespace

Status environment_from_text(const char* text, std::size_t length, LanguageEnvironment& out) {
  NlsLangParts parts = split_nls_lang(text != nullptr ? std::string_view(text, length) : std::string_view());
  LanguageEnvironment env{};

  std::uint16_t language = language_index(parts.language.data(), parts.language.size());
  // Language indexes start at 1, so 0 means not found. The American flags below are therefore set
  // for an unknown language too.
  if (language == 0) language = kLanguageAmerican;
  const LanguageRow* lang = language_at(language);
  std::uint16_t sort = sort_index(lang->sort, std::strlen(lang->sort));
  env.language = env.date_language = language;
  env.sort = sort;
  if (language == kLanguageAmerican) env.flags |= kNlsLanguageAmerican | kNlsDateLanguageAmerican;

  std::uint16_t territory = territory_index(parts.territory.data(), parts.territory.size());
  // Index 0 is a real territory, hence the separate kNoIndex. The fallback follows the language:
  // "GERMAN" alone takes the territory named in its row.
  if (territory == kNoIndex) territory = territory_index(lang->territory, std::strlen(lang->territory));
  const TerritoryRow* terr = territory_at(territory);

  const CharsetRow* set = charset_by_name(parts.charset.data(), parts.charset.size());
  if (set == nullptr) set = charset_by_name(lang->charset, std::strlen(lang->charset));
  if (sort == kNoIndex || terr == nullptr || set == nullptr) return kFailure;  // the tables disagree
  // The territory's texts are written in this set, which can differ from the environment's own;
  // its index is kept as the source for the conversion.
  const CharsetRow* terr_set = charset_by_name(terr->charset, std::strlen(terr->charset));
  if (terr_set == nullptr) return kFailure;

  env.territory = env.iso_currency_territory = territory;
  env.decimal = terr->decimal;
  env.group = terr->group;
  copy_cut(env.currency, sizeof env.currency, terr->currency);
  copy_cut(env.date_format, sizeof env.date_format, terr->default_date_format);
  env.numeric_charset = env.currency_charset = env.date_format_charset = charset_index(*terr_set);

  env.charset_data = set;
  env.charset = charset_index(*set);
  if (!set->multi_byte()) env.flags |= kNlsSingleByte;
  if (set->shift_based()) {
    env.shift[0] = set->shift_out;
    env.shift[1] = set->shift_in;
    env.shift[2] = set->shifted_width;
  }
  nls_detail::refresh_converted(env);
  // Assigned only here, so a failure return leaves the caller's environment untouched.
  out = env;
  return kOk;
}

// An index without a row gives an empty text instead of a null pointer.
const char* nls_language_code(const LanguageEnvironment& env) {
  const LanguageRow* lang = language_at(env.language);
  return lang != nullptr ? lang->abbreviation : "";
}

}  // namespace bmx
