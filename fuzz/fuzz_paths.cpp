// Fuzzes DOS path texts: path_split on arbitrary text, whose four parts must
// compose back to the path (the separator before the name may come back as a
// backslash), and host_path / host_resolve_case on the same text inside a
// scratch tree whose WIN.INI maps drives C, D and Z into it (and which is the
// current directory while they run). Drive texts must
// land under their drive's root, relative texts stay relative, and nothing may
// read or write outside a buffer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/call_scope.hpp"
#include "platform/host.hpp"
#include "platform/paths.hpp"

namespace {

bool separator(char c) { return bmx::path_is_separator(c); }

// The scratch tree, made once: mixed-case directories and files to resolve
// against, and WIN.INI with the drive table.
struct Tree {
  std::string root;
  int root_fd = -1;
  Tree() {
    char tmpl[] = "/tmp/fuzz_paths.XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) std::abort();
    root = tmpl;
    for (const char* d : {"/c", "/c/Brimax", "/c/Brimax/BMXINST", "/c/brimax.old", "/d", "/d/CLIENTS", "/win"})
      ::mkdir((root + d).c_str(), 0755);
    for (const char* f : {"/c/Brimax/BMXINST/groups.INI", "/c/Brimax/BMXINST/Clients.ini", "/d/CLIENTS/newclnts.INI",
                          "/c/README"})
      std::ofstream(root + f) << "[x]\r\n";
    std::ofstream(root + "/win/WIN.INI") << "[Drives]\r\nC=" << root << "/c\r\nD=" << root << "/d/\r\nZ=" << root
                                         << "\r\n";
    bmx::host_set_windows_dir(root + "/win");
    root_fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    if (root_fd < 0) std::abort();
    // Registered while the tree is being made, so it runs after the tree is
    // destroyed: it keeps its own copy of the path.
    static char removal[128];
    std::snprintf(removal, sizeof removal, "rm -rf '%s'", root.c_str());
    std::atexit([] { (void)std::system(removal); });
  }
  static Tree& tree() {
    static Tree t;
    return t;
  }
};

// What path_compose of the parts of `path` must give: the path itself, except
// that the separator that ends a directory part followed by a name is a
// backslash.
std::string composed_form(std::string_view path, const bmx::PathParts& parts) {
  std::string expected(path);
  const std::string& dir = parts.absolute_dir.empty() ? parts.relative_dir : parts.absolute_dir;
  if (!dir.empty() && dir.size() < expected.size() && separator(expected[dir.size()])) expected[dir.size()] = '\\';
  return expected;
}

void check_split(std::string_view path) {
  const bmx::PathParts parts = bmx::path_split(path);
  // Only one of the two directory parts is ever set, and the parts are pieces of the path.
  if (!parts.absolute_dir.empty() && !parts.relative_dir.empty()) std::abort();
  const std::string& dir = parts.absolute_dir.empty() ? parts.relative_dir : parts.absolute_dir;
  if (path.substr(0, dir.size()) != dir) std::abort();
  if (parts.base.find_first_of("\\/") != std::string::npos) std::abort();
  if (parts.extension.find_first_of("\\/") != std::string::npos) std::abort();
  if (dir.size() + parts.base.size() + parts.extension.size() > path.size()) std::abort();

  const std::string back = bmx::path_compose(parts.absolute_dir.c_str(), parts.relative_dir.c_str(),
                                             parts.base.c_str(), parts.extension.c_str());
  // A relative directory "." is no directory to path_compose: ".\F" names F.
  if (parts.relative_dir == ".") {
    if (back != path.substr(2)) std::abort();
    return;
  }
  if (back != composed_form(path, parts)) std::abort();
}

void check_host(std::string_view dos, const Tree& tree) {
  const std::string host = bmx::host_path(dos);
  const bool drive = dos.size() >= 2 && dos[1] == ':' &&
                     ((dos[0] >= 'A' && dos[0] <= 'Z') || (dos[0] >= 'a' && dos[0] <= 'z'));
  if (drive) {
    const char letter = static_cast<char>(dos[0] & ~0x20);
    const bool mapped = letter == 'C' || letter == 'D' || letter == 'Z';
    if (!mapped && !host.empty()) std::abort();
    if (mapped && host.compare(0, tree.root.size(), tree.root) != 0) std::abort();
  } else if (!dos.empty() && separator(dos[0])) {
    if (host.empty() || host[0] != '/') std::abort();
  } else if (!host.empty() && host[0] == '/') {
    std::abort();  // a relative text stays relative
  }
  if (host.find('\\') != std::string::npos) std::abort();
  // Resolving an answer again changes nothing when every component matched.
  (void)bmx::host_resolve_case(host);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Tree& tree = Tree::tree();
  // DOS path texts are C strings: the text ends at a zero byte.
  std::string_view text(reinterpret_cast<const char*>(data), size);
  text = text.substr(0, text.find('\0'));
  check_split(text);

  // A text that starts at the host root is kept inside the scratch tree.
  std::string dos(text);
  if (!dos.empty() && separator(dos[0])) dos = tree.root + dos;
  // Relative texts resolve inside the tree; the fuzzer's own directory (where
  // its corpus may be named relatively) is restored afterwards.
  const int here = ::open(".", O_RDONLY | O_DIRECTORY);
  if (here < 0 || ::fchdir(tree.root_fd) != 0) std::abort();
  check_host(dos, tree);
  {
    bmx::CallScope call;  // the same answers under a call's memo
    const std::string first = bmx::host_path(dos);
    if (bmx::host_path(dos) != first) std::abort();
    check_host(dos, tree);
  }
  if (::fchdir(here) != 0) std::abort();
  ::close(here);
  return 0;
}
