// Out arrays and texts of the OPC calls: allocated by the server with CoTaskMemAlloc, zeroed,
// and freed by the client.
#pragma once

#include <cstring>
#include <string>

#include "opc_server/opc_headers.hpp"

namespace plantbridge::opc_server {

template <typename T>
T* taskMemArray(DWORD count) {
    auto* array = static_cast<T*>(CoTaskMemAlloc(sizeof(T) * count));
    if (array != nullptr) std::memset(static_cast<void*>(array), 0, sizeof(T) * count);
    return array;
}

inline LPWSTR taskMemText(const OLECHAR* text) {
    const std::size_t units = std::char_traits<OLECHAR>::length(text) + 1;
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(units * sizeof(OLECHAR)));
    if (copy != nullptr) std::memcpy(copy, text, units * sizeof(OLECHAR));
    return copy;
}

// The two out arrays of a multi-item call, zeroed; both or neither.
template <typename Item>
HRESULT allocateItemArrays(DWORD count, Item*& items, HRESULT*& errors) {
    items = taskMemArray<Item>(count);
    errors = taskMemArray<HRESULT>(count);
    if (items != nullptr && errors != nullptr) return S_OK;
    CoTaskMemFree(items);
    CoTaskMemFree(errors);
    items = nullptr;
    errors = nullptr;
    return E_OUTOFMEMORY;
}

// The result of a multi-item call: S_FALSE as soon as one item failed.
inline HRESULT overallResult(const HRESULT* errors, DWORD count) {
    for (DWORD i = 0; i < count; ++i) {
        if (FAILED(errors[i])) return S_FALSE;
    }
    return S_OK;
}

}  // namespace plantbridge::opc_server
