/*
 * Exposes the process's test seam to other processes as a COM object. Each method checks its
 * pointer argument, if it has one, and passes the call to a seam function. The object keeps no
 * faults or journal itself, so all instances in the process see the same state, and it outlasts
 * them.
 */
#include "com_test_server/objects/test_control.hpp"

#include <atomic>
#include <string>

#include "com_test_server/objects/module_lifetime.hpp"
#include "com_test_server/objects/test_seam.hpp"
#include "opc_server/address_space.hpp"
#include "opc_server/com_object.hpp"

namespace plantbridge::com_test_server {
namespace {

std::wstring wideOf(const std::string& utf8) {
    // With length -1 the count includes the terminator: "ab" gives 3 units, and the resize below
    // trims the string to 2.
    const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    if (units <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), units);
    wide.resize(static_cast<std::size_t>(units) - 1);
    return wide;
}

class TestControl final
    : public opc_server::ComObject<IPlantbridgeTestControl, IID_IPlantbridgeTestControl,
                                   ModuleReference> {
  public:
    HRESULT STDMETHODCALLTYPE SetFault(LPCWSTR call, HRESULT result) override {
        if (call == nullptr) return E_INVALIDARG;
        return setFault(opc_server::simUtf8(call), result);
    }

    HRESULT STDMETHODCALLTYPE ClearFaults() override {
        clearFaults();
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetJournal(BSTR* text) override {
        if (text == nullptr) return E_POINTER;
        *text = SysAllocString(wideOf(journalText()).c_str());
        // The BSTR belongs to the caller, who frees it. An empty journal still yields a non-null,
        // empty BSTR, so null means the allocation failed.
        return *text == nullptr ? E_OUTOFMEMORY : S_OK;
    }

    HRESULT STDMETHODCALLTYPE ClearJournal() override {
        clearJournal();
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetLiveObjects(LONG* count) override {
        if (count == nullptr) return E_POINTER;
        *count = static_cast<LONG>(liveObjects());
        return S_OK;
    }

  private:
    ~TestControl() override = default;
};

}  // namespace

HRESULT createTestControl(REFIID riid, void** object) {
    if (object != nullptr) *object = nullptr;
    auto* control = new TestControl();
    const HRESULT hr = control->QueryInterface(riid, object);
    // Gives up this function's own reference: after a successful QueryInterface the caller's keeps
    // the object alive, after a failed one the object goes.
    control->Release();
    return hr;
}

}  // namespace plantbridge::com_test_server
