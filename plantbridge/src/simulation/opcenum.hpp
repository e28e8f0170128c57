// A simulated OPCEnum service for hosts without Windows: the server-browsing object of a host,
// registered in the class registry under CLSID_OpcServerList for local and remote activation.
// Its IOPCServerList::CLSIDFromProgID knows the ProgIDs of the simulated servers installed on
// the host, including kSimHostOnlyProgId, which the local registry does not know. Failures can
// be imposed on its creation and its lookup (simulation/faults.hpp).
#pragma once

#ifdef _WIN32
#error "the simulated OPCEnum service belongs to the stand-in COM runtime"
#endif

#include "platform/com_base.hpp"

namespace plantbridge::platform {

// The user-type text that GetClassDetails gives for the simulated servers.
inline constexpr char16_t kSimServerUserType[] = u"Plantbridge simulated OPC DA server";

}  // namespace plantbridge::platform
