// Fuzzes text configuration files: look-ups and rewrites of arbitrary content
// under each separator spec. A key written with a plain value must read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/textconf.hpp"

namespace {

const char* const kSpecs[] = {nullptr, "=", " =", "= ", " = ", " ", "  ", ":", ""};

std::string plain_word(const std::uint8_t* data, std::size_t size, std::size_t len) {
  std::string w;
  for (std::size_t i = 0; i < len && i < size; ++i) w += static_cast<char>('a' + data[i] % 26);
  return w.empty() ? std::string("k") : w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const char* spec_text = kSpecs[data[0] % (sizeof kSpecs / sizeof kSpecs[0])];
  std::string key = plain_word(data + 1, size - 1, 1 + data[1] % 6);
  std::string value = plain_word(data + 2, size - 2, 1 + data[2] % 9);
  std::string content(reinterpret_cast<const char*>(data) + 3, size - 3);

  bmx::SeparatorSpec spec;
  if (bmx::separator_spec_parse(spec_text, spec) != bmx::kOk) std::abort();

  // Look-ups with small and ample buffers must stay inside them.
  for (std::size_t cap : {std::size_t{1}, std::size_t{2}, std::size_t{7}, content.size() + 16}) {
    std::string buf(cap + 8, '\x5A');
    std::size_t count = 0;
    (void)bmx::textconf_find(content, key.c_str(), spec, buf.data(), cap, count);
    (void)bmx::textconf_find(content, "", spec, buf.data(), cap, count);
    if (buf.compare(cap, 8, std::string(8, '\x5A')) != 0) std::abort();
    if (count > cap) std::abort();
  }

  // The listing of the bytes names what the listing of their text names.
  std::string text = content;
  if (text.find("\r\n") != std::string::npos) {
    text.clear();
    for (std::size_t i = 0; i < content.size(); ++i)
      if (!(content[i] == '\r' && i + 1 < content.size() && content[i + 1] == '\n')) text += content[i];
  }
  if (bmx::textconf_section_list_of_bytes(content).names != bmx::textconf_section_list(text).names) std::abort();

  std::string rewritten;
  bmx::textconf_rewrite(content, key.c_str(), value.c_str(), spec, rewritten);
  if (spec.has_separator) {
    std::string buf(rewritten.size() + 16, 0);
    std::size_t count = 0;
    bmx::Status st = bmx::textconf_find(rewritten, key.c_str(), spec, buf.data(), buf.size(), count);
    if (st != bmx::kOk || std::string(buf.data(), count) != value) std::abort();
  }
  // Removing the key again leaves no line that reads as it... unless a later
  // duplicate exists; it must at least not grow the content.
  std::string removed;
  bmx::textconf_rewrite(rewritten, key.c_str(), "", spec, removed);
  if (removed.size() > rewritten.size()) std::abort();
  return 0;
}
