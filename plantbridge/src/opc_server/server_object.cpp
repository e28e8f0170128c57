/*
 * Creates the OPC server object, which makes groups, keeps them under numeric handles and reports
 * its status. createServerObject, AddGroup, GetStatus and RemoveGroup journal the call first, then
 * return a fault imposed on it, and then do their work, so a call that is made to fail still shows
 * in the journal. The groups share the server's address space. The map holds one reference to each
 * group, which RemoveGroup or the destructor gives back after shutting the group down; a client's
 * own interfaces can keep the group object alive beyond that.
 */
#include "opc_server/server_object.hpp"

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "opc_server/address_space.hpp"
#include "opc_server/com_object.hpp"
#include "opc_server/group_object.hpp"
#include "opc_server/task_memory.hpp"

namespace plantbridge::opc_server {
namespace {

// The buffer holds the longest result, "0x" with eight digits and the terminator, 11 characters;
// 1033 gives "0x409".
std::string hex(std::uint32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%x", value);
    return buffer;
}

// Ends through its reference count, which is why the destructor is private. One mutex guards the
// group map and the two counters, as clients may call from several threads.
class ServerObject final : public ComObject<IOPCServer, IID_IOPCServer, HostedLifetime> {
  public:
    ServerObject(const ServerHost& host, const OLECHAR* vendorInfo)
        : ComObject(host),
          host_(host),
          space_(std::make_shared<SimAddressSpace>()),
          started_(SimAddressSpace::now()),
          vendorInfo_(vendorInfo) {}

    // Time bias, deadband and locale are journalled, and the deadband is range-checked, but none
    // of them is passed on to the group. The handle and the revised rate are written on success
    // alone.
    HRESULT STDMETHODCALLTYPE AddGroup(LPCWSTR szName, BOOL bActive, DWORD dwRequestedUpdateRate,
                                       OPCHANDLE hClientGroup, LONG* pTimeBias,
                                       FLOAT* pPercentDeadband, DWORD dwLCID,
                                       OPCHANDLE* phServerGroup, DWORD* pRevisedUpdateRate,
                                       REFIID riid, IUnknown** ppUnk) override {
        host_.journal(std::string{serverCallName(ServerCall::ServerAddGroup)} + " name='" +
                      simUtf8(szName) + "' active=" + std::to_string(bActive) +
                      " rate=" + std::to_string(dwRequestedUpdateRate) +
                      " client=" + std::to_string(hClientGroup) + " bias=" +
                      (pTimeBias == nullptr ? "null" : std::to_string(*pTimeBias)) + " deadband=" +
                      (pPercentDeadband == nullptr ? "null" : std::to_string(*pPercentDeadband)) +
                      " lcid=" + hex(dwLCID));
        // Cleared before the first return, so a failed call leaves the client no stale pointer to
        // release.
        if (ppUnk != nullptr) *ppUnk = nullptr;
        if (HRESULT fault = host_.imposedFault(ServerCall::ServerAddGroup); FAILED(fault)) {
            return fault;
        }
        if (szName == nullptr || phServerGroup == nullptr || pRevisedUpdateRate == nullptr ||
            ppUnk == nullptr) {
            return E_INVALIDARG;
        }
        if (pPercentDeadband != nullptr && (*pPercentDeadband < 0 || *pPercentDeadband > 100)) {
            return E_INVALIDARG;
        }
        // Held from the name check to the insertion, so two concurrent calls cannot both add a
        // group of the same name.
        std::lock_guard lock(mutex_);
        OleString name = szName;
        if (name.empty()) {
            // An unnamed group gets a name of the server's choosing, unique among its groups.
            do {
                // The counter does not go back when a group is removed. If a client has already
                // named a group "Group1", the first unnamed one tries that name, finds it taken
                // and becomes "Group2".
                const std::string invented = "Group" + std::to_string(++inventedNames_);
                name.assign(invented.begin(), invented.end());
            } while (hasGroupNamed(name));
        } else if (hasGroupNamed(name)) {
            return OPC_E_DUPLICATENAME;
        }
        HRESULT result = S_OK;
        DWORD revised = dwRequestedUpdateRate;
        // A request for 5 ms is raised to 10 ms and answered with OPC_S_UNSUPPORTEDRATE. That is a
        // success code: the group exists, and the client has to read the revised rate.
        if (revised < kFastestUpdateRate) {
            revised = kFastestUpdateRate;
            result = OPC_S_UNSUPPORTEDRATE;
        }
        // Starts with one reference, which goes to the map below; queryInterface adds the
        // client's.
        auto* group = new GroupObject(host_, space_, std::move(name), bActive != FALSE, revised,
                                      hClientGroup);
        if (FAILED(group->queryInterface(riid, reinterpret_cast<void**>(ppUnk)))) {
            // Gives up the sole reference, which destroys the group before it has taken a handle
            // or entered the map.
            group->release(std::nullopt);
            return E_NOINTERFACE;
        }
        // Handles count up from 0x4001 and are not reused after a removal, so an old handle does
        // not reach a newer group.
        const OPCHANDLE handle = nextGroupHandle_++;
        groups_[handle] = group;  // the server's own reference
        *phServerGroup = handle;
        *pRevisedUpdateRate = revised;
        return result;
    }

    HRESULT STDMETHODCALLTYPE GetErrorString(HRESULT, LCID, LPWSTR* ppString) override {
        // Unsupported methods still clear their out pointer, so the client finds null there.
        if (ppString != nullptr) *ppString = nullptr;
        return E_NOTIMPL;
    }

