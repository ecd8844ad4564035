// The INI engine: a profile file parsed into physical lines that keep their own
// bytes and terminators, indexed by section and key name, and the in-place edits
// of the profile writes. Ends with the buffer copies of the read functions.
#include "platform/ini_file.hpp"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <unordered_map>

namespace bmx {
namespace {

// A section with more key lines than this gets a hash index of its keys at its
// first look-up; smaller ones are scanned, which is faster for them.
constexpr std::size_t kKeyIndexThreshold = 8;

bool is_blank(char c) {
  auto u = static_cast<unsigned char>(c);
  return (u >= 0x09 && u <= 0x0d) || u == 0x20 || u == 0x1a;
}

// Names match with A-Z folded only; every other byte stands for itself.
unsigned char fold(char c) {
  auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') ? static_cast<unsigned char>(u - ('a' - 'A')) : u;
}

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

struct FoldHash {
  std::size_t operator()(std::string_view s) const noexcept {
    std::uint64_t h = 14695981039346656037ull;  // FNV-1a over the folded bytes
    for (char c : s) {
      h ^= fold(c);
      h *= 1099511628211ull;
    }
    return static_cast<std::size_t>(h ^ (h >> 32));
  }
};

struct FoldEqual {
  bool operator()(std::string_view a, std::string_view b) const noexcept { return same_name(a, b); }
};

enum class Kind : unsigned char { kBlank, kComment, kText, kKey, kHeader };
enum class Eol : unsigned char { kNone, kCrLf, kCr, kLf };

std::string_view eol_bytes(Eol eol) {
  switch (eol) {
    case Eol::kCrLf: return "\r\n";
    case Eol::kCr: return "\r";
    case Eol::kLf: return "\n";
    case Eol::kNone: break;
  }
  return {};
}

// One physical line. `text` views the bytes in the parsed source, or in `own`
// once the line has been written; `name` and `value` view into `text`.
struct Line {
  std::string_view text;   // without the terminator
  std::string_view name;   // header: the section name; key line: the key
  std::string_view value;  // key line: the value
  std::unique_ptr<std::string> own;
  Eol eol = Eol::kNone;  // kNone only for a last line without a terminator
  Kind kind = Kind::kBlank;
};

void classify(Line& line) {
  line.name = {};
  line.value = {};
  std::string_view t = ini_trim(line.text);
  if (t.empty()) {
    line.kind = Kind::kBlank;
    return;
  }
  if (t.front() == '[') {
    std::size_t close = t.rfind(']');
    if (close != std::string_view::npos) {
      line.kind = Kind::kHeader;
      line.name = ini_trim(t.substr(1, close - 1));
      return;
    }
  }
  if (t.front() == ';') {
    line.kind = Kind::kComment;
    return;
  }
  std::size_t eq = t.find('=');
  if (eq == std::string_view::npos) {
    line.kind = Kind::kText;
    return;
  }
  line.kind = Kind::kKey;
  line.name = ini_trim(t.substr(0, eq));
  line.value = ini_trim(t.substr(eq + 1));
}

// True when the line `key=value` would be read back as that key and value.
bool reads_back(std::string_view text, std::string_view key, std::string_view value) {
  Line probe;
  probe.text = text;
  classify(probe);
  return probe.kind == Kind::kKey && probe.name == key && probe.value == value;
}

bool has_line_break(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

using KeyIndex = std::unordered_map<std::string_view, Line*, FoldHash, FoldEqual>;

// A header and the lines after it up to the next header. The lines before the
// first header form a section without header that no name finds.
struct Section {
  Line* header = nullptr;
  std::vector<Line*> body;
  std::size_t key_lines = 0;
  Section* prev = nullptr;  // file order
  Section* next = nullptr;
  Section* next_same = nullptr;  // the next section of the same name
  Section* last_same = nullptr;  // in the first section of a name: the last one
  // First key line of each name, built lazily; keys view the lines' text.
  mutable std::unique_ptr<KeyIndex> index;
};

// Objects at stable addresses, made in chunks of growing size (a profile may
// have a dozen lines or a few hundred thousand); recycled ones are reused.
template <class T>
class Arena {
 public:
  T* make() {
    if (!spare_.empty()) {
      T* t = spare_.back();
      spare_.pop_back();
      return t;
    }
    if (used_ == capacity_) {
      capacity_ = std::min<std::size_t>(capacity_ ? capacity_ * 2 : 16, 1024);
      chunks_.push_back(std::make_unique<T[]>(capacity_));
      used_ = 0;
    }
    return &chunks_.back()[used_++];
  }
  void recycle(T* t) {
    *t = T();
    spare_.push_back(t);
  }

 private:
  std::vector<std::unique_ptr<T[]>> chunks_;
  std::size_t capacity_ = 0;  // of the last chunk
  std::size_t used_ = 0;      // of the last chunk
  std::vector<T*> spare_;
};

}  // namespace

struct IniFile::Impl {
  std::string source;  // the parsed bytes; unchanged lines view into it
  Arena<Line> lines;
  Arena<Section> section_store;
  Section preamble;
  Section* first = nullptr;  // sections in file order
  Section* last = nullptr;
  // The first section of each name; the key views its header line.
  std::unordered_map<std::string_view, Section*, FoldHash, FoldEqual> by_name;

