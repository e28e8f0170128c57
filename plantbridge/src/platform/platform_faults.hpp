// Failures a test can impose on the stand-in COM runtime, to drive the error paths that a real
// Windows host reaches only through misconfiguration. Hosts without Windows only.
#pragma once

#ifdef _WIN32
#error "platform faults belong to the stand-in COM runtime"
#endif

#include "platform/com_base.hpp"
#include "platform/platform_calls.hpp"

namespace plantbridge::platform {

// Until cleared, every call of `call` fails at once with `result` (a failure code) and does
// nothing else.
void setPlatformFault(PlatformCall call, HRESULT result);
void clearPlatformFault(PlatformCall call);
void clearPlatformFaults();

// The failure imposed on `call`, or S_OK when none is.
HRESULT imposedFailure(PlatformCall call);

// Forgets that CoInitializeSecurity ran, so a test can run the first call of a process again.
void resetComSecurityForTesting();

}  // namespace plantbridge::platform
