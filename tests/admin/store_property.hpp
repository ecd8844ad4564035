// The round-trip property of the client and group store, as one body for the
// fuzz target and the fixed-seed test: whatever the store writes reads back
// as the same value through every read path, or is refused before anything is
// written. Input bytes decode into a few writes with awkward names and values.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "admin/api.hpp"
#include "admin/names.hpp"
#include "admin/store.hpp"
#include "platform/call_scope.hpp"
#include "platform/host.hpp"
#include "platform/ini_cache.hpp"
#include "platform/profile.hpp"

namespace bmx::test::store_property {

// ---- The scratch installation.

inline void put_file(const std::filesystem::path& p, std::string_view bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The store layout under `root`: WIN.INI maps L: to local and S: to share;
// L:\BRIMAX.INI names the shared home S:\BRIMAX, whose Brimax.INI names the
// clients directory. `root` becomes the Windows directory.
inline void install_scratch(const std::filesystem::path& root) {
  put_file(root / "share" / "BRIMAX" / "Brimax.INI",
           "[Shared Brimax]\r\nSHARED_BRIMAX_HOME=F:\\BRIMAX\r\nCLIENTS_DIR=F:\\BRIMAX\\CLIENTS\r\n");
  std::filesystem::create_directories(root / "share" / "BRIMAX" / "BMXINST");
  std::filesystem::create_directories(root / "share" / "BRIMAX" / "CLIENTS");
  put_file(root / "local" / "BRIMAX.INI", "[Shared Brimax]\r\nSHARED_BRIMAX_HOME=S:\\BRIMAX\r\n");
  put_file(root / "WIN.INI", "[Brimax]\r\nBMX_CONFIG=L:\\BRIMAX.INI\r\n[Drives]\r\nL=" + (root / "local").string() +
                                 "\r\nS=" + (root / "share").string() + "\r\n");
  host_set_windows_dir(root.string());
}

// The two files the property writes, as DOS paths.
inline const char* const kFiles[] = {"S:\\BRIMAX\\bmxinst\\groupst.INI", "S:\\BRIMAX\\bmxinst\\clientst.INI"};

// ---- Printable descriptions.

// Bytes outside 0x20-0x7E as \xNN, backslash doubled, and runs of one byte
// longer than 8 as {c*N}, so a name of a thousand bytes stays readable.
inline std::string escaped(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    std::size_t run = 1;
    while (i + run < s.size() && s[i + run] == s[i]) ++run;
    std::string one;
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '\\')
      one = "\\\\";
    else if (c == '"')
      one = "\\\"";
    else if (c >= 0x20 && c < 0x7f)
      one = std::string(1, static_cast<char>(c));
    else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      one = hex;
    }
    if (run > 8) {
      out += "{" + one + "*" + std::to_string(run) + "}";
      i += run;
    } else {
      out += one;
      ++i;
    }
  }
  return out + "\" (" + std::to_string(s.size()) + " bytes)";
}

// ---- The decoder: every input byte sequence is a valid case.

