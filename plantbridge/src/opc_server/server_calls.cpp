/*
 * Turns a ServerCall into its text and back. Both directions rest on one table indexed by the
 * enumerator's value, so the order of the texts has to follow the order of the enum.
 */
#include "opc_server/server_calls.hpp"

#include <array>

namespace plantbridge::opc_server {
namespace {

constexpr std::array<std::string_view, kServerCallCount> kServerCallNames = {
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

}  // namespace

// Expects a value declared in the enum, as the index is not range-checked.
std::string_view serverCallName(ServerCall call) {
    return kServerCallNames[static_cast<std::size_t>(call)];
}

// The match is exact, including case: "IOPCServer::GetStatus" is found at index 3, while a text
// outside the table yields nullopt.
std::optional<ServerCall> serverCallNamed(std::string_view name) {
    for (std::size_t i = 0; i < kServerCallNames.size(); ++i) {
        if (kServerCallNames[i] == name) return static_cast<ServerCall>(i);
    }
    return std::nullopt;
}

}  // namespace plantbridge::opc_server
