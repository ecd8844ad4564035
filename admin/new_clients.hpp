// Workstations that registered themselves: the registration a workstation
// writes into newclnts.INI, and the merge of those registrations into the
// client files.
#pragma once
#include <string>

#include "platform/status.hpp"

namespace bmx::admin {

// Merges newclnts.INI into clients.INI and clientst.INI, then removes it.
// The file is claimed first (renamed to newclnts.CLM in the same directory,
// and locked so that a registration still being written completes), so a
// workstation registering during the merge writes a new newclnts.INI that the
// next merge takes. A claim left by an interrupted merge is merged first.
// A client whose section exists in a client file gets the registration's OS
// and OSVER there and keeps its other keys; any other registration is added
// as its own section. Missing newclnts.INI: 0 with nothing done.
[[nodiscard]] Status merge_new_clients();

// Registers a workstation as the workstation side does: appends its section
// with the registration defaults (NUMCONFL=1, CONFL1=New Clients, OS, OSVER,
// ROLE=ADMINISTRATOR, EXE_HOME=SHARED, TIMESTAMP) to newclnts.INI under an
// advisory lock, so registrations never overwrite each other or a merge.
// 98 for a name that cannot be stored, 7 for an OS text that cannot.
[[nodiscard]] Status register_client(const std::string& name, const std::string& os, const std::string& os_version);

}  // namespace bmx::admin
