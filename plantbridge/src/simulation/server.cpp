#include "simulation/server.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/class_registry.hpp"
#include "platform/connection_points.hpp"
#include "platform/ole_automation.hpp"
#include "platform/opc_da.hpp"
#include "simulation/address_space.hpp"
#include "simulation/com_object.hpp"
#include "simulation/faults.hpp"
#include "simulation/proxy_checks.hpp"
#include "platform/text_conversion.hpp"

namespace plantbridge::platform {
namespace {

constexpr int kNoReleaseFault = -1;

// "101,102": the handles of a call, for the journal.
std::string handleList(const OPCHANDLE* handles, DWORD count) {
    std::string list;
    for (DWORD i = 0; handles != nullptr && i < count; ++i) {
        list += (i == 0 ? "" : ",") + std::to_string(handles[i]);
    }
    return list;
}

std::string hex(std::uint32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%x", value);
    return buffer;
}

LPWSTR taskMemText(const char16_t* text) {
    const std::size_t units = std::char_traits<char16_t>::length(text) + 1;
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(units * sizeof(char16_t)));
    if (copy != nullptr) std::memcpy(copy, text, units * sizeof(char16_t));
    return copy;
}

template <typename T>
T* taskMemArray(DWORD count) {
    auto* array = static_cast<T*>(CoTaskMemAlloc(sizeof(T) * count));
    if (array != nullptr) std::memset(static_cast<void*>(array), 0, sizeof(T) * count);
    return array;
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
HRESULT overall(const HRESULT* errors, DWORD count) {
    for (DWORD i = 0; i < count; ++i) {
        if (FAILED(errors[i])) return S_FALSE;
    }
    return S_OK;
}

class SimGroup;

// One interface of a group object. All of them share the group's reference count; a Release
// through an interface whose fault is set drops its reference and returns the fault.
template <typename Interface, int releaseFault>
class GroupFace : public Interface {
  public:
    explicit GroupFace(SimGroup& group) : group_(group) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

  protected:
    SimGroup& group_;
};

class ItemMgtFace final : public GroupFace<IOPCItemMgt, static_cast<int>(SimCall::ItemMgtRelease)> {
  public:
    using GroupFace::GroupFace;
    HRESULT STDMETHODCALLTYPE AddItems(DWORD dwCount, OPCITEMDEF* pItemArray,
                                       OPCITEMRESULT** ppAddResults, HRESULT** ppErrors) override;
    HRESULT STDMETHODCALLTYPE ValidateItems(DWORD dwCount, OPCITEMDEF* pItemArray, BOOL bBlobUpdate,
                                            OPCITEMRESULT** ppValidationResults,
                                            HRESULT** ppErrors) override;
    HRESULT STDMETHODCALLTYPE RemoveItems(DWORD dwCount, OPCHANDLE* phServer,
                                          HRESULT** ppErrors) override;
    HRESULT STDMETHODCALLTYPE SetActiveState(DWORD dwCount, OPCHANDLE* phServer, BOOL bActive,
                                             HRESULT** ppErrors) override;
    HRESULT STDMETHODCALLTYPE SetClientHandles(DWORD dwCount, OPCHANDLE* phServer,
                                               OPCHANDLE* phClient, HRESULT** ppErrors) override;
    HRESULT STDMETHODCALLTYPE SetDatatypes(DWORD, OPCHANDLE*, VARTYPE*, HRESULT**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateEnumerator(REFIID, IUnknown** ppUnk) override {
        if (ppUnk != nullptr) *ppUnk = nullptr;
        return E_NOTIMPL;
    }
};

class SyncIOFace final : public GroupFace<IOPCSyncIO, static_cast<int>(SimCall::SyncIORelease)> {
  public:
    using GroupFace::GroupFace;
    HRESULT STDMETHODCALLTYPE Read(OPCDATASOURCE dwSource, DWORD dwCount, OPCHANDLE* phServer,
                                   OPCITEMSTATE** ppItemValues, HRESULT** ppErrors) override;
    HRESULT STDMETHODCALLTYPE Write(DWORD dwCount, OPCHANDLE* phServer, VARIANT* pItemValues,
                                    HRESULT** ppErrors) override;
};

class ContainerFace final
    : public GroupFace<IConnectionPointContainer, static_cast<int>(SimCall::ContainerRelease)> {
  public:
    using GroupFace::GroupFace;
    HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override {
        if (ppEnum != nullptr) *ppEnum = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override;
};

class PointFace final : public GroupFace<IConnectionPoint, kNoReleaseFault> {
  public:
    using GroupFace::GroupFace;
    HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* pIID) override {
        if (pIID == nullptr) return E_POINTER;
        *pIID = IID_IOPCDataCallback;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    GetConnectionPointContainer(IConnectionPointContainer** ppCPC) override;
    HRESULT STDMETHODCALLTYPE Advise(IUnknown* pUnkSink, DWORD* pdwCookie) override;
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD dwCookie) override;
    HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** ppEnum) override {
        if (ppEnum != nullptr) *ppEnum = nullptr;
        return E_NOTIMPL;
    }
};

struct GroupItem {
    OPCHANDLE serverHandle;
    OPCHANDLE clientHandle;
    std::size_t index;  // in the address space
    VARTYPE canonicalType;
    DWORD accessRights;
    bool active;
    bool sent = false;  // reported to the sink since the advise
    std::uint64_t sentVersion = 0;
    WORD sentQuality = 0;
};

// A group object: created by IOPCServer::AddGroup with one reference held by its server, alive
// until the server has let it go and the client has released every interface.
class SimGroup {
  public:
    SimGroup(std::shared_ptr<SimAddressSpace> space, std::u16string name, bool active,
             DWORD updateRate, OPCHANDLE clientGroup)
        : itemMgt(*this),
          syncIO(*this),
          container(*this),
          point(*this),
          space_(std::move(space)),
          name_(std::move(name)),
          active_(active),
          updateRate_(updateRate),
          clientGroup_(clientGroup) {
        countSimObject(+1);
    }

    ~SimGroup() {
        shutDown();
        countSimObject(-1);
    }

    const std::u16string& name() const { return name_; }

    HRESULT queryInterface(REFIID riid, void** object) {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (riid == IID_IOPCSyncIO) {
            if (HRESULT fault = simFault(SimCall::QueryInterfaceSyncIO); FAILED(fault)) {
                return fault;
            }
            *object = static_cast<IOPCSyncIO*>(&syncIO);
        } else if (riid == IID_IConnectionPointContainer) {
            if (HRESULT fault = simFault(SimCall::QueryInterfaceContainer); FAILED(fault)) {
                return fault;
            }
            *object = static_cast<IConnectionPointContainer*>(&container);
        } else if (riid == IID_IUnknown || riid == IID_IOPCItemMgt) {
            *object = static_cast<IOPCItemMgt*>(&itemMgt);
        } else {
            return E_NOINTERFACE;
        }
        addRef();
        return S_OK;
    }

    ULONG addRef() { return static_cast<ULONG>(++refs_); }

    ULONG release(int releaseFault) {
        const LONG remaining = --refs_;
        if (remaining == 0) delete this;
        if (releaseFault != kNoReleaseFault) {
            const HRESULT fault = simFault(static_cast<SimCall>(releaseFault));
            if (FAILED(fault)) return static_cast<ULONG>(fault);
        }
        return static_cast<ULONG>(remaining);
    }

    // The server lets the group go: no more callbacks, the sink is released.
    void shutDown() {
        IOPCDataCallback* sink = nullptr;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            sink = sink_;
            sink_ = nullptr;
            cookie_ = 0;
        }
        wake_.notify_all();
        if (ticker_.joinable() && ticker_.get_id() != std::this_thread::get_id()) ticker_.join();
        if (sink != nullptr) sink->Release();
    }

    HRESULT addItems(DWORD count, OPCITEMDEF* defs, OPCITEMRESULT** results, HRESULT** errors,
                     bool add);
    HRESULT removeItems(DWORD count, OPCHANDLE* handles, HRESULT** errors);
    HRESULT setActiveState(DWORD count, OPCHANDLE* handles, BOOL active, HRESULT** errors);
    HRESULT setClientHandles(DWORD count, OPCHANDLE* handles, OPCHANDLE* clients, HRESULT** errors);
    HRESULT read(OPCDATASOURCE source, DWORD count, OPCHANDLE* handles, OPCITEMSTATE** states,
                 HRESULT** errors);
    HRESULT write(DWORD count, OPCHANDLE* handles, VARIANT* values, HRESULT** errors);
    HRESULT advise(IUnknown* sink, DWORD* cookie);
    HRESULT unadvise(DWORD cookie);

    ItemMgtFace itemMgt;
    SyncIOFace syncIO;
    ContainerFace container;
    PointFace point;

  private:
    GroupItem* findItem(OPCHANDLE serverHandle) {
        for (auto& item : items_) {
            if (item.serverHandle == serverHandle) return &item;
        }
        return nullptr;
    }

    void runTicker();

    std::atomic<LONG> refs_{1};
    std::shared_ptr<SimAddressSpace> space_;
    std::u16string name_;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool active_;
    DWORD updateRate_;
    OPCHANDLE clientGroup_;
    std::vector<GroupItem> items_;
    OPCHANDLE nextItemHandle_ = kSimFirstItemHandle;
    IOPCDataCallback* sink_ = nullptr;
    DWORD cookie_ = 0;
    DWORD nextCookie_ = 0x2A01;
    bool stopping_ = false;
    bool initialPending_ = false;
    std::thread ticker_;
};

template <typename Interface, int releaseFault>
HRESULT GroupFace<Interface, releaseFault>::QueryInterface(REFIID riid, void** object) {
    return group_.queryInterface(riid, object);
}

template <typename Interface, int releaseFault>
ULONG GroupFace<Interface, releaseFault>::AddRef() {
    return group_.addRef();
}

template <typename Interface, int releaseFault>
ULONG GroupFace<Interface, releaseFault>::Release() {
    return group_.release(releaseFault);
}

HRESULT SimGroup::addItems(DWORD count, OPCITEMDEF* defs, OPCITEMRESULT** results, HRESULT** errors,
                           bool add) {
    if (results != nullptr) *results = nullptr;
    if (errors != nullptr) *errors = nullptr;
    const SimCall call = SimCall::ItemMgtAddItems;
    if (add) {
        std::string entry{simCallName(call)};
        entry += " count=" + std::to_string(count);
        for (DWORD i = 0; defs != nullptr && i < count; ++i) {
            entry += " {path=" + (defs[i].szAccessPath == nullptr
                                      ? std::string("null")
                                      : "'" + simUtf8(defs[i].szAccessPath) + "'");
            entry += " id='" + simUtf8(defs[i].szItemID) +
                     "' active=" + std::to_string(defs[i].bActive) +
                     " client=" + std::to_string(defs[i].hClient) +
                     " blob=" + std::to_string(defs[i].dwBlobSize) +
                     " vt=" + std::to_string(defs[i].vtRequestedDataType) + "}";
        }
        journalSimCall(std::move(entry));
        if (HRESULT fault = simFault(call); FAILED(fault)) return fault;
    }
    if (count == 0 || defs == nullptr || results == nullptr || errors == nullptr) {
        return E_INVALIDARG;
    }
    OPCITEMRESULT* itemResults = nullptr;
    HRESULT* itemErrors = nullptr;
    if (FAILED(allocateItemArrays(count, itemResults, itemErrors))) return E_OUTOFMEMORY;
    std::lock_guard lock(mutex_);
    for (DWORD i = 0; i < count; ++i) {
        const OPCITEMDEF& def = defs[i];
        std::size_t index = 0;
        VARTYPE canonical = VT_EMPTY;
        DWORD rights = 0;
        HRESULT hr = def.szItemID == nullptr ? OPC_E_INVALIDITEMID
                                             : space_->find(def.szItemID, index, canonical, rights);
        if (SUCCEEDED(hr) && def.szAccessPath != nullptr && def.szAccessPath[0] != 0) {
            hr = OPC_E_UNKNOWNPATH;
        }
        if (SUCCEEDED(hr) && def.vtRequestedDataType != VT_EMPTY &&
            def.vtRequestedDataType != canonical) {
            hr = OPC_E_BADTYPE;
        }
        itemErrors[i] = hr;
        if (FAILED(hr)) continue;
        OPCITEMRESULT& result = itemResults[i];
        result.vtCanonicalDataType = canonical;
        result.dwAccessRights = rights;
        if (add) {
            result.hServer = nextItemHandle_++;
            items_.push_back(GroupItem{result.hServer, def.hClient, index, canonical, rights,
                                       def.bActive != FALSE});
            // A server-specific blob the client must give back with CoTaskMemFree.
            result.pBlob = static_cast<BYTE*>(CoTaskMemAlloc(sizeof(OPCHANDLE)));
            if (result.pBlob != nullptr) {
                std::memcpy(result.pBlob, &result.hServer, sizeof(OPCHANDLE));
                result.dwBlobSize = sizeof(OPCHANDLE);
            }
        }
    }
    *results = itemResults;
    *errors = itemErrors;
    return overall(itemErrors, count);
}

HRESULT SimGroup::removeItems(DWORD count, OPCHANDLE* handles, HRESULT** errors) {
    if (errors != nullptr) *errors = nullptr;
    journalSimCall(std::string{simCallName(SimCall::ItemMgtRemoveItems)} +
                   " count=" + std::to_string(count) + " handles=" + handleList(handles, count));
    if (HRESULT fault = simFault(SimCall::ItemMgtRemoveItems); FAILED(fault)) return fault;
    if (count == 0 || handles == nullptr || errors == nullptr) return E_INVALIDARG;
    auto* itemErrors = taskMemArray<HRESULT>(count);
    if (itemErrors == nullptr) return E_OUTOFMEMORY;
    std::lock_guard lock(mutex_);
    for (DWORD i = 0; i < count; ++i) {
        itemErrors[i] = OPC_E_INVALIDHANDLE;
        for (auto it = items_.begin(); it != items_.end(); ++it) {
            if (it->serverHandle == handles[i]) {
                items_.erase(it);
                itemErrors[i] = S_OK;
                break;
            }
        }
    }
    *errors = itemErrors;
    return overall(itemErrors, count);
}

HRESULT SimGroup::setActiveState(DWORD count, OPCHANDLE* handles, BOOL active, HRESULT** errors) {
    if (errors != nullptr) *errors = nullptr;
    if (count == 0 || handles == nullptr || errors == nullptr) return E_INVALIDARG;
    auto* itemErrors = taskMemArray<HRESULT>(count);
    if (itemErrors == nullptr) return E_OUTOFMEMORY;
    std::lock_guard lock(mutex_);
    for (DWORD i = 0; i < count; ++i) {
        GroupItem* item = findItem(handles[i]);
        itemErrors[i] = item == nullptr ? OPC_E_INVALIDHANDLE : S_OK;
        if (item != nullptr && item->active != (active != FALSE)) {
            item->active = active != FALSE;
            item->sent = false;  // an item made active is reported afresh
        }
    }
    *errors = itemErrors;
    return overall(itemErrors, count);
}

HRESULT SimGroup::setClientHandles(DWORD count, OPCHANDLE* handles, OPCHANDLE* clients,
                                   HRESULT** errors) {
    if (errors != nullptr) *errors = nullptr;
    if (count == 0 || handles == nullptr || clients == nullptr || errors == nullptr) {
        return E_INVALIDARG;
    }
    auto* itemErrors = taskMemArray<HRESULT>(count);
    if (itemErrors == nullptr) return E_OUTOFMEMORY;
    std::lock_guard lock(mutex_);
    for (DWORD i = 0; i < count; ++i) {
        GroupItem* item = findItem(handles[i]);
        itemErrors[i] = item == nullptr ? OPC_E_INVALIDHANDLE : S_OK;
        if (item != nullptr) item->clientHandle = clients[i];
    }
    *errors = itemErrors;
    return overall(itemErrors, count);
}

HRESULT SimGroup::read(OPCDATASOURCE source, DWORD count, OPCHANDLE* handles, OPCITEMSTATE** states,
                       HRESULT** errors) {
    if (states != nullptr) *states = nullptr;
    if (errors != nullptr) *errors = nullptr;
    journalSimCall(std::string{simCallName(SimCall::SyncIORead)} +
                   " source=" + std::to_string(static_cast<int>(source)) +
                   " count=" + std::to_string(count) + " handles=" + handleList(handles, count));
    if (HRESULT fault = simFault(SimCall::SyncIORead); FAILED(fault)) return fault;
    if (count == 0 || handles == nullptr || states == nullptr || errors == nullptr ||
        (source != OPC_DS_CACHE && source != OPC_DS_DEVICE)) {
        return E_INVALIDARG;
    }
    OPCITEMSTATE* itemStates = nullptr;  // zeroed: every value VT_EMPTY
    HRESULT* itemErrors = nullptr;
    if (FAILED(allocateItemArrays(count, itemStates, itemErrors))) return E_OUTOFMEMORY;
    std::lock_guard lock(mutex_);
    for (DWORD i = 0; i < count; ++i) {
        GroupItem* item = findItem(handles[i]);
        if (item == nullptr) {
            itemErrors[i] = OPC_E_INVALIDHANDLE;
            continue;
        }
        itemStates[i].hClient = item->clientHandle;
        if ((item->accessRights & OPC_READABLE) == 0) {
            itemErrors[i] = OPC_E_BADRIGHTS;
            continue;
        }
        SimSample sample;
        space_->sample(item->index, sample);
        itemErrors[i] = VariantCopy(&itemStates[i].vDataValue, &sample.value.get());
        if (source == OPC_DS_DEVICE) {
            itemStates[i].wQuality = sample.quality;
            itemStates[i].ftTimeStamp = SimAddressSpace::now();
        } else {
            // The cache of an inactive item or group holds nothing current.
            const bool inService = active_ && item->active;
            itemStates[i].wQuality = inService ? sample.quality : OPC_QUALITY_OUT_OF_SERVICE;
            itemStates[i].ftTimeStamp = sample.timestamp;
        }
    }
    *states = itemStates;
    *errors = itemErrors;
    return overall(itemErrors, count);
}

HRESULT SimGroup::write(DWORD count, OPCHANDLE* handles, VARIANT* values, HRESULT** errors) {
    if (errors != nullptr) *errors = nullptr;
    std::string entry{simCallName(SimCall::SyncIOWrite)};
    entry += " count=" + std::to_string(count);
    for (DWORD i = 0; handles != nullptr && values != nullptr && i < count; ++i) {
        entry +=
            " {handle=" + std::to_string(handles[i]) + " vt=" + std::to_string(values[i].vt) + "}";
    }
    journalSimCall(std::move(entry));
    if (HRESULT fault = simFault(SimCall::SyncIOWrite); FAILED(fault)) return fault;
    if (count == 0 || handles == nullptr || values == nullptr || errors == nullptr) {
        return E_INVALIDARG;
    }
    auto* itemErrors = taskMemArray<HRESULT>(count);
    if (itemErrors == nullptr) return E_OUTOFMEMORY;
    std::lock_guard lock(mutex_);
    for (DWORD i = 0; i < count; ++i) {
        GroupItem* item = findItem(handles[i]);
        itemErrors[i] =
            item == nullptr ? OPC_E_INVALIDHANDLE : space_->write(item->index, values[i]);
    }
    *errors = itemErrors;
    return overall(itemErrors, count);
}

HRESULT SimGroup::advise(IUnknown* sinkUnknown, DWORD* cookie) {
    journalSimCall(std::string{simCallName(SimCall::Advise)});
    if (HRESULT fault = simFault(SimCall::Advise); FAILED(fault)) return fault;
    if (cookie == nullptr) return E_POINTER;
    *cookie = 0;
    if (sinkUnknown == nullptr) return E_POINTER;
    IOPCDataCallback* sink = nullptr;
    if (FAILED(
            sinkUnknown->QueryInterface(IID_IOPCDataCallback, reinterpret_cast<void**>(&sink))) ||
        sink == nullptr) {
        return CONNECT_E_CANNOTCONNECT;
    }
    {
        std::lock_guard lock(mutex_);
        if (sink_ == nullptr && !stopping_) {
            sink_ = sink;
            cookie_ = nextCookie_++;
            *cookie = cookie_;
            initialPending_ = true;
            for (auto& item : items_) item.sent = false;
            sink = nullptr;
            if (!ticker_.joinable()) ticker_ = std::thread([this] { runTicker(); });
        }
    }
    wake_.notify_all();
    if (sink != nullptr) {
        // One sink per group: the point is taken.
        sink->Release();
        return CONNECT_E_ADVISELIMIT;
    }
    return S_OK;
}

HRESULT SimGroup::unadvise(DWORD cookie) {
    IOPCDataCallback* sink = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (sink_ == nullptr || cookie == 0 || cookie != cookie_) return CONNECT_E_NOCONNECTION;
        sink = sink_;
        sink_ = nullptr;
        cookie_ = 0;
    }
    sink->Release();
    return S_OK;
}

