// The parsed form behind IniFile, shared by the reading side (ini_file.cpp)
// and the edits (ini_edit.cpp): physical lines and how they classify, sections
// whose bodies are cut into lines at first use, and the arena they live in.
#pragma once
#include <algorithm>
#include <bit>
#include <deque>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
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
// scanned in place by a look-up or a key listing instead of being cut.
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
// The first of `n` such numbers in a row.
std::uint64_t next_stamps(std::uint64_t n);

using KeyIndex = std::unordered_map<std::string_view, Line*, FoldHash, FoldEqual>;

// What a section has beyond its place in the source, made when it is first cut
// into lines, changed, or has a header that is not in the source. Most sections
// of a large file that is read once never get one.
struct Detail {
  Line* header = nullptr;  // a written header, or one whose places the Section cannot hold
  std::vector<Line*> body;
  std::size_t key_lines = 0;
  std::uint64_t stamp = 0;  // 0 while the section keeps the stamp the parse gave it
  // First key line of each name, built lazily; keys view the lines' text.
  std::unique_ptr<KeyIndex> index;
};

// A header and the lines after it up to the next header, as places in the
// parsed source: a store file has one per client, so it is kept to 24 bytes.
// The body's bytes follow the header's terminator (`raw_size` of them) until
// the body is first used (a look-up, a write, a key listing), when they are
// cut into the lines of its Detail; serialising an uncut section writes its
// bytes as they were read. A file read once for one key is thus not cut into
// lines everywhere.
struct Section {
  enum Flag : std::uint8_t {
    kRemoved = 1,      // erased: no name finds it and nothing writes it
    kFirstOfName = 2,  // the section its name finds
    kMayRepeat = 4,    // a later section may have the same name
  };
  std::uint32_t at = 0;         // the header line in the source: its first byte,
  std::uint32_t text_size = 0;  // and its size without the terminator
  std::uint32_t name_size = 0;  // the name, at text[name_at, name_at + name_size)
  mutable std::uint32_t raw_size = 0;  // the body's bytes not yet cut into lines
  mutable std::uint32_t detail = 0;    // 1 + the index of its Detail; 0 when none
  std::uint16_t name_at = 0;
  Eol eol = Eol::kNone;  // the header's terminator
  std::uint8_t flags = 0;
};

static_assert(sizeof(Section) <= 24, "a store file has a section object per client");

// Sections by number in file order, in blocks that never move: the first as
// large as the parse asks for, then small ones for the sections added later.
class SectionStore {
 public:
  void reserve(std::size_t n) {
    if (blocks_.empty() && n > 0) {
      blocks_.push_back(std::make_unique<Section[]>(n));
      first_ = static_cast<std::uint32_t>(n);
    }
  }
  [[nodiscard]] std::uint32_t size() const { return size_; }
  Section& operator[](std::uint32_t i) const {
    if (i < first_) return blocks_[0][i];
    const std::uint32_t j = i - first_;
    return blocks_[(first_ ? 1 : 0) + (j >> kShift)][j & ((1u << kShift) - 1)];
  }
  // A new section at the end; its number.
  std::uint32_t push() {
    const std::uint32_t i = size_;
    if (i >= first_ && ((i - first_) & ((1u << kShift) - 1)) == 0)
      blocks_.push_back(std::make_unique<Section[]>(std::size_t{1} << kShift));
    ++size_;
    return i;
  }

 private:
  static constexpr unsigned kShift = 7;
  std::vector<std::unique_ptr<Section[]>> blocks_;
  std::uint32_t first_ = 0;  // sections in the first block, when it was reserved
  std::uint32_t size_ = 0;
};

// The first section of each name, by number: an open-addressing table of
// (hash, 1 + number) pairs, eight bytes a name. The names themselves are read
// from the sections through `name_of`.
class NameTable {
 public:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  [[nodiscard]] std::size_t size() const { return count_; }

  // Room for `n` names without growing.
  void reserve(std::size_t n) {
    std::size_t cap = 16;
    while (cap * 4 < n * 5) cap *= 2;  // at most 80 % full
    if (cap > slots_.size()) rehash(cap);
  }

  template <class NameOf>
  [[nodiscard]] std::uint32_t find(std::string_view name, std::uint32_t hash, NameOf name_of) const {
    if (slots_.empty()) return kNone;
    for (std::size_t at = home(hash);; at = (at + 1) & mask()) {
      const Slot& slot = slots_[at];
      if (slot.number == 0) return kNone;
      if (slot.hash == hash && same_name(name_of(slot.number - 1), name)) return slot.number - 1;
    }
  }

  // Adds a name no entry has.
  void insert(std::uint32_t hash, std::uint32_t number) {
    if ((count_ + 1) * 5 > slots_.size() * 4) rehash(slots_.empty() ? 16 : slots_.size() * 2);
    std::size_t at = home(hash);
    while (slots_[at].number != 0) at = (at + 1) & mask();
    slots_[at] = {hash, number + 1};
    ++count_;
  }

