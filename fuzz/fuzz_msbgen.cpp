// Fuzzes the message compiler with arbitrary message sources. A source that
// compiles must give a file the message reader takes and reads back: every
// message of the source is found with its attribute and its text (as the
// reader gives a text of the file's own set, at most 121 bytes), in file
// order through the file and through a preloaded cache, and the numbers next
// to them that the source does not hold are not found. A source that is
// refused names at least one error, each with a line inside the source.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "messages/message_handle.hpp"
#include "messages/msb_format.hpp"
#include "nls/charset.hpp"
#include "nls/charset_convert.hpp"
#include "nls/environment.hpp"
#include "tools/msbgen/msb_compiler.hpp"

namespace {

// The scratch file each image is written to, removed when the fuzzer exits.
const std::string& file_path() {
  static const std::string path = "/tmp/fuzz_msbgen." + std::to_string(::getpid()) + ".MSB";
  static const bool cleanup = std::atexit([] { ::unlink(file_path().c_str()); }) == 0;
  (void)cleanup;
  return path;
}

struct Expected {
  int number = 0;
  unsigned attribute = 0;
  std::string quoted;  // the text between the quotes, escapes as written
};

bool blank(char c) { return c == ' ' || c == '\t'; }

// The messages of a source that compiled, read independently of the compiler:
// every line that is not blank, a comment or the charset line is a message
// line; `set` gets the charset line's name.
std::vector<Expected> read_source(std::string_view source, std::string& set) {
  std::vector<Expected> messages;
  // A byte-order mark before the first line is no text.
  if (source.substr(0, 3) == "\xEF\xBB\xBF") source.remove_prefix(3);
  std::size_t pos = 0;
  while (pos <= source.size()) {
    std::size_t end = source.find('\n', pos);
    if (end == std::string_view::npos) end = source.size();
    std::string_view line = source.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    while (!line.empty() && blank(line.front())) line.remove_prefix(1);
    if (line.empty() || line.front() == '#') continue;
    if (line.size() > 7 && line.substr(0, 7) == "charset" && blank(line[7])) {
      line.remove_prefix(8);
      while (!line.empty() && blank(line.front())) line.remove_prefix(1);
      std::size_t n = 0;
      while (n < line.size() && !blank(line[n]) && line[n] != '#') ++n;
      set.assign(line.substr(0, n));
      continue;
    }
    Expected m;
    std::size_t i = 0;
    auto number = [&](unsigned long& value) {
      value = 0;
      while (i < line.size() && line[i] >= '0' && line[i] <= '9') value = value * 10 + (line[i++] - '0');
    };
    auto separator = [&] {
      while (i < line.size() && (blank(line[i]) || line[i] == ',')) ++i;
    };
    unsigned long n = 0, a = 0;
    number(n);
    separator();
    number(a);
    separator();
    if (i >= line.size() || line[i] != '"') std::abort();  // the compiler took a line that is no message
    std::size_t close = ++i;
    while (close < line.size() && line[close] != '"') close += line[close] == '\\' ? 2 : 1;
    if (close >= line.size()) std::abort();
    m.number = static_cast<int>(n);
    m.attribute = static_cast<unsigned>(a);
    m.quoted.assign(line.substr(i, close - i));
    messages.push_back(m);
  }
  return messages;
}

// The bytes the file must hold for one text: the text compiled on its own as
// message 1, taken from its data block (block 4 of a one-block file).
std::string stored_text(const std::string& set, const std::string& quoted) {
  std::string image;
  std::vector<bmx::msbgen::SourceError> errors;
  if (bmx::msbgen::compile("charset " + set + "\n1 0 \"" + quoted + "\"\n", {}, image, errors) != bmx::kOk)
    std::abort();  // the text compiled inside the larger source
  const auto* block = reinterpret_cast<const unsigned char*>(image.data()) + 3 * bmx::msb::kBlockSize;
  const std::size_t begin = bmx::msb::get16(block + 6), end = bmx::msb::get16(block + 12);
  if (end < begin || end > bmx::msb::kBlockSize) std::abort();
  return std::string(reinterpret_cast<const char*>(block) + begin, end - begin);
}

// What the reader answers for a text of the file's set: the text as the
// environment's set (the same one) shows it, cut to whole characters in 121 bytes.
std::string shown(const bmx::CharsetRow* set, const std::string& stored) {
  char out[bmx::kMessageTextBuffer];
  bmx::ConversionState state{};
  std::size_t n = bmx::charset_convert(out, set, sizeof out - 1, stored.data(), set, stored.size(), state);
  return std::string(out, n);
}

void read_back(const std::vector<Expected>& messages, const std::string& set_name, std::size_t blocks) {
  const bmx::CharsetRow* set = bmx::charset_by_name(set_name.data(), set_name.size());
  if (set == nullptr) std::abort();
  const std::string nls_lang = "AMERICAN_AMERICA." + set_name;
  bmx::LanguageEnvironment env;
  if (bmx::environment_from_text(nls_lang.data(), nls_lang.size(), env) != bmx::kOk || env.charset_data != set)
    return;  // a set the language environment does not take as the user's
  std::set<int> numbers;
  std::vector<std::string> texts;
  for (const Expected& m : messages) {
    numbers.insert(m.number);
    texts.push_back(shown(set, stored_text(set_name, m.quoted)));
  }
  for (bool preload : {false, true}) {
    bmx::MessageHandle h;
    std::uint32_t cache_size = 0;
    bmx::message_handle_open(h, nullptr, "BMXINST", "bxn", env, file_path().c_str(), cache_size);
    if (h.mode != bmx::kMessageModeFile || h.data_blocks + h.index_blocks + 2 != blocks) std::abort();
    std::vector<unsigned char> area(preload ? cache_size : 0);
    bmx::message_cache_attach(h, area.data(), area.size(), preload);
    for (std::size_t k = 0; k < messages.size(); ++k) {
      const char* text = bmx::message_lookup(h, messages[k].number);
      if (h.status != bmx::kMessageFound || h.attribute != messages[k].attribute) std::abort();
      if (std::memcmp(text, texts[k].data(), texts[k].size()) != 0 || text[texts[k].size()] != 0) std::abort();
      for (int next : {messages[k].number - 1, messages[k].number + 1}) {
        if (next < 1 || numbers.count(next)) continue;
        (void)bmx::message_lookup(h, next);
        if (h.status != bmx::kMessageNotFound) std::abort();
      }
    }
    bmx::message_handle_close(h);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  std::string image;
  std::vector<bmx::msbgen::SourceError> errors;
  // A few inputs pack one message to a block, so that index blocks fill.
  bmx::msbgen::Options options;
  options.max_per_block = size > 0 && data[0] == '#' ? 1 : 0;
  const bmx::Status st = bmx::msbgen::compile(source, options, image, errors);
  if (st != bmx::kOk) {
    if (errors.empty()) std::abort();
    const long lines = static_cast<long>(std::count(source.begin(), source.end(), '\n')) + 1;
    for (const auto& e : errors)
      if (e.line < 0 || e.line > lines || e.text.empty()) std::abort();
    return 0;
  }
  if (!errors.empty() || image.empty() || image.size() % bmx::msb::kBlockSize != 0) std::abort();
  {
    std::ofstream out(file_path(), std::ios::binary | std::ios::trunc);
    out.write(image.data(), static_cast<std::streamsize>(image.size()));
  }
  std::string set;
  const std::vector<Expected> messages = read_source(source, set);
  if (messages.empty()) std::abort();
  read_back(messages, set, image.size() / bmx::msb::kBlockSize);
  return 0;
}
