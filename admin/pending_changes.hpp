// What a commit would change: the differences between the live files
// (groups.INI, clients.INI) and their working copies, key by key.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.hpp"

namespace bmx::admin {

struct PendingChange {
  std::string file;     // "groups.INI" or "clients.INI"
  std::string section;  // configuration or client
  std::string key;      // empty when a whole section appears or goes
  std::string old_value;
  std::string new_value;
  bool old_present = false;  // the key (or section) exists in the live file
  bool new_present = false;  // ... in the working file
};

// Compares each live file with its working copy (after writing back held
// writes): one row per key that is added, removed or changed, in the working
// file's order, then the sections and keys that only the live file has.
[[nodiscard]] Status pending_changes(std::vector<PendingChange>& changes);

// The same rows for one file from two contents of it (a save's old and new
// bytes), appended to `changes`; `file` labels them.
//   ("groups.INI", "[A]\r\nROLE=X\r\n", "[A]\r\nROLE=Y\r\n") => {groups.INI, A, ROLE, "X", "Y"}
void changes_between(const char* file, std::string_view old_bytes, std::string_view new_bytes,
                     std::vector<PendingChange>& changes);

}  // namespace bmx::admin