  // The entry of section `from` now stands for `to` (a section of the same name).
  void replace(std::uint32_t hash, std::uint32_t from, std::uint32_t to) { slots_[slot_of(hash, from)].number = to + 1; }

  void erase(std::uint32_t hash, std::uint32_t number) {
    std::size_t hole = slot_of(hash, number);
    // Moves back the entries after the hole that a probe would no longer reach.
    for (std::size_t at = (hole + 1) & mask(); slots_[at].number != 0; at = (at + 1) & mask()) {
      const std::size_t want = home(slots_[at].hash);
      if (((at - want) & mask()) >= ((at - hole) & mask())) {
        slots_[hole] = slots_[at];
        hole = at;
      }
    }
    slots_[hole] = {};
    --count_;
  }

 private:
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t number = 0;  // 1 + the section's number; 0: empty
  };

  [[nodiscard]] std::size_t mask() const { return slots_.size() - 1; }
  [[nodiscard]] std::size_t home(std::uint32_t hash) const {
    return static_cast<std::size_t>((hash * 0x9E3779B1u) >> (32 - shift_));
  }
  [[nodiscard]] std::size_t slot_of(std::uint32_t hash, std::uint32_t number) const {
    std::size_t at = home(hash);
    while (slots_[at].number != number + 1) at = (at + 1) & mask();
    return at;
  }
  void rehash(std::size_t cap) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(cap, Slot{});
    shift_ = static_cast<unsigned>(std::countr_zero(cap));
    count_ = 0;
    for (const Slot& slot : old)
      if (slot.number != 0) insert(slot.hash, slot.number - 1);
  }

  std::vector<Slot> slots_;  // a power of two of them, or none
  unsigned shift_ = 0;       // log2 of their number
  std::size_t count_ = 0;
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
  using Detail = ini_detail::Detail;
  using Eol = ini_detail::Eol;
  using Kind = ini_detail::Kind;
  using KeyIndex = ini_detail::KeyIndex;
  template <class T>
  using Arena = ini_detail::Arena<T>;
  static constexpr std::uint32_t kNone = ini_detail::NameTable::kNone;

  std::string owned_source;  // the parsed bytes, unless the caller keeps them
  std::string_view source;   // the parsed bytes; unchanged lines view into them
  mutable Arena<Line> lines;  // a look-up may cut a section into lines
  ini_detail::SectionStore sections;  // in file order, removed ones included
  Detail preamble;  // the lines before the first header, which no name finds
  // Details by number; a removed section's goes back to `spare_details`.
  mutable std::deque<Detail> details;
  mutable std::vector<std::uint32_t> spare_details;
  ini_detail::NameTable by_name;
  // Section n keeps the stamp stamp_base + n until it changes (its Detail then
  // holds its stamp); a parse takes one number per section at once.
  std::uint64_t stamp_base = 0;
  // The stamp of a name no section has; new whenever a section is added or removed.
  std::uint64_t absent_stamp = ini_detail::next_stamp();
  std::uint32_t first_live = kNone;  // the first and the last section not removed
  std::uint32_t last_live = kNone;

  [[nodiscard]] Detail* detail_of(const Section& s) const { return s.detail ? &details[s.detail - 1] : nullptr; }

  // The section's Detail, made when it has none.
  Detail& detail(const Section& s) const {
    if (s.detail == 0) {
      if (!spare_details.empty()) {
        s.detail = spare_details.back() + 1;
        spare_details.pop_back();
      } else {
        details.emplace_back();
        s.detail = static_cast<std::uint32_t>(details.size());
      }
    }
    return details[s.detail - 1];
  }

  [[nodiscard]] std::string_view name(const Section& s) const {
    if (s.detail && details[s.detail - 1].header) return details[s.detail - 1].header->name();
    return source.substr(std::size_t{s.at} + s.name_at, s.name_size);
  }
  [[nodiscard]] std::string_view name(std::uint32_t n) const { return name(sections[n]); }

  [[nodiscard]] std::string_view header_text(const Section& s) const {
    if (const Detail* d = detail_of(s); d && d->header) return d->header->text;
    return source.substr(s.at, s.text_size);
  }
  [[nodiscard]] Eol header_eol(const Section& s) const {
    if (const Detail* d = detail_of(s); d && d->header) return d->header->eol;
    return s.eol;
  }
  void set_header_eol(Section& s, Eol eol) {
    if (Detail* d = detail_of(s); d && d->header) d->header->eol = eol;
    else s.eol = eol;
  }

  // The body's bytes not yet cut into lines.
  [[nodiscard]] std::string_view raw(const Section& s) const {
    if (s.raw_size == 0) return {};
    return source.substr(std::size_t{s.at} + s.text_size + ini_detail::eol_bytes(s.eol).size(),
                                           s.raw_size);
  }

  [[nodiscard]] std::uint64_t stamp(std::uint32_t n) const {
    const Detail* d = detail_of(sections[n]);
    return d && d->stamp ? d->stamp : stamp_base + n;
  }
  void restamp(const Section& s) const { detail(s).stamp = ini_detail::next_stamp(); }

  Line* new_line(std::string text, Eol eol) {
    Line* line = lines.make();
    line->own(text);
    line->eol = eol;
    ini_detail::classify(*line);
    return line;
  }

  // Indexes the name of section n, the last one of the file.
  void append(std::uint32_t n) {
    Section& s = sections[n];
    if (first_live == kNone) first_live = n;
    last_live = n;
    const std::string_view key = name(s);
    const std::uint32_t hash = ini_detail::key_hash(key);
    const std::uint32_t first = by_name.find(key, hash, [this](std::uint32_t i) { return name(i); });
    if (first == kNone) {
      s.flags |= Section::kFirstOfName;
      by_name.insert(hash, n);
    } else {
      sections[first].flags |= Section::kMayRepeat;
    }
  }

  // The section the last look-up found. The store reads several keys of one
  // section in a row and walks the clients in file order, so a look-up is
  // most often for that section or the next one. It is always the first
  // section of its name (what by_name gives), and is forgotten when a section
  // is removed.
  mutable std::uint32_t last_found = kNone;

  // The number of the first section of the name; kNone when none has it.
  std::uint32_t find_number(std::string_view key) const {
    if (last_found != kNone) {
      if (ini_detail::same_name(name(last_found), key)) return last_found;
      const std::uint32_t next = last_found + 1;
      if (next < sections.size() && (sections[next].flags & Section::kFirstOfName) &&
          ini_detail::same_name(name(next), key))
        return last_found = next;
    }
    const std::uint32_t n = by_name.find(key, ini_detail::key_hash(key), [this](std::uint32_t i) { return name(i); });
    if (n != kNone) last_found = n;
    return n;
  }
  Section* find_section(std::string_view key) const {
    const std::uint32_t n = find_number(key);
    return n == kNone ? nullptr : &sections[n];
  }

  // Cuts bytes into the lines of a body.
  void cut(Detail& d, std::string_view bytes) const {
    ini_detail::split_lines(bytes, [&](std::size_t, std::string_view text, Eol eol) {
      Line* line = lines.make();
      line->text = text;
      line->eol = eol;
      ini_detail::classify(*line);
      d.body.push_back(line);
      if (line->kind == Kind::kKey) ++d.key_lines;
    });
  }

  // Cuts a section's raw bytes into lines, once; the text does not change,
  // so what it serialises to does not either. The section's Detail.
  Detail& materialize(const Section& s) const {
    Detail& d = detail(s);
    if (s.raw_size != 0) {
      cut(d, raw(s));
      s.raw_size = 0;
    }
    return d;
  }

  Line* find_key(const Section& s, std::string_view key) const {
    Detail& d = materialize(s);
    if (!d.index && d.key_lines > ini_detail::kKeyIndexThreshold) {
      d.index = std::make_unique<KeyIndex>();
      d.index->reserve(d.key_lines);
      for (Line* line : d.body)
        if (line->kind == Kind::kKey) d.index->try_emplace(line->name(), line);
    }
    if (d.index) {
      auto it = d.index->find(key);
      return it == d.index->end() ? nullptr : it->second;
    }
    const std::uint32_t hash = ini_detail::key_hash(key);
    for (Line* line : d.body)
      if (line->kind == Kind::kKey && line->name_hash == hash && ini_detail::same_name(line->name(), key)) return line;
    return nullptr;
  }

  // The first line's terminator; none when the file is empty.
  [[nodiscard]] std::optional<Eol> first_eol() const {
    if (!preamble.body.empty()) return preamble.body.front()->eol;
    if (first_live != kNone) return header_eol(sections[first_live]);
    return std::nullopt;
  }

  // Gives the file's last line the terminator `eol` when it has none.
  void end_last_line(Eol eol) {
    if (last_live == kNone) {
      if (!preamble.body.empty() && preamble.body.back()->eol == Eol::kNone) preamble.body.back()->eol = eol;
      return;
    }
    Section& s = sections[last_live];
    Detail& d = materialize(s);
    if (!d.body.empty()) {
      if (d.body.back()->eol == Eol::kNone) d.body.back()->eol = eol;
    } else if (header_eol(s) == Eol::kNone) {
      set_header_eol(s, eol);
    }
  }

  // The ending for new lines: the file's first one, CR LF when it has none.
  // Only the last line of a file can lack a terminator, so the first line
  // either has one or is the only line.
  Eol file_eol() const {
    const std::optional<Eol> eol = first_eol();
    return (eol && *eol != Eol::kNone) ? *eol : Eol::kCrLf;
  }

  // Reads `bytes` (kept by the caller or in owned_source) into an empty file.
  void parse(std::string_view bytes);

  void add_section(std::string_view name, std::string key_line);

  // Inserts a key line that no line of the section matches yet, after the
  // section's last key line (after the header when it has none).
  void insert_key(Section& s, std::string key_line);

  // Replaces the text of the section's first line of a key, keeping its terminator.
  void rewrite(const Section& s, Line& line, std::string text);

  void remove_key(const Section& s, Line* line);

  // Removes the first section of its name, header and body.
  void remove_section(std::uint32_t n);
};

}  // namespace bmx
