#include "bindings/napi/node_api_table.hpp"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace meterproto::napi {

constinit NodeApiTable node_api{};

namespace {

thread_local bool missing_symbol_called = false;

#ifdef _WIN32
using HostModule = HMODULE;

HostModule open_host() {
    // No module name: the executable of the process, which exports Node-API.
    HMODULE module = nullptr;
    return GetModuleHandleExW(0, nullptr, &module) ? module : nullptr;
}

void* find_in_host(HostModule host, const char* name) {
    FARPROC found = GetProcAddress(host, name);
    return found ? reinterpret_cast<void*>(reinterpret_cast<void (*)()>(found)) : nullptr;
}

// GetModuleHandleExW without the unchanged-refcount flag took a reference on the module.
void close_host(HostModule host) {
    FreeLibrary(host);
}
#else
using HostModule = void*;

// The running executable and the libraries it was linked with: where the host exports Node-API.
HostModule open_host() {
    return dlopen(nullptr, RTLD_LAZY);
}

void* find_in_host(HostModule host, const char* name) {
    return dlsym(host, name);
}

void close_host(HostModule host) {
    dlclose(host);
}
#endif

template <typename Fn>
void resolve(HostModule host, const char* name, Fn& entry) {
    if (void* found = find_in_host(host, name)) {
        entry = reinterpret_cast<Fn>(found);
    }
}

// Without a handle on the host every entry keeps its stand-by; each call then fails with
// kMissingSymbolMessage, which is all the add-on can report at that point.
bool resolve_node_api() {
    HostModule host = open_host();
    if (!host) {
        return false;
    }
#define METERPROTO_RESOLVE_ENTRY(name) resolve(host, #name, node_api.name);
    METERPROTO_NODE_API_FUNCTIONS(METERPROTO_RESOLVE_ENTRY)
#undef METERPROTO_RESOLVE_ENTRY
    resolve(host, "napi_fatal_error", node_api.napi_fatal_error);
    resolve(host, "uv_run", node_api.uv_run);
    close_host(host);
    return true;
}

// Runs while the library loads, before Node.js can call the module entry. The registration
// records of the class files need nothing of it.
[[maybe_unused]] const bool node_api_resolved = resolve_node_api();

}  // namespace

void note_missing_node_api_symbol() {
    missing_symbol_called = true;
}

bool take_missing_node_api_symbol() {
    bool called = missing_symbol_called;
    missing_symbol_called = false;
    return called;
}

}  // namespace meterproto::napi
