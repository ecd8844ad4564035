// Text configuration files: the field reader of key-separator-value lines,
// look-ups, and the rewrite through a temporary ".x1z" file (sys::replace_atomically).
#include "platform/textconf.hpp"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/ini_file.hpp"
#include "platform/sysio.hpp"
#include "platform/text.hpp"

namespace bmx {
namespace {

constexpr int kEndOfFile = 1;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string without_blanks(std::string_view s, bool line_breaks_too) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (!is_blank(c) && !(line_breaks_too && (c == '\r' || c == '\n'))) out += c;
  return out;
}

// Reads text content one field at a time, as the line-oriented reader does.
struct FieldReader {
  std::string_view text;
  std::size_t pos = 0;
  bool hit_separator = false;  // the last key read was ended by the separator

  [[nodiscard]] bool at_end() const { return pos >= text.size(); }

  bool is_separator(const SeparatorSpec& spec, char c) const {
    if (!spec.has_separator) return false;
    return c == spec.separator || (spec.separator == ' ' && c == '\t');
  }

  // Reads the key (key_side) or the value field into `field`, dropping blanks
  // when `drop`. The line feed is left unread. `raw` gets every character
  // consumed. Returns 0, kEndOfFile when nothing was left to read, or 7 when
  // the field would hold more than `bound` characters.
  int read(const SeparatorSpec& spec, bool key_side, bool drop, std::size_t bound, std::string& field,
           std::string* raw) {
    field.clear();
    if (raw) raw->clear();
    hit_separator = false;
    if (at_end()) return kEndOfFile;
    while (!at_end()) {
      char c = text[pos];
      if (c == '\n') break;
      if (key_side && is_separator(spec, c)) {
        ++pos;
        if (raw) *raw += c;
        if (field.empty()) continue;  // a separator before any key character is skipped
        hit_separator = true;
        if (c == '\t' && spec.separator == ' ' && spec.drop_key_blanks) {
          // A tab ends the key: the run of blanks after it belongs to neither field.
          while (!at_end() && is_blank(text[pos])) {
            if (raw) *raw += text[pos];
            ++pos;
          }
        }
        return 0;
      }
      ++pos;
      if (raw) *raw += c;
      if (drop && is_blank(c)) continue;
      if (field.size() >= bound) return kMalformed;
      field += c;
    }
    return 0;
  }

  // Skips to just after the next line feed; false at the end of the content.
  bool skip_line() {
    while (!at_end()) {
      if (text[pos++] == '\n') return !at_end();
    }
    return false;
  }
};

bool has_line_break_or_nul(const char* s) {
  return s && std::strpbrk(s, "\r\n") != nullptr;
}

// Text-mode view of file bytes: CR LF reads as LF.
std::string as_text(std::string_view bytes, bool& crlf) {
  crlf = bytes.find("\r\n") != std::string_view::npos;
  if (!crlf) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    out += bytes[i];
  }
  return out;
}