class Decoder {
 public:
  Decoder(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  // The next byte, 0 once the input is used up.
  unsigned byte() { return at_ < size_ ? data_[at_++] : 0u; }
  unsigned below(unsigned n) { return byte() % n; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Bytes the INI files and the store treat specially.
inline constexpr char kAwkward[] = {']',  '[',  '"',    '\'',   ' ',    '\t',   '=',    ';',    ',', '\r',
                                    '\n', '\0', '\x1a', '\xff', '\x80', '\xe9', '\x0b', '\x0c', 'A', 'z'};

// A text of a length picked from the classes that matter (empty, short,
// around 1022, up to 1100), filled with one letter, with a few awkward bytes
// put at either end or inside.
inline std::string decode_text(Decoder& in, bool value) {
  static constexpr std::size_t kShort[] = {1, 2, 3, 5, 12};
  std::size_t len = 0;
  const unsigned cls = in.below(16);
  if (cls == 0)
    len = 0;
  else if (cls <= 8)
    len = kShort[in.below(5)];
  else if (cls <= 10)
    len = 100 + in.below(200);
  else if (cls <= 13)
    len = (value ? 1018 : 1016) + in.below(14);  // 1016..1031
  else
    len = 1000 + in.below(101);
  const char fill = static_cast<char>("aBxQ7"[in.below(5)]);
  std::string text(len, fill);
  if (len == 0) return text;
  static constexpr unsigned kSpecials[] = {0, 0, 0, 1, 1, 1, 2, 3};
  const unsigned specials = kSpecials[in.below(8)];
  for (unsigned k = 0; k < specials; ++k) {
    const char c = kAwkward[in.below(sizeof kAwkward)];
    std::size_t pos = 0;
    switch (in.below(5)) {
      case 0: pos = 0; break;
      case 1: pos = len - 1; break;
      case 2: pos = len > 1 ? 1 : 0; break;
      case 3: pos = len > 1 ? len - 2 : 0; break;
      default: pos = (in.byte() * 131u) % len; break;
    }
    text[pos] = c;
  }
  return text;
}

// A comma text: a few names of mixed lengths, the last one possibly sized so
// that the whole text has one of the lengths around an entry's limit or over
// two or three entries.
inline std::string decode_list(Decoder& in) {
  const unsigned count = 1 + in.below(6);
  std::vector<std::string> names;
  for (unsigned i = 0; i < count; ++i) {
    std::string name;
    switch (in.below(6)) {
      case 0: name = ""; break;
      case 1: name = std::string(1 + in.below(6), static_cast<char>('A' + i)); break;
      case 2: name = std::string(10 + in.below(40), static_cast<char>('a' + i)); break;
      case 3: name = std::string(200 + in.below(400), static_cast<char>('K' + i)); break;
      default: name = decode_text(in, true); break;
    }
    names.push_back(std::move(name));
  }
  if (in.below(2) == 0) {
    static constexpr std::size_t kTotals[] = {1021, 1022, 1023, 1024, 1500, 2045, 2046, 2047, 3000};
    const std::size_t total = kTotals[in.below(9)];
    std::string head;
    for (std::size_t i = 0; i + 1 < names.size(); ++i) head += names[i] + ",";
    if (head.size() < total) names.back() = std::string(total - head.size(), 'Z');
  }
  return admin::comma_join(names);
}

// ---- The model of what the store holds.

struct Entry {
  int file = 0;
  std::string section;           // as first written: the header's spelling
  std::string key;               // a plain key, or the count key of a list
  const char* prefix = nullptr;  // the list's entry prefix; null for a plain key
  std::string value;             // the empty text for a deleted key
};

class Model {
 public:
  // Records a write that succeeded; the first value written to a section
  // makes its header, spelt as that write spelt the name.
  void wrote(int file, const std::string& section, const std::string& key, const char* prefix,
             const std::string& value) {
    if (!value.empty() && !header(file, section)) headers_.push_back(Header{file, section});
    for (Entry& e : entries_)
      if (e.file == file && admin::names_equal(e.section, section) && admin::names_equal(e.key, key)) {
        e.value = value;
        return;
      }
    entries_.push_back(Entry{file, section, key, prefix, value});
  }
  const std::vector<Entry>& entries() const { return entries_; }
  // The header's spelling; null while no value was written to the section.
  const std::string* header(int file, std::string_view section) const {
    for (const Header& h : headers_)
      if (h.file == file && admin::names_equal(h.name, section)) return &h.name;
    return nullptr;
  }

 private:
  struct Header {
    int file;
    std::string name;
  };
  std::vector<Entry> entries_;
  std::vector<Header> headers_;
};

// ---- The reads.

inline std::string file_bytes(int file, bool& present) {
  const std::string host = host_path(kFiles[file]);
  std::ifstream in(host, std::ios::binary);
  present = static_cast<bool>(in);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A zero-separated list (each name ended by a zero byte) as names.
inline std::vector<std::string> split_zero_list(const char* buffer, std::size_t count) {
  std::vector<std::string> names;
  std::string_view text(buffer, count);
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t end = text.find('\0', pos);
    if (end == std::string_view::npos) end = text.size();
    names.emplace_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return names;
}

inline constexpr std::size_t kListBuffer = 1 << 16;

// A list read through profile_get alone, entry by entry (the store's own
// read may answer from the text it kept).
inline std::string list_by_profile(const Entry& e, std::string& problem) {
  char buf[1023];
  const Status st = profile_get(e.key.c_str(), kFiles[e.file], e.section.c_str(), buf, sizeof buf, "windows");
  if (st == kNotFound) return "";
  if (st != kOk) {
    problem = "profile_get of the count gave " + std::to_string(st);
    return "";
  }
  unsigned long count = 0;
  if (!admin::parse_list_count(buf, count) || count > 100) {
    problem = "the count " + escaped(buf) + " is no small number";
    return "";
  }
  std::string text;
  for (unsigned long n = 1; n <= count; ++n) {
    const std::string key = e.prefix + std::to_string(n);
    const Status entry = profile_get(key.c_str(), kFiles[e.file], e.section.c_str(), buf, sizeof buf, "windows");
    if (entry != kOk) {
      problem = "profile_get of " + key + " gave " + std::to_string(entry);
      return "";
    }
    if (n > 1) text += ',';
    text += buf;
  }
  return text;
}

// The first way the store's reads disagree with the model; empty when none.
// `scoped`: the reads run as one API call, which checks each file and path
// once (and costs far fewer file system calls).
inline std::string check_reads(const Model& model, const char* when, bool scoped = true) {
  std::optional<CallScope> call;
  if (scoped) call.emplace();
  const std::string at = std::string(" (") + when + ")";
  for (const Entry& e : model.entries()) {
    const std::string where = std::string(kFiles[e.file]) + " [" + escaped(e.section) + "] " + e.key + at;
    std::string got;
    Status st = e.prefix ? admin::numbered_list_read(kFiles[e.file], e.section, e.key.c_str(), e.prefix, got)
                         : admin::section_key_read(kFiles[e.file], e.section, e.key, got);
    if (st != kOk) return "the store's read of " + where + " gave " + std::to_string(st);
    if (got != e.value) return "the store's read of " + where + " gave " + escaped(got) + ", not " + escaped(e.value);
    if (e.prefix) {
      std::string problem;
      got = list_by_profile(e, problem);
      if (!problem.empty()) return problem + " for " + where;
      if (got != e.value)
        return "the list by profile_get of " + where + " is " + escaped(got) + ", not " + escaped(e.value);
    } else {
      char buf[1023];
      st = profile_get(e.key.c_str(), kFiles[e.file], e.section.c_str(), buf, sizeof buf, "windows");
      const Status want = e.value.empty() ? kNotFound : kOk;
      if (st != want || std::string(buf) != e.value)
        return "profile_get of " + where + " gave " + std::to_string(st) + " " + escaped(buf) + ", not " +
               escaped(e.value);
    }
    // The key listing holds a written key once and a deleted one not at all.
    if (model.header(e.file, e.section)) {
      std::vector<char> list(kListBuffer);
      std::size_t count = 0;
      st = profile_get("", kFiles[e.file], e.section.c_str(), list.data(), list.size(), "windows", &count);
      // A section whose every key was deleted lists nothing: 6.
      if (st == kNotFound)
        count = 0;
      else if (st != kOk)
        return "the key listing of " + where + " gave " + std::to_string(st);
      std::size_t seen = 0;
      for (const std::string& k : split_zero_list(list.data(), count)) seen += admin::names_equal(k, e.key) ? 1 : 0;
      if (seen != (e.value.empty() ? 0u : 1u))
        return "the key listing of " + where + " lists the key " + std::to_string(seen) + " times";
    }
  }
  // The section listings, both forms: every section with a value once, by
  // its header's spelling; every listed name finds a section the model knows.
  for (int file = 0; file < 2; ++file) {
    std::vector<std::string> names;
    Status st = admin::section_names(kFiles[file], names);
    if (st != kOk) return std::string("section_names of ") + kFiles[file] + " gave " + std::to_string(st) + at;
    std::vector<char> list(kListBuffer);
    std::size_t count = 0;
    bool present = false;
    (void)file_bytes(file, present);
    st = profile_sections(kFiles[file], list.data(), list.size(), &count);
    const bool any = present || !names.empty();
    if (any && st != kOk)
      return std::string("profile_sections of ") + kFiles[file] + " gave " + std::to_string(st) + at;
    if (any && split_zero_list(list.data(), count) != names)
      return std::string("profile_sections and section_names of ") + kFiles[file] + " differ" + at;
    for (const std::string& name : names) {
      const std::string* spelling = model.header(file, name);
      if (!spelling)
        return std::string("the listing of ") + kFiles[file] + " names " + escaped(name) + ", never written" + at;
      std::size_t same = 0;
      for (const std::string& other : names) same += admin::names_equal(other, name) ? 1 : 0;
      if (same != 1)
        return std::string("the listing of ") + kFiles[file] + " names " + escaped(name) + " " + std::to_string(same) +
               " times" + at;
      if (*spelling != name)
        return std::string("the listing of ") + kFiles[file] + " names " + escaped(name) + ", written as " +
               escaped(*spelling) + at;
    }
    for (const Entry& e : model.entries()) {
      if (e.file != file || !model.header(file, e.section)) continue;
      bool listed = false;
      for (const std::string& name : names) listed = listed || admin::names_equal(name, e.section);
      if (!listed) return std::string("the listing of ") + kFiles[file] + " lacks " + escaped(e.section) + at;
    }
  }
  return "";
}

// ---- The operations.

inline constexpr const char* kPlainKeys[] = {"ROLE", "EXE_HOME", "SELECTION", "OS", "OSVER", "NOTE"};

// What the store's contract promises to store (names.hpp, store.hpp): a
// write that passes these must succeed.
inline bool trimmed(char c) { return c == ' ' || (c >= 0x09 && c <= 0x0d) || c == 0x1a; }
inline bool name_promised(const std::string& n) {
  return !n.empty() && n.size() <= 1022 && !trimmed(n.front()) && !trimmed(n.back()) &&
         n.find_first_of(std::string_view("\r\n\0,", 4)) == std::string::npos;
}
inline bool value_promised(const std::string& v) {
  return v.size() <= 1022 && v.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}
// Lists with an empty name may be refused too: one that would be an entry
// by itself cannot be stored.
inline bool list_promised(const std::string& text) {
  if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) return false;
  for (const std::string& n : admin::comma_split(text))
    if (n.size() > 1022 || n.empty()) return false;
  return true;
}

class Case {
 public:
  // `api`: some cases go through the administration API (admin_init done).
  Case(Decoder& in, bool api) : in_(in), api_(api) {}

  // Runs the decoded operations; the first violation, or the empty text.
  std::string run() {
    if (api_ && in_.below(4) == 0) return run_api();
    const unsigned ops = 1 + in_.below(6);
    for (unsigned i = 0; i < ops && !in_.done(); ++i) {
      std::string problem = step();
      if (!problem.empty()) return "operation " + std::to_string(i + 1) + ": " + problem;
    }
    if (ini_flush_all() != kOk) return "the final flush failed";
    ini_cache_clear();
    return check_reads(model_, "at the end, read afresh", false);
  }

 private:
  // A section name: a new text, or one used before, possibly in another case.
  std::string section_name() {
    if (!used_.empty() && in_.below(3) == 0) {
      std::string name = used_[in_.below(static_cast<unsigned>(used_.size()))];
      if (in_.below(2) == 0)
        for (char& c : name)
          if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) c ^= 0x20;
      return name;
    }
    std::string name = decode_text(in_, false);
    used_.push_back(name);
    return name;
  }

  // One write, decoded whole before it runs.
  struct Op {
    unsigned kind = 0;  // 0 group_write, 1 section_key_write, 2 numbered_list_write
    int file = 0;
    std::string section;
    admin::GroupRecord record;
    const char* key = nullptr;     // the plain key, or the list's count key
    const char* prefix = nullptr;  // the list's entry prefix
    std::string value;             // the plain value or the comma text
    bool name_ok = true;           // the name and the values are ones the store promises to hold
    bool values_ok = true;
  };

  Op decode_op() {
    Op op;
    op.kind = in_.below(3);
    op.file = op.kind == 0 ? 0 : static_cast<int>(in_.below(2));
    op.section = section_name();
    op.name_ok = name_promised(op.section);
    if (op.kind == 0) {
      op.record.name = op.section;
      for (std::string* f : {&op.record.role, &op.record.exe_home, &op.record.selection, &op.record.os}) {
        *f = in_.below(3) == 0 ? std::string() : decode_text(in_, true);
        op.values_ok = op.values_ok && value_promised(*f);
      }
      op.record.products = in_.below(4) == 0 ? std::string() : decode_list(in_);
      op.values_ok = op.values_ok && list_promised(op.record.products);
    } else if (op.kind == 1) {
      op.key = kPlainKeys[in_.below(6)];
      op.value = in_.below(5) == 0 ? std::string() : decode_text(in_, true);
      op.values_ok = value_promised(op.value);
    } else {
      const bool products = in_.below(2) == 0;
      op.key = products ? "NUMPRODL" : "NUMCONFL";
      op.prefix = products ? "PRODUCTL" : "CONFL";
      op.value = in_.below(6) == 0 ? std::string() : decode_list(in_);
      op.values_ok = list_promised(op.value);
    }
    return op;
  }

  static std::string describe(const Op& op) {
    std::string what = std::string(kFiles[op.file]) + " ";
    if (op.kind == 0) {
      const admin::GroupRecord& r = op.record;
      return what + "group_write [" + escaped(r.name) + "] role " + escaped(r.role) + " exe_home " +
             escaped(r.exe_home) + " selection " + escaped(r.selection) + " os " + escaped(r.os) + " products " +
             escaped(r.products);
    }
    return what + (op.kind == 1 ? "section_key_write [" : "numbered_list_write [") + escaped(op.section) + "] " +
           op.key + " " + escaped(op.value);
  }

  // Runs the write and records it in the model when it succeeds; the
  // record's own read must give the record back.
  std::string execute(const Op& op, Status& st) {
    const char* file = kFiles[op.file];
    if (op.kind == 0) {
      const admin::GroupRecord& r = op.record;
      st = admin::group_write(file, r);
      if (st != kOk) return "";
      model_.wrote(op.file, op.section, "ROLE", nullptr, r.role);
      model_.wrote(op.file, op.section, "EXE_HOME", nullptr, r.exe_home);
      model_.wrote(op.file, op.section, "SELECTION", nullptr, r.selection);
      model_.wrote(op.file, op.section, "OS", nullptr, r.os);
      model_.wrote(op.file, op.section, "NUMPRODL", "PRODUCTL", r.products);
      admin::GroupRecord back;
      back.name = op.section;
      const Status rs = admin::group_read(file, back);
      if (rs != kOk) return "group_read gave " + std::to_string(rs);
      if (back.role != r.role || back.exe_home != r.exe_home || back.selection != r.selection || back.os != r.os ||
          back.products != r.products)
        return "group_read gave role " + escaped(back.role) + " exe_home " + escaped(back.exe_home) + " selection " +
               escaped(back.selection) + " os " + escaped(back.os) + " products " + escaped(back.products);
      return "";
    }
    st = op.kind == 1 ? admin::section_key_write(file, op.section, op.key, op.value)
                      : admin::numbered_list_write(file, op.section, op.value, op.key, op.prefix);
    if (st == kOk) model_.wrote(op.file, op.section, op.key, op.prefix, op.value);
    return "";
  }

  std::string step() {
    const Op op = decode_op();
    const bool afresh = in_.below(2) == 0;  // read back from the bytes on disk too
    // Half the steps run as one API call does, trusting what it checked once.
    std::optional<CallScope> call;
    if (in_.below(2) == 0) call.emplace();

    // The bytes on disk before a write that may be refused (a refusal of any
    // other write is a violation by itself, and needs no flush).
    const bool may_refuse = !op.name_ok || !op.values_ok;
    bool present_before = false;
    std::string before;
    if (may_refuse) {
      if (ini_flush_all() != kOk) return "a flush before the write failed";
      before = file_bytes(op.file, present_before);
    }

    Status st = kOk;
    std::string problem = execute(op, st);
    if (!problem.empty()) return describe(op) + ": " + problem;
    if (st == kOk) {
      problem = check_reads(model_, "held in memory");
      if (problem.empty() && afresh) {
        if (ini_flush_all() != kOk) return describe(op) + ": the flush failed";
        ini_cache_clear();
        problem = check_reads(model_, "read afresh");
      }
      return problem.empty() ? "" : describe(op) + ": " + problem;
    }
    if (st != kNoRecord && st != kMalformed) return describe(op) + ": refused with " + std::to_string(st);
    if (!may_refuse) return describe(op) + ": refused with " + std::to_string(st) + " what it promises to store";
    if (st == kNoRecord && op.name_ok) return describe(op) + ": 98 for a name it promises to store";
    if (st == kMalformed && op.values_ok) return describe(op) + ": 7 for values it promises to store";
    if (ini_flush_all() != kOk) return describe(op) + ": the flush after a refusal failed";
    bool present_after = false;
    const std::string after = file_bytes(op.file, present_after);
    if (present_after != present_before || after != before) return describe(op) + ": refused, yet the file changed";
    return "";
  }

  // ---- Through the API: configuration_set inside edit_begin ... edit_commit,
  // read back by configuration_get and configurations_get from groups.INI.

  struct Stored {
    admin::GroupRecord record;
    std::vector<std::string> products;
  };

  std::string run_api() {
    std::vector<Stored> stored;  // every configuration set, as the API stored it
    std::string message;
    const unsigned ops = 1 + in_.below(4);
    for (unsigned i = 0; i < ops && !in_.done(); ++i) {
      Stored want;
      admin::GroupRecord& r = want.record;
      r.name = section_name();
      for (std::string* f : {&r.role, &r.exe_home, &r.selection, &r.os})
        *f = in_.below(3) == 0 ? std::string() : decode_text(in_, true);
      if (in_.below(4) != 0) want.products = admin::comma_split(decode_list(in_));
      // A name holding a comma, which a comma text cannot keep whole.
      if (want.products.size() >= 2 && in_.below(6) == 0) {
        want.products[0] += "," + want.products[1];
        want.products.erase(want.products.begin() + 1);
      }
      r.products = admin::comma_join(want.products);
      bool products_ok = list_promised(r.products);
      for (const std::string& p : want.products) products_ok = products_ok && p.find(',') == std::string::npos;
      const bool ok = name_promised(r.name) && !admin::names_equal(r.name, admin::kNewClients) &&
                      value_promised(r.role) && value_promised(r.exe_home) && value_promised(r.selection) &&
                      value_promised(r.os) && products_ok;
      const std::string what = "operation " + std::to_string(i + 1) + ": configuration_set [" + escaped(r.name) +
                               "] role " + escaped(r.role) + " exe_home " + escaped(r.exe_home) + " selection " +
                               escaped(r.selection) + " os " + escaped(r.os) + " products " + escaped(r.products);
      if (admin::edit_begin(message) != kOk) return what + ": edit_begin failed: " + message;
      const Status st = admin::configuration_set(r.name, want.products, r.role, r.exe_home, r.selection, r.os, message);
      if (st != kOk) {
        admin::edit_end();
        if (ok) return what + ": refused with " + std::to_string(st) + " what it promises to store";
        if (st != kNoRecord && st != kMalformed && !(st == kFailure && admin::names_equal(r.name, admin::kNewClients)))
          return what + ": refused with " + std::to_string(st);
        continue;
      }
      if (admin::edit_commit(message) != kOk) return what + ": edit_commit failed: " + message;
      // A configuration equal but for case is left as it was stored.
      Stored* old = nullptr;
      for (Stored& s : stored)
        if (admin::names_equal(s.record.name, r.name)) old = &s;
      // A record without any value writes nothing, and makes no section.
      const bool empty =
          r.role.empty() && r.exe_home.empty() && r.selection.empty() && r.os.empty() && r.products.empty();
      if (!old) {
        if (!empty) stored.push_back(want);
      } else if (!admin::group_equal(&old->record, &r)) {
        old->record = admin::GroupRecord{old->record.name, r.role, r.exe_home, r.selection, r.products, r.os};
        old->products = want.products;
      }
      std::string problem = check_api(stored);
      if (problem.empty() && in_.below(2) == 0) {
        if (ini_flush_all() != kOk) return what + ": the flush failed";
        ini_cache_clear();
        problem = check_api(stored);
      }
      if (!problem.empty()) return what + ": " + problem;
    }
    return "";
  }

  static std::string check_api(const std::vector<Stored>& stored) {
    std::string message;
    std::vector<std::string> names;
    if (admin::configurations_get(names, message) != kOk) return "configurations_get failed: " + message;
    for (const Stored& s : stored) {
      const admin::GroupRecord& r = s.record;
      std::size_t listed = 0;
      for (const std::string& n : names) listed += n == r.name ? 1 : 0;
      if (listed != 1) return "configurations_get lists " + escaped(r.name) + " " + std::to_string(listed) + " times";
      admin::GroupRecord got;
      std::vector<std::string> products;
      if (admin::configuration_get(r.name, products, got.role, got.exe_home, got.selection, got.os, message) != kOk)
        return "configuration_get of " + escaped(r.name) + " failed: " + message;
      got.products = admin::comma_join(products);
      if (got.role != r.role || got.exe_home != r.exe_home || got.selection != r.selection || got.os != r.os ||
          products != s.products)
        return "configuration_get of " + escaped(r.name) + " gave role " + escaped(got.role) + " exe_home " +
               escaped(got.exe_home) + " selection " + escaped(got.selection) + " os " + escaped(got.os) +
               " products " + escaped(got.products) + " (" + std::to_string(products.size()) + " names, not " +
               std::to_string(s.products.size()) + ")";
    }
    return "";
  }

  Decoder& in_;
  bool api_;
  Model model_;
  std::vector<std::string> used_;
};

// Empties the store files and the cache: every case starts from no file.
inline void reset_store() {
  ini_cache_clear();
  for (const char* f : {kFiles[0], kFiles[1], "S:\\BRIMAX\\bmxinst\\groups.INI", "S:\\BRIMAX\\bmxinst\\clients.INI"}) {
    std::error_code ec;
    std::filesystem::remove(host_path(f), ec);
  }
}

// One case of the property: the first violation, or the empty text. `api`:
// a quarter of the cases go through the administration API, which needs
// admin_init and the message files.
inline std::string run_case(const std::uint8_t* data, std::size_t size, bool api = false) {
  reset_store();
  Decoder in(data, size);
  return Case(in, api).run();
}

}  // namespace bmx::test::store_property