void SimGroup::runTicker() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        std::vector<OPCHANDLE> clients;
        std::vector<SimSample> samples;
        IOPCDataCallback* sink = sink_;
        const bool initial = initialPending_;
        initialPending_ = false;
        if (sink != nullptr && active_) {
            for (auto& item : items_) {
                if (!item.active || (item.accessRights & OPC_READABLE) == 0) continue;
                SimSample sample;
                space_->sample(item.index, sample);
                if (item.sent && !initial && item.sentVersion == sample.version &&
                    item.sentQuality == sample.quality) {
                    continue;
                }
                item.sent = true;
                item.sentVersion = sample.version;
                item.sentQuality = sample.quality;
                clients.push_back(item.clientHandle);
                samples.push_back(std::move(sample));
            }
        }
        const DWORD rate = updateRate_;
        if (!clients.empty()) {
            const OPCHANDLE group = clientGroup_;
            sink->AddRef();
            lock.unlock();
            const auto count = static_cast<DWORD>(clients.size());
            std::vector<VARIANT> values(count);
            std::vector<WORD> qualities(count);
            std::vector<FILETIME> times(count);
            std::vector<HRESULT> errors(count, S_OK);
            HRESULT masterQuality = S_OK;
            for (DWORD i = 0; i < count; ++i) {
                std::memcpy(&values[i], &samples[i].value.get(), sizeof(VARIANT));
                qualities[i] = samples[i].quality;
                times[i] = samples[i].timestamp;
                if ((qualities[i] & OPC_QUALITY_MASK) != OPC_QUALITY_GOOD) masterQuality = S_FALSE;
            }
            // The values stay owned by `samples`; the sink copies what it keeps.
            sink->OnDataChange(0, group, masterQuality, S_OK, count, clients.data(), values.data(),
                               qualities.data(), times.data(), errors.data());
            sink->Release();
            lock.lock();
        }
        wake_.wait_for(lock, std::chrono::milliseconds(rate),
                       [this] { return stopping_ || initialPending_; });
    }
}

