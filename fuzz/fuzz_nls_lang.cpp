// Fuzzes the language environment with arbitrary NLS_LANG texts: the first
// line is the NLS_LANG value, the following lines are override values applied
// in the process's order. Then every item is read into buffers of several
// sizes, and the input is converted from the environment's set into a set
// picked by its first byte and back. Buffers must not be overrun.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "nls/charset.hpp"
#include "nls/charset_convert.hpp"
#include "nls/environment.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t line_end = input.find('\n');
  std::string_view nls_lang = input.substr(0, line_end);

  bmx::LanguageEnvironment env;
  if (bmx::environment_from_text(nls_lang.data(), nls_lang.size(), env) != bmx::kOk || env.charset_data == nullptr)
    std::abort();

  static constexpr bmx::NlsSetting kOrder[] = {
      bmx::NlsSetting::kCurrency,     bmx::NlsSetting::kIsoCurrency,       bmx::NlsSetting::kDateFormat,
      bmx::NlsSetting::kDateLanguage, bmx::NlsSetting::kNumericCharacters, bmx::NlsSetting::kSort,
  };
  std::size_t at = line_end == std::string_view::npos ? input.size() : line_end + 1;
  for (bmx::NlsSetting setting : kOrder) {
    if (at >= input.size()) break;
    std::size_t end = input.find('\n', at);
    if (end == std::string_view::npos) end = input.size();
    bmx::LanguageEnvironment before = env;
    bool taken = bmx::apply_nls_setting(env, input.data() + at, end - at, setting);
    if (!taken && !(env == before)) std::abort();  // a refused value changes nothing
    at = end + 1;
  }
  if (env.currency[10] != 0 || env.date_format[30] != 0 || env.currency_converted[10] != 0) std::abort();

  for (int item = -1; item <= 67; ++item) {
    for (std::size_t cap : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{64}}) {
      char buffer[72];
      std::memset(buffer, 0x5A, sizeof buffer);
      std::size_t n = bmx::nls_item(env, item, buffer, cap);
      if (cap > 0 && (n >= cap || buffer[n] != 0)) std::abort();
      for (std::size_t i = cap; i < sizeof buffer; ++i)
        if (buffer[i] != 0x5A) std::abort();
    }
  }

  if (size > 0) {
    const bmx::CharsetRow* other = bmx::charset_at(data[0] % bmx::charset_count());
    bmx::ConversionState state{};
    char out[300];
    std::size_t cap = size % sizeof out;
    std::memset(out, 0x5A, sizeof out);
    std::size_t n = bmx::charset_convert(out, other, cap, input.data(), env.charset_data, size, state);
    if (n > cap) std::abort();
    for (std::size_t i = cap; i < sizeof out; ++i)
      if (out[i] != 0x5A) std::abort();
    char back[300];
    std::size_t m = bmx::charset_convert(back, env.charset_data, sizeof back, out, other, n, state);
    if (m > sizeof back) std::abort();
  }
  return 0;
}
