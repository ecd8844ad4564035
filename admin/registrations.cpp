// The registrations of newclnts.INI cut from what is not a registration, line
// by line, by the rule of registrations.hpp.
#include "admin/registrations.hpp"

#include "admin/names.hpp"
#include "platform/ini_file.hpp"

namespace bmx::admin {
namespace {

enum class LineKind { kBlank, kComment, kKey, kGoodHeader, kBrokenHeader, kRefusedHeader, kMalformed };

struct Line {
  std::size_t begin = 0;  // first byte
  std::size_t end = 0;    // after its line break
  std::string_view text;  // without the line break
  LineKind kind = LineKind::kMalformed;
  std::string_view name;   // headers: after '[' up to the first ']' (or the end)
  std::string_view key;    // key lines, trimmed
  std::string_view value;  // key lines, trimmed
};

// Where a section listing finds the '[' of a header in `text` (it skips ']'
// at the start, then blanks), or npos when it finds none.
std::size_t listed_header_at(std::string_view text) {
  std::size_t at = text.find_first_not_of(']');
  if (at != std::string_view::npos) at = text.find_first_not_of(' ', at);
  return at != std::string_view::npos && text[at] == '[' ? at : std::string_view::npos;
}

void classify(Line& line) {
  const std::string_view raw = line.text;
  const std::string_view t = ini_trim(raw);
  const bool has_nul = raw.find('\0') != std::string_view::npos;
  if (t.empty() && !has_nul) {
    line.kind = LineKind::kBlank;
    return;
  }
  // A header as the profile functions read it: the trimmed line starts with
  // '[', the name runs to its last ']' and is trimmed; text after it is ignored.
  const std::size_t last = t.rfind(']');
  if (!has_nul && !t.empty() && t.front() == '[' && last != std::string_view::npos && last > 0) {
    line.name = ini_trim(t.substr(1, last - 1));
    // An older listing cuts the name at the first ']': both must agree.
    const std::size_t first = t.find(']');
    const bool agree = first == last || ini_trim(t.substr(1, first - 1)) == line.name;
    line.kind = !agree ? LineKind::kBrokenHeader
                : section_name_storable(line.name) ? LineKind::kGoodHeader
                                                   : LineKind::kRefusedHeader;
    return;
  }
  // A section listing skips ']' at the start of a line, then blanks: "][X=1"
  // names a section "X=1" there, although a key read sees the key "][X"; and
  // "[X=1" with no ']' starts a section for a listing by the first '['. Such
  // a line would show a client that no read finds.
  const std::size_t raw_at = listed_header_at(raw), trimmed_at = listed_header_at(t);
  if (raw_at != std::string_view::npos || trimmed_at != std::string_view::npos) {
    const std::string_view from = trimmed_at != std::string_view::npos ? t.substr(trimmed_at) : raw.substr(raw_at);
    const std::size_t close = from.find(']');
    line.name = from.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
    line.kind = LineKind::kBrokenHeader;
    return;
  }
  if (has_nul) {
    line.kind = LineKind::kMalformed;
    return;
  }
  if (t.front() == ';') {
    line.kind = LineKind::kComment;
    return;
  }
  // A line without '=' or with nothing before it is no key: a read passes it
  // over ("# note", "=value"), and so does the merge.
  const std::size_t eq = t.find('=');
  if (eq == std::string_view::npos || ini_trim(t.substr(0, eq)).empty()) {
    line.kind = LineKind::kComment;
    return;
  }
  line.kind = LineKind::kKey;
  line.key = ini_trim(t.substr(0, eq));
  line.value = ini_trim(t.substr(eq + 1));
}

// The lines of the file; a line ends at CR LF, LF or CR.
std::vector<Line> lines_of(std::string_view bytes) {
  std::vector<Line> lines;
  std::size_t at = 0;
  while (at < bytes.size()) {
    Line line;
    line.begin = at;
    std::size_t stop = bytes.find_first_of("\r\n", at);
    if (stop == std::string_view::npos) stop = bytes.size();
    line.text = bytes.substr(at, stop - at);
    at = stop;
    if (at < bytes.size() && bytes[at] == '\r') ++at;
    if (at < bytes.size() && bytes[at] == '\n' && (at == stop || bytes[at - 1] == '\r')) ++at;
    line.end = at;
    classify(line);
    lines.push_back(line);
  }
  return lines;
}

bool is_header(LineKind kind) {
  return kind == LineKind::kGoodHeader || kind == LineKind::kBrokenHeader || kind == LineKind::kRefusedHeader;
}

}  // namespace

RegistrationScan registrations_scan(std::string_view bytes) {
  RegistrationScan scan;
  const std::vector<Line> lines = lines_of(bytes);
  std::size_t i = 0;
  // Before the first header: kept aside when anything there is more than blank or comment.
  std::size_t first = 0;
  while (first < lines.size() && !is_header(lines[first].kind)) ++first;
  for (std::size_t k = 0; k < first; ++k) {
    if (lines[k].kind == LineKind::kBlank || lines[k].kind == LineKind::kComment) continue;
    KeptAside piece;
    piece.begin = lines[0].begin;
    piece.end = lines[first - 1].end;
    piece.first_line = 1;
    piece.last_line = static_cast<unsigned>(first);
    piece.fault = RegistrationFault::kBeforeFirstSection;
    scan.kept_aside.push_back(piece);
    break;
  }
  i = first;
  while (i < lines.size()) {
    // One section: its header line and the lines up to the next header line.
    std::size_t next = i + 1;
    while (next < lines.size() && !is_header(lines[next].kind)) ++next;
    const Line& header = lines[i];
    KeptAside piece;
    piece.begin = header.begin;
    piece.end = lines[next - 1].end;
    piece.first_line = static_cast<unsigned>(i + 1);
    piece.last_line = static_cast<unsigned>(next);
    piece.section = std::string(header.name);
    bool keep_aside = true;
    if (header.kind == LineKind::kBrokenHeader) {
      piece.fault = RegistrationFault::kBrokenHeader;
    } else if (header.kind == LineKind::kRefusedHeader) {
      piece.fault = RegistrationFault::kRefusedName;
    } else {
      piece.fault = RegistrationFault::kMalformedLine;
      Registration reg;
      reg.name = std::string(header.name);
      reg.line = piece.first_line;
      reg.last_line = piece.last_line;
      reg.begin = piece.begin;
      reg.end = piece.end;
      keep_aside = false;
      for (std::size_t k = i + 1; k < next; ++k) {
        if (lines[k].kind == LineKind::kKey) {
          reg.keys.emplace_back(std::string(lines[k].key), std::string(lines[k].value));
        } else if (lines[k].kind == LineKind::kMalformed) {
          piece.bad_line = static_cast<unsigned>(k + 1);
          keep_aside = true;
          break;
        }
      }
      if (!keep_aside) scan.registrations.push_back(std::move(reg));
    }
    if (keep_aside) scan.kept_aside.push_back(std::move(piece));
    i = next;
  }
  return scan;
}

std::string registration_value(std::string_view text) {
  std::string v = value_as_read(text);
  if (v.size() > 1022) v.resize(1022);
  return v;
}

bool registration_complete(const std::vector<std::pair<std::string, std::string>>& keys) {
  auto value = [&keys](std::string_view key) -> std::string {
    for (const auto& [k, v] : keys)
      if (names_equal(k, key)) return registration_value(v);
    return {};
  };
  for (const char* key : {"NUMCONFL", "OS", "OSVER", "ROLE", "EXE_HOME", "TIMESTAMP"})
    if (value(key).empty()) return false;
  const std::string count = value("NUMCONFL");
  if (count.size() > 4 || count.find_first_not_of("0123456789") != std::string::npos) return false;
  const int n = std::stoi(count);
  if (n < 1) return false;
  for (int i = 1; i <= n; ++i)
    if (value("CONFL" + std::to_string(i)).empty()) return false;
  return true;
}

std::string kept_aside_reason(const KeptAside& piece) {
  switch (piece.fault) {
    case RegistrationFault::kBeforeFirstSection: return "text before the first section";
    case RegistrationFault::kBrokenHeader: return "a section header that does not read back";
    case RegistrationFault::kRefusedName: return "a section name the store refuses";
    case RegistrationFault::kMalformedLine:
      return "line " + std::to_string(piece.bad_line) + " holds a NUL byte";
    case RegistrationFault::kIncomplete: return "a registration that was never completed";
  }
  return "";
}

std::string kept_aside_lines(const KeptAside& piece) {
  if (piece.first_line == piece.last_line) return "line " + std::to_string(piece.first_line);
  return "lines " + std::to_string(piece.first_line) + "-" + std::to_string(piece.last_line);
}

std::string kept_aside_batch_line(const std::string& stamp, const std::string& from,
                                  const std::vector<KeptAside>& pieces) {
  const bool one = pieces.size() == 1 && pieces[0].first_line == pieces[0].last_line;
  std::string line = std::string(kKeptAsideBatchPrefix) + stamp + " from " + from + (one ? ": line" : ": lines");
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    line += i == 0 ? " " : ", ";
    line += std::to_string(pieces[i].first_line);
    if (pieces[i].last_line != pieces[i].first_line) line += "-" + std::to_string(pieces[i].last_line);
  }
  return line + "\r\n";
}

}  // namespace bmx::admin
