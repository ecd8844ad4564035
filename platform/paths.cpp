// Splitting DOS path texts into absolute or relative directory, base name and
// extension, and composing them again. Pure text work: nothing here touches
// the file system. A forward slash separates directories like a backslash.
#include "platform/paths.hpp"

namespace bmx {
namespace {

constexpr std::string_view::size_type npos = std::string_view::npos;

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool has_drive(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' && is_ascii_letter(path[0]);
}

bool ends_in_separator(const std::string& text) {
  return !text.empty() && path_is_separator(text.back());
}

bool empty_text(const char* text) { return text == nullptr || *text == '\0'; }

}  // namespace

PathParts path_split(std::string_view path) {
  PathParts parts;
  if (path.empty()) return parts;

  const bool drive = has_drive(path);
  const std::size_t root = drive ? 2 : 0;  // where a root separator would stand
  const bool absolute = path.size() > root && path_is_separator(path[root]);

  std::size_t last_separator = npos;
  std::size_t dot = npos;
  for (std::size_t i = root; i < path.size(); ++i) {
    if (path_is_separator(path[i])) {
      last_separator = i;
      dot = npos;
    } else if (path[i] == '.') {
      // A dot before another dot or a separator starts no extension; nor does a
      // final dot, which keeps "F." and ".." whole so they compose back unchanged.
      if (i + 1 < path.size() && path[i + 1] != '.' && !path_is_separator(path[i + 1])) dot = i;
    }
  }

  std::size_t dir_length = 0;  // length of the directory part
  std::size_t base_begin = 0;
  if (last_separator != npos) {
    base_begin = last_separator + 1;
    const bool root_separator = absolute && last_separator == root;
    const bool trailing = last_separator + 1 == path.size();
    // The last of a run of separators ("A\\F", "\\F") stays with the
    // directory: composition adds none after a separator, so it would be lost.
    const bool doubled = last_separator > 0 && path_is_separator(path[last_separator - 1]);
    dir_length = (root_separator || trailing || doubled) ? last_separator + 1 : last_separator;
  } else if (drive) {
    // X:F: the position right after the drive counts as the last separator.
    dir_length = base_begin = root;
  }

  std::string directory(path.substr(0, dir_length));
  if (absolute) parts.absolute_dir = std::move(directory);
  else parts.relative_dir = std::move(directory);
  const std::size_t base_end = dot == npos ? path.size() : dot;
  parts.base.assign(path.substr(base_begin, base_end - base_begin));
  if (dot != npos) parts.extension.assign(path.substr(dot + 1));
  return parts;
}

std::string path_compose(const char* directory, const char* subdirectory, const char* name,
                         const char* extension) {
  const bool sub_given = !empty_text(subdirectory) && std::string_view(subdirectory) != ".";
  const bool file_follows = !empty_text(name) || !empty_text(extension);

  std::string out = directory ? directory : "";
  if (!out.empty() && (sub_given || file_follows) && !ends_in_separator(out)) out += '\\';
  if (sub_given) {
    out += subdirectory;
    // Only a bare drive ("X:" + "F" => "X:F") takes the name without a separator.
    const bool bare_drive = out.size() == 2 && has_drive(out);
    if (file_follows && !ends_in_separator(out) && !bare_drive) out += '\\';
  }
  if (name) out += name;
  if (!empty_text(extension)) {
    out += '.';
    out += extension;
  }
  return out;
}

}  // namespace bmx
