// The class registry and object creation of the stand-in COM runtime.
#include "platform/class_registry.hpp"

#include <unistd.h>

#include <climits>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/com_runtime_state.hpp"
#include "platform/platform_faults.hpp"

namespace plantbridge::platform {
namespace {

// The mutex guards the list, which holds at most one entry per CLSID.
struct Registry {
    std::mutex mutex;
    std::vector<ClassRegistration> classes;
};

// Built on first use, so servers may register from static initialisers in any order.
Registry& registry() {
    static Registry instance;
    return instance;
}

// Folds A to Z alone, independent of the locale; other characters compare as they are.
char16_t asciiLower(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? c + (u'a' - u'A') : c;
}

std::u16string_view viewOf(LPCWSTR text) {
    return text == nullptr ? std::u16string_view{} : std::u16string_view{text};
}

bool nameMatchesAscii(std::u16string_view name, std::string_view ascii) {
    if (name.size() != ascii.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // The cast keeps bytes from 0x80 up from turning negative where char is signed; such a
        // byte makes the match fail.
        const auto c = static_cast<unsigned char>(ascii[i]);
        if (c >= 0x80 || asciiLower(name[i]) != asciiLower(c)) return false;
    }
    return true;
}

// Returns a copy of the factory, so the caller can run it after the lock is released and the
// factory may itself use the registry.
std::optional<ClassFactory> findFactory(REFCLSID clsid, DWORD classContext) {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    for (const auto& entry : reg.classes) {
        // One shared context bit is enough. A class registered for other contexts counts as not
        // found.
        if (entry.clsid == clsid && (entry.classContext & classContext) != 0) return entry.factory;
    }
    return std::nullopt;
}

}  // namespace

bool equalIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    }
    return true;
}

// Registering a known CLSID again replaces its entry, contexts and ProgID included. A ProgID that
// belongs to another CLSID, in whatever ASCII case, is refused and the list stays as it was.
HRESULT registerClass(ClassRegistration registration) {
    if (!registration.factory || registration.classContext == 0) return E_INVALIDARG;
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    ClassRegistration* existing = nullptr;
    for (auto& entry : reg.classes) {
        if (entry.clsid == registration.clsid) {
            // The loop goes on after this match, because a later entry may still hold the
            // requested ProgID. The pointer stays valid as the list does not change during the
            // loop.
            existing = &entry;
        } else if (!registration.progId.empty() &&
                   equalIgnoringAsciiCase(entry.progId, registration.progId)) {
            return E_INVALIDARG;
        }
    }
    if (existing != nullptr) {
        *existing = std::move(registration);
    } else {
        reg.classes.push_back(std::move(registration));
    }
    return S_OK;
}

// S_FALSE, a success code, tells that there was nothing to remove. Objects already created are not
// touched.
HRESULT unregisterClass(REFCLSID clsid) {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    for (auto it = reg.classes.begin(); it != reg.classes.end(); ++it) {
        if (it->clsid == clsid) {
            reg.classes.erase(it);
            return S_OK;
        }
    }
    return S_FALSE;
}

bool findClassOfProgId(std::u16string_view progId, CLSID& clsid) {
    // Classes may be registered without a ProgID, so an empty name must not match one of them.
    if (progId.empty()) return false;
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    for (const auto& entry : reg.classes) {
        if (!entry.progId.empty() && equalIgnoringAsciiCase(entry.progId, progId)) {
            clsid = entry.clsid;
            return true;
        }
    }
    return false;
}

