// The identities under which the COM test server is registered and what it reports about
// itself; for the server and for the test processes that reach it (Windows headers only).
#pragma once

#include <windows.h>

#include "opc_server/server_identity.hpp"

namespace plantbridge::com_test_server {

// The identity of the simulated server of the stand-in layer, so that clients and their tests
// reach this server unchanged.
inline constexpr CLSID kServerClsid = opc_server::kServerClsid;
inline constexpr wchar_t kServerProgId[] = L"Plantbridge.Simulation.1";
inline constexpr wchar_t kServerDescription[] = L"Plantbridge simulated OPC DA server";

// The test seam, served by the same process.
inline constexpr CLSID kTestControlClsid{
    0x5C0E7A2E, 0x3B9D, 0x4E61, {0x8F, 0x2A, 0x71, 0xD4, 0x0B, 0x96, 0xC3, 0x15}};
inline constexpr wchar_t kTestControlProgId[] = L"Plantbridge.Simulation.TestControl.1";

}  // namespace plantbridge::com_test_server