  Line* new_line(std::string text, Eol eol) {
    Line* line = lines.make();
    line->own = std::make_unique<std::string>(std::move(text));
    line->text = *line->own;
    line->eol = eol;
    classify(*line);
    return line;
  }

  // Links a section with its header at the end of the file and indexes its name.
  void append(Section* s) {
    s->prev = last;
    (last ? last->next : first) = s;
    last = s;
    auto [entry, fresh] = by_name.try_emplace(s->header->name, s);
    if (fresh) {
      s->last_same = s;
    } else {
      Section* head = entry->second;
      head->last_same->next_same = s;
      head->last_same = s;
    }
  }

  const Section* find_section(std::string_view name) const {
    auto it = by_name.find(name);
    return it == by_name.end() ? nullptr : it->second;
  }
  Section* find_section(std::string_view name) {
    auto it = by_name.find(name);
    return it == by_name.end() ? nullptr : it->second;
  }

  static Line* find_key(const Section& s, std::string_view key) {
    if (!s.index && s.key_lines > kKeyIndexThreshold) {
      s.index = std::make_unique<KeyIndex>();
      s.index->reserve(s.key_lines);
      for (Line* line : s.body)
        if (line->kind == Kind::kKey) s.index->try_emplace(line->name, line);
    }
    if (s.index) {
      auto it = s.index->find(key);
      return it == s.index->end() ? nullptr : it->second;
    }
    for (Line* line : s.body)
      if (line->kind == Kind::kKey && same_name(line->name, key)) return line;
    return nullptr;
  }

  const Line* first_line() const {
    if (!preamble.body.empty()) return preamble.body.front();
    return first ? first->header : nullptr;
  }

  Line* last_line() {
    if (!last) return preamble.body.empty() ? nullptr : preamble.body.back();
    return last->body.empty() ? last->header : last->body.back();
  }

  // The ending for new lines: the file's first one, CR LF when it has none.
  // Only the last line of a file can lack a terminator, so the first line
  // either has one or is the only line.
  Eol file_eol() const {
    const Line* line = first_line();
    return (line && line->eol != Eol::kNone) ? line->eol : Eol::kCrLf;
  }

  void add_section(std::string_view name, std::string key_line) {
    const Eol eol = file_eol();
    if (Line* end = last_line(); end && end->eol == Eol::kNone) end->eol = eol;
    std::string header;
    header.reserve(name.size() + 2);
    header.append(1, '[').append(name).append(1, ']');
    Section* s = section_store.make();
    s->header = new_line(std::move(header), eol);
    s->body.push_back(new_line(std::move(key_line), eol));
    s->key_lines = 1;
    append(s);
  }

  // Inserts a key line that no line of the section matches yet, after the
  // section's last key line (after the header when it has none).
  void insert_key(Section& s, std::string key_line) {
    std::size_t pos = s.body.size();
    while (pos > 0 && s.body[pos - 1]->kind != Kind::kKey) --pos;
    Line* before = pos > 0 ? s.body[pos - 1] : s.header;
    const Eol eol = file_eol();
    if (before->eol == Eol::kNone) before->eol = eol;  // it ended the file
    Line* line = new_line(std::move(key_line), eol);
    s.body.insert(s.body.begin() + static_cast<std::ptrdiff_t>(pos), line);
    ++s.key_lines;
    if (s.index) s.index->try_emplace(line->name, line);
  }

