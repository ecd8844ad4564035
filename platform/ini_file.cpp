// The INI engine: a profile file parsed into physical lines that keep their own
// bytes and terminators, indexed by section and key name, and the in-place edits
// of the profile writes. Ends with the buffer copies of the read functions.
#include "platform/ini_file.hpp"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory_resource>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
  // Names are mostly written the same way everywhere: the bytes first.
  if (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0) return true;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

// Not noexcept on purpose: the standard library then keeps each entry's hash
// code in the table, so a look-up compares codes instead of hashing stored
// names again while it walks a bucket.
struct FoldHash {
  std::size_t operator()(std::string_view s) const {
    // Eight bytes at a time, each word folded (a-z to A-Z) before it is mixed.
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    auto folded = [](std::uint64_t w) {
      const std::uint64_t heptets = w & (0x7F * kOnes);
      const std::uint64_t from_a = heptets + ((0x80 - 'a') * kOnes);  // high bit: at least 'a'
      const std::uint64_t past_z = heptets + ((0x7F - 'z') * kOnes);  // high bit: above 'z'
      const std::uint64_t lower = (from_a ^ past_z) & ~w & (0x80 * kOnes);
      return w - (lower >> 2);  // 0x20 off each small letter
    };
    auto mix = [](std::uint64_t h, std::uint64_t w) {
      h ^= w;
      h *= 0x9E3779B97F4A7C15ull;
      return h ^ (h >> 29);
    };
    std::uint64_t h = 0xCBF29CE484222325ull ^ s.size();
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
      std::uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      h = mix(h, folded(w));
    }
    if (i < s.size()) {
      std::uint64_t w = 0;
      std::memcpy(&w, s.data() + i, s.size() - i);
      h = mix(h, folded(w));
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

// One physical line. `text` views the bytes in the parsed source, or the
// bytes in `owned` once the line has been written; the name and the value are
// places in `text`. Kept small: a store file has a line object per physical line.
struct Line {
  std::string_view text;           // without the terminator
  std::unique_ptr<char[]> owned;   // the bytes `text` views, for a written line
  std::uint32_t name_at = 0;       // header: the section name; key line: the key,
  std::uint32_t name_size = 0;     // at text[name_at, name_at + name_size)
  std::uint32_t name_hash = 0;     // key line: FoldHash of the key (a look-up compares it first)
  std::uint32_t value_at = 0;      // key line: the value, at
  std::uint32_t value_size = 0;    // text[value_at, value_at + value_size)
  Eol eol = Eol::kNone;  // kNone only for a last line without a terminator
  Kind kind = Kind::kBlank;

  [[nodiscard]] std::string_view name() const { return text.substr(name_at, name_size); }
  [[nodiscard]] std::string_view value() const { return text.substr(value_at, value_size); }

  // Makes `bytes` the line's own text (the caller classifies it again).
  void own(std::string_view bytes) {
    auto copy = std::make_unique_for_overwrite<char[]>(bytes.size() ? bytes.size() : 1);
    if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
    text = std::string_view(copy.get(), bytes.size());
    owned = std::move(copy);
  }
};

static_assert(sizeof(Line) <= 48, "a store file has a line object per physical line");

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

// The part of FoldHash a key line keeps.
std::uint32_t key_hash(std::string_view name) { return static_cast<std::uint32_t>(FoldHash{}(name)); }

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

// True when the line `key=value` would be read back as that key and value.
bool reads_back(std::string_view text, std::string_view key, std::string_view value) {
  Line probe;
  probe.text = text;
  classify(probe);
  return probe.kind == Kind::kKey && probe.name() == key && probe.value() == value;
}

bool has_line_break(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

using KeyIndex = std::unordered_map<std::string_view, Line*, FoldHash, FoldEqual>;

// A header and the lines after it up to the next header. The lines before the
// first header form a section without header that no name finds.
//
// A parsed section's body is cut into lines only when it is first used (a
// look-up, a write, a key listing): until then `raw` holds its bytes in the
// source, which is what serialising it writes. A file read once for one key
// is thus not cut into lines everywhere.
struct Section {
  Line* header = nullptr;
  mutable std::vector<Line*> body;
  mutable std::size_t key_lines = 0;
  mutable std::string_view raw;      // the body's bytes while not yet cut into `body`
  mutable bool materialized = true;  // `body` holds the body
  Section* prev = nullptr;  // file order
  Section* next = nullptr;
  Section* next_same = nullptr;  // the next section of the same name
  Section* last_same = nullptr;  // in the first section of a name: the last one
  std::uint64_t stamp = 0;       // IniFile::stamp of the section
  // First key line of each name, built lazily; keys view the lines' text.
  mutable std::unique_ptr<KeyIndex> index;
};

// Stamps come from one counter for every file, so that no two states of a
// section of any file, in this process, carry the same stamp.
std::uint64_t next_stamp() {
  static std::uint64_t counter = 0;
  return ++counter;
}

// The position of the first CR or LF at or after `pos` (the size when there
// is none), sixteen bytes at a time where the processor allows.
std::size_t line_end(std::string_view src, std::size_t pos) {
  const std::size_t n = src.size();
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  while (pos + 16 <= n) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src.data() + pos));
    const int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, cr), _mm_cmpeq_epi8(chunk, lf)));
    if (hits != 0) return pos + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(hits)));
    pos += 16;
  }
