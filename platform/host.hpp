// Host mapping: where DOS path texts written by Windows workstations live on
// this host, and the process-wide settings that say so (the Windows directory
// that holds WIN.INI, the program directory). Logic works on DOS texts; only
// the file-system boundary calls host_path.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.hpp"

namespace bmx {

// The Windows directory (holds WIN.INI). Default: ~/.config/brimax of the
// user's home from the password database; the environment is never read.
void host_set_windows_dir(std::string dir);
[[nodiscard]] const std::string& host_windows_dir();
// Host path of WIN.INI: the Windows directory's win.ini, in whatever case it exists.
[[nodiscard]] std::string host_win_ini();
// The same with a status: 0, or 20 when the Windows directory cannot be listed
// to find WIN.INI's spelling (`path` then as spelled: WIN.INI).
[[nodiscard]] Status host_win_ini_status(std::string& path);

// The program directory (the executable's directory; /proc/self/exe by default),
// third place of the BRIMAX.INI search.
void host_set_program_dir(std::string dir);
[[nodiscard]] const std::string& host_program_dir();
// Where the program's data files are: the program directory (a build keeps
// them beside the executable), then <program dir>/../share/bmxadmin (installed).
[[nodiscard]] std::vector<std::string> host_data_dirs();

// The name of the user who runs this program, as the history records it: the
// login behind sudo where the session has one (the login uid the kernel keeps
// in `loginuid_file`), else the effective user; each by its name in the user
// database, and the number where neither has a name. The environment is
// never read (SUDO_USER and USER are anyone's to set).
//   logged in as alice (1000), run under sudo            => "alice"
//   no login uid ("4294967295" or no such file), euid 0  => "root"
//   no login uid, euid 4243 without a name               => "4243"
[[nodiscard]] std::string host_invoking_user(const std::string& loginuid_file = "/proc/self/loginuid");

// Maps a DOS path text to a host path:
//   "/srv/x"        => "/srv/x"                 (host absolute)
//   "Z:\\a\\b"      => "/a/b"                   (Z: is / unless [Drives] says otherwise)
//   "F:\\x"         => "<[Drives] F>/x"         (from WIN.INI [Drives] F=/mnt/share)
//   "a\\b"          => "<cwd>/a/b"
// Backslashes and forward slashes both separate. Each component is resolved
// case-insensitively against what exists (exact match first); a component
// that does not exist keeps its spelling. A drive letter with no mapping gives
// the empty text (callers report it as a missing file), and so does a drive
// whose entry is bad (host_path_status tells it apart). Inside an API call
// the answers are kept (host.cpp says how they are confirmed).
[[nodiscard]] std::string host_path(std::string_view dos_path);

// host_path with a status: 0 (`host` empty for a drive with no mapping); 23
// when the text's drive has a [Drives] entry that cannot be used (a path that
// does not exist, is not a directory or is relative, an empty value, or
// WIN.INI cannot be read), the problem recorded (sys::last_error_text); 20
// when a directory on the way cannot be listed to match the case. `host` is
// empty on a failure.
//   "S:\x" with S=/srv/gone => 23, "", "map S:\x: drive S: maps to /srv/gone, which does not exist"
[[nodiscard]] Status host_path_status(std::string_view dos_path, std::string& host);

// The host root of a drive letter ('A'..'Z', either case), with the entry's
// status: 0 (`root` empty when not mapped), 22 when the entry names a path
// that does not exist, 23 for another bad entry (`root` empty).
[[nodiscard]] Status host_drive(char letter, std::string& root);
// Why a drive's entry cannot be used, empty when it can (or there is none):
//   S=/srv/gone => "drive S: maps to /srv/gone, which does not exist"
//   S=/etc/hosts => "drive S: maps to /etc/hosts, which is not a directory"
//   S=share => "drive S: maps to share, which is a relative path"
//   S= => "drive S: maps to nothing (its [Drives] value is empty)"
[[nodiscard]] std::string host_drive_problem(char letter);
// The problems of every drive letter, A to Z: what a checker lists.
[[nodiscard]] std::vector<std::string> drive_problems();

// Resolves a host path component by component, case-insensitively (A-Z folded),
// against what exists. Returns the path unchanged where nothing matches.
[[nodiscard]] std::string host_resolve_case(const std::string& host);
// The same with a status: 0, or 20 when a directory on the way cannot be
// listed (not missing: it may hold the name in another case), `out` then
// being the path as given.
[[nodiscard]] Status host_resolve_case_status(const std::string& host, std::string& out);

}  // namespace bmx
