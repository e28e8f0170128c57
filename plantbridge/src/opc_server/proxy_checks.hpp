// What the COM proxy of a local server checks before a call leaves the client. Top-level
// [in, size_is] arrays of the OPC interfaces are reference pointers: a null one is refused with
// RPC_X_NULL_REF_POINTER (0x800706F4) whatever the count, even 0, and the server never sees the
// call. A server that no real proxy stands in front of (the stand-in layer's) refuses the same at
// its entry points.
#pragma once

#include "opc_server/opc_headers.hpp"

namespace plantbridge::opc_server {

template <typename... Arrays>
HRESULT refusedByProxy(const Arrays*... arrays) {
    return ((arrays == nullptr) || ...) ? HRESULT_FROM_WIN32(RPC_X_NULL_REF_POINTER) : S_OK;
}

}  // namespace plantbridge::opc_server
