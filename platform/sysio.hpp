// Host file-system calls of platform/, all on host paths (already mapped from
// DOS texts). Every call that the fault hook can fail goes through here, and so
// does the one place that records the last failure for debugging. The calls
// that change a file or a directory entry (open for writing, write, rename,
// unlink) tell call_scope_file_changed, so that what an API call checked of
// the file system is checked again after this process changed it.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.hpp"

namespace bmx::sys {

// Thin wrappers: same contract as the POSIX calls (result -1 and errno on failure).
[[nodiscard]] int open(const std::string& path, int flags, mode_t mode = 0666);
[[nodiscard]] ssize_t read(int fd, void* buf, std::size_t n);
// Writes all n bytes unless an error (or an injected short write) stops it;
// returns the number written, or -1 with errno when nothing could be written.
[[nodiscard]] ssize_t write_all(int fd, const void* buf, std::size_t n);
[[nodiscard]] int fsync(int fd);
int close(int fd);
[[nodiscard]] int rename(const std::string& from, const std::string& to);
[[nodiscard]] int unlink(const std::string& path);

// Reads a whole file. Statuses: 0, 22 missing, 27 denied, 20 other open or read failure.
[[nodiscard]] Status read_file(const std::string& path, std::string& out);

// Creates a uniquely named temporary file beside `target` (same directory),
// opened for writing with `mode`; returns the fd or -1 (errno set), and its path.
[[nodiscard]] int create_temp_beside(const std::string& target, mode_t mode, std::string& temp_path);

// Replaces `path` atomically with `content`: a temporary file in the same
// directory is written, flushed and renamed over it. A failure leaves `path`
// as it was and removes the temporary file. An existing file keeps its mode;
// a new one gets 0666 less the umask. Statuses: 0, 21 (write/flush/rename), 27.
[[nodiscard]] Status replace_file(const std::string& path, std::string_view content);

// Gives the open replacement `fd` the owner and group of the file `path` it
// will replace, where the process may (an administrator working as root must
// not leave the shared files owned by root); otherwise it stays the process's own.
void keep_owner(int fd, const std::string& path);

// The mode a replacement of `path` gets: the existing file's permission bits
// with the owner write bit added, or 0666 less the umask for a new file.
[[nodiscard]] mode_t replacement_mode(const std::string& path);

// Records the last failing host call (call name, path, errno). One place to
// set a breakpoint; `last_error_text` describes it for messages.
void record_failure(const char* call, const std::string& path, int err);
[[nodiscard]] std::string last_error_text();

// File status, links, advisory locks and directory listings (result -1 and errno on failure).
[[nodiscard]] int stat(const std::string& path, struct stat& out);
[[nodiscard]] int lstat(const std::string& path, struct stat& out);
[[nodiscard]] int readlink(const std::string& path, std::string& target);
[[nodiscard]] int flock(int fd, int operation);
// The names in a directory, "." and ".." left out.
[[nodiscard]] int list_directory(const std::string& dir, std::vector<std::string>& names);

}  // namespace bmx::sys