    HRESULT STDMETHODCALLTYPE GetGroupByName(LPCWSTR, REFIID, IUnknown** ppUnk) override {
        if (ppUnk != nullptr) *ppUnk = nullptr;
        return E_NOTIMPL;
    }

    // The client receives two allocations, the structure and its vendor text, and has to free both
    // with CoTaskMemFree. The pointer is handed over once every field is set.
    HRESULT STDMETHODCALLTYPE GetStatus(OPCSERVERSTATUS** ppServerStatus) override {
        host_.journal(std::string{serverCallName(ServerCall::ServerGetStatus)});
        if (ppServerStatus != nullptr) *ppServerStatus = nullptr;
        if (HRESULT fault = host_.imposedFault(ServerCall::ServerGetStatus); FAILED(fault)) {
            return fault;
        }
        if (ppServerStatus == nullptr) return E_INVALIDARG;
        auto* status = taskMemArray<OPCSERVERSTATUS>(1);
        if (status == nullptr) return E_OUTOFMEMORY;
        status->szVendorInfo = taskMemText(vendorInfo_);
        if (status->szVendorInfo == nullptr) {
            // The structure has not reached the client yet, so it has to be freed here.
            CoTaskMemFree(status);
            return E_OUTOFMEMORY;
        }
        status->ftStartTime = started_;
        status->ftCurrentTime = SimAddressSpace::now();
        status->ftLastUpdateTime = status->ftCurrentTime;
        status->dwServerState = OPC_STATUS_RUNNING;
        {
            // Locked just for the count; the other fields come from constants, the clock or
            // members fixed at construction.
            std::lock_guard lock(mutex_);
            status->dwGroupCount = static_cast<DWORD>(groups_.size());
        }
        status->dwBandWidth = 0xFFFFFFFF;
        status->wMajorVersion = kServerMajorVersion;
        status->wMinorVersion = kServerMinorVersion;
        status->wBuildNumber = 1;
        *ppServerStatus = status;
        return S_OK;
    }

    // bForce is journalled but changes nothing: the group is shut down even while the client still
    // holds interfaces on it.
    HRESULT STDMETHODCALLTYPE RemoveGroup(OPCHANDLE hServerGroup, BOOL bForce) override {
        host_.journal(std::string{serverCallName(ServerCall::ServerRemoveGroup)} + " handle=" +
                      std::to_string(hServerGroup) + " force=" + std::to_string(bForce));
        if (HRESULT fault = host_.imposedFault(ServerCall::ServerRemoveGroup); FAILED(fault)) {
            return fault;
        }
        GroupObject* group = nullptr;
        {
            std::lock_guard lock(mutex_);
            auto found = groups_.find(hServerGroup);
            if (found == groups_.end()) return E_INVALIDARG;
            group = found->second;
            // Taking the entry out under the lock means that one caller alone gets the map's
            // reference; a second call with the same handle returns E_INVALIDARG.
            groups_.erase(found);
        }
        // Runs without the mutex, so other calls on the server need not wait while the group stops
        // its callbacks. The shutdown comes before the release because the release may destroy the
        // group.
        group->shutDown();
        group->release(std::nullopt);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE CreateGroupEnumerator(OPCENUMSCOPE, REFIID,
                                                    IUnknown** ppUnk) override {
        if (ppUnk != nullptr) *ppUnk = nullptr;
        return E_NOTIMPL;
    }

  private:
    // No lock is needed, as the last reference to the server is gone. A group whose interfaces the
    // client still holds outlives the server and keeps the address space through its own shared
    // pointer.
    ~ServerObject() override {
        for (auto& [handle, group] : groups_) {
            group->shutDown();
            group->release(std::nullopt);
        }
    }

    // The caller must hold the mutex. Names are compared exactly, so "Pump" and "pump" are
    // different groups.
    bool hasGroupNamed(const OleString& name) const {
        for (const auto& [handle, group] : groups_) {
            if (group->name() == name) return true;
        }
        return false;
    }

    const ServerHost& host_;
    // Shared with each group, so items of different groups refer to the same simulated values.
    std::shared_ptr<SimAddressSpace> space_;
    FILETIME started_;
    // Not owned: the text must outlive the server, since GetStatus copies it at each call.
    const OLECHAR* vendorInfo_;
    std::mutex mutex_;
    // Raw pointers, each standing for one counted reference that must be released when the entry
    // goes.
    std::map<OPCHANDLE, GroupObject*> groups_;
    OPCHANDLE nextGroupHandle_ = kFirstGroupHandle;
    unsigned inventedNames_ = 0;
};

}  // namespace

HRESULT createServerObject(const ServerHost& host, const OLECHAR* vendorInfo, REFIID riid,
                           void** object) {
    host.journal(std::string{serverCallName(ServerCall::CreateServer)});
    if (object != nullptr) *object = nullptr;
    if (HRESULT fault = host.imposedFault(ServerCall::CreateServer); FAILED(fault)) return fault;
    auto* server = new ServerObject(host, vendorInfo);
    const HRESULT hr = server->QueryInterface(riid, object);
    // Gives up the creation reference. After a successful query the client's reference keeps the
    // server alive; after a failed one the server is destroyed here.
    server->Release();
    return hr;
}

}  // namespace plantbridge::opc_server
