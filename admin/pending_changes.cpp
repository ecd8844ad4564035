// What a commit would change: live files compared with their working copies
// through the INI engine, key by key.
#include "admin/pending_changes.hpp"

#include <unordered_set>
#include <utility>

#include "admin/names.hpp"
#include "admin/store.hpp"
#include "platform/call_scope.hpp"
#include "platform/host.hpp"
#include "platform/ini_file.hpp"
#include "platform/lookups.hpp"
#include "platform/profile.hpp"
#include "platform/sysio.hpp"

namespace bmx::admin {
namespace {

// The parsed file; a missing one is empty.
Status load(const std::string& dos_path, IniFile& out) {
  std::string bytes;
  Status st = sys::read_file(host_path(dos_path), bytes);
  // With no file, the bytes stay empty and parse as a file without sections, so everything in the
  // other file shows as added or removed. Any other read failure ends the comparison.
  if (st != kOk && st != kNoSuchFile) return st;
  out = IniFile::parse_owned(std::move(bytes));
  return kOk;
}

// An absent key and a key with an empty value both return "", and only `present` tells them apart.
std::string value_of(const IniFile& f, std::string_view section, std::string_view key, bool& present) {
  const std::optional<std::string_view> v = f.find(section, key);
  present = v.has_value();
  return v ? std::string(*v) : std::string();
}

// Works in two passes that share `seen_sections`: the first walks the working file's sections and
// compares keys both ways, the second finds sections left only in the live file. Names count as
// equal when they fold to the same text, so a repeated section or key gives its rows once.
void compare(const char* label, const IniFile& live, const IniFile& work, std::vector<PendingChange>& out) {
  std::vector<std::string_view> work_sections;
  work.sections(work_sections);
  std::unordered_set<std::string> seen_sections;
  for (std::string_view section : work_sections) {
    if (!seen_sections.insert(fold_name(section)).second) continue;
    // A section new in the working file gets this row with an empty key, and then one row for each
    // of its keys as well.
    if (!live.has_section(section)) out.push_back({label, std::string(section), "", "", "", false, true});
    std::vector<std::string_view> keys;
    work.keys(section, keys);
    std::unordered_set<std::string> seen_keys;
    for (std::string_view key : keys) {
      // A line "=value" is no key the store reads or writes.
      if (key.empty() || !seen_keys.insert(fold_name(key)).second) continue;
      bool in_live = false, in_work = false;
      std::string old_value = value_of(live, section, key, in_live);
      std::string new_value = value_of(work, section, key, in_work);
      // Equal values alone do not prove a key unchanged: "X=" added to the working file gives ""
      // on both sides, and without the `in_live` test its row would be lost.
      if (in_live && old_value == new_value) continue;
      out.push_back({label, std::string(section), std::string(key), old_value, new_value, in_live, in_work});
    }
    // `seen_keys` already holds the working file's keys, so an insert succeeds here only for a key
    // the working file lacks.
    std::vector<std::string_view> live_keys;
    live.keys(section, live_keys);
    for (std::string_view key : live_keys) {
      if (key.empty() || !seen_keys.insert(fold_name(key)).second) continue;
      bool present = false;
      out.push_back({label, std::string(section), std::string(key), value_of(live, section, key, present), "", true,
                     false});
    }
  }
  std::vector<std::string_view> live_sections;
  live.sections(live_sections);
  // A section gone from the working file gives a single row; its keys are not listed.
  for (std::string_view section : live_sections)
    if (seen_sections.insert(fold_name(section)).second)
      out.push_back({label, std::string(section), "", "", "", true, false});
}

}  // namespace

void changes_between(const char* file, std::string_view old_bytes, std::string_view new_bytes,
                     std::vector<PendingChange>& changes) {
  // Both files go before the call returns: they can view the caller's bytes.
  compare(file, IniFile::parse_borrowed(old_bytes), IniFile::parse_borrowed(new_bytes), changes);
}

Status pending_changes(std::vector<PendingChange>& changes) {
  CallScope call;
  changes.clear();
  std::string home;
  Status st = shared_home(home);
  if (st != kOk) return st;
  // The files are read directly below, so writes still held must reach the disk first or their
  // changes would be missed.
  if ((st = profile_flush()) != kOk) return st;
  struct Pair {
    const char* label;
    StoreFile live, work;
  };
  for (const Pair& p : {Pair{"groups.INI", StoreFile::Groups, StoreFile::GroupsWork},
                        Pair{"clients.INI", StoreFile::Clients, StoreFile::ClientsWork}}) {
    IniFile live, work;
    // A failure here in the second round leaves the groups.INI rows in `changes`, so the rows are
    // complete only when kOk is returned.
    if ((st = load(store_file_path(home, p.live), live)) != kOk) return st;
    if ((st = load(store_file_path(home, p.work), work)) != kOk) return st;
    compare(p.label, live, work, changes);
  }
  return kOk;
}

}  // namespace bmx::admin
