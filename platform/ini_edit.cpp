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
  if (Line* end = last_line(); end && end->eol == Eol::kNone) end->eol = eol;
  std::string header;
  header.reserve(name.size() + 2);
  header.append(1, '[').append(name).append(1, ']');
  Section* s = section_store.make();
  s->header = new_line(std::move(header), eol);
  s->body.push_back(new_line(std::move(key_line), eol));
  s->key_lines = 1;
  s->stamp = next_stamp();
  absent_stamp = next_stamp();
  append(s);
}

void IniFile::Impl::insert_key(const Section& s, std::string key_line) {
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

void IniFile::Impl::rewrite(const Section& s, Line& line, std::string text) {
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

void IniFile::Impl::remove_key(const Section& s, Line* line) {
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

void IniFile::Impl::remove_section(Section* s) {
  last_found = nullptr;
  absent_stamp = next_stamp();
  if (s->next_same) s->next_same->stamp = next_stamp();  // now the one its name finds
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

}  // namespace bmx
