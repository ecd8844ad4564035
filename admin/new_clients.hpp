// Workstations that registered themselves: the registration a workstation
// writes into newclnts.INI, and the merge of those registrations into the
// client files.
#pragma once
#include <string>

#include "platform/status.hpp"

namespace bmx::admin {

// The files of the clients directory around the registrations, as DOS texts
// (for messages) and host paths: newclnts.INI, its claim newclnts.CLM, and
// newclnts.BAD, where the merge keeps what is not a registration. 23 when the
// clients directory cannot be determined, 22 when a path has no host form.
struct NewClientsFiles {
  std::string pending_dos, claim_dos, kept_aside_dos;
  std::string pending, claim, kept_aside;
};
[[nodiscard]] Status new_clients_files(NewClientsFiles& files);

// Merges newclnts.INI into clients.INI and clientst.INI, then removes it.
// The file is claimed first (renamed to newclnts.CLM in the same directory,
// and locked so that a registration still being written completes), so a
// workstation registering during the merge writes a new newclnts.INI that the
// next merge takes. A claim left by an interrupted merge is merged first.
// The claim is cut by the rule of registrations.hpp: each well-formed
// registration is merged (a client whose section exists in a client file gets
// the registration's OS and OSVER there and keeps its other keys; any other
// is added as its own section; of duplicates the first wins); every piece that
// is not one is appended byte for byte to newclnts.BAD after a line with the
// time and the source, and reported as a notice (admin/notices.hpp). The claim
// goes only after both client files and newclnts.BAD are on disk.
// A link, FIFO, directory or other non-regular file, or one larger than
// 64 MiB, as newclnts.INI or newclnts.CLM is refused: left where it is, never
// followed, read or renamed, nothing merged from it, a notice; the merge
// returns 0 (while a refused claim is there, newclnts.INI waits).
// Missing newclnts.INI: 0 with nothing done. A newclnts.BAD that cannot be
// written: 21, the claim kept for the next merge.
[[nodiscard]] Status merge_new_clients();

// Registers a workstation as the workstation side does: appends its section
// with the registration defaults (NUMCONFL=1, CONFL1=New Clients, OS, OSVER,
// ROLE=ADMINISTRATOR, EXE_HOME=SHARED, TIMESTAMP) to newclnts.INI under an
// advisory lock, so registrations never overwrite each other or a merge.
// 98 for a name that cannot be stored, 7 for an OS text that cannot. A
// newclnts.INI that is a link or not a regular file, or larger than 64 MiB:
// 21 with nothing written, and the reason in `refusal` when given.
[[nodiscard]] Status register_client(const std::string& name, const std::string& os, const std::string& os_version,
                                     std::string* refusal = nullptr);

}  // namespace bmx::admin
