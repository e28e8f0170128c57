// The OPC server object: IOPCServer over an address space of its own (groups with revised update
// rates, GetStatus with an allocated vendor text, RemoveGroup). Its groups go when it goes: a
// client that drops its last reference to the server without removing its groups leaves nothing
// behind.
#pragma once

#include "opc_server/opc_headers.hpp"
#include "opc_server/server_host.hpp"

namespace plantbridge::opc_server {

// The class of the OPC server, the same for both servers, so that clients and their tests reach
// either unchanged (ProgID "Plantbridge.Simulation.1").
inline constexpr CLSID kServerClsid{
    0x5C0E7A21, 0x3B9D, 0x4E61, {0x8F, 0x2A, 0x71, 0xD4, 0x0B, 0x96, 0xC3, 0x15}};

// What the servers report.
inline constexpr WORD kServerMajorVersion = 2;
inline constexpr WORD kServerMinorVersion = 5;
inline constexpr DWORD kFastestUpdateRate = 10;  // ms; faster requests are revised to it
inline constexpr OPCHANDLE kFirstGroupHandle = 0x4001;
// Server item handles of each group start here (they are unique within a group only).
inline constexpr OPCHANDLE kFirstItemHandle = 101;

// What the server class's factory does: a new server object reporting `vendorInfo` (a text that
// outlives it), asked for `riid`. Honours the fault imposed on ServerCall::CreateServer.
HRESULT createServerObject(const ServerHost& host, const OLECHAR* vendorInfo, REFIID riid,
                           void** object);

}  // namespace plantbridge::opc_server