std::string to_bytes(std::string_view text, bool crlf) {
  if (!crlf) return std::string(text);
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace

Status separator_spec_parse(const char* spec, SeparatorSpec& out) {
  out = SeparatorSpec{};
  if (!spec) return kOk;
  std::size_t n = std::strlen(spec);
  if (n == 0) {
    out.has_separator = false;
    out.drop_value_blanks = true;
    return kOk;
  }
  if (n == 1) {
    out.separator = spec[0];
    return kOk;
  }
  if (n == 2 && spec[0] == ' ') {
    out.separator = spec[1];
    out.drop_key_blanks = true;
    return kOk;
  }
  if (n == 2 && spec[1] == ' ') {
    out.separator = spec[0];
    out.drop_value_blanks = true;
    return kOk;
  }
  if (n == 3 && spec[0] == ' ' && spec[2] == ' ') {
    out.separator = spec[1];
    out.drop_key_blanks = out.drop_value_blanks = true;
    return kOk;
  }
  return kMalformed;
}

Status textconf_find(std::string_view content, const char* key, const SeparatorSpec& spec, char* buffer,
                     std::size_t size, std::size_t& count) {
  count = 0;
  if (size == 0) return kNoRoom;
  buffer[0] = 0;
  const std::size_t bound = size >= 2 ? size - 2 : 0;
  FieldReader reader{content};
  std::string field;
  std::string value;

  if (!key || !*key) {
    std::vector<std::string> names;
    for (;;) {
      int st = reader.read(spec, true, spec.drop_key_blanks, bound, field, nullptr);
      if (st == kEndOfFile) break;
      if (st != 0) return kMalformed;
      if (!field.empty()) {
        if (reader.read(spec, false, spec.drop_value_blanks, 1022, value, nullptr) == kMalformed)
          return kMalformed;
        if (!value.empty()) names.push_back(field);
      }
      if (!reader.skip_line()) break;
    }
    std::vector<std::string_view> views(names.begin(), names.end());
    count = ini_copy_list(views, buffer, size);
    return (size >= 2 && count == size - 2) ? kNoRoom : kOk;
  }

  std::string wanted = spec.drop_key_blanks ? without_blanks(key, true) : std::string(key);
  for (;;) {
    int st = reader.read(spec, true, spec.drop_key_blanks, bound, field, nullptr);
    if (st == kEndOfFile) return kNotFound;
    if (st != 0) return kMalformed;
    if (equal_folded(field, wanted)) {
      if (reader.read(spec, false, spec.drop_value_blanks, bound, value, nullptr) == kMalformed)
        return kMalformed;
      std::memcpy(buffer, value.data(), value.size());
      buffer[value.size()] = 0;
      count = value.size();
      return kOk;
    }
    if (!reader.skip_line()) return kNotFound;
  }
}

void textconf_rewrite(std::string_view content, const char* key, const char* value,
                      const SeparatorSpec& spec, std::string& out) {
  out.clear();
  std::string val = value ? value : "";
  if (spec.drop_value_blanks) val = without_blanks(val, false);

  if (!key || !*key) {
    out.assign(content);
    if (!out.empty() && out.back() != '\n') out += '\n';
    out += val;
    out += '\n';
    return;
  }

  std::string wanted = spec.drop_key_blanks ? without_blanks(key, false) : std::string(key);
  FieldReader reader{content};
  std::string field;
  std::string raw;
  bool matched = false;
  while (!reader.at_end()) {
    std::size_t line_start = reader.pos;
    // The key is read exactly as a look-up reads it, so a rewrite changes the
    // line that a later look-up finds; `raw` keeps the line's own spelling.
    (void)reader.read(spec, true, spec.drop_key_blanks, std::string::npos, field, &raw);
    bool last_line = !reader.skip_line();
    std::size_t line_end = reader.pos;
    if (!matched && !field.empty() && equal_folded(field, wanted)) {
      matched = true;
      if (!val.empty()) {
        out += raw;
        // A matching line without its separator would run key and value together.
        if (spec.has_separator && !reader.hit_separator) out += spec.separator;
        out += val;
        out += '\n';
      }
    } else {
      out.append(content.substr(line_start, line_end - line_start));
    }
    if (last_line) break;
  }
  if (!matched && !val.empty()) {
    if (!out.empty() && out.back() != '\n') out += '\n';
    out += spec.drop_key_blanks ? wanted : std::string(key);
    if (spec.has_separator) out += spec.separator;
    out += val;
    out += '\n';
  }
}

TextSectionList textconf_section_list(std::string_view content) {
  // Every header line, of any length, named as a look-up names it, so that
  // whatever the listing gives is found again; an empty name would end the
  // zero-separated list and is left out, as the engine's own listing does.
  TextSectionList out;
  for (std::size_t pos = 0; pos < content.size();) {
    std::size_t end = content.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = content.size();
    std::string_view name;
    if (ini_header_name(content.substr(pos, end - pos), name) && !name.empty()) {
      out.names.append(name);
      out.names += '\0';
    }
    pos = end + 1;
  }
  return out;
}

Status textconf_section_copy(std::string_view names, char* buffer, std::size_t size,
                             std::size_t& count) {
  count = 0;
  if (size == 0) return kNoRoom;
  buffer[0] = 0;
  if (names.size() >= size) {
    // Reached the size: keep what fits, closed by two zero bytes.
    std::size_t keep = size >= 2 ? size - 2 : 0;
    std::memcpy(buffer, names.data(), keep);
    for (std::size_t i = keep; i < size; ++i) buffer[i] = 0;
    count = keep;
    return kNoRoom;
  }
  std::memcpy(buffer, names.data(), names.size());
  buffer[names.size()] = 0;
  count = names.size();
  return kOk;
}

Status textconf_section_names(std::string_view content, char* buffer, std::size_t size, std::size_t& count) {
  const TextSectionList list = textconf_section_list(content);
  return textconf_section_copy(list.names, buffer, size, count);
}

TextSectionList textconf_section_list_of_bytes(std::string_view bytes) {
  // The names textconf_section_list gives for the text of these bytes,
  // without making the text: lines end at CR or LF, and a CR-LF pair only
  // adds an empty line, which names nothing. Only a line holding a "[" can
  // be a header, and its first "[" is the one that opens it; a client file
  // has eight key lines to a header, so the scan goes from "[" to "[".
  TextSectionList out;
  const char* const begin = bytes.data();
  const char* const end = begin + bytes.size();
  const char* p = begin;  // the start of the next line to look at
  while (p < end) {
    const char* open = static_cast<const char*>(std::memchr(p, '[', static_cast<std::size_t>(end - p)));
    if (!open) break;
    const char* start = p;
    for (const char* q = open; q > p; --q)
      if (q[-1] == '\n' || q[-1] == '\r') {
        start = q;
        break;
      }
    const char* stop = open;
    while (stop < end && *stop != '\n' && *stop != '\r') ++stop;
    std::string_view name;
    if (ini_header_name(std::string_view(start, static_cast<std::size_t>(stop - start)), name) && !name.empty()) {
      out.names.append(name);
      out.names += '\0';
    }
    p = stop < end ? stop + 1 : end;
  }
  return out;
}

Status textconf_get(const std::string& host, const char* spec_text, const char* key, char* buffer,
                    std::size_t size, std::size_t& count) {
  count = 0;
  if (size > 0) buffer[0] = 0;
  std::string bytes;
  if (host.empty() || sys::read_file(host, bytes) != kOk) return kCannotRead;
  SeparatorSpec spec;
  if (separator_spec_parse(spec_text, spec) != kOk) return kMalformed;
  bool crlf = false;
  return textconf_find(as_text(bytes, crlf), key, spec, buffer, size, count);
}

Status textconf_set(const std::string& host, const SeparatorSpec& spec, const char* key, const char* value) {
  if (has_line_break_or_nul(key) || has_line_break_or_nul(value)) return kMalformed;
  if (host.empty()) return kCannotWrite;
  std::string bytes;
  Status st = sys::read_file(host, bytes);
  bool exists = st == kOk;
  if (!exists && st != kNoSuchFile) return st == kAccessDenied ? kCannotWrite : kCannotRead;

  bool crlf = false;
  std::string text = exists ? as_text(bytes, crlf) : std::string{};
  if (!exists) {
    if (key && *key && (!value || !*value)) return kOk;
    crlf = true;  // a new file is written as Windows workstations write them
  }
  std::string updated;
  textconf_rewrite(text, key, value, spec, updated);
  const std::string out = to_bytes(updated, crlf);
  // A new file too is written through the temporary file: a failing write
  // creates nothing.
  const Status written = sys::replace_atomically(
      host,
      [&out](int fd, const std::string&) {
        return sys::write_all(fd, out.data(), out.size()) == static_cast<ssize_t>(out.size()) ? kOk : kCannotWrite;
      },
      "x1z");
  return written == kOk ? kOk : kCannotWrite;
}

}  // namespace bmx