#endif
  while (pos < n && src[pos] != '\r' && src[pos] != '\n') ++pos;
  return pos;
}

// Cuts bytes into physical lines: each(begin, text, terminator). A line ends
// at CR LF, CR or LF; "\n\r" is two terminators, the second ending an empty line.
template <class Each>
void split_lines(std::string_view src, Each each) {
  const std::size_t n = src.size();
  std::size_t pos = 0;
  while (pos < n) {
    const std::size_t end = line_end(src, pos);
    Eol eol = Eol::kNone;
    if (end < n) {
      if (src[end] == '\n') eol = Eol::kLf;
      else if (end + 1 < n && src[end + 1] == '\n') eol = Eol::kCrLf;
      else eol = Eol::kCr;
    }
    each(pos, src.substr(pos, end - pos), eol);
    pos = end + eol_bytes(eol).size();
  }
}

// True when the line's first character that is not blank is '[': only such
// a line can be a section header.
bool may_be_header(std::string_view text) {
  for (char c : text) {
    if (c == '[') return true;
    if (!is_blank(c)) return false;
  }
  return false;
}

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
  // Makes the next chunk hold `n` objects at once (a parse knows how many
  // sections it will make): one allocation instead of doubling up to them.
  void reserve(std::size_t n) {
    if (n <= capacity_ - used_) return;
    capacity_ = n;
    chunks_.push_back(std::make_unique<T[]>(capacity_));
    used_ = 0;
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
  mutable Arena<Line> lines;  // a look-up may cut a section into lines
  Arena<Section> section_store;
  Section preamble;
  Section* first = nullptr;  // sections in file order
  Section* last = nullptr;
  // The nodes of by_name come from here: a parse makes one per section, and
  // they go all at once with the file. A removed section's node stays until then.
  std::pmr::monotonic_buffer_resource name_nodes;
  // The first section of each name; the key views its header line.
  std::pmr::unordered_map<std::string_view, Section*, FoldHash, FoldEqual> by_name{&name_nodes};
  // The stamp of a name no section has; new whenever a section is added or removed.
  std::uint64_t absent_stamp = next_stamp();

  Line* new_line(std::string text, Eol eol) {
    Line* line = lines.make();
    line->own(text);
    line->eol = eol;
    classify(*line);
    return line;
  }

  // Links a section with its header at the end of the file and indexes its name.
  void append(Section* s) {
    s->prev = last;
    (last ? last->next : first) = s;
    last = s;
    auto [entry, fresh] = by_name.try_emplace(s->header->name(), s);
    if (fresh) {
      s->last_same = s;
    } else {
      Section* head = entry->second;
      head->last_same->next_same = s;
      head->last_same = s;
    }
  }

  // The section the last look-up found. The store reads several keys of one
  // section in a row and walks the clients in file order, so a look-up is
  // most often for that section or the next one. It is always the first
  // section of its name (what by_name gives), and is forgotten when a section
  // is removed.
  mutable Section* last_found = nullptr;

  Section* find_section(std::string_view name) const {
    if (last_found) {
      if (same_name(last_found->header->name(), name)) return last_found;
      Section* next = last_found->next;
      // Only the first section of a name has last_same set.
      if (next && next->last_same && same_name(next->header->name(), name)) return last_found = next;
    }
    auto it = by_name.find(name);
    if (it == by_name.end()) return nullptr;
    return last_found = it->second;
  }

  // Cuts a section's raw bytes into lines, once; the text does not change,
  // so what it serialises to does not either.
  void materialize(const Section& s) const {
    if (s.materialized) return;
    s.materialized = true;
    split_lines(s.raw, [&](std::size_t, std::string_view text, Eol eol) {
      Line* line = lines.make();
      line->text = text;
      line->eol = eol;
      classify(*line);
      s.body.push_back(line);
      if (line->kind == Kind::kKey) ++s.key_lines;
    });
    s.raw = {};
  }

  Line* find_key(const Section& s, std::string_view key) const {
    materialize(s);
    if (!s.index && s.key_lines > kKeyIndexThreshold) {
      s.index = std::make_unique<KeyIndex>();
      s.index->reserve(s.key_lines);
      for (Line* line : s.body)
        if (line->kind == Kind::kKey) s.index->try_emplace(line->name(), line);
    }
    if (s.index) {
      auto it = s.index->find(key);
      return it == s.index->end() ? nullptr : it->second;
    }
    const std::uint32_t hash = key_hash(key);
    for (Line* line : s.body)
      if (line->kind == Kind::kKey && line->name_hash == hash && same_name(line->name(), key)) return line;
    return nullptr;
  }

  const Line* first_line() const {
    if (!preamble.body.empty()) return preamble.body.front();
    return first ? first->header : nullptr;
  }

  Line* last_line() {
    if (!last) return preamble.body.empty() ? nullptr : preamble.body.back();
    materialize(*last);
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
    s->stamp = absent_stamp = next_stamp();
    append(s);
  }

  // Inserts a key line that no line of the section matches yet, after the
  // section's last key line (after the header when it has none).
  void insert_key(const Section& s, std::string key_line) {
    std::size_t pos = s.body.size();
    while (pos > 0 && s.body[pos - 1]->kind != Kind::kKey) --pos;
    Line* before = pos > 0 ? s.body[pos - 1] : s.header;
    const Eol eol = file_eol();
    if (before->eol == Eol::kNone) before->eol = eol;  // it ended the file
    Line* line = new_line(std::move(key_line), eol);
    s.body.insert(s.body.begin() + static_cast<std::ptrdiff_t>(pos), line);
    ++s.key_lines;
    if (s.index) s.index->try_emplace(line->name(), line);
  }

  // Replaces the text of the section's first line of a key, keeping its terminator.
  static void rewrite(const Section& s, Line& line, std::string text) {
    // Take the index entry out while its key still views the old text.
    KeyIndex::node_type node;
    if (s.index) {
      node = s.index->extract(line.name());
      assert(node && node.mapped() == &line && "index entry of the rewritten key");
    }
    line.own(text);
    classify(line);
    if (node) {
      node.key() = line.name();
      s.index->insert(std::move(node));
    }
  }

  void remove_key(const Section& s, Line* line) {
    auto it = std::find(s.body.begin(), s.body.end(), line);
    assert(it != s.body.end() && "removed key line belongs to its section");
    if (s.index) {
      s.index->erase(line->name());
      // A later duplicate, if any, is now the one found.
      for (auto next = std::next(it); next != s.body.end(); ++next) {
        if ((*next)->kind == Kind::kKey && same_name((*next)->name(), line->name())) {
          s.index->try_emplace((*next)->name(), *next);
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
    last_found = nullptr;
    absent_stamp = next_stamp();
    if (s->next_same) s->next_same->stamp = absent_stamp;  // now the one its name finds
    auto entry = by_name.find(s->header->name());
    assert(entry != by_name.end() && entry->second == s && "only the first of a name is removed");
    if (Section* next = s->next_same) {
      // The next section of that name is found now; the key must view its header.
      next->last_same = s->last_same;
      auto node = by_name.extract(entry);
      node.key() = next->header->name();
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

IniFile IniFile::parse(std::string_view bytes) { return parse_owned(std::string(bytes)); }

IniFile IniFile::parse_owned(std::string&& bytes) {
  IniFile file;
  Impl& m = *file.impl_;
  m.source = std::move(bytes);
  const std::string_view src = m.source;
  // Every header holds a '[': enough buckets for all names at once.
  std::size_t brackets = 0;
  for (const char* p = src.data(); (p = static_cast<const char*>(std::memchr(p, '[', src.data() + src.size() - p)));
       ++p)
    ++brackets;
  m.by_name.reserve(brackets);
  m.section_store.reserve(brackets);
  m.lines.reserve(brackets + 8);  // the headers, and a few lines before the first
  // The lines before the first header are cut at once; a section's body is
  // kept as its bytes (raw) until it is used.
  Section* current = &m.preamble;
  std::size_t body_begin = 0;
  auto close_section = [&](std::size_t end) {
    if (current == &m.preamble) return;
    current->raw = src.substr(body_begin, end - body_begin);
    current->materialized = current->raw.empty();
  };
  split_lines(src, [&](std::size_t begin, std::string_view text, Eol eol) {
    const bool candidate = may_be_header(text);
    if (!candidate && current != &m.preamble) return;
    Line* line = m.lines.make();
    line->text = text;
    line->eol = eol;
    classify(*line);
    if (line->kind == Kind::kHeader) {
      close_section(begin);
      Section* s = m.section_store.make();
      s->header = line;
      s->stamp = m.absent_stamp;
      m.append(s);
      current = s;
      body_begin = begin + text.size() + eol_bytes(eol).size();
    } else if (current == &m.preamble) {
      m.preamble.body.push_back(line);
      if (line->kind == Kind::kKey) ++m.preamble.key_lines;
    } else {
      m.lines.recycle(line);  // part of the section's raw bytes
    }
  });
  close_section(src.size());
  return file;
}

std::string IniFile::serialize() const {
  const Impl& m = *impl_;
  std::size_t total = 0;
  auto measure = [&total](const Line* line) { total += line->text.size() + eol_bytes(line->eol).size(); };
  for (const Line* line : m.preamble.body) measure(line);
  for (const Section* s = m.first; s; s = s->next) {
    measure(s->header);
    total += s->raw.size();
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
    // A section not yet cut into lines is its bytes as they were read.
    if (!s->raw.empty()) {
      std::memcpy(at, s->raw.data(), s->raw.size());
      at += s->raw.size();
    }
    for (const Line* line : s->body) emit(line);
  }
  assert(at == out.data() + out.size() && "serialize measured what it wrote");
  return out;
}

std::optional<std::string_view> IniFile::find(std::string_view section, std::string_view key) const {
  const Section* s = impl_->find_section(ini_trim(section));
  if (!s) return std::nullopt;
  const Line* line = impl_->find_key(*s, ini_trim(key));
  if (!line) return std::nullopt;
  return line->value();
}

std::uint64_t IniFile::stamp(std::string_view section) const {
  const Section* s = impl_->find_section(ini_trim(section));
  return s ? s->stamp : impl_->absent_stamp;
}

bool IniFile::has_section(std::string_view section) const {
  return impl_->find_section(ini_trim(section)) != nullptr;
}

void IniFile::keys(std::string_view section, std::vector<std::string_view>& out) const {
  out.clear();
  const Section* s = impl_->find_section(ini_trim(section));
  if (!s) return;
  impl_->materialize(*s);
  out.reserve(s->key_lines);
  for (const Line* line : s->body)
    if (line->kind == Kind::kKey) out.push_back(line->name());
}

void IniFile::sections(std::vector<std::string_view>& out) const {
  out.clear();
  out.reserve(impl_->by_name.size());
  for (const Section* s = impl_->first; s; s = s->next)
    if (!s->header->name().empty()) out.push_back(s->header->name());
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
  Line* line = m.find_key(*s, k);
  if (!line) {
    m.insert_key(*s, std::move(text));
    s->stamp = next_stamp();
    return true;
  }
  if (line->value() == v) return false;
  s->stamp = next_stamp();
  // The key keeps the spelling the file has; only letters differ from `k`, so
  // the line still reads back as checked above.
  std::string rewritten;
  rewritten.reserve(line->name().size() + 1 + v.size());
  rewritten.append(line->name()).append(1, '=').append(v);
  Impl::rewrite(*s, *line, std::move(rewritten));
  return true;
}

bool IniFile::erase_key(std::string_view section, std::string_view key) {
  Section* s = impl_->find_section(ini_trim(section));
  if (!s) return false;
  Line* line = impl_->find_key(*s, ini_trim(key));
  if (!line) return false;
  impl_->remove_key(*s, line);
  s->stamp = next_stamp();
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

bool ini_header_name(std::string_view line, std::string_view& name) {
  const std::string_view t = ini_trim(line);
  if (t.empty() || t.front() != '[') return false;
  const std::size_t close = t.rfind(']');
  if (close == std::string_view::npos) return false;
  name = ini_trim(t.substr(1, close - 1));
  return true;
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
