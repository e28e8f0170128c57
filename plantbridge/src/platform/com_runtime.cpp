// Apartments, process security and task memory of the stand-in COM runtime.
#include <atomic>
#include <cstdlib>
#include <mutex>

#include "platform/com_base.hpp"
#include "platform/com_runtime_state.hpp"
#include "platform/platform_faults.hpp"

namespace plantbridge::platform {
namespace {

// Keeps the apartment counts and the one-time security flag of the runtime, and serves task memory
// from the C heap. CoInitializeEx and CoUninitialize move a per-thread count and, for the
// multithreaded mode, a process-wide one in step; processHasApartment reads both. The
// initialisation and security calls ask imposedFailure first, so an imposed fault leaves this
// state unchanged.
struct ThreadApartment {
    ULONG initCount = 0;
    DWORD mode = COINIT_MULTITHREADED;
};

thread_local ThreadApartment currentApartment;

// Number of outstanding initialisations of the multithreaded apartment, all threads together.
std::atomic<long> processMtaCount{0};

std::mutex securityMutex;
bool securityInitialised = false;

}  // namespace

bool processHasApartment() {
    return processMtaCount.load() > 0 || currentApartment.initCount > 0;
}

void resetComSecurityForTesting() {
    std::lock_guard lock(securityMutex);
    securityInitialised = false;
}

}  // namespace plantbridge::platform

using plantbridge::platform::imposedFailure;
using plantbridge::platform::PlatformCall;

HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit) {
    if (HRESULT fault = imposedFailure(PlatformCall::CoInitializeEx); FAILED(fault)) return fault;
    if (pvReserved != nullptr) return E_INVALIDARG;
    const DWORD mode = dwCoInit & COINIT_APARTMENTTHREADED;
    auto& apartment = plantbridge::platform::currentApartment;
    // The mode is fixed while the count is above 0; once it is back to 0 the thread may choose
    // again.
    if (apartment.initCount > 0 && apartment.mode != mode) return RPC_E_CHANGED_MODE;
    const bool first = apartment.initCount == 0;
    apartment.mode = mode;
    ++apartment.initCount;
    if (mode == COINIT_MULTITHREADED) ++plantbridge::platform::processMtaCount;
    return first ? S_OK : S_FALSE;
}

void CoUninitialize() {
    auto& apartment = plantbridge::platform::currentApartment;
    // A thread that never initialised is ignored, as Windows does.
    if (apartment.initCount == 0) return;
    --apartment.initCount;
    // The mode outlives the decrement, so the last call of a multithreaded thread still lowers the
    // process count it once raised.
    if (apartment.mode == COINIT_MULTITHREADED) --plantbridge::platform::processMtaCount;
}

HRESULT CoInitializeSecurity(PSECURITY_DESCRIPTOR /*pSecDesc*/, LONG cAuthSvc,
                             SOLE_AUTHENTICATION_SERVICE* asAuthSvc, void* /*pReserved1*/,
                             DWORD dwAuthnLevel, DWORD dwImpLevel, void* /*pAuthList*/,
                             DWORD /*dwCapabilities*/, void* /*pReserved3*/) {
    if (HRESULT fault = imposedFailure(PlatformCall::CoInitializeSecurity); FAILED(fault)) {
        return fault;
    }
    // -1 is accepted even without an array; only a positive count needs one.
    if (cAuthSvc < -1 || (cAuthSvc > 0 && asAuthSvc == nullptr)) return E_INVALIDARG;
    if (dwAuthnLevel > RPC_C_AUTHN_LEVEL_PKT_PRIVACY || dwImpLevel > RPC_C_IMP_LEVEL_DELEGATE) {
        return E_INVALIDARG;
    }
    // Test and set share one lock, so of several racing callers exactly one gets S_OK. Rejected
    // arguments returned earlier and do not use up the single success.
    std::lock_guard lock(plantbridge::platform::securityMutex);
    if (plantbridge::platform::securityInitialised) return RPC_E_TOO_LATE;
    plantbridge::platform::securityInitialised = true;
    return S_OK;
}

LPVOID CoTaskMemAlloc(std::size_t cb) {
    // malloc(0) may return null, which callers would read as out of memory.
    return std::malloc(cb == 0 ? 1 : cb);
}

LPVOID CoTaskMemRealloc(LPVOID pv, std::size_t cb) {
    if (cb == 0) {
        std::free(pv);
        return nullptr;
    }
    // On failure this returns null and the old block stays allocated, still owned by the caller.
    return std::realloc(pv, cb);
}

void CoTaskMemFree(LPVOID pv) {
    std::free(pv);
}
