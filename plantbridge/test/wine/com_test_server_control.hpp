// The test controls of the client-core tests on Windows, where the server is the COM OPC DA
// test server instead of the stand-in layer's simulation: the same names as the simulation's
// controls, carried to the server's process through IPlantbridgeTestControl. What real COM
// cannot be made to do (fail its own runtime calls, forget its process security) is said here.
#pragma once

#ifndef _WIN32
#error "the COM test server controls are for the Windows builds of the tests"
#endif

#include <olectl.h>
#include <windows.h>

#include <string>
#include <vector>

#include "opc_server/server_calls.hpp"
#include "opc_server/server_identity.hpp"
#include "platform/platform_calls.hpp"

namespace plantbridge::platform {

// The calls of the simulated server a test can make fail, as the simulation names them.
using SimCall = opc_server::ServerCall;

// Imposed on the server process; a call the server does not serve fails the test.
void setSimFault(SimCall call, HRESULT result);
void clearSimFault(SimCall call);
void clearSimFaults();
std::vector<std::string> simJournal();
void clearSimJournal();
// Server objects (servers and groups) alive in the server's process.
long simLiveObjects();

// The runtime is Windows' own: its calls cannot be made to fail, and its process security,
// once set, stays. A test that needs either is skipped on Windows (see kRealCom).
void setPlatformFault(PlatformCall call, HRESULT result);
void resetComSecurityForTesting();

inline constexpr WORD kSimServerMajorVersion = opc_server::kServerMajorVersion;

}  // namespace plantbridge::platform

namespace plantbridge::testing {

enum class ComServerMode { InProcess, LocalServer };

// Set up by the test program before the tests run; released after them.
HRESULT startComTestServer(ComServerMode mode);
void stopComTestServer();
ComServerMode comServerMode();

}  // namespace plantbridge::testing
