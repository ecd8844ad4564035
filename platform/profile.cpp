// Profiles: the host-variant check and the dispatch of profile_get,
// profile_set and profile_sections to WIN.INI, ".ini" files (the INI engine)
// or text configuration files.
#include "platform/profile.hpp"

#include <array>
#include <cstring>
#include <string>

#include "platform/call_scope.hpp"
#include "platform/host.hpp"
#include "platform/ini_cache.hpp"
#include "platform/paths.hpp"
#include "platform/text.hpp"
#include "platform/textconf.hpp"

namespace bmx {
namespace {

constexpr const char* kDefaultSection = "Brimax";

bool is_empty(const char* s) { return !s || !*s; }

// A text that would split into other lines of the file if written.
bool breaks_line(const char* s) { return s && std::strpbrk(s, "\r\n") != nullptr; }

bool is_blank(char c) { return c == ' ' || (c >= 0x09 && c <= 0x0d) || c == 0x1a; }

// True when a key (or section name) written to a .ini file reads back as
// itself: no blanks at either end (they are trimmed), and for a key no "="
// (the line would split there) and no leading "[" or ";" (a header or a comment).
bool readable_back(const char* name, bool is_key) {
  if (is_empty(name)) return true;
  std::size_t n = std::strlen(name);
  if (is_blank(name[0]) || is_blank(name[n - 1])) return false;
  if (is_key && (std::strchr(name, '=') || name[0] == '[' || name[0] == ';')) return false;
  return true;
}

// Unmapped: the path cannot be mapped (a bad [Drives] entry 23, a directory
// that cannot be listed 20); an error, never a missing file.
enum class FileKind { WinIni, Ini, Text, NoBaseName, Unmapped };

FileKind classify_afresh(const char* file, std::string& host, Status& mapped) {
  mapped = kOk;
  if (is_empty(file)) {
    if ((mapped = host_win_ini_status(host)) != kOk) return FileKind::Unmapped;
    return FileKind::WinIni;
  }
  PathParts parts = path_split(file);
  if (parts.base.empty()) return FileKind::NoBaseName;
  if ((mapped = host_path_status(file, host)) != kOk) return FileKind::Unmapped;
  return equal_folded(parts.extension, "ini") ? FileKind::Ini : FileKind::Text;
}

// The kind and host path of the last few file texts: the store reads one
// file many times in a row. Invariant: a slot answers only under the call
// epoch (call_scope.hpp) it was filled in, for the file text it was filled
// for; whatever the mapping depends on (what exists, WIN.INI [Drives]) moves
// the epoch on when this process changes it, so outside every call (epoch 0)
// nothing is kept.
class ClassifyMemo {
 public:
  struct Slot {
    std::uint64_t epoch = 0;
    std::string file;
    FileKind kind = FileKind::NoBaseName;
    std::string host;
    Status mapped = kOk;
  };

  // The slot of `text` under `epoch`, or null. The slot of the last hit is
  // tried first: reads come in runs on one file.
  Slot* find(std::uint64_t epoch, const char* text) {
    for (std::size_t k = 0; k < slots_.size(); ++k) {
      const std::size_t i = (last_ + k) % slots_.size();
      Slot& slot = slots_[i];
      if (slot.epoch == epoch && std::strcmp(slot.file.c_str(), text) == 0) {
        last_ = i;
        return &slot;
      }
    }
    return nullptr;
  }

  // The slot to fill next (the oldest), which becomes the last hit; the
  // caller sets its epoch once it is filled.
  Slot& take() {
    last_ = next_;
    Slot& slot = slots_[next_];
    next_ = (next_ + 1) % slots_.size();
    slot.epoch = 0;
    return slot;
  }

