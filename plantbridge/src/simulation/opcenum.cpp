/*
 * Registers a class factory at load whose objects answer lookups from a fixed table of simulated
 * servers, in both directions: CLSID to ProgID and user type, and ProgID to CLSID. Creating an
 * object and looking up a ProgID are journalled first and may then return an imposed fault. The
 * other two methods do neither. The table is constant, so the objects hold no data of their own
 * that calls would have to share.
 */
#include "simulation/opcenum.hpp"

#include <string>
#include <string_view>

#include "opc_server/task_memory.hpp"
#include "platform/class_registry.hpp"
#include "platform/ole_automation.hpp"
#include "platform/opc_da.hpp"
#include "simulation/com_object.hpp"
#include "simulation/faults.hpp"
#include "simulation/server.hpp"

namespace plantbridge::platform {
namespace {

// The CLSID is held by reference, so it must name an object that outlives the table, as the
// namespace-scope constants do.
struct InstalledServer {
    const CLSID& clsid;
    std::u16string_view progId;
};

// What the host has installed: the same simulated servers whatever host is asked.
constexpr InstalledServer kInstalledServers[] = {
    {CLSID_SimServer, kSimServerProgId},
    {CLSID_SimHostOnlyServer, kSimHostOnlyProgId},
};

std::string asciiOf(LPCOLESTR text) {
    std::string out;
    for (; text != nullptr && *text != 0; ++text) out.push_back(*text < 0x80 ? char(*text) : '?');
    return out;
}

class SimServerList final : public SimComObject<IOPCServerList, IID_IOPCServerList> {
  public:
    HRESULT STDMETHODCALLTYPE EnumClassesOfCategories(ULONG, CATID[], ULONG, CATID[],
                                                      IEnumGUID** ppenumClsid) override {
        if (ppenumClsid != nullptr) *ppenumClsid = nullptr;
        return E_NOTIMPL;
    }

    // On success the caller owns both texts and frees them with CoTaskMemFree; on failure past the
    // argument check both outputs are null.
    HRESULT STDMETHODCALLTYPE GetClassDetails(REFCLSID clsid, LPOLESTR* ppszProgID,
                                              LPOLESTR* ppszUserType) override {
        if (ppszProgID == nullptr || ppszUserType == nullptr) return E_INVALIDARG;
        *ppszProgID = nullptr;
        *ppszUserType = nullptr;
        for (const auto& server : kInstalledServers) {
            if (server.clsid != clsid) continue;
            // The ProgIDs are views of whole literals: their data ends with a zero.
            *ppszProgID = opc_server::taskMemText(server.progId.data());
            *ppszUserType = opc_server::taskMemText(kSimServerUserType);
            // One allocation may succeed and the other fail. Both are freed, which is harmless for
            // the null one, so that no half result gets out.
            if (*ppszProgID == nullptr || *ppszUserType == nullptr) {
                CoTaskMemFree(*ppszProgID);
                CoTaskMemFree(*ppszUserType);
                *ppszProgID = nullptr;
                *ppszUserType = nullptr;
                return E_OUTOFMEMORY;
            }
            return S_OK;
        }
        return REGDB_E_CLASSNOTREG;
    }

    // The journal comes before the fault and the argument check, so refused calls are recorded
    // too. An imposed fault returns without touching *clsid, while an unknown ProgID sets it to
    // GUID_NULL.
    HRESULT STDMETHODCALLTYPE CLSIDFromProgID(LPCOLESTR szProgId, LPCLSID clsid) override {
        journalSimCall(std::string{simCallName(SimCall::ServerListCLSIDFromProgID)} + " progid='" +
                       asciiOf(szProgId) + "'");
        if (HRESULT fault = simFault(SimCall::ServerListCLSIDFromProgID); FAILED(fault)) {
            return fault;
        }
        if (szProgId == nullptr || clsid == nullptr) return E_INVALIDARG;
        for (const auto& server : kInstalledServers) {
            if (equalIgnoringAsciiCase(server.progId, szProgId)) {
                *clsid = server.clsid;
                return S_OK;
            }
        }
        *clsid = GUID_NULL;
        return CO_E_CLASSSTRING;
    }

  private:
    // Private, so that outside code can neither put the object on the stack nor delete it; its
    // lifetime is left to the reference count.
    ~SimServerList() override = default;
};

[[maybe_unused]] const bool registered = [] {
    registerClass(ClassRegistration{
        CLSID_OpcServerList, u"", CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
        [](REFIID riid, void** object) -> HRESULT {
            journalSimCall(std::string{simCallName(SimCall::CreateServerList)});
            if (HRESULT fault = simFault(SimCall::CreateServerList); FAILED(fault)) {
                return fault;
            }
            auto* list = new SimServerList();
            // QueryInterface takes the client's reference and Release gives up the factory's own.
            // If riid is not supported, that Release drops the last reference and the object goes.
            const HRESULT hr = list->QueryInterface(riid, object);
            list->Release();
            return hr;
        }});
    return true;
}();

}  // namespace
}  // namespace plantbridge::platform
