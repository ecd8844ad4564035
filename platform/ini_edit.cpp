// The INI engine's edits: a key written in place or added after its
// section's last key, a section added at the end, a key or section removed;
// every other byte of the file stays as it was.
#include <algorithm>
#include <cassert>
#include <iterator>
#include <string>

#include "platform/ini_file.hpp"
#include "platform/ini_file_impl.hpp"

namespace bmx {
namespace {

using ini_detail::classify;
using ini_detail::Eol;
using ini_detail::Kind;
using ini_detail::Line;
using ini_detail::next_stamp;
using ini_detail::Detail;
using ini_detail::Section;
using ini_detail::same_name;

// True when the line `key=value` would be read back as that key and value.
bool reads_back(std::string_view text, std::string_view key, std::string_view value) {
  Line probe;
  probe.text = text;
  classify(probe);
  return probe.kind == Kind::kKey && probe.name() == key && probe.value() == value;
}

bool has_line_break(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

void IniFile::Impl::add_section(std::string_view name, std::string key_line) {
  const Eol eol = file_eol();
  end_last_line(eol);
  std::string header;
  header.reserve(name.size() + 2);
  header.append(1, '[').append(name).append(1, ']');
  const std::uint32_t n = sections.push();
  Section& s = sections[n];
  Detail& d = detail(s);
  d.header = new_line(std::move(header), eol);
  d.body.push_back(new_line(std::move(key_line), eol));
  d.key_lines = 1;
  d.stamp = next_stamp();
  absent_stamp = next_stamp();
  append(n);
}

void IniFile::Impl::insert_key(Section& s, std::string key_line) {
  Detail& d = materialize(s);
  std::size_t pos = d.body.size();
  while (pos > 0 && d.body[pos - 1]->kind != Kind::kKey) --pos;
  const Eol eol = file_eol();
  // The line before it ended the file.
  if (pos > 0) {
    if (d.body[pos - 1]->eol == Eol::kNone) d.body[pos - 1]->eol = eol;
  } else if (header_eol(s) == Eol::kNone) {
    set_header_eol(s, eol);
  }
  Line* line = new_line(std::move(key_line), eol);
  d.body.insert(d.body.begin() + static_cast<std::ptrdiff_t>(pos), line);
  ++d.key_lines;
  if (d.index) d.index->try_emplace(line->name(), line);
}

void IniFile::Impl::rewrite(const Section& s, Line& line, std::string text) {
  Detail& d = materialize(s);
  // Take the index entry out while its key still views the old text.
  KeyIndex::node_type node;
  if (d.index) {
    node = d.index->extract(line.name());
    assert(node && node.mapped() == &line && "index entry of the rewritten key");
  }
  line.own(text);
  classify(line);
  if (node) {
    node.key() = line.name();
    d.index->insert(std::move(node));
  }
}

void IniFile::Impl::remove_key(const Section& s, Line* line) {
  Detail& d = materialize(s);
  auto it = std::find(d.body.begin(), d.body.end(), line);
  assert(it != d.body.end() && "removed key line belongs to its section");
  if (d.index) {
    d.index->erase(line->name());
    // A later duplicate, if any, is now the one found.
    for (auto next = std::next(it); next != d.body.end(); ++next) {
      if ((*next)->kind == Kind::kKey && same_name((*next)->name(), line->name())) {
        d.index->try_emplace((*next)->name(), *next);
        break;
      }
    }
  }
  d.body.erase(it);
  --d.key_lines;
  lines.recycle(line);
}

void IniFile::Impl::remove_section(std::uint32_t n) {
  Section& s = sections[n];
  assert((s.flags & Section::kFirstOfName) && "only the first of a name is removed");
  last_found = kNone;
  absent_stamp = next_stamp();
  const std::string_view key = name(s);
  const std::uint32_t hash = ini_detail::key_hash(key);
  // The next section of that name, if any, is the one its name finds now.
  std::uint32_t next = kNone;
  if (s.flags & Section::kMayRepeat)
    for (std::uint32_t i = n + 1; i < sections.size() && next == kNone; ++i)
      if (!(sections[i].flags & Section::kRemoved) && same_name(name(i), key)) next = i;
  if (next != kNone) {
    Section& t = sections[next];
    t.flags |= Section::kFirstOfName | Section::kMayRepeat;
    restamp(t);
    by_name.replace(hash, n, next);
  } else {
    by_name.erase(hash, n);
  }
  s.flags = Section::kRemoved;
  s.raw_size = 0;
  if (Detail* d = detail_of(s)) {
    if (d->header) lines.recycle(d->header);
    for (Line* line : d->body) lines.recycle(line);
    *d = Detail();
    spare_details.push_back(s.detail - 1);
    s.detail = 0;
  }
  if (first_live == n) {
    while (first_live < sections.size() && (sections[first_live].flags & Section::kRemoved)) ++first_live;
    if (first_live == sections.size()) first_live = kNone;
  }
  if (last_live == n)
    while (last_live != kNone && (sections[last_live].flags & Section::kRemoved))
      last_live = last_live == 0 ? kNone : last_live - 1;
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
    m.restamp(*s);
    return true;
  }
  if (line->value() == v) return false;
  m.restamp(*s);
  // The key keeps the spelling the file has; only letters differ from `k`, so
  // the line still reads back as checked above.
  std::string rewritten;
  rewritten.reserve(line->name().size() + 1 + v.size());
  rewritten.append(line->name()).append(1, '=').append(v);
  m.rewrite(*s, *line, std::move(rewritten));
  return true;
}

bool IniFile::erase_key(std::string_view section, std::string_view key) {
  Section* s = impl_->find_section(ini_trim(section));
  if (!s) return false;
  Line* line = impl_->find_key(*s, ini_trim(key));
  if (!line) return false;
  impl_->remove_key(*s, line);
  impl_->restamp(*s);
  return true;
}

bool IniFile::erase_section(std::string_view section) {
  const std::uint32_t n = impl_->find_number(ini_trim(section));
  if (n == Impl::kNone) return false;
  impl_->remove_section(n);
  return true;
}

}  // namespace bmx