HRESULT ItemMgtFace::AddItems(DWORD dwCount, OPCITEMDEF* pItemArray, OPCITEMRESULT** ppAddResults,
                              HRESULT** ppErrors) {
    if (HRESULT refused = refusedByProxy(pItemArray); FAILED(refused)) return refused;
    return group_.addItems(dwCount, pItemArray, ppAddResults, ppErrors, true);
}

HRESULT ItemMgtFace::ValidateItems(DWORD dwCount, OPCITEMDEF* pItemArray, BOOL /*bBlobUpdate*/,
                                   OPCITEMRESULT** ppValidationResults, HRESULT** ppErrors) {
    if (HRESULT refused = refusedByProxy(pItemArray); FAILED(refused)) return refused;
    return group_.addItems(dwCount, pItemArray, ppValidationResults, ppErrors, false);
}

HRESULT ItemMgtFace::RemoveItems(DWORD dwCount, OPCHANDLE* phServer, HRESULT** ppErrors) {
    if (HRESULT refused = refusedByProxy(phServer); FAILED(refused)) return refused;
    return group_.removeItems(dwCount, phServer, ppErrors);
}

HRESULT ItemMgtFace::SetActiveState(DWORD dwCount, OPCHANDLE* phServer, BOOL bActive,
                                    HRESULT** ppErrors) {
    if (HRESULT refused = refusedByProxy(phServer); FAILED(refused)) return refused;
    return group_.setActiveState(dwCount, phServer, bActive, ppErrors);
}