// A null or empty name means this machine. Otherwise the name has to equal a loopback name or the
// host's own, ignoring ASCII case; nothing is resolved.
bool isLocalMachineName(LPCWSTR name) {
    const std::u16string_view text = viewOf(name);
    if (text.empty()) return true;
    for (std::string_view local : {"localhost", "127.0.0.1", "::1"}) {
        if (nameMatchesAscii(text, local)) return true;
    }
    char host[HOST_NAME_MAX + 1] = {};
    // Passing one byte less than the size leaves the final zero in place, so the name is
    // terminated even if it was cut short.
    if (gethostname(host, sizeof host - 1) != 0) return false;
    const std::string_view full{host};
    // A host called "alpha.lan" answers to "alpha.lan" and to "alpha". Without a dot, find returns
    // npos and substr yields the whole name again.
    return nameMatchesAscii(text, full) || nameMatchesAscii(text, full.substr(0, full.find('.')));
}

}  // namespace plantbridge::platform

using plantbridge::platform::imposedFailure;
using plantbridge::platform::PlatformCall;

// An unknown ProgID leaves GUID_NULL in the result, so the caller does not go on with an old
// CLSID.
HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid) {
    if (HRESULT fault = imposedFailure(PlatformCall::CLSIDFromProgID); FAILED(fault)) return fault;
    if (lpszProgID == nullptr || lpclsid == nullptr) return E_INVALIDARG;
    if (plantbridge::platform::findClassOfProgId(lpszProgID, *lpclsid)) return S_OK;
    *lpclsid = GUID_NULL;
    return CO_E_CLASSSTRING;
}

// Makes one object and queries it for every interface asked for. The checks run from arguments
// through apartment and machine to the class, and the first that fails decides the code returned.
HRESULT CoCreateInstanceEx(REFCLSID rclsid, IUnknown* punkOuter, DWORD dwClsCtx,
                           COSERVERINFO* pServerInfo, DWORD dwCount, MULTI_QI* pResults) {
    if (HRESULT fault = imposedFailure(PlatformCall::CoCreateInstanceEx); FAILED(fault)) {
        return fault;
    }
    if (dwCount == 0 || pResults == nullptr) return E_INVALIDARG;
    // Gives the results a defined state before the later checks, so a return from one of those
    // leaves null pointers and failure codes in every entry.
    for (DWORD i = 0; i < dwCount; ++i) {
        if (pResults[i].pIID == nullptr) return E_INVALIDARG;
        pResults[i].pItf = nullptr;
        pResults[i].hr = E_NOINTERFACE;
    }
    if (punkOuter != nullptr) return CLASS_E_NOAGGREGATION;
    if (!plantbridge::platform::processHasApartment()) return CO_E_NOTINITIALIZED;
    if (pServerInfo != nullptr &&
        !plantbridge::platform::isLocalMachineName(pServerInfo->pwszName)) {
        return HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);
    }
    // The registry lock is already released when the factory runs below.
    auto factory = plantbridge::platform::findFactory(rclsid, dwClsCtx);
    if (!factory) return REGDB_E_CLASSNOTREG;

    IUnknown* object = nullptr;
    // Asks for IUnknown first, so creating the object does not depend on which interfaces the
    // caller wants.
    const HRESULT created = (*factory)(IID_IUnknown, reinterpret_cast<void**>(&object));
    if (FAILED(created)) return created;
    if (object == nullptr) return E_UNEXPECTED;
    DWORD obtained = 0;
    for (DWORD i = 0; i < dwCount; ++i) {
        pResults[i].hr =
            object->QueryInterface(*pResults[i].pIID, reinterpret_cast<void**>(&pResults[i].pItf));
        if (SUCCEEDED(pResults[i].hr)) {
            ++obtained;
        } else {
            // Holds the rule that a failed entry has a null pointer, whatever the object wrote
            // there.
            pResults[i].pItf = nullptr;
        }
    }
    // Drops the creation reference. The interfaces obtained keep the object alive; if there are
    // none, nothing here holds it any longer.
    object->Release();
    if (obtained == 0) return E_NOINTERFACE;
    // With two of three interfaces obtained the answer is CO_S_NOTALLINTERFACES. That passes
    // SUCCEEDED, so callers asking for several must look at each entry's hr.
    return obtained == dwCount ? S_OK : CO_S_NOTALLINTERFACES;
}
