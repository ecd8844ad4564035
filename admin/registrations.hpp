// The rule that tells the well-formed registrations of newclnts.INI from text
// that is not a registration. The merge merges the former and keeps the latter
// aside, byte for byte; the store check reports the latter by the same rule.
//
// The file is read line by line, as the profile functions read it: a line
// ends at CR LF, LF or CR, and its trim drops 0x09-0x0D, blank and 0x1A at
// both ends. Whatever those functions read as a section with keys is a
// registration; only what they cannot read is kept aside.
//  - A blank line carries nothing. So does every line a read passes over: a
//    comment (';'), and a line with no '=' or nothing before it ("# note",
//    "=value").
//  - A header line is one whose trim starts with '[' and holds a ']': the
//    name runs to the last ']' and is trimmed, text after it is ignored
//    ("\t[WS1] old" names WS1). It is well formed when a listing by the first
//    ']' gives the same name and the store accepts the name
//    (section_name_storable). A line that only a listing takes for a header
//    ("][X=1", "[X=1") is a broken header: a listing would show a client no
//    read finds.
//  - A key line is KEY=VALUE: key and value are trimmed as a read trims them.
//    Its length is no limit: a read takes the first 1022 characters of a value.
//  - A line holding a NUL byte is malformed.
// A registration is a well-formed header line and the lines after it up to
// the next header line (well formed or not) or the end of the file; it is
// well formed when none of those lines is malformed.
// Kept aside, each as one piece of whole lines:
//  - the lines before the first header line, when one of them is a key line
//    or malformed (no read finds them);
//  - a header line that is not well formed, with the lines after it up to
//    the next header line (they would be keys of the broken section);
//  - a registration holding a malformed line, whole.
//   "[WS1]\r\nOS=DOS\r\n[X=1\r\n[WS2]\r\nOS=NT\r\n"
//     => registrations WS1 {OS=DOS}, WS2 {OS=NT}; kept aside "[X=1\r\n" (line 3)
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bmx::admin {

// One well-formed registration: its name and its key lines in file order
// (duplicates included; the first of them is the one a read finds).
struct Registration {
  std::string name;
  std::vector<std::pair<std::string, std::string>> keys;
  unsigned line = 0;  // its header's line, 1-based
  unsigned last_line = 0;
  std::size_t begin = 0, end = 0;  // its bytes, whole lines
};

enum class RegistrationFault {
  kBeforeFirstSection,  // text before the first header line
  kBrokenHeader,        // a header line that does not read back as "[NAME]"
  kRefusedName,         // a header whose name the store refuses
  kMalformedLine,       // a well-formed header, and a line holding a NUL byte
  kIncomplete,          // a registration that lacks keys and waited too long for them
};

// One piece kept aside: bytes [begin, end) of the file, whole lines with their line breaks.
struct KeptAside {
  std::size_t begin = 0;
  std::size_t end = 0;
  unsigned first_line = 0;  // 1-based
  unsigned last_line = 0;
  RegistrationFault fault = RegistrationFault::kMalformedLine;
  // The header's name: as a read gives it (to the last ']'), or, for a line
  // only a listing takes for a header, up to the first ']'.
  std::string section;
  unsigned bad_line = 0;  // kMalformedLine: the first malformed line
};

struct RegistrationScan {
  std::vector<Registration> registrations;  // in file order
  std::vector<KeptAside> kept_aside;        // in file order
};

// Whether a new client's registration is whole: NUMCONFL (a number from 1),
// CONFL1..CONFL<n>, OS, OSVER, ROLE, EXE_HOME and TIMESTAMP, none empty as a
// read gives them (the first of duplicate keys counts). The merge adds a new
// client only then; a registration written one key at a time waits until it is.
[[nodiscard]] bool registration_complete(const std::vector<std::pair<std::string, std::string>>& keys);
// The value a read of a key line's text gives: one pair of outer quotes
// removed, at most 1022 characters.
[[nodiscard]] std::string registration_value(std::string_view text);

// Cuts the bytes of newclnts.INI (or its claim) by the rule above.
[[nodiscard]] RegistrationScan registrations_scan(std::string_view bytes);

// What is wrong with a piece, in a few words:
//   kBeforeFirstSection => "text before the first section"
//   kBrokenHeader       => "a section header that does not read back"
//   kRefusedName        => "a section name the store refuses"
//   kMalformedLine      => "line 9 holds a NUL byte"
//   kIncomplete         => "a registration that was never completed"
[[nodiscard]] std::string kept_aside_reason(const KeptAside& piece);
// "line 7" or "lines 7-9".
[[nodiscard]] std::string kept_aside_lines(const KeptAside& piece);

// The line a merge writes before each batch it keeps aside (then the bytes
// of the pieces, and a CR LF when they do not end with a line break):
//   "; kept aside by the merge of 2026.12.22.11.00.00 from S:\BRIMAX\CLIENTS\newclnts.INI: lines 3-4, 9\r\n"
[[nodiscard]] std::string kept_aside_batch_line(const std::string& stamp, const std::string& from,
                                                const std::vector<KeptAside>& pieces);
// The start of that line, by which a reader counts the batches.
inline constexpr const char* kKeptAsideBatchPrefix = "; kept aside by the merge of ";

}  // namespace bmx::admin
