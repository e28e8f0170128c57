// The OPC server object of the COM test server: IOPCServer over an address space of its own,
// answering as the simulated server of the stand-in layer does (groups with revised update
// rates, GetStatus with an allocated vendor text, RemoveGroup). Its groups go when it goes.
#pragma once

#include "com_test_server/objects/com_headers.hpp"

namespace plantbridge::com_test_server {

// What IClassFactory::CreateInstance of the server class does; honours the fault imposed on
// "CoCreateInstanceEx(OPC server)".
HRESULT createOpcServer(REFIID riid, void** object);

}  // namespace plantbridge::com_test_server
