// What the COM proxy of a local server checks before a call leaves the client. Top-level
// [in, size_is] arrays of the OPC interfaces are reference pointers: a null one is refused with
// RPC_X_NULL_REF_POINTER (0x800706F4) whatever the count, even 0, and the server never sees the
// call. The simulated server sits behind such a proxy on Windows, so its entry points refuse
// the same.
#pragma once

#ifdef _WIN32
#error "the simulated OPC server belongs to the stand-in COM runtime"
#endif

#include "platform/com_base.hpp"

namespace plantbridge::platform {

template <typename... Arrays>
HRESULT refusedByProxy(const Arrays*... arrays) {
    return ((arrays == nullptr) || ...) ? HRESULT_FROM_WIN32(RPC_X_NULL_REF_POINTER) : S_OK;
}

}  // namespace plantbridge::platform
