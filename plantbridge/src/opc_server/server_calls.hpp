// The calls of the OPC servers (and of the host's OPCEnum) that a test can make fail and that the
// journal records, under the names tests and the journal spell them.
#pragma once

#include <array>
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

inline constexpr std::size_t kServerCallCount =
    static_cast<std::size_t>(ServerCall::SyncIOWrite) + 1;

inline constexpr std::array<std::string_view, kServerCallCount> kServerCallNames = {
    "CoCreateInstanceEx(OPC server)",
    "CoCreateInstanceEx(OPCEnum)",
    "IOPCServerList::CLSIDFromProgID",
    "IOPCServer::GetStatus",
    "IOPCServer::AddGroup",
    "IOPCServer::RemoveGroup",
    "IOPCItemMgt::AddItems",
    "IOPCItemMgt::RemoveItems",
    "IOPCItemMgt::QueryInterface(IID_IOPCSyncIO)",
    "IOPCItemMgt::QueryInterface(IID_IConnectionPointContainer)",
    "IOPCItemMgt::Release",
    "IOPCSyncIO::Release",
    "IConnectionPointContainer::Release",
    "IConnectionPointContainer::FindConnectionPoint",
    "IConnectionPoint::Advise",
    "IOPCSyncIO::Read",
    "IOPCSyncIO::Write",
};

// e.g. "IOPCServer::AddGroup", "IOPCItemMgt::QueryInterface(IID_IOPCSyncIO)".
inline std::string_view serverCallName(ServerCall call) {
    return kServerCallNames[static_cast<std::size_t>(call)];
}

// The call of that name, if there is one.
inline std::optional<ServerCall> serverCallNamed(std::string_view name) {
    for (std::size_t i = 0; i < kServerCallNames.size(); ++i) {
        if (kServerCallNames[i] == name) return static_cast<ServerCall>(i);
    }
    return std::nullopt;
}

}  // namespace plantbridge::opc_server
