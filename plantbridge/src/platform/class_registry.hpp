// The class registry of the stand-in COM runtime: where server implementations make themselves
// creatable by CoCreateInstanceEx and findable by CLSIDFromProgID. Hosts without Windows only.
#pragma once

#ifdef _WIN32
#error "the class registry belongs to the stand-in COM runtime"
#endif

#include <functional>
#include <string>
#include <string_view>

#include "platform/com_base.hpp"

namespace plantbridge::platform {

// Creates one new object and returns, through `object`, its interface `riid` with one reference
// for the caller (or null and the failure, typically E_NOINTERFACE).
using ClassFactory = std::function<HRESULT(REFIID riid, void** object)>;

struct ClassRegistration {
    CLSID clsid;
    std::u16string progId;  // may be empty: the class is then reachable by CLSID only
    DWORD classContext;     // CLSCTX_* bits under which the class is available
    ClassFactory factory;
};

// Adds or replaces the class of `registration.clsid`. E_INVALIDARG for an empty factory or a
// class context of 0, or when the ProgID already names another class. Safe from any thread and
// from static initialisers.
HRESULT registerClass(ClassRegistration registration);
// Removes the class; S_FALSE when it was not registered.
HRESULT unregisterClass(REFCLSID clsid);

// True for names that designate this machine: null or empty, "localhost", "127.0.0.1", "::1" and
// the host name (ASCII case ignored). Every other name is a remote host.
bool isLocalMachineName(LPCWSTR name);

// ProgIDs compare without regard to ASCII case, as the registry does.
bool equalIgnoringAsciiCase(std::u16string_view a, std::u16string_view b);

// The class registered under `progId`, the lookup behind both CLSIDFromProgID and the ProgID
// form of CLSIDFromString; false when no class has that ProgID.
bool findClassOfProgId(std::u16string_view progId, CLSID& clsid);

}  // namespace plantbridge::platform