HRESULT ItemMgtFace::SetClientHandles(DWORD dwCount, OPCHANDLE* phServer, OPCHANDLE* phClient,
                                      HRESULT** ppErrors) {
    if (HRESULT refused = refusedByProxy(phServer, phClient); FAILED(refused)) return refused;
    return group_.setClientHandles(dwCount, phServer, phClient, ppErrors);
}

HRESULT SyncIOFace::Read(OPCDATASOURCE dwSource, DWORD dwCount, OPCHANDLE* phServer,
                         OPCITEMSTATE** ppItemValues, HRESULT** ppErrors) {
    if (HRESULT refused = refusedByProxy(phServer); FAILED(refused)) return refused;
    return group_.read(dwSource, dwCount, phServer, ppItemValues, ppErrors);
}

HRESULT SyncIOFace::Write(DWORD dwCount, OPCHANDLE* phServer, VARIANT* pItemValues,
                          HRESULT** ppErrors) {
    if (HRESULT refused = refusedByProxy(phServer, pItemValues); FAILED(refused)) return refused;
    return group_.write(dwCount, phServer, pItemValues, ppErrors);
}

HRESULT ContainerFace::FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) {
    journalSimCall(std::string{simCallName(SimCall::FindConnectionPoint)});
    if (HRESULT fault = simFault(SimCall::FindConnectionPoint); FAILED(fault)) return fault;
    if (ppCP == nullptr) return E_POINTER;
    *ppCP = nullptr;
    if (riid != IID_IOPCDataCallback) return CONNECT_E_NOCONNECTION;
    group_.addRef();
    *ppCP = &group_.point;
    return S_OK;
}

