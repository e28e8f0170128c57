// The registry entries of the local server: for each class its CLSID key with LocalServer32 and
// ProgID, and the ProgID key pointing back; the OPC server class also under the OPC DA 2.0
// server category.
#pragma once

#include "com_test_server/objects/com_headers.hpp"

namespace plantbridge::com_test_server {

// `executable`: the full path of the local server.
HRESULT registerLocalServer(const wchar_t* executable);
HRESULT unregisterLocalServer();

}  // namespace plantbridge::com_test_server
