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

// Merges the registrations into clients.INI and clientst.INI, without ever
// removing or renaming text a workstation may still be writing into, and
// without a lock on the workstations' files (no reader can block it):
//  - newclnts.INI is claimed (renamed to newclnts.CLM) when no claim is
//    there; a rename the share refuses leaves it to be merged in place.
//  - The claim and newclnts.INI are read together: a registration written
//    one key per call may stand partly in each (the newer file's keys win).
//  - A client whose section exists in a client file gets the registration's
//    OS and OSVER there and keeps its other keys (an empty value says
//    nothing); a new client is merged only once its registration is
//    complete (NUMCONFL, CONFL1..n, OS, OSVER, ROLE, EXE_HOME, TIMESTAMP, none
//    empty); an incomplete one waits. Of duplicate sections in one file the
//    first wins. A merge that would change nothing writes nothing, so
//    merging the same text again does no harm.
//  - Text that is not a registration (registrations.hpp) is appended once,
//    byte for byte, to newclnts.BAD after a line with the time and the
//    source, and reported as a notice (admin/notices.hpp).
//  - The claim goes only when all of it is merged or kept aside, it has been
//    quiet since the claim (new_clients_set_claim_quiet, 10 s), and it still
//    holds what was merged; a registration still incomplete after a day is
//    kept aside whole so that its claim can go. A claim that cannot be
//    removed is merged again by the next merge.
// A link, FIFO, directory or other non-regular file, or one larger than
// 64 MiB, as newclnts.INI or newclnts.CLM is refused: left where it is, never
// followed, read or renamed, nothing merged from it, a notice; the merge
// returns 0 (while a refused claim is there, newclnts.INI waits).
// Missing newclnts.INI: 0 with nothing done. A newclnts.BAD that cannot be
// written: 21, the claim kept for the next merge. A failed merge drops its
// held writes.
[[nodiscard]] Status merge_new_clients();
// How long a claim must have been quiet before a merge removes it.
inline constexpr long long kClaimQuietSecondsDefault = 10;
void new_clients_set_claim_quiet(long long seconds);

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
