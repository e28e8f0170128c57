// A simulated OPC DA 2.0 server for hosts without Windows, registered in the class registry of
// the stand-in COM runtime when the library loads. It answers the way real servers do:
// IOPCServer (groups with revised update rates, GetStatus with an allocated vendor text,
// RemoveGroup), and on each group IOPCItemMgt (items of the address space in
// opc_server/address_space.hpp, per-item errors for unknown and malformed IDs), IOPCSyncIO (cache
// and device reads, writes with type checks and access rights) and a connection point for
// IOPCDataCallback. An advised, active group calls its sink from a thread of its own: once at
// once with every active item, then every update period with the items that changed.
//
// Its objects are those of opc_server/, which the COM test server shares; here they journal to
// and take their failures from simulation/faults.hpp, and are counted among its live objects.
// Every server object has an address space of its own.
#pragma once

#ifdef _WIN32
#error "the simulated OPC server belongs to the stand-in COM runtime"
#endif

#include "opc_server/server_identity.hpp"
#include "platform/com_base.hpp"

namespace plantbridge::platform {

// Registered by CLSID and by ProgID "Plantbridge.Simulation.1" (also in the host's OPCEnum).
inline constexpr CLSID CLSID_SimServer = opc_server::kServerClsid;
inline constexpr char16_t kSimServerProgId[] = u"Plantbridge.Simulation.1";

// Registered by CLSID only: its ProgID "Plantbridge.HostOnly.1" is known to the host's OPCEnum
// but not to the local registry, like a server installed on another machine.
inline constexpr CLSID CLSID_SimHostOnlyServer{
    0x5C0E7A22, 0x3B9D, 0x4E61, {0x8F, 0x2A, 0x71, 0xD4, 0x0B, 0x96, 0xC3, 0x15}};
inline constexpr char16_t kSimHostOnlyProgId[] = u"Plantbridge.HostOnly.1";

// What the simulated servers report.
inline constexpr WORD kSimServerMajorVersion = opc_server::kServerMajorVersion;
inline constexpr WORD kSimServerMinorVersion = opc_server::kServerMinorVersion;
inline constexpr DWORD kSimFastestUpdateRate = opc_server::kFastestUpdateRate;
inline constexpr DWORD kSimFirstItemHandle = opc_server::kFirstItemHandle;

}  // namespace plantbridge::platform
