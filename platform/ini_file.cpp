// The INI engine's reading side: a profile file parsed into physical lines
// that keep their own bytes and terminators, indexed by section and key name;
// its look-ups, listings and serialisation, and the buffer copies of the reads.
#include "platform/ini_file.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/ini_file_impl.hpp"

namespace bmx {
namespace ini_detail {
namespace {

// Records where `part`, a part of the line's text, lies; false when its place
// cannot be held in 32 bits (a line of gigabytes), which then counts as an
// ordinary line.
bool place(const Line& line, std::string_view part, std::uint32_t& at, std::uint32_t& size) {
  const auto offset = static_cast<std::uint64_t>(part.data() - line.text.data());
  if (offset > UINT32_MAX || part.size() > UINT32_MAX) return false;
  at = static_cast<std::uint32_t>(offset);
  size = static_cast<std::uint32_t>(part.size());
  return true;
}

bool set_name(Line& line, std::string_view name) { return place(line, name, line.name_at, line.name_size); }

}  // namespace

void classify(Line& line) {
  line.name_at = 0;
  line.name_size = 0;
  line.name_hash = 0;
  line.value_at = 0;
  line.value_size = 0;
  std::string_view t = ini_trim(line.text);
  if (t.empty()) {
    line.kind = Kind::kBlank;
    return;
  }
  if (std::string_view name; ini_header_name(t, name)) {
    line.kind = set_name(line, name) ? Kind::kHeader : Kind::kText;
    return;
  }
  if (t.front() == ';') {
    line.kind = Kind::kComment;
    return;
  }
  std::size_t eq = t.find('=');
  if (eq == std::string_view::npos || !set_name(line, ini_trim(t.substr(0, eq))) ||
      !place(line, ini_trim(t.substr(eq + 1)), line.value_at, line.value_size)) {
    line.name_at = line.name_size = 0;
    line.kind = Kind::kText;
    return;
  }
  line.kind = Kind::kKey;
  line.name_hash = key_hash(line.name());
}

// Stamps come from one counter for every file, so that no two states of a
// section of any file, in this process, carry the same stamp.
std::uint64_t next_stamp() { return next_stamps(1); }

std::uint64_t next_stamps(std::uint64_t n) {
  static std::uint64_t counter = 0;
  const std::uint64_t first = counter + 1;
  counter += n;
  return first;
}

}  // namespace ini_detail

namespace {

using ini_detail::classify;
using ini_detail::Eol;
using ini_detail::Kind;
using ini_detail::Line;
using ini_detail::Section;
using ini_detail::eol_bytes;
using ini_detail::is_blank;
using ini_detail::split_lines;

// True when the line's first character that is not blank is '[': only such
// a line can be a section header.
bool may_be_header(std::string_view text) {
  for (char c : text) {
    if (c == '[') return true;
    if (!is_blank(c)) return false;
  }
  return false;
}

// The value of the first key line of `key` among the lines of `body`, as
// find_key would find it once the body is cut into lines.
std::optional<std::string_view> scan_in_place(std::string_view body, std::string_view key) {
  Line line;
  std::size_t pos = 0;
  while (pos < body.size()) {
    const std::size_t end = ini_detail::line_end(body, pos);
    line.text = body.substr(pos, end - pos);
    classify(line);
    if (line.kind == Kind::kKey && ini_detail::same_name(line.name(), key)) return line.value();
    // CR LF, CR or LF: the same cut as split_lines.
    pos = end;
    if (pos < body.size()) pos += (body[pos] == '\r' && pos + 1 < body.size() && body[pos + 1] == '\n') ? 2 : 1;
  }
  return std::nullopt;
}

// The names of the key lines of `body` in file order, as keys() lists them
// once the body is cut into lines; they view `body`.
void scan_keys_in_place(std::string_view body, std::vector<std::string_view>& out) {
  Line line;
  std::size_t pos = 0;
  while (pos < body.size()) {
    const std::size_t end = ini_detail::line_end(body, pos);
    line.text = body.substr(pos, end - pos);
    classify(line);
    if (line.kind == Kind::kKey) out.push_back(line.name());
    pos = end;
    if (pos < body.size()) pos += (body[pos] == '\r' && pos + 1 < body.size() && body[pos + 1] == '\n') ? 2 : 1;
  }
}

}  // namespace

IniFile::IniFile() : impl_(std::make_unique<Impl>()) {}
IniFile::~IniFile() = default;
IniFile::IniFile(IniFile&&) noexcept = default;
IniFile& IniFile::operator=(IniFile&&) noexcept = default;

IniFile IniFile::parse(std::string_view bytes) { return parse_owned(std::string(bytes)); }

IniFile IniFile::parse_owned(std::string&& bytes) {
  IniFile file;
  file.impl_->owned_source = std::move(bytes);
  file.impl_->parse(file.impl_->owned_source);
  return file;
}

IniFile IniFile::parse_borrowed(std::string_view bytes) {
  IniFile file;
  file.impl_->parse(bytes);
  return file;
}

void IniFile::Impl::parse(std::string_view bytes) {
  Impl& m = *this;
  m.source = bytes;
  const std::string_view src = m.source;
  // Every header holds a '[': room for all sections and names at once.
  std::size_t brackets = 0;
  for (const char* p = src.data(); (p = static_cast<const char*>(std::memchr(p, '[', src.data() + src.size() - p)));
       ++p)
    ++brackets;
  const std::size_t headers = std::min<std::size_t>(brackets, UINT32_MAX - 1);
  m.by_name.reserve(headers);
  m.sections.reserve(headers);
  // The lines before the first header are cut at once; a section's body is
  // kept as its bytes (raw) until it is used.
  std::uint32_t current = Impl::kNone;
  std::size_t body_begin = 0;
  auto close_section = [&](std::size_t end) {
    if (current == Impl::kNone) return;
    Section& s = m.sections[current];
    const std::string_view body = src.substr(body_begin, end - body_begin);
    // The raw bytes are found from the header's place; a section whose places
    // do not fit its fields (its header is a line of its own) is cut now.
    const ini_detail::Detail* d = m.detail_of(s);
    if (end <= UINT32_MAX && !(d && d->header)) s.raw_size = static_cast<std::uint32_t>(body.size());
    else m.cut(m.detail(s), body);
  };
  Line line;
  split_lines(src, [&](std::size_t begin, std::string_view text, Eol eol) {
    const bool candidate = may_be_header(text);
    if (!candidate && current != Impl::kNone) return;
    line.text = text;
    line.eol = eol;
    classify(line);
    if (line.kind == Kind::kHeader && m.sections.size() < UINT32_MAX - 1) {
      close_section(begin);
      current = m.sections.push();
      Section& s = m.sections[current];
      s.eol = eol;
      if (begin + text.size() <= UINT32_MAX && line.name_at <= UINT16_MAX) {
        s.at = static_cast<std::uint32_t>(begin);
        s.text_size = static_cast<std::uint32_t>(text.size());
        s.name_at = static_cast<std::uint16_t>(line.name_at);
        s.name_size = line.name_size;
      } else {
        Line* header = m.lines.make();
        *header = std::move(line);
        m.detail(s).header = header;
        line = Line();
      }
      m.append(current);
      body_begin = begin + text.size() + eol_bytes(eol).size();
    } else if (current == Impl::kNone) {
      Line* kept = m.lines.make();
      *kept = std::move(line);
      line = Line();
      m.preamble.body.push_back(kept);
      if (kept->kind == Kind::kKey) ++m.preamble.key_lines;
    } else {
      return;  // part of the section's raw bytes
    }
  });
  close_section(src.size());
  m.stamp_base = ini_detail::next_stamps(m.sections.size());
}

std::string IniFile::serialize() const {
  const Impl& m = *impl_;
  std::size_t total = 0;
  auto measure = [&total](std::string_view text, Eol eol) { total += text.size() + eol_bytes(eol).size(); };
  auto each_section = [&m](auto visit) {
    for (std::uint32_t n = 0; n < m.sections.size(); ++n)
      if (const Section& s = m.sections[n]; !(s.flags & Section::kRemoved)) visit(s);
  };
  for (const Line* line : m.preamble.body) measure(line->text, line->eol);
  each_section([&](const Section& s) {
    measure(m.header_text(s), m.header_eol(s));
    total += s.raw_size;
    if (const ini_detail::Detail* d = m.detail_of(s))
      for (const Line* line : d->body) measure(line->text, line->eol);
  });
  std::string out(total, '\0');
  char* at = out.data();
  auto put = [&at](std::string_view bytes) {
    if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
    at += bytes.size();
  };
  for (const Line* line : m.preamble.body) {
    put(line->text);
    put(eol_bytes(line->eol));
  }
  each_section([&](const Section& s) {
    put(m.header_text(s));
    put(eol_bytes(m.header_eol(s)));
    // A section not yet cut into lines is its bytes as they were read.
    put(m.raw(s));
    if (const ini_detail::Detail* d = m.detail_of(s))
      for (const Line* line : d->body) {
        put(line->text);
        put(eol_bytes(line->eol));
      }
  });
  assert(at == out.data() + out.size() && "serialize measured what it wrote");
  return out;
}

bool IniFile::serialize_to(const std::function<bool(std::string_view)>& write) const {
  // Small enough that a write-back of a large store file holds little more
  // than the parsed file; large enough that it is still few writes.
  constexpr std::size_t kPiece = std::size_t{1} << 16;
  const Impl& m = *impl_;
  std::string piece;
  piece.reserve(kPiece);
  auto put = [&](std::string_view bytes) {
    while (!bytes.empty()) {
      const std::size_t n = std::min(bytes.size(), kPiece - piece.size());
      piece.append(bytes.data(), n);
      bytes.remove_prefix(n);
      if (piece.size() == kPiece) {
        if (!write(piece)) return false;
        piece.clear();
      }
    }
    return true;
  };
  auto line = [&](const Line* l) { return put(l->text) && put(eol_bytes(l->eol)); };
  for (const Line* l : m.preamble.body)
    if (!line(l)) return false;
  for (std::uint32_t n = 0; n < m.sections.size(); ++n) {
    const Section& s = m.sections[n];
    if (s.flags & Section::kRemoved) continue;
    if (!put(m.header_text(s)) || !put(eol_bytes(m.header_eol(s))) || !put(m.raw(s))) return false;
    if (const ini_detail::Detail* d = m.detail_of(s))
      for (const Line* l : d->body)
        if (!line(l)) return false;
  }
  return piece.empty() || write(piece);
}

std::optional<std::string_view> IniFile::find(std::string_view section, std::string_view key) const {
  const Section* s = impl_->find_section(ini_trim(section));
  if (!s) return std::nullopt;
  const std::string_view wanted = ini_trim(key);
  // A small section not yet cut into lines is read in place: a listing that
  // reads a few keys of every client then keeps no line objects for them.
  if (s->raw_size != 0 && s->raw_size <= ini_detail::kScanInPlaceBytes) return scan_in_place(impl_->raw(*s), wanted);
  const Line* line = impl_->find_key(*s, wanted);
  if (!line) return std::nullopt;
  return line->value();
}

std::uint64_t IniFile::stamp(std::string_view section) const {
  const std::uint32_t n = impl_->find_number(ini_trim(section));
  return n == Impl::kNone ? impl_->absent_stamp : impl_->stamp(n);
}

bool IniFile::has_section(std::string_view section) const {
  return impl_->find_section(ini_trim(section)) != nullptr;
}

void IniFile::keys(std::string_view section, std::vector<std::string_view>& out) const {
  out.clear();
  const Section* s = impl_->find_section(ini_trim(section));
  if (!s) return;
  // A small section not yet cut into lines is listed in place, as find reads
  // it: a comparison of two store files then cuts neither into lines.
  if (s->raw_size != 0 && s->raw_size <= ini_detail::kScanInPlaceBytes) {
    scan_keys_in_place(impl_->raw(*s), out);
    return;
  }
  const ini_detail::Detail& d = impl_->materialize(*s);
  out.reserve(d.key_lines);
  for (const Line* line : d.body)
    if (line->kind == Kind::kKey) out.push_back(line->name());
}

void IniFile::sections(std::vector<std::string_view>& out) const {
  out.clear();
  out.reserve(impl_->by_name.size());
  for (std::uint32_t n = 0; n < impl_->sections.size(); ++n) {
    const Section& s = impl_->sections[n];
    if (s.flags & Section::kRemoved) continue;
    if (const std::string_view name = impl_->name(s); !name.empty()) out.push_back(name);
  }
}

std::string_view ini_trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && is_blank(text[begin])) ++begin;
  while (end > begin && is_blank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

bool ini_header_name(std::string_view line, std::string_view& name) {
  const std::string_view t = ini_trim(line);
  if (t.empty() || t.front() != '[') return false;
  const std::size_t close = t.rfind(']');
  if (close == std::string_view::npos) return false;
  name = ini_trim(t.substr(1, close - 1));
  return true;
}

namespace {

// A line of a scan: its text and where the next one begins.
struct ScanLine {
  std::string_view text;
  std::size_t next = 0;
};

ScanLine scan_line(std::string_view src, std::size_t begin) {
  const std::size_t end = ini_detail::line_end(src, begin);
  std::size_t next = end;
  if (end < src.size()) next += (src[end] == '\r' && end + 1 < src.size() && src[end + 1] == '\n') ? 2 : 1;
  return {src.substr(begin, end - begin), next};
}

// Where the body of the first section named `name` begins; npos when no
// header names it. Only a '[' with nothing but blanks before it on its line
// can start a header, so the scan jumps from one '[' to the next.
std::size_t scan_section_body(std::string_view src, std::string_view name) {
  const char* const data = src.data();
  const std::size_t n = src.size();
  std::size_t at = 0;
  while (at < n) {
    const void* hit = std::memchr(data + at, '[', n - at);
    if (!hit) return std::string_view::npos;
    const std::size_t bracket = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
    std::size_t begin = bracket;
    while (begin > 0 && data[begin - 1] != '\r' && data[begin - 1] != '\n' && is_blank(data[begin - 1])) --begin;
    if (begin > 0 && data[begin - 1] != '\r' && data[begin - 1] != '\n') {
      at = bracket + 1;  // text before the '[' on its line: not a header
      continue;
    }
    const ScanLine line = scan_line(src, begin);
    std::string_view header;
    if (ini_header_name(line.text, header) && ini_detail::same_name(header, name)) return line.next;
    at = line.next;
  }
  return std::string_view::npos;
}

// Calls `each(name, value)` for the key lines of the section whose body
// begins at `body`, in file order, until it returns true or the next header.
template <class Each>
void scan_keys_of(std::string_view src, std::size_t body, Each each) {
  for (std::size_t at = body; at < src.size();) {
    const ScanLine line = scan_line(src, at);
    at = line.next;
    const std::string_view t = ini_trim(line.text);
    if (t.empty() || t.front() == ';') continue;
    if (std::string_view header; ini_header_name(t, header)) return;
    const std::size_t eq = t.find('=');
    if (eq == std::string_view::npos) continue;
    if (each(ini_trim(t.substr(0, eq)), ini_trim(t.substr(eq + 1)))) return;
  }
}

}  // namespace

std::optional<std::string_view> ini_scan_find(std::string_view bytes, std::string_view section, std::string_view key) {
  const std::size_t body = scan_section_body(bytes, ini_trim(section));
  if (body == std::string_view::npos) return std::nullopt;
  key = ini_trim(key);
  std::optional<std::string_view> found;
  scan_keys_of(bytes, body, [&](std::string_view name, std::string_view value) {
    if (!ini_detail::same_name(name, key)) return false;
    found = value;
    return true;
  });
  return found;
}

void ini_scan_keys(std::string_view bytes, std::string_view section, std::vector<std::string_view>& out) {
  out.clear();
  const std::size_t body = scan_section_body(bytes, ini_trim(section));
  if (body == std::string_view::npos) return;
  scan_keys_of(bytes, body, [&](std::string_view name, std::string_view) {
    out.push_back(name);
    return false;
  });
}

std::size_t ini_copy_value(std::string_view value, char* buffer, std::size_t size) {
  if (size == 0) return 0;
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  const std::size_t n = std::min(value.size(), size - 1);
  if (n > 0) std::memcpy(buffer, value.data(), n);
  buffer[n] = '\0';
  return n;
}

std::size_t ini_copy_list(const std::vector<std::string_view>& names, char* buffer, std::size_t size) {
  if (size == 0) return 0;
  // No room for even the two closing zeros: one zero, as Windows writes.
  if (size == 1) {
    buffer[0] = '\0';
    return 0;
  }
  std::size_t total = 1;
  for (std::string_view name : names) total += name.size() + 1;
  const bool fits = total < size;  // an exact fit counts as too small
  const std::size_t limit = fits ? total - 1 : size - 2;
  std::size_t at = 0;
  for (std::string_view name : names) {
    if (at >= limit) break;
    const std::size_t n = std::min(name.size(), limit - at);
    if (n > 0) std::memcpy(buffer + at, name.data(), n);
    at += n;
    if (at < limit) buffer[at++] = '\0';
  }
  buffer[at] = '\0';
  if (!fits) buffer[at + 1] = '\0';
  return at;
}

}  // namespace bmx
