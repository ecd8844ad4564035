// The client and group store: groups.INI / groupst.INI (one section per
// configuration, plus CONFLICT RESOLUTION) and clients.INI / clientst.INI (one
// section per client) in <shared home>\bmxinst, and newclnts.INI in the
// clients directory. All reads and writes go through the profile operations.
// Statuses are platform statuses plus 98 (no record or no name given, or a
// name that cannot be stored).
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/status.hpp"

namespace bmx::admin {

enum class StoreFile { Groups, GroupsWork, Clients, ClientsWork };

// The DOS path of a store file under the given shared home.
[[nodiscard]] std::string store_file_path(const std::string& shared_home, StoreFile which);

// One configuration (group) as stored; every field the empty text when missing.
struct GroupRecord {
  std::string name;
  std::string role;
  std::string exe_home;
  std::string selection;
  std::string products;  // comma text
  std::string os;
};

// The comma text of a numbered list (count key NUMPRODL / entries PRODUCTL1..).
// A missing, empty or non-numeric count is the empty list; a missing entry 6.
//   NUMPRODL=1, PRODUCTL1=A,B,C  => "A,B,C"
[[nodiscard]] Status numbered_list_read(const std::string& file, const std::string& section, const char* count_key,
                                        const char* prefix, std::string& comma_text);
// Forgets every list numbered_list_read kept to answer again without reading
// (the next read of each reads its entries afresh) and the memory they held.
void numbered_list_forget();
// Stores a comma text as entries of at most 1022 characters of whole names.
// An empty text deletes the stored entries and the count. A name longer than
// 1022 characters, one holding CR, LF or NUL, or an empty name that would be
// an entry by itself (an empty entry is no key) is refused with 7, and a
// section name that cannot be stored (section_name_storable) with 98, before
// anything is written.
//   section "" => 98;  "A,B" under "Lab" => NUMPRODL=1, PRODUCTL1=A,B
//   "<1022 x>,,B" => PRODUCTL1=<1022 x>, PRODUCTL2=,B;  "<1022 x>," => 7
[[nodiscard]] Status numbered_list_write(const std::string& file, const std::string& section,
                                         const std::string& comma_text, const char* count_key,
                                         const char* prefix);

// The count of a numbered list: unsigned decimal, blanks around it allowed, a
// trailing K/k (x1024) or M/m (x1048576); false when it is not such a number.
//   " 12 " => 12   "2K" => 2048   "x" => false   "4294967296" => false
[[nodiscard]] bool parse_list_count(const std::string& text, unsigned long& count);

// Fills the fields of `record` (whose name is set) from its section; 98 when the name is empty.
[[nodiscard]] Status group_read(const std::string& file, GroupRecord& record);
// Writes every key of the record (an empty field deletes its key); 98 for a
// name that is empty or cannot be stored, 7 for a value that cannot.
[[nodiscard]] Status group_write(const std::string& file, const GroupRecord& record);
// Name, role, exe home, selection and OS equal without regard to case, and the
// same products (same count, every name of the first in the second).
[[nodiscard]] bool group_equal(const GroupRecord* a, const GroupRecord* b);

// A client's configuration list (NUMCONFL / CONFL): numbered_list_read, but
// a count that names missing entries gives the entries up to the first
// missing one, with a notice naming the client, instead of 6: one broken
// client never stops the listings, a refresh or an assignment (which writes
// the list anew). `check` reports such a list.
[[nodiscard]] Status client_list_read(const std::string& file, const std::string& client, std::string& comma_text);

// One key of a section: "CONFL" (client_list_read) and "PRODUCTL" are the numbered lists
// NUMCONFL/CONFL and NUMPRODL/PRODUCTL, any other key a plain value; a missing
// key reads as the empty text.
[[nodiscard]] Status section_key_read(const std::string& file, const std::string& section, const std::string& key,
                                      std::string& value);
// Writes a plain value (empty deletes); 98 for a section name that cannot be
// stored, 7 for a value that cannot.
[[nodiscard]] Status section_key_write(const std::string& file, const std::string& section, const char* key,
                                       const std::string& value);

// The sections of a .ini file in file order; a missing file gives none.
[[nodiscard]] Status section_names(const std::string& file, std::vector<std::string>& names);

// The configurations of groups.INI, without "New Clients" and "CONFLICT RESOLUTION".
[[nodiscard]] Status configuration_names(const std::string& shared_home, std::vector<std::string>& names);
// The clients of newclnts.INI, then those of clients.INI not among them. A
// newclnts.INI that is a link or not a regular file (or larger than 64 MiB)
// is not read: its clients are not listed.
[[nodiscard]] Status all_client_names(const std::string& shared_home, std::vector<std::string>& names);
// The same list, shared: made again only when one of the two files' section
// lists changed since the last call (the operations over every client ask for
// it once per configuration).
[[nodiscard]] Status all_client_names(const std::string& shared_home,
                                      std::shared_ptr<const std::vector<std::string>>& names);
// Each of `wanted` as all_client_names spells it (case aside), or empty where
// it is none of them, without making the whole list.
//   ({"pc1", "nope"}) => {"PC1", ""}
[[nodiscard]] Status client_names_find(const std::string& shared_home, const std::vector<std::string>& wanted,
                                       std::vector<std::string>& found);
// Forgets the client names all_client_names kept for its next call, and the
// memory they held (the next call lists them afresh).
void client_names_forget();

// groups.INI over groupst.INI and clients.INI over clientst.INI (a missing
// live file makes both of its pair empty). Each replacement is atomic.
[[nodiscard]] Status store_begin_edit();
// clientst.INI over clients.INI, then groupst.INI over groups.INI, atomically each.
[[nodiscard]] Status store_commit();
// Creates the file or cuts it to length 0.
[[nodiscard]] Status file_make_empty(const std::string& path);

}  // namespace bmx::admin
