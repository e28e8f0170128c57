// The calls of the stand-in COM runtime a test can make fail (platform_faults.hpp). Apart from
// the faults themselves, so that the Windows builds of the tests, on the real runtime, name the
// same calls.
#pragma once

namespace plantbridge::platform {

enum class PlatformCall {
    CoInitializeEx,
    CoInitializeSecurity,
    CLSIDFromString,
    CLSIDFromProgID,
    StringFromCLSID,
    CoCreateInstanceEx,
};

}  // namespace plantbridge::platform