 private:
  std::array<Slot, 8> slots_;
  std::size_t next_ = 0;  // the slot to fill next
  std::size_t last_ = 0;  // the slot of the last hit
};

ClassifyMemo& classify_memo() {
  static ClassifyMemo memo;
  return memo;
}

// The kind of `file` and its host path (WIN.INI's for a null or empty file);
// `scratch` holds the path when it is not kept. `mapped` gets the status of
// an Unmapped file.
FileKind classify(const char* file, std::string& scratch, const std::string*& host, Status& mapped) {
  const std::uint64_t epoch = call_scope_epoch();
  if (epoch == 0) {
    host = &scratch;
    return classify_afresh(file, scratch, mapped);
  }
  ClassifyMemo& memo = classify_memo();
  const char* text = file ? file : "";
  if (ClassifyMemo::Slot* kept = memo.find(epoch, text)) {
    host = &kept->host;
    mapped = kept->mapped;
    return kept->kind;
  }
  ClassifyMemo::Slot& slot = memo.take();
  slot.kind = classify_afresh(file, slot.host, slot.mapped);
  mapped = slot.mapped;
  // Mapping a path may itself look at the file system; what it found holds
  // for the epoch that is current now.
  slot.epoch = call_scope_epoch();
  slot.file = text;
  host = &slot.host;
  return slot.kind;
}

// The result of a WIN.INI or .ini read: the empty text is "not found".
Status empty_means_not_found(const char* buffer, std::size_t size) {
  return (size == 0 || buffer[0] == 0) ? kNotFound : kOk;
}

}  // namespace

bool host_variant_supported(const char* variant) {
  if (!variant) return false;
  if (std::strcmp(variant, kHostVariant) == 0) return true;  // what every caller of the store passes
  return equal_folded(variant, kHostVariant) || equal_folded(variant, "netware");
}

Status profile_get(const char* key, const char* file, const char* section, char* buffer, std::size_t size,
                   const char* host_variant, std::size_t* count) {
  std::size_t local_count = 0;
  std::size_t& n = count ? *count : local_count;
  n = 0;
  if (!host_variant_supported(host_variant)) return kFailure;
  if (size > 0) buffer[0] = 0;
  const bool list = is_empty(key);
  std::string scratch;
  const std::string* host = nullptr;
  Status mapped = kOk;
  switch (classify(file, scratch, host, mapped)) {
    case FileKind::NoBaseName:
      return kBadName;
    case FileKind::Unmapped:
      return mapped;
    case FileKind::WinIni:
    case FileKind::Ini: {
      const char* sect = section ? section : kDefaultSection;
      const Status read = ini_read_string(*host, sect, list ? nullptr : key, "", buffer, size, n);
      if (read != kOk) return read;
      if (list && size >= 2 && n == size - 2) return kNoRoom;
      return empty_means_not_found(buffer, size);
    }
    case FileKind::Text:
      return textconf_get(*host, section, list ? nullptr : key, buffer, size, n);
  }
  return kFailure;
}

Status profile_set(const char* key, const char* value, const char* file, const char* section,
                   const char* host_variant) {
  if (!host_variant_supported(host_variant)) return kFailure;
  if (breaks_line(key) || breaks_line(value) || breaks_line(section)) return kMalformed;
  std::string scratch;
  const std::string* host = nullptr;
  Status mapped = kOk;
  switch (classify(file, scratch, host, mapped)) {
    case FileKind::NoBaseName:
      return kBadName;
    case FileKind::Unmapped:
      return mapped;
    case FileKind::WinIni:
    case FileKind::Ini: {
      const char* sect = (section && !is_empty(file)) ? section : kDefaultSection;
      if (!readable_back(key, true) || !readable_back(sect, false)) return kMalformed;
      if (host->empty()) return kCannotWrite;
      return ini_write_string(*host, sect, is_empty(key) ? nullptr : key, is_empty(value) ? nullptr : value);
    }
    case FileKind::Text: {
      SeparatorSpec spec;
      if (separator_spec_parse(section, spec) != kOk) return kMalformed;
      // The text rewrite goes through the file system: copy the path first.
      const std::string target = *host;
      return textconf_set(target, spec, key, value);
    }
  }
  return kFailure;
}

std::uint64_t profile_section_stamp(const char* file, const char* section) {
  std::string scratch;
  const std::string* host = nullptr;
  Status mapped = kOk;
  const FileKind kind = classify(file, scratch, host, mapped);
  if (kind != FileKind::WinIni && kind != FileKind::Ini) return 0;
  return ini_section_stamp(*host, section ? section : kDefaultSection);
}

Status profile_section_list(const char* file, std::shared_ptr<const IniSectionList>& list) {
  list.reset();
  std::string scratch;
  const std::string* host = nullptr;
  Status mapped = kOk;
  if (is_empty(file)) return kBadName;
  const FileKind kind = classify(file, scratch, host, mapped);
  if (kind == FileKind::Unmapped) return mapped;
  if (kind != FileKind::Ini) return kBadName;
  const Status st = ini_section_list(*host, list);
  if (st != kOk) return st == kNoSuchFile ? kNoSuchFile : kCannotRead;
  return kOk;
}

Status profile_sections(const char* file, char* buffer, std::size_t size, std::size_t* count) {
  std::size_t local_count = 0;
  std::size_t& n = count ? *count : local_count;
  n = 0;
  if (size > 0) buffer[0] = 0;
  std::shared_ptr<const IniSectionList> list;
  const Status st = profile_section_list(file, list);
  if (!list) return st == kNoSuchFile ? kCannotRead : st;  // a missing file cannot be read
  return textconf_section_copy(list->names, buffer, size, n);
}

Status profile_flush() { return ini_flush_all(); }

}  // namespace bmx
