// The OPC server class of the COM test server: the shared server objects (opc_server/) over the
// process's test seam, answering as the simulated server of the stand-in layer does.
#pragma once

#include "com_test_server/objects/com_headers.hpp"

namespace plantbridge::com_test_server {

// What IClassFactory::CreateInstance of the server class does; honours the fault imposed on
// "CoCreateInstanceEx(OPC server)".
HRESULT createOpcServer(REFIID riid, void** object);

}  // namespace plantbridge::com_test_server
