// The rule that tells the well-formed registrations of newclnts.INI from text
// that is not a registration. The merge merges the former and keeps the latter
// aside, byte for byte; the store check reports the latter by the same rule.
//
// The file is read line by line; a line ends at CR LF, LF or CR (as the INI
// engine reads it), and its trim drops 0x09-0x0D, blank and 0x1A at both ends.
//  - A blank line (nothing left after the trim) and a comment (first
//    non-blank character ';') are fine anywhere and carry nothing.
//  - A header line is one whose trim starts with '[', or one that a listing
//    by the first ']' (as older tools list sections) takes for a header, as
//    it is or trimmed (it skips ']' at the start, then blanks: "][X=1" lists
//    as a section "X=1"). It is well formed when
//    the line is "[" NAME "]", with only blanks (0x20) before the '[' and only
//    trimmed characters after the ']', and NAME holds no ']' and is a name the
//    store accepts (section_name_storable: not empty, no comma, CR, LF or
//    NUL, no blank at either end). Such a header reads back as NAME both in a
//    section listing and in a key read. "[X=1", "[PC,7]", "[ SPARE-03 ]",
//    "[A]]", "[A] B" and "][A]" are not.
//  - A key line is KEY=VALUE: an '=' after a key that is not empty after the
//    trim; key and value are trimmed as a read trims them.
//  - Every other line is malformed: text without '=', "=VALUE", a line holding
//    a NUL byte, and any line longer than 1023 bytes (no workstation writes
//    one, and a value that long could not be read back whole).
// A registration is a well-formed header line and the lines after it up to
// the next header line (well formed or not) or the end of the file; it is
// well formed when each of those lines is blank, a comment or a key line.
// Kept aside, each as one piece of whole lines:
//  - the lines before the first header line, when one of them is neither
//    blank nor a comment (the INI engine never read them);
//  - a header line that is not well formed, with the lines after it up to
//    the next header line (they would be keys of the broken section);
//  - a registration holding a malformed line, whole. A workstation writes
//    its defaults and nothing else, so such a section is a broken write or
//    junk; merging its key lines would make a client of what may be the
//    wreck of two registrations, while keeping it whole aside loses nothing.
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
};

enum class RegistrationFault {
  kBeforeFirstSection,  // text before the first header line
  kBrokenHeader,        // a header line that does not read back as "[NAME]"
  kRefusedName,         // a header whose name the store refuses
  kMalformedLine,       // a well-formed header, and a line that is neither key, comment nor blank
};

// One piece kept aside: bytes [begin, end) of the file, whole lines with their line breaks.
struct KeptAside {
  std::size_t begin = 0;
  std::size_t end = 0;
  unsigned first_line = 0;  // 1-based
  unsigned last_line = 0;
  RegistrationFault fault = RegistrationFault::kMalformedLine;
  std::string section;  // the header's name as a listing by the first ']' shows it: after '[', up to that ']'
  unsigned bad_line = 0;  // kMalformedLine: the first malformed line
};

struct RegistrationScan {
  std::vector<Registration> registrations;  // in file order
  std::vector<KeptAside> kept_aside;        // in file order
};

// Cuts the bytes of newclnts.INI (or its claim) by the rule above.
[[nodiscard]] RegistrationScan registrations_scan(std::string_view bytes);

// What is wrong with a piece, in a few words:
//   kBeforeFirstSection => "text before the first section"
//   kBrokenHeader       => "a section header that does not read back"
//   kRefusedName        => "a section name the store refuses"
//   kMalformedLine      => "line 9 is neither a key, a comment nor blank"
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
