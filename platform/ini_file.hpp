// The INI engine: a parsed private profile file that reads and writes like the
// Windows profile functions it stands in for, and serialises back byte for byte.
//
// Rules (as observed of the Windows functions):
//  - A line ends at CR LF, CR or LF. Lines are trimmed at both ends for
//    parsing (blanks: 0x09-0x0D, 0x20, 0x1A); blank lines are skipped.
//  - A trimmed line starting with '[' is a section header: the name runs to
//    the last ']' of the line and is trimmed; text after it is ignored. A line
//    with '[' and no ']' is an ordinary line.
//  - A line whose first non-blank character is ';' is a comment. Other lines
//    split at the first '='; key and value are trimmed; a line without '=' is
//    no key. No inline comments.
//  - Sections and keys match without regard to case (A-Z only). Of duplicates
//    the first wins on read and is the one a write changes or deletes.
//  - A write changes the key's line in place; a new key goes after the last
//    key line of its section (right after the header if it has none); a new
//    section goes at the end with no blank line before it (a line break is
//    added first if the file does not end with one). Deleting a key removes its
//    line; deleting a section removes its header and every line up to the next
//    header. Everything else stays byte for byte.
//  - Bytes, no encoding. New lines use the file's first line ending, CR LF
//    when it has none.
#pragma once
#include <functional>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bmx {

class IniFile {
 public:
  IniFile();
  ~IniFile();
  IniFile(IniFile&&) noexcept;
  IniFile& operator=(IniFile&&) noexcept;
  IniFile(const IniFile&) = delete;
  IniFile& operator=(const IniFile&) = delete;

  [[nodiscard]] static IniFile parse(std::string_view bytes);
  // The same, keeping the bytes given instead of a copy of them.
  [[nodiscard]] static IniFile parse_owned(std::string&& bytes);
  // The same, viewing `bytes` instead of keeping a copy: they must stay as
  // they are for as long as the file lives (a file parsed and dropped within
  // one call, beside the bytes it was read from).
  //   parse_borrowed(b).find("s", "k") => a view into b;  .serialize() == b
  [[nodiscard]] static IniFile parse_borrowed(std::string_view bytes);
  [[nodiscard]] std::string serialize() const;
  // The bytes serialize() gives, handed to `write` in pieces of at most a
  // megabyte (a file that small in one piece), so a large file is written
  // back without a copy of it all. Stops at the first piece `write` refuses:
  // false then.
  [[nodiscard]] bool serialize_to(const std::function<bool(std::string_view)>& write) const;

  // The trimmed value of the first matching key of the first matching section,
  // quotes not removed; none when there is none. The names are trimmed first.
  // A view returned here stays valid until the next change of the file.
  //   "[S]\r\nk = \"v\" \r\n": find("s", "K") => "\"v\""   find("s", "x") => none
  [[nodiscard]] std::optional<std::string_view> find(std::string_view section, std::string_view key) const;
  [[nodiscard]] bool has_section(std::string_view section) const;
  // A number that stands for what a read of the section finds: it changes
  // whenever that section changes (a key written or deleted) or another one
  // becomes the section its name finds (added, removed). No other section and
  // no other state of a section of any file in this process has it, so it
  // names one state of one section: a reader may keep what it derived from
  // the section under it. The names no section has share the file's stamp for
  // absent names (they all read as empty), which changes whenever a section
  // is added or removed.
  //   stamp("a") == stamp("A");  stamp("a") != stamp("b");  set("a", ...) => a new stamp("a")
  [[nodiscard]] std::uint64_t stamp(std::string_view section) const;
  // Key names of the first matching section in file order, duplicates and
  // empty names ("=2") included, as the Windows functions list them: in the
  // zero-separated list an empty name is one more zero byte.
  void keys(std::string_view section, std::vector<std::string_view>& out) const;
  // Section names in file order (duplicates included, empty names left out).
  void sections(std::vector<std::string_view>& out) const;

  // Each returns true when the file's content changed. Names and the value are
  // trimmed as a read trims them. `set` leaves the file unchanged (false) both
  // when the key already holds the value and when the pair could not be read
  // back as written (CR or LF in a name or the value, a key that holds '=' or
  // that would read as a comment or a section header).
  bool set(std::string_view section, std::string_view key, std::string_view value);
  bool erase_key(std::string_view section, std::string_view key);
  bool erase_section(std::string_view section);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The trim of the rules: drops blanks (0x09-0x0D, 0x20, 0x1A) at both ends.
//   " \tabc \x1a" => "abc"
[[nodiscard]] std::string_view ini_trim(std::string_view text);

// The section a line names, by the rules above (the one rule of every
// look-up and listing): true, with the trimmed text up to the line's last
// "]", when the trimmed line starts with "[" and holds a "]".
//   "\t[ Lab]B ] x" => "Lab]B"   "[]" => ""   "[x" => false   "a=[b]" => false
[[nodiscard]] bool ini_header_name(std::string_view line, std::string_view& name);

// Reads of the bytes of a file without parsing it, as the Windows functions
// read an uncached file: a scan for the first matching section header, then
// along that section's lines for the key, stopping there. Nothing is indexed
// or kept, and each answers what IniFile::parse(bytes) would answer to the
// same find / keys. The views point into `bytes`.
//   ("[s]\r\nk = v\r\n[S]\r\nk=w", "S", "K") => "v"   (..., "t", "k") => none
[[nodiscard]] std::optional<std::string_view> ini_scan_find(std::string_view bytes, std::string_view section,
                                                           std::string_view key);
//   ("[s]\r\na=1\r\n=2\r\n;c=3\r\n", "s") => {"a", ""}
void ini_scan_keys(std::string_view bytes, std::string_view section, std::vector<std::string_view>& out);

// GetPrivateProfileString's copy of one value: removes one pair of matching
// outer quotes (' or "), copies at most size-1 bytes and a zero byte; returns
// the number of bytes before the zero. Size 0 writes nothing.
std::size_t ini_copy_value(std::string_view value, char* buffer, std::size_t size);

// The list form: each name ended by a zero byte, plus one more zero byte;
// returns the count without the last zero. Too small a buffer (an exact fit
// included) gets the first size-2 bytes, two zero bytes, and the count size-2.
// The empty list is one zero byte and the count 0.
std::size_t ini_copy_list(const std::vector<std::string_view>& names, char* buffer, std::size_t size);

}  // namespace bmx