  // Replaces the text of the section's first line of a key, keeping its terminator.
  static void rewrite(Section& s, Line& line, std::string text) {
    // Take the index entry out while its key still views the old text.
    KeyIndex::node_type node;
    if (s.index) {
      node = s.index->extract(line.name);
      assert(node && node.mapped() == &line && "index entry of the rewritten key");
    }
    line.own = std::make_unique<std::string>(std::move(text));
    line.text = *line.own;
    classify(line);
    if (node) {
      node.key() = line.name;
      s.index->insert(std::move(node));
    }
  }

  void remove_key(Section& s, Line* line) {
    auto it = std::find(s.body.begin(), s.body.end(), line);
    assert(it != s.body.end() && "removed key line belongs to its section");
    if (s.index) {
      s.index->erase(line->name);
      // A later duplicate, if any, is now the one found.
      for (auto next = std::next(it); next != s.body.end(); ++next) {
        if ((*next)->kind == Kind::kKey && same_name((*next)->name, line->name)) {
          s.index->try_emplace((*next)->name, *next);
          break;
        }
      }
    }
    s.body.erase(it);
    --s.key_lines;
    lines.recycle(line);
  }

  // Removes the first section of its name, header and body.
  void remove_section(Section* s) {
    auto entry = by_name.find(s->header->name);
    assert(entry != by_name.end() && entry->second == s && "only the first of a name is removed");
    if (Section* next = s->next_same) {
      // The next section of that name is found now; the key must view its header.
      next->last_same = s->last_same;
      auto node = by_name.extract(entry);
      node.key() = next->header->name;
      node.mapped() = next;
      by_name.insert(std::move(node));
    } else {
      by_name.erase(entry);
    }
    (s->prev ? s->prev->next : first) = s->next;
    (s->next ? s->next->prev : last) = s->prev;
    lines.recycle(s->header);
    for (Line* line : s->body) lines.recycle(line);
    section_store.recycle(s);
  }
};

IniFile::IniFile() : impl_(std::make_unique<Impl>()) {}
IniFile::~IniFile() = default;
IniFile::IniFile(IniFile&&) noexcept = default;
IniFile& IniFile::operator=(IniFile&&) noexcept = default;

IniFile IniFile::parse(std::string_view bytes) {
  IniFile file;
  Impl& m = *file.impl_;
  m.source.assign(bytes);
  const std::string_view src = m.source;
  // Every header holds a '[': enough buckets for all names at once.
  m.by_name.reserve(static_cast<std::size_t>(std::count(src.begin(), src.end(), '[')));
  Section* current = &m.preamble;
  std::vector<Line*> body;  // of the current section, moved in when it ends
  auto close_section = [&] {
    current->body.assign(body.begin(), body.end());
    body.clear();
  };
  const std::size_t n = src.size();
  // Next CR and next LF at or after `from` (n when there is none); each is
  // searched again only once the scan has passed it.
  auto next = [&src, n](char c, std::size_t from) {
    const void* hit = std::memchr(src.data() + from, c, n - from);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - src.data()) : n;
  };
  std::size_t next_cr = next('\r', 0);
  std::size_t next_lf = next('\n', 0);
  std::size_t pos = 0;
  while (pos < n) {
    if (next_cr < pos) next_cr = next('\r', pos);
    if (next_lf < pos) next_lf = next('\n', pos);
    const std::size_t end = std::min(next_cr, next_lf);
    Eol eol = Eol::kNone;
    if (end < n) {
      // "\r\n" is one terminator; "\n\r" is two, the second ending an empty line.
      if (src[end] == '\n') eol = Eol::kLf;
      else if (end + 1 < n && src[end + 1] == '\n') eol = Eol::kCrLf;
      else eol = Eol::kCr;
    }
    Line* line = m.lines.make();
    line->text = src.substr(pos, end - pos);
    line->eol = eol;
    classify(*line);
    if (line->kind == Kind::kHeader) {
      close_section();
      Section* s = m.section_store.make();
      s->header = line;
      m.append(s);
      current = s;
    } else {
      body.push_back(line);
      if (line->kind == Kind::kKey) ++current->key_lines;
    }
    pos = end + eol_bytes(eol).size();
  }
  close_section();
  return file;
}

std::string IniFile::serialize() const {
  const Impl& m = *impl_;
  std::size_t total = 0;
  auto measure = [&total](const Line* line) { total += line->text.size() + eol_bytes(line->eol).size(); };
  for (const Line* line : m.preamble.body) measure(line);
  for (const Section* s = m.first; s; s = s->next) {
    measure(s->header);
    for (const Line* line : s->body) measure(line);
  }
  std::string out(total, '\0');
  char* at = out.data();
  auto emit = [&at](const Line* line) {
    const std::string_view eol = eol_bytes(line->eol);
    if (!line->text.empty()) std::memcpy(at, line->text.data(), line->text.size());
    at += line->text.size();
    if (!eol.empty()) std::memcpy(at, eol.data(), eol.size());
    at += eol.size();
  };
  for (const Line* line : m.preamble.body) emit(line);
  for (const Section* s = m.first; s; s = s->next) {
    emit(s->header);
    for (const Line* line : s->body) emit(line);
  }
  assert(at == out.data() + out.size() && "serialize measured what it wrote");
  return out;
}

const std::string_view* IniFile::find(std::string_view section, std::string_view key) const {
  const Section* s = impl_->find_section(ini_trim(section));
  if (!s) return nullptr;
  const Line* line = Impl::find_key(*s, ini_trim(key));
  return line ? &line->value : nullptr;
}

bool IniFile::has_section(std::string_view section) const {
  return impl_->find_section(ini_trim(section)) != nullptr;
}

void IniFile::keys(std::string_view section, std::vector<std::string_view>& out) const {
  out.clear();
  const Section* s = impl_->find_section(ini_trim(section));
  if (!s) return;
  out.reserve(s->key_lines);
  for (const Line* line : s->body)
    if (line->kind == Kind::kKey && !line->name.empty()) out.push_back(line->name);
}

void IniFile::sections(std::vector<std::string_view>& out) const {
  out.clear();
  out.reserve(impl_->by_name.size());
  for (const Section* s = impl_->first; s; s = s->next)
    if (!s->header->name.empty()) out.push_back(s->header->name);
}

bool IniFile::set(std::string_view section, std::string_view key, std::string_view value) {
  Impl& m = *impl_;
  const std::string_view name = ini_trim(section);
  const std::string_view k = ini_trim(key);
  const std::string_view v = ini_trim(value);
  // Refused rather than written as Windows would: such a line would break the
  // file into other lines, or read back as another key, a comment or a header.
  if (has_line_break(name) || has_line_break(k) || has_line_break(v)) return false;
  std::string text;
  text.reserve(k.size() + 1 + v.size());
  text.append(k).append(1, '=').append(v);
  if (!reads_back(text, k, v)) return false;

  Section* s = m.find_section(name);
  if (!s) {
    m.add_section(name, std::move(text));
    return true;
  }
  Line* line = Impl::find_key(*s, k);
  if (!line) {
    m.insert_key(*s, std::move(text));
    return true;
  }
  if (line->value == v) return false;
  // The key keeps the spelling the file has; only letters differ from `k`, so
  // the line still reads back as checked above.
  std::string rewritten;
  rewritten.reserve(line->name.size() + 1 + v.size());
  rewritten.append(line->name).append(1, '=').append(v);
  Impl::rewrite(*s, *line, std::move(rewritten));
  return true;
}

bool IniFile::erase_key(std::string_view section, std::string_view key) {
  Section* s = impl_->find_section(ini_trim(section));
  if (!s) return false;
  Line* line = Impl::find_key(*s, ini_trim(key));
  if (!line) return false;
  impl_->remove_key(*s, line);
  return true;
}

bool IniFile::erase_section(std::string_view section) {
  Section* s = impl_->find_section(ini_trim(section));
  if (!s) return false;
  impl_->remove_section(s);
  return true;
}

std::string_view ini_trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && is_blank(text[begin])) ++begin;
  while (end > begin && is_blank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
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