HRESULT PointFace::GetConnectionPointContainer(IConnectionPointContainer** ppCPC) {
    if (ppCPC == nullptr) return E_POINTER;
    group_.addRef();
    *ppCPC = &group_.container;
    return S_OK;
}

HRESULT PointFace::Advise(IUnknown* pUnkSink, DWORD* pdwCookie) {
    return group_.advise(pUnkSink, pdwCookie);
}

HRESULT PointFace::Unadvise(DWORD dwCookie) {
    return group_.unadvise(dwCookie);
}

// The server object. Its groups go when it goes: a client that drops its last reference to the
// server without removing its groups leaves nothing behind.
class SimServer final : public SimComObject<IOPCServer, IID_IOPCServer> {
  public:
    explicit SimServer(const char16_t* vendorInfo)
        : space_(std::make_shared<SimAddressSpace>()),
          started_(SimAddressSpace::now()),
          vendorInfo_(vendorInfo) {}

    HRESULT STDMETHODCALLTYPE AddGroup(LPCWSTR szName, BOOL bActive, DWORD dwRequestedUpdateRate,
                                       OPCHANDLE hClientGroup, LONG* pTimeBias,
                                       FLOAT* pPercentDeadband, DWORD dwLCID,
                                       OPCHANDLE* phServerGroup, DWORD* pRevisedUpdateRate,
                                       REFIID riid, IUnknown** ppUnk) override {
        journalSimCall(std::string{simCallName(SimCall::ServerAddGroup)} + " name='" +
                       simUtf8(szName) + "' active=" + std::to_string(bActive) +
                       " rate=" + std::to_string(dwRequestedUpdateRate) +
                       " client=" + std::to_string(hClientGroup) + " bias=" +
                       (pTimeBias == nullptr ? "null" : std::to_string(*pTimeBias)) + " deadband=" +
                       (pPercentDeadband == nullptr ? "null" : std::to_string(*pPercentDeadband)) +
                       " lcid=" + hex(dwLCID));
        if (ppUnk != nullptr) *ppUnk = nullptr;
        if (HRESULT fault = simFault(SimCall::ServerAddGroup); FAILED(fault)) return fault;
        if (szName == nullptr || phServerGroup == nullptr || pRevisedUpdateRate == nullptr ||
            ppUnk == nullptr) {
            return E_INVALIDARG;
        }
        if (pPercentDeadband != nullptr && (*pPercentDeadband < 0 || *pPercentDeadband > 100)) {
            return E_INVALIDARG;
        }
        std::lock_guard lock(mutex_);
        std::u16string name = szName;
        if (name.empty()) {
            // An unnamed group gets a name of the server's choosing, unique among its groups.
            do {
                const std::string invented = "Group" + std::to_string(++inventedNames_);
                name.assign(invented.begin(), invented.end());
            } while (hasGroupNamed(name));
        } else if (hasGroupNamed(name)) {
            return OPC_E_DUPLICATENAME;
        }
        HRESULT result = S_OK;
        DWORD revised = dwRequestedUpdateRate;
        if (revised < kSimFastestUpdateRate) {
            revised = kSimFastestUpdateRate;
            result = OPC_S_UNSUPPORTEDRATE;
        }
        auto* group =
            new SimGroup(space_, std::move(name), bActive != FALSE, revised, hClientGroup);
        const HRESULT asked = group->queryInterface(riid, reinterpret_cast<void**>(ppUnk));
        if (FAILED(asked)) {
            group->release(kNoReleaseFault);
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
        journalSimCall(std::string{simCallName(SimCall::ServerGetStatus)});
        if (ppServerStatus != nullptr) *ppServerStatus = nullptr;
        if (HRESULT fault = simFault(SimCall::ServerGetStatus); FAILED(fault)) return fault;
        if (ppServerStatus == nullptr) return E_INVALIDARG;
        auto* status = taskMemArray<OPCSERVERSTATUS>(1);
        if (status == nullptr) return E_OUTOFMEMORY;
        status->szVendorInfo = taskMemText(vendorInfo_);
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
        status->wMajorVersion = kSimServerMajorVersion;
        status->wMinorVersion = kSimServerMinorVersion;
        status->wBuildNumber = 1;
        *ppServerStatus = status;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE RemoveGroup(OPCHANDLE hServerGroup, BOOL bForce) override {
        journalSimCall(std::string{simCallName(SimCall::ServerRemoveGroup)} + " handle=" +
                       std::to_string(hServerGroup) + " force=" + std::to_string(bForce));
        if (HRESULT fault = simFault(SimCall::ServerRemoveGroup); FAILED(fault)) return fault;
        SimGroup* group = nullptr;
        {
            std::lock_guard lock(mutex_);
            auto found = groups_.find(hServerGroup);
            if (found == groups_.end()) return E_INVALIDARG;
            group = found->second;
            groups_.erase(found);
        }
        group->shutDown();
        group->release(kNoReleaseFault);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE CreateGroupEnumerator(OPCENUMSCOPE, REFIID,
                                                    IUnknown** ppUnk) override {
        if (ppUnk != nullptr) *ppUnk = nullptr;
        return E_NOTIMPL;
    }

  private:
    ~SimServer() override {
        for (auto& [handle, group] : groups_) {
            group->shutDown();
            group->release(kNoReleaseFault);
        }
    }

    bool hasGroupNamed(const std::u16string& name) const {
        for (const auto& [handle, group] : groups_) {
            if (group->name() == name) return true;
        }
        return false;
    }

    std::shared_ptr<SimAddressSpace> space_;
    FILETIME started_;
    const char16_t* vendorInfo_;
    std::mutex mutex_;
    std::map<OPCHANDLE, SimGroup*> groups_;
    OPCHANDLE nextGroupHandle_ = 0x4001;
    unsigned inventedNames_ = 0;
};

HRESULT createServer(const char16_t* vendorInfo, REFIID riid, void** object) {
    journalSimCall(std::string{simCallName(SimCall::CreateServer)});
    if (HRESULT fault = simFault(SimCall::CreateServer); FAILED(fault)) return fault;
    auto* server = new SimServer(vendorInfo);
    const HRESULT hr = server->QueryInterface(riid, object);
    server->Release();
    return hr;
}

[[maybe_unused]] const bool registered = [] {
    registerClass(ClassRegistration{
        CLSID_SimServer, kSimServerProgId, CLSCTX_LOCAL_SERVER, [](REFIID riid, void** object) {
            return createServer(u"Plantbridge simulated OPC DA server", riid, object);
        }});
    registerClass(ClassRegistration{
        CLSID_SimHostOnlyServer, u"", CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
        [](REFIID riid, void** object) {
            return createServer(u"Plantbridge simulated OPC DA server (host only)", riid, object);
        }});
    return true;
}();

}  // namespace
}  // namespace plantbridge::platform
