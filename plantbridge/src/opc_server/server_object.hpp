// The OPC server object: IOPCServer over an address space of its own (groups with revised update
// rates, GetStatus with an allocated vendor text, RemoveGroup). Its groups go when it goes: a
// client that drops its last reference to the server without removing its groups leaves nothing
// behind.
#pragma once

#include "opc_server/opc_headers.hpp"
#include "opc_server/server_host.hpp"
#include "opc_server/server_identity.hpp"

namespace plantbridge::opc_server {

// What the server class's factory does: a new server object reporting `vendorInfo` (a text that
// outlives it), asked for `riid`. Honours the fault imposed on ServerCall::CreateServer.
HRESULT createServerObject(const ServerHost& host, const OLECHAR* vendorInfo, REFIID riid,
                           void** object);

}  // namespace plantbridge::opc_server
