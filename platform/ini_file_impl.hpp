// The parsed form behind IniFile, shared by the reading side (ini_file.cpp)
// and the edits (ini_edit.cpp): physical lines and how they classify, sections
// whose bodies are cut into lines at first use, and the arena they live in.
#pragma once
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/ini_file.hpp"
#include "platform/text.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bmx {
namespace ini_detail {

// A section with more key lines than this gets a hash index of its keys at its
// first look-up; smaller ones are scanned, which is faster for them.
constexpr std::size_t kKeyIndexThreshold = 8;
// A section body of at most this many bytes that is not cut into lines yet is
// scanned in place by a look-up instead of being cut.
constexpr std::size_t kScanInPlaceBytes = 1024;

inline bool is_blank(char c) { return is_ini_blank(c); }

// Names match with A-Z folded only; every other byte stands for itself.
inline bool same_name(std::string_view a, std::string_view b) { return equal_folded(a, b); }

using FoldHash = FoldedHash;
using FoldEqual = FoldedEqual;

enum class Kind : unsigned char { kBlank, kComment, kText, kKey, kHeader };
enum class Eol : unsigned char { kNone, kCrLf, kCr, kLf };

inline std::string_view eol_bytes(Eol eol) {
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

// The part of FoldHash a key line keeps.
inline std::uint32_t key_hash(std::string_view name) { return static_cast<std::uint32_t>(FoldHash{}(name)); }

// Classifies the line by its text: kind, and the places of its name and value.
void classify(Line& line);

// A number no state of a section of any file in this process had before.
std::uint64_t next_stamp();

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

// The position of the first CR or LF at or after `pos` (the size when there
// is none), sixteen bytes at a time where the processor allows.
inline std::size_t line_end(std::string_view src, std::size_t pos) {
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

}  // namespace ini_detail

struct IniFile::Impl {
  using Line = ini_detail::Line;
  using Section = ini_detail::Section;
  using Eol = ini_detail::Eol;
  using Kind = ini_detail::Kind;
  using KeyIndex = ini_detail::KeyIndex;
  template <class T>
  using Arena = ini_detail::Arena<T>;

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
  std::pmr::unordered_map<std::string_view, Section*, ini_detail::FoldHash, ini_detail::FoldEqual> by_name{&name_nodes};
  // The stamp of a name no section has; new whenever a section is added or removed.
  std::uint64_t absent_stamp = ini_detail::next_stamp();

  Line* new_line(std::string text, Eol eol) {
    Line* line = lines.make();
    line->own(text);
    line->eol = eol;
    ini_detail::classify(*line);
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
      if (ini_detail::same_name(last_found->header->name(), name)) return last_found;
      Section* next = last_found->next;
      // Only the first section of a name has last_same set.
      if (next && next->last_same && ini_detail::same_name(next->header->name(), name)) return last_found = next;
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
    ini_detail::split_lines(s.raw, [&](std::size_t, std::string_view text, Eol eol) {
      Line* line = lines.make();
      line->text = text;
      line->eol = eol;
      ini_detail::classify(*line);
      s.body.push_back(line);
      if (line->kind == Kind::kKey) ++s.key_lines;
    });
    s.raw = {};
  }

  Line* find_key(const Section& s, std::string_view key) const {
    materialize(s);
    if (!s.index && s.key_lines > ini_detail::kKeyIndexThreshold) {
      s.index = std::make_unique<KeyIndex>();
      s.index->reserve(s.key_lines);
      for (Line* line : s.body)
        if (line->kind == Kind::kKey) s.index->try_emplace(line->name(), line);
    }
    if (s.index) {
      auto it = s.index->find(key);
      return it == s.index->end() ? nullptr : it->second;
    }
    const std::uint32_t hash = ini_detail::key_hash(key);
    for (Line* line : s.body)
      if (line->kind == Kind::kKey && line->name_hash == hash && ini_detail::same_name(line->name(), key)) return line;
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

  void add_section(std::string_view name, std::string key_line);

  // Inserts a key line that no line of the section matches yet, after the
  // section's last key line (after the header when it has none).
  void insert_key(const Section& s, std::string key_line);

  // Replaces the text of the section's first line of a key, keeping its terminator.
  static void rewrite(const Section& s, Line& line, std::string text);

  void remove_key(const Section& s, Line* line);

  // Removes the first section of its name, header and body.
  void remove_section(Section* s);
};

}  // namespace bmx
