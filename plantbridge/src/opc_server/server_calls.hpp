// The calls of the OPC servers (and of the host's OPCEnum) that a test can make fail and that the
// journal records, under the names tests and the journal spell them.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace plantbridge::opc_server {

enum class ServerCall {
    CreateServer,      // the factory behind CoCreateInstanceEx of a server
    CreateServerList,  // the factory behind CoCreateInstanceEx of OPCEnum
    ServerListCLSIDFromProgID,
    ServerGetStatus,
    ServerAddGroup,
    ServerRemoveGroup,
    ItemMgtAddItems,
    ItemMgtRemoveItems,
    QueryInterfaceSyncIO,     // QueryInterface of a group object for IID_IOPCSyncIO
    QueryInterfaceContainer,  // ... for IID_IConnectionPointContainer
    ItemMgtRelease,           // Release through a group's IOPCItemMgt
    SyncIORelease,            // Release through a group's IOPCSyncIO
    ContainerRelease,         // Release through a group's IConnectionPointContainer
    FindConnectionPoint,
    Advise,
    SyncIORead,
    SyncIOWrite,
};

inline constexpr std::size_t kServerCallCount = static_cast<std::size_t>(ServerCall::SyncIOWrite) + 1;

// e.g. "IOPCServer::AddGroup", "IOPCItemMgt::QueryInterface(IID_IOPCSyncIO)".
std::string_view serverCallName(ServerCall call);
// The call of that name, if there is one.
std::optional<ServerCall> serverCallNamed(std::string_view name);

}  // namespace plantbridge::opc_server
