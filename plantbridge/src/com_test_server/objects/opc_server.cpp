#include "com_test_server/objects/opc_server.hpp"

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "com_test_server/objects/com_object.hpp"
#include "com_test_server/objects/server_group.hpp"
#include "com_test_server/objects/task_memory.hpp"
#include "com_test_server/objects/test_seam.hpp"
#include "simulation/address_space.hpp"

namespace plantbridge::com_test_server {
namespace {

using platform::SimAddressSpace;
using platform::simUtf8;

std::string hex(std::uint32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%x", value);
    return buffer;
}

class OpcServer final : public ComObject<IOPCServer> {
  public:
    OpcServer() : space_(std::make_shared<SimAddressSpace>()), started_(SimAddressSpace::now()) {
        countObject(+1);
    }

    HRESULT STDMETHODCALLTYPE AddGroup(LPCWSTR szName, BOOL bActive, DWORD dwRequestedUpdateRate,
                                       OPCHANDLE hClientGroup, LONG* pTimeBias,
                                       FLOAT* pPercentDeadband, DWORD dwLCID,
                                       OPCHANDLE* phServerGroup, DWORD* pRevisedUpdateRate,
                                       REFIID riid, IUnknown** ppUnk) override {
        journal(std::string{call::kAddGroup} + " name='" + simUtf8(szName) + "' active=" +
                std::to_string(bActive) + " rate=" + std::to_string(dwRequestedUpdateRate) +
                " client=" + std::to_string(hClientGroup) + " bias=" +
                (pTimeBias == nullptr ? "null" : std::to_string(*pTimeBias)) + " deadband=" +
                (pPercentDeadband == nullptr ? "null" : std::to_string(*pPercentDeadband)) +
                " lcid=" + hex(dwLCID));
        if (ppUnk != nullptr) *ppUnk = nullptr;
        if (HRESULT fault = faultOf(call::kAddGroup); FAILED(fault)) return fault;
        if (szName == nullptr || phServerGroup == nullptr || pRevisedUpdateRate == nullptr ||
            ppUnk == nullptr) {
            return E_INVALIDARG;
        }
        if (pPercentDeadband != nullptr && (*pPercentDeadband < 0 || *pPercentDeadband > 100)) {
            return E_INVALIDARG;
        }
        std::lock_guard lock(mutex_);
        std::wstring name = szName;
        if (name.empty()) {
            // An unnamed group gets a name of the server's choosing, unique among its groups.
            do {
                name = L"Group" + std::to_wstring(++inventedNames_);
            } while (hasGroupNamed(name));
        } else if (hasGroupNamed(name)) {
            return OPC_E_DUPLICATENAME;
        }
        HRESULT result = S_OK;
        DWORD revised = dwRequestedUpdateRate;
        if (revised < kFastestUpdateRate) {
            revised = kFastestUpdateRate;
            result = OPC_S_UNSUPPORTEDRATE;
        }
        auto* group =
            new ServerGroup(space_, std::move(name), bActive != FALSE, revised, hClientGroup);
        if (FAILED(group->queryInterface(riid, reinterpret_cast<void**>(ppUnk)))) {
            group->release({});
            return E_NOINTERFACE;
        }
        const OPCHANDLE handle = nextGroupHandle_++;
        groups_[handle] = group;  // the server's own reference
        *phServerGroup = handle;
        *pRevisedUpdateRate = revised;
        return result;
    }

    HRESULT STDMETHODCALLTYPE GetErrorString(HRESULT, LCID, LPWSTR* ppString) override {
        if (ppString != nullptr) *ppString = nullptr;
        return E_NOTIMPL;
    }

    HRESULT STDMETHODCALLTYPE GetGroupByName(LPCWSTR, REFIID, IUnknown** ppUnk) override {
        if (ppUnk != nullptr) *ppUnk = nullptr;
        return E_NOTIMPL;
    }

    HRESULT STDMETHODCALLTYPE GetStatus(OPCSERVERSTATUS** ppServerStatus) override {
        journal(std::string{call::kGetStatus});
        if (ppServerStatus != nullptr) *ppServerStatus = nullptr;
        if (HRESULT fault = faultOf(call::kGetStatus); FAILED(fault)) return fault;
        if (ppServerStatus == nullptr) return E_INVALIDARG;
        auto* status = taskMemArray<OPCSERVERSTATUS>(1);
        if (status == nullptr) return E_OUTOFMEMORY;
        status->szVendorInfo = taskMemText(kServerDescription);
        if (status->szVendorInfo == nullptr) {
            CoTaskMemFree(status);
            return E_OUTOFMEMORY;
        }
        status->ftStartTime = started_;
        status->ftCurrentTime = SimAddressSpace::now();
        status->ftLastUpdateTime = status->ftCurrentTime;
        status->dwServerState = OPC_STATUS_RUNNING;
        {
            std::lock_guard lock(mutex_);
            status->dwGroupCount = static_cast<DWORD>(groups_.size());
        }
        status->dwBandWidth = 0xFFFFFFFF;
        status->wMajorVersion = kMajorVersion;
        status->wMinorVersion = kMinorVersion;
        status->wBuildNumber = 1;
        *ppServerStatus = status;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE RemoveGroup(OPCHANDLE hServerGroup, BOOL bForce) override {
        journal(std::string{call::kRemoveGroup} + " handle=" + std::to_string(hServerGroup) +
                " force=" + std::to_string(bForce));
        if (HRESULT fault = faultOf(call::kRemoveGroup); FAILED(fault)) return fault;
        ServerGroup* group = nullptr;
        {
            std::lock_guard lock(mutex_);
            auto found = groups_.find(hServerGroup);
            if (found == groups_.end()) return E_INVALIDARG;
            group = found->second;
            groups_.erase(found);
        }
        group->shutDown();
        group->release({});
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE CreateGroupEnumerator(OPCENUMSCOPE, REFIID,
                                                    IUnknown** ppUnk) override {
        if (ppUnk != nullptr) *ppUnk = nullptr;
        return E_NOTIMPL;
    }

  private:
    ~OpcServer() override {
        for (auto& [handle, group] : groups_) {
            group->shutDown();
            group->release({});
        }
        countObject(-1);
    }

    bool hasGroupNamed(const std::wstring& name) const {
        for (const auto& [handle, group] : groups_) {
            if (group->name() == name) return true;
        }
        return false;
    }

    std::shared_ptr<SimAddressSpace> space_;
    FILETIME started_;
    std::mutex mutex_;
    std::map<OPCHANDLE, ServerGroup*> groups_;
    OPCHANDLE nextGroupHandle_ = kFirstGroupHandle;
    unsigned inventedNames_ = 0;
};

}  // namespace

HRESULT createOpcServer(REFIID riid, void** object) {
    journal(std::string{call::kCreateServer});
    if (object != nullptr) *object = nullptr;
    if (HRESULT fault = faultOf(call::kCreateServer); FAILED(fault)) return fault;
    auto* server = new OpcServer();
    const HRESULT hr = server->QueryInterface(riid, object);
    server->Release();
    return hr;
}

}  // namespace plantbridge::com_test_server
