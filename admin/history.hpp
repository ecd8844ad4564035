// The history of saves: every change of the live group and client files (a
// save, a merge of registrations, a restore) keeps the files it replaced and
// the files it made as one generation in <home>\bmxinst\history, with a journal.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "admin/pending_changes.hpp"
#include "platform/status.hpp"

namespace bmx::admin {

// A generation is the folder <sequence, 6 digits or more>-<UTC time> of the
// history directory beside groups.INI:
//   000123-20261222T132501Z\groups.INI, clients.INI   the live files the save replaced
//   000123-20261222T132501Z\groups.NEW, clients.NEW   the live files right after it
//   000123-20261222T132501Z\journal.INI              [Save] SEQUENCE, TIME, USER, HOST, SOURCE, CHANGES
// While the save runs the journal is journal.TMP; only a generation with
// journal.INI is a save that happened. A generation without it that no commit
// marker names is the rest of a save that failed or was killed before its
// commit: the next writer removes it under the store lock.
struct HistoryEntry {
  long sequence = 0;
  std::string folder;  // "000123-20261222T132501Z"
  std::string time;    // "2026-12-22T13:25:01Z"
  std::string user, host, source;
  long changes = 0;  // rows of changes between the replaced and the new files
};

// What made this process's saves: the command line's command ("config set",
// "assign"), "dialog" until set. A merge records "merge", a restore "restore N".
void history_source_set(const std::string& source);
[[nodiscard]] const std::string& history_source();

// How many generations are kept: HISTORY_KEEP of [Shared Brimax] in the
// shared home's Brimax.INI, 100 when missing, empty or not a whole number >= 1.
//   "HISTORY_KEEP=5" => 5    "HISTORY_KEEP=0" => 100    none => 100
inline constexpr std::size_t kHistoryKeepDefault = 100;
[[nodiscard]] std::size_t history_keep(const std::string& shared_home);

// ---- Writers (the store lock held, interrupted commits finished).

// Starts the generation of a save: removes unfinished generations, takes the
// next sequence number (highest there + 1, so saves under the lock get no gaps
// and no duplicates), and writes the live files as they are now and
// journal.TMP, flushed. `folder` gets its name. On a failure nothing of it
// is left: 21 (or the failing call's status).
[[nodiscard]] Status history_begin(const std::string& shared_home, const std::string& source, std::string& folder);
// Finishes a generation once its commit is on disk: the live files as they
// are now become its new files and journal.INI replaces journal.TMP. A save
// that changed nothing leaves no generation. Then the oldest generations go
// until history_keep remain. A generation that is not there (or finished
// already) is left as it is: 0. Safe to repeat after an interruption.
[[nodiscard]] Status history_finish(const std::string& shared_home, const std::string& folder);
// How many changes a dry run lists between the files `old_path` and
// `new_path` (changes_between's count, rows labelled `label`), holding one of
// them in memory at a time: only sections whose bytes differ are compared.
// `same`: the bytes are equal.
//   "[a]\r\nk=1\r\n[b]\r\n" => "[a]\r\nk=2\r\n" : 2 (a.k changed, b removed)
[[nodiscard]] Status history_change_count(const char* label, const std::string& old_path,
                                          const std::string& new_path, long& count, bool& same);
// The host path of the live file a generation kept as replaced (groups.INI
// or clients.INI in its folder); "" for a folder history_begin does not make.
// Where the file system allows, it is the replaced file itself (a second
// name), so a write that reached the file while the commit replaced it shows there.
[[nodiscard]] std::string history_replaced_file(const std::string& shared_home, const std::string& folder,
                                                bool clients);
// Removes a generation whose save did not commit.
void history_abandon(const std::string& shared_home, const std::string& folder);
// True for a folder name history_begin makes: "000123-20261222T132501Z".
[[nodiscard]] bool history_folder_valid(std::string_view name);

// ---- Readers (no lock: every file of a generation is written by rename).

// The finished generations, newest first. No history directory: none.
[[nodiscard]] Status history_list(const std::string& shared_home, std::vector<HistoryEntry>& entries);
// The finished generation of save `sequence`; 6 when there is none (never
// made, pruned, or a save that changed nothing).
[[nodiscard]] Status history_find(const std::string& shared_home, long sequence, HistoryEntry& entry);
// What the save changed, file by file as a dry run lists it: groups.INI, then clients.INI.
[[nodiscard]] Status history_changes(const std::string& shared_home, const HistoryEntry& entry,
                                     std::vector<PendingChange>& changes);
// The bytes of groups.INI and clients.INI right after the save.
[[nodiscard]] Status history_files_after(const std::string& shared_home, const HistoryEntry& entry,
                                         std::string& groups, std::string& clients);

}  // namespace bmx::admin
