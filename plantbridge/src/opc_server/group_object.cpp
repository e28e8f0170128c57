/*
 * Implements one OPC group as a single COM object with several faces: thin interface members that
 * pass their calls to the shared `GroupObject`, which holds the one reference count, the item list
 * and the subscription. Item calls go from a face through an optional proxy check into the group,
 * which in the main calls writes a journal entry, asks the host for an imposed fault, validates
 * the arguments and then answers item by item against the shared address space. `advise` stores
 * one sink and starts a ticker thread that samples the items at the update rate and reports what
 * changed. `mutex_` guards items, sink and flags, and is let go before a sink is called or
 * released. `shutDown` must end the ticker before the members it uses go away, so the destructor
 * calls it.
 */
#include "opc_server/group_object.hpp"

#include <chrono>
#include <cstring>

#include "opc_server/proxy_checks.hpp"
#include "opc_server/task_memory.hpp"

namespace plantbridge::opc_server {
namespace {

// "101,102": the handles of a call, for the journal.
std::string handleList(const OPCHANDLE* handles, DWORD count) {
    std::string list;
    // The null test sits in the loop because callers build their journal entry before they
    // validate arguments; a null array gives an empty list.
    for (DWORD i = 0; handles != nullptr && i < count; ++i) {
        list += (i == 0 ? "" : ",") + std::to_string(handles[i]);
    }
    return list;
}

// What a proxy would have refused, where the host stands in for one.
template <typename... Arrays>
HRESULT refusedAtEntry(const GroupObject& group, const Arrays*... arrays) {
    // Callers pass the input arrays alone; null out pointers are dealt with by the methods behind
    // this check. A call refused here never reaches the group, so it leaves no group journal entry
    // and uses up no imposed fault.
    return group.host().standsInForProxy() ? refusedByProxy(arrays...) : S_OK;
}

}  // namespace

// The three `GroupFace` methods forward to the group, so a reference taken through one face may be
// released through another: all count on the same `refs_`.
template <typename Interface>
HRESULT GroupFace<Interface>::QueryInterface(REFIID riid, void** object) {
    return group_.queryInterface(riid, object);
}

template <typename Interface>
ULONG GroupFace<Interface>::AddRef() {
    return group_.addRef();
}

template <typename Interface>
ULONG GroupFace<Interface>::Release() {
    // The face passes on its own `ServerCall`, which lets the host impose a fault on the Release
    // of one interface and not on the others.
    return group_.release(releaseCall_);
}

// The connection point gets no `ServerCall`, so a Release through it always returns the plain
// count. No thread starts here; the ticker waits for the first `advise`.
GroupObject::GroupObject(const ServerHost& host, std::shared_ptr<SimAddressSpace> space,
                         OleString name, bool active, DWORD updateRate, OPCHANDLE clientGroup)
    : itemMgt(*this, ServerCall::ItemMgtRelease),
      syncIO(*this, ServerCall::SyncIORelease),
      container(*this, ServerCall::ContainerRelease),
      point(*this, std::nullopt),
      host_(host),
      lifetime_(host),
      space_(std::move(space)),
      name_(std::move(name)),
      active_(active),
      updateRate_(updateRate),
      clientGroup_(clientGroup) {}

GroupObject::~GroupObject() {
    shutDown();
}

// Clears `*object` first, so a refusal or an imposed fault leaves the caller with null. IUnknown
// is answered with the item management face, whichever of the group's own faces is asked, because
// COM compares IUnknown pointers to tell whether two interfaces belong to one object.
HRESULT GroupObject::queryInterface(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (IsEqualIID(riid, IID_IOPCSyncIO)) {
        if (HRESULT fault = host_.imposedFault(ServerCall::QueryInterfaceSyncIO); FAILED(fault)) {
            return fault;
        }
        *object = static_cast<IOPCSyncIO*>(&syncIO);
    } else if (IsEqualIID(riid, IID_IConnectionPointContainer)) {
        if (HRESULT fault = host_.imposedFault(ServerCall::QueryInterfaceContainer);
            FAILED(fault)) {
            return fault;
        }
        *object = static_cast<IConnectionPointContainer*>(&container);
    } else if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOPCItemMgt)) {
        *object = static_cast<IOPCItemMgt*>(&itemMgt);
    } else {
        return E_NOINTERFACE;
    }
    // Reached on success alone; the failing branches return earlier and so leave the count
    // untouched.
    addRef();
    return S_OK;
}

ULONG GroupObject::addRef() {
    return static_cast<ULONG>(++refs_);
}

// The fault is looked up after the count has dropped, so an imposed failure changes the returned
// number and not the lifetime: the reference is gone either way. The host must outlive the group,
// since it is used after `delete this`.
ULONG GroupObject::release(std::optional<ServerCall> releaseCall) {
    // Read before the group may go.
    const ServerHost& host = host_;
    const LONG remaining = --refs_;
    if (remaining == 0) delete this;
    if (releaseCall) {
        // A broken server's Release can hand back a negative count.
        if (HRESULT fault = host.imposedFault(*releaseCall); FAILED(fault)) {
            return static_cast<ULONG>(fault);
        }
    }
    return static_cast<ULONG>(remaining);
}

// Can be called more than once: a second call finds no sink to release and no thread left to join.
// Once `stopping_` is set, `advise` takes no new sink.
void GroupObject::shutDown() {
    IOPCDataCallback* sink = nullptr;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        sink = sink_;
        sink_ = nullptr;
        cookie_ = 0;
    }
    // Notify and join come after the lock is dropped, because the ticker needs `mutex_` to see
    // `stopping_` and leave its loop.
    wake_.notify_all();
    if (ticker_.joinable() && ticker_.get_id() != std::this_thread::get_id()) ticker_.join();
    // Released outside the lock, since this runs client code that may call back into the group.
    if (sink != nullptr) sink->Release();
}

// Call with `mutex_` held and use the pointer only while it stays held: it points into `items_`,
// which adding and removing change. A null result means the handle is unknown or its item was
// removed.
GroupObject::Item* GroupObject::findItem(OPCHANDLE serverHandle) {
    for (auto& item : items_) {
        if (item.serverHandle == serverHandle) return &item;
    }
    return nullptr;
}

// Shared frame of the calls that return nothing but one code per item. `answerItem(i)` runs with
// `mutex_` held, so it may use `items_` and `findItem` directly. `*errors` is set only once all
// codes are in; if the allocation fails, nothing has been changed and the pointer keeps the null
// its caller stored.
template <typename AnswerItem>
HRESULT GroupObject::answerEachItem(DWORD count, HRESULT** errors, AnswerItem answerItem) {
    auto* itemErrors = taskMemArray<HRESULT>(count);
    if (itemErrors == nullptr) return E_OUTOFMEMORY;
    std::lock_guard lock(mutex_);
    for (DWORD i = 0; i < count; ++i) itemErrors[i] = answerItem(i);
    *errors = itemErrors;
    return overallResult(itemErrors, count);
}

// Serves AddItems with `add` true and ValidateItems with `add` false. Validation runs the same
// checks and fills in type and rights, but writes no journal entry, takes no imposed fault,
// creates no item and assigns no server handle or blob.
HRESULT GroupObject::addItems(DWORD count, OPCITEMDEF* defs, OPCITEMRESULT** results,
                              HRESULT** errors, bool add) {
    if (results != nullptr) *results = nullptr;
    if (errors != nullptr) *errors = nullptr;
    if (add) {
        std::string entry{serverCallName(ServerCall::ItemMgtAddItems)};
        entry += " count=" + std::to_string(count);
        // The journal comes before argument checking, so even a call that ends in E_INVALIDARG is
        // recorded; hence the null test on `defs`.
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
        host_.journal(std::move(entry));
        if (HRESULT fault = host_.imposedFault(ServerCall::ItemMgtAddItems); FAILED(fault)) {
            return fault;
        }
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
        // The checks run in the order ID, access path, requested type, and the first failure is
        // the one reported: an unknown ID with a non-empty path gives the ID's error, not
        // OPC_E_UNKNOWNPATH.
        HRESULT hr = def.szItemID == nullptr
                         ? OPC_E_INVALIDITEMID
                         : space_->find(reinterpret_cast<const char16_t*>(def.szItemID), index,
                                        canonical, rights);
        // Null and the empty string both mean no access path; any other path is refused.
        if (SUCCEEDED(hr) && def.szAccessPath != nullptr && def.szAccessPath[0] != 0) {
            hr = OPC_E_UNKNOWNPATH;
        }
        // No conversion is offered: the client may ask for VT_EMPTY, meaning the canonical type,
        // or for that type itself. For a VT_I4 item, a request for VT_R8 gives OPC_E_BADTYPE.
        if (SUCCEEDED(hr) && def.vtRequestedDataType != VT_EMPTY &&
            def.vtRequestedDataType != canonical) {
            hr = OPC_E_BADTYPE;
        }
        itemErrors[i] = hr;
        // One bad definition does not stop the rest; its result entry is left as allocated.
        if (FAILED(hr)) continue;
        OPCITEMRESULT& result = itemResults[i];
        result.vtCanonicalDataType = canonical;
        result.dwAccessRights = rights;
        if (add) {
            // Handles come from a running counter, so removing an item does not free its handle
            // for the next one. Adding the same ID twice gives two independent items with
            // different handles.
            result.hServer = nextItemHandle_++;
            items_.push_back(
                Item{result.hServer, def.hClient, index, canonical, rights, def.bActive != FALSE});
            // A server-specific blob the client must give back with CoTaskMemFree.
            result.pBlob = static_cast<BYTE*>(CoTaskMemAlloc(sizeof(OPCHANDLE)));
            // The blob is optional: if its allocation fails, the item is still added and reported
            // as a success without one.
            if (result.pBlob != nullptr) {
                std::memcpy(result.pBlob, &result.hServer, sizeof(OPCHANDLE));
                result.dwBlobSize = sizeof(OPCHANDLE);
            }
        }
    }
    *results = itemResults;
    *errors = itemErrors;
    return overallResult(itemErrors, count);
}

HRESULT GroupObject::removeItems(DWORD count, OPCHANDLE* handles, HRESULT** errors) {
    if (errors != nullptr) *errors = nullptr;
    host_.journal(std::string{serverCallName(ServerCall::ItemMgtRemoveItems)} +
                  " count=" + std::to_string(count) + " handles=" + handleList(handles, count));
    if (HRESULT fault = host_.imposedFault(ServerCall::ItemMgtRemoveItems); FAILED(fault)) {
        return fault;
    }
    if (count == 0 || handles == nullptr || errors == nullptr) return E_INVALIDARG;
    // A handle listed twice succeeds once: for 5,5 the first entry erases the item and gives S_OK,
    // the second finds nothing and gives OPC_E_INVALIDHANDLE.
    return answerEachItem(count, errors, [&](DWORD i) {
        for (auto it = items_.begin(); it != items_.end(); ++it) {
            if (it->serverHandle == handles[i]) {
                // `erase` invalidates the iterator, so the lambda must return at once rather than
                // go on looping.
                items_.erase(it);
                return S_OK;
            }
        }
        return OPC_E_INVALIDHANDLE;
    });
}

HRESULT GroupObject::setActiveState(DWORD count, OPCHANDLE* handles, BOOL active,
                                    HRESULT** errors) {
    if (errors != nullptr) *errors = nullptr;
    if (count == 0 || handles == nullptr || errors == nullptr) return E_INVALIDARG;
    return answerEachItem(count, errors, [&](DWORD i) {
        Item* item = findItem(handles[i]);
        if (item == nullptr) return OPC_E_INVALIDHANDLE;
        // Setting the state an item already has leaves `sent` alone, so a repeated activation
        // causes no extra report. BOOL may be any non-zero value, hence the comparison with FALSE.
        // The ticker is not woken; it picks the change up on its next round.
        if (item->active != (active != FALSE)) {
            item->active = active != FALSE;
            item->sent = false;  // an item made active is reported afresh
        }
        return S_OK;
    });
}

HRESULT GroupObject::setClientHandles(DWORD count, OPCHANDLE* handles, OPCHANDLE* clients,
                                      HRESULT** errors) {
    if (errors != nullptr) *errors = nullptr;
    if (count == 0 || handles == nullptr || clients == nullptr || errors == nullptr) {
        return E_INVALIDARG;
    }
    return answerEachItem(count, errors, [&](DWORD i) {
        Item* item = findItem(handles[i]);
        if (item == nullptr) return OPC_E_INVALIDHANDLE;
        // The new handle shows up in later reads and reports; a callback already being prepared
        // keeps the old one, which was copied under the lock.
        item->clientHandle = clients[i];
        return S_OK;
    });
}

// Both sources sample the address space directly; the group stores no values of its own. They
// differ in quality and timestamp: a device read gives the item's own quality and the current time
// whether or not it is active, a cache read the sample's timestamp and an out-of-service quality
// when item or group is inactive.
HRESULT GroupObject::read(OPCDATASOURCE source, DWORD count, OPCHANDLE* handles,
                          OPCITEMSTATE** states, HRESULT** errors) {
    if (states != nullptr) *states = nullptr;
    if (errors != nullptr) *errors = nullptr;
    host_.journal(std::string{serverCallName(ServerCall::SyncIORead)} +
                  " source=" + std::to_string(static_cast<int>(source)) +
                  " count=" + std::to_string(count) + " handles=" + handleList(handles, count));
    if (HRESULT fault = host_.imposedFault(ServerCall::SyncIORead); FAILED(fault)) return fault;
    if (count == 0 || handles == nullptr || states == nullptr || errors == nullptr ||
        (source != OPC_DS_CACHE && source != OPC_DS_DEVICE)) {
        return E_INVALIDARG;
    }
    OPCITEMSTATE* itemStates = nullptr;  // zeroed: every value VT_EMPTY
    HRESULT* itemErrors = nullptr;
    if (FAILED(allocateItemArrays(count, itemStates, itemErrors))) return E_OUTOFMEMORY;
    std::lock_guard lock(mutex_);
    for (DWORD i = 0; i < count; ++i) {
        Item* item = findItem(handles[i]);
        if (item == nullptr) {
            itemErrors[i] = OPC_E_INVALIDHANDLE;
            continue;
        }
        // Set before the rights check, so an entry refused with OPC_E_BADRIGHTS still carries the
        // client's handle. An unknown server handle leaves the whole entry zeroed.
        itemStates[i].hClient = item->clientHandle;
        if ((item->accessRights & OPC_READABLE) == 0) {
            itemErrors[i] = OPC_E_BADRIGHTS;
            continue;
        }
        SimSample sample;
        space_->sample(item->index, sample);
        // A failed copy becomes this item's error. Bad quality is no error: such an item returns
        // S_OK and tells its state through `wQuality`.
        itemErrors[i] = VariantCopy(&itemStates[i].vDataValue, &sample.value.get());
        if (source == OPC_DS_DEVICE) {
            itemStates[i].wQuality = sample.quality;
            itemStates[i].ftTimeStamp = SimAddressSpace::now();
        } else {
            // The cache of an inactive item or group holds nothing current.
            const bool inService = active_ && item->active;
            // For an inactive item with good quality, a cache read returns its value marked
            // OPC_QUALITY_OUT_OF_SERVICE, while a device read returns the same value marked good.
            itemStates[i].wQuality = inService ? sample.quality : OPC_QUALITY_OUT_OF_SERVICE;
            itemStates[i].ftTimeStamp = sample.timestamp;
        }
    }
    *states = itemStates;
    *errors = itemErrors;
    return overallResult(itemErrors, count);
}

HRESULT GroupObject::write(DWORD count, OPCHANDLE* handles, VARIANT* values, HRESULT** errors) {
    if (errors != nullptr) *errors = nullptr;
    std::string entry{serverCallName(ServerCall::SyncIOWrite)};
    entry += " count=" + std::to_string(count);
    for (DWORD i = 0; handles != nullptr && values != nullptr && i < count; ++i) {
        // Records the handle and variant type, not the value itself.
        entry +=
            " {handle=" + std::to_string(handles[i]) + " vt=" + std::to_string(values[i].vt) + "}";
    }
    host_.journal(std::move(entry));
    if (HRESULT fault = host_.imposedFault(ServerCall::SyncIOWrite); FAILED(fault)) return fault;
    if (count == 0 || handles == nullptr || values == nullptr || errors == nullptr) {
        return E_INVALIDARG;
    }
    // Rights, conversion and range are judged by the address space, whose code is passed on
    // unchanged. The active state plays no part, so an inactive item can be written. With a handle
    // listed twice, the writes happen in array order.
    return answerEachItem(count, errors, [&](DWORD i) {
        Item* item = findItem(handles[i]);
        return item == nullptr ? OPC_E_INVALIDHANDLE : space_->write(item->index, values[i]);
    });
}

HRESULT GroupObject::findConnectionPoint(REFIID riid, IConnectionPoint** found) {
    host_.journal(std::string{serverCallName(ServerCall::FindConnectionPoint)});
    if (HRESULT fault = host_.imposedFault(ServerCall::FindConnectionPoint); FAILED(fault)) {
        return fault;
    }
    if (found == nullptr) return E_POINTER;
    *found = nullptr;
    if (!IsEqualIID(riid, IID_IOPCDataCallback)) return CONNECT_E_NOCONNECTION;
    // The point lives inside the group and shares its count, so handing it out means a reference
    // on the group.
    addRef();
    *found = &point;
    return S_OK;
}

// Takes one sink at a time. The reference obtained from QueryInterface passes to `sink_` on
// success and is released here on refusal.
HRESULT GroupObject::advise(IUnknown* sinkUnknown, DWORD* cookie) {
    host_.journal(std::string{serverCallName(ServerCall::Advise)});
    if (HRESULT fault = host_.imposedFault(ServerCall::Advise); FAILED(fault)) return fault;
    if (cookie == nullptr) return E_POINTER;
    *cookie = 0;
    if (sinkUnknown == nullptr) return E_POINTER;
    IOPCDataCallback* sink = nullptr;
    // Asked before the lock is taken, because this calls into the client.
    if (FAILED(
            sinkUnknown->QueryInterface(IID_IOPCDataCallback, reinterpret_cast<void**>(&sink))) ||
        sink == nullptr) {
        return CONNECT_E_CANNOTCONNECT;
    }
    {
        std::lock_guard lock(mutex_);
        // A group that is shutting down refuses in the same way as one whose sink is taken.
        if (sink_ == nullptr && !stopping_) {
            sink_ = sink;
            cookie_ = nextCookie_++;
            *cookie = cookie_;
            // The flag ends the ticker's wait early, and clearing `sent` makes each readable
            // active item count as unreported. If the group is inactive, the ticker uses up the
            // flag without sending, and the cleared `sent` still brings the full report once the
            // group is active.
            initialPending_ = true;
            for (auto& item : items_) item.sent = false;
            // Null now marks the reference as handed over; a non-null `sink` after the block means
            // the call was refused.
            sink = nullptr;
            // The thread outlives `unadvise` and is reused by the next `advise`; it ends only when
            // `stopping_` is set.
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

HRESULT GroupObject::unadvise(DWORD cookie) {
    IOPCDataCallback* sink = nullptr;
    {
        std::lock_guard lock(mutex_);
        // Zero is refused outright, because `cookie_` is zero while nothing is connected.
        if (sink_ == nullptr || cookie == 0 || cookie != cookie_) return CONNECT_E_NOCONNECTION;
        sink = sink_;
        sink_ = nullptr;
        cookie_ = 0;
    }
    // Drops the group's reference alone. A callback under way holds one of its own, so the sink
    // stays alive until that call returns.
    sink->Release();
    return S_OK;
}

// Body of the ticker thread. Each round collects the changed items under the lock, calls the sink
// without it, then waits for the update rate.
void GroupObject::runTicker() {
    const bool entered = host_.enterCallbackThread();
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        std::vector<OPCHANDLE> clients;
        std::vector<SimSample> samples;
        // Copied under the lock and not counted yet; the pointer is good only until the lock is
        // dropped, unless a reference is taken first.
        IOPCDataCallback* sink = sink_;
        const bool initial = initialPending_;
        initialPending_ = false;
        if (sink != nullptr && active_) {
            for (auto& item : items_) {
                if (!item.active || (item.accessRights & OPC_READABLE) == 0) continue;
                SimSample sample;
                space_->sample(item.index, sample);
                // Compares against the last report, not against each change. A `Ramp.I4` that
                // changes every 20 ms in a group with a 100 ms rate moves on about five steps
                // between rounds, and only the latest is sent. An item whose version and quality
                // stand still is skipped unless this is the initial report.
                if (item.sent && !initial && item.sentVersion == sample.version &&
                    item.sentQuality == sample.quality) {
                    continue;
                }
                item.sent = true;
                item.sentVersion = sample.version;
                item.sentQuality = sample.quality;
                clients.push_back(item.clientHandle);
                // `OwnedVariant` declares copy operations and no move, so its part of the sample
                // goes through the copy constructor despite `std::move`.
                samples.push_back(std::move(sample));
            }
        }
        const DWORD rate = updateRate_;
        // With nothing changed there is no callback at all, not an empty one.
        if (!clients.empty()) {
            const OPCHANDLE group = clientGroup_;
            // Must come before the unlock: from then on `unadvise` can drop the group's reference,
            // which may be the last.
            sink->AddRef();
            // The sink may call back into the group, for example to read or unadvise, and those
            // calls need `mutex_`; holding it here would deadlock.
            lock.unlock();
            const auto count = static_cast<DWORD>(clients.size());
            std::vector<VARIANT> values(count);
            std::vector<WORD> qualities(count);
            std::vector<FILETIME> times(count);
            std::vector<HRESULT> errors(count, S_OK);
            HRESULT masterQuality = S_OK;
            for (DWORD i = 0; i < count; ++i) {
                // A bitwise copy that shares strings and arrays with `samples`. The vector of
                // VARIANTs never clears its elements, so each value is freed once, by its
                // `OwnedVariant`.
                std::memcpy(&values[i], &samples[i].value.get(), sizeof(VARIANT));
                qualities[i] = samples[i].quality;
                times[i] = samples[i].timestamp;
                // One item that is not good turns the master quality to S_FALSE. The mask keeps
                // just the main quality bits: 0xC3 masks to 0xC0 and still counts as good, 0x40
                // (uncertain) does not.
                if ((qualities[i] & OPC_QUALITY_MASK) != OPC_QUALITY_GOOD) masterQuality = S_FALSE;
            }
            // The values stay owned by `samples`; the sink copies what it keeps.
            sink->OnDataChange(0, group, masterQuality, S_OK, count, clients.data(), values.data(),
                               qualities.data(), times.data(), errors.data());
            sink->Release();
            lock.lock();
        }
        // The wait starts after the callback returns, so a slow sink lengthens the period. The
        // predicate is tested before sleeping, so an `advise` or shutdown that came while the lock
        // was free is not missed, and a spurious wake-up sends nothing early.
        wake_.wait_for(lock, std::chrono::milliseconds(rate),
                       [this] { return stopping_ || initialPending_; });
    }
    lock.unlock();
    // Paired with the enter call at the top, and skipped if that one reported false.
    if (entered) host_.leaveCallbackThread();
}

HRESULT ItemMgtFace::AddItems(DWORD dwCount, OPCITEMDEF* pItemArray, OPCITEMRESULT** ppAddResults,
                              HRESULT** ppErrors) {
    if (HRESULT refused = refusedAtEntry(group_, pItemArray); FAILED(refused)) return refused;
    return group_.addItems(dwCount, pItemArray, ppAddResults, ppErrors, true);
}

HRESULT ItemMgtFace::ValidateItems(DWORD dwCount, OPCITEMDEF* pItemArray, BOOL /*bBlobUpdate*/,
                                   OPCITEMRESULT** ppValidationResults, HRESULT** ppErrors) {
    // The blob update flag is ignored, and the results carry no blob.
    if (HRESULT refused = refusedAtEntry(group_, pItemArray); FAILED(refused)) return refused;
    return group_.addItems(dwCount, pItemArray, ppValidationResults, ppErrors, false);
}

HRESULT ItemMgtFace::RemoveItems(DWORD dwCount, OPCHANDLE* phServer, HRESULT** ppErrors) {
    if (HRESULT refused = refusedAtEntry(group_, phServer); FAILED(refused)) return refused;
    return group_.removeItems(dwCount, phServer, ppErrors);
}

HRESULT ItemMgtFace::SetActiveState(DWORD dwCount, OPCHANDLE* phServer, BOOL bActive,
                                    HRESULT** ppErrors) {
    if (HRESULT refused = refusedAtEntry(group_, phServer); FAILED(refused)) return refused;
    return group_.setActiveState(dwCount, phServer, bActive, ppErrors);
}

HRESULT ItemMgtFace::SetClientHandles(DWORD dwCount, OPCHANDLE* phServer, OPCHANDLE* phClient,
                                      HRESULT** ppErrors) {
    if (HRESULT refused = refusedAtEntry(group_, phServer, phClient); FAILED(refused)) {
        return refused;
    }
    return group_.setClientHandles(dwCount, phServer, phClient, ppErrors);
}

// Not supported. The out pointer is still cleared, so a client that frees it regardless of the
// result does not free a stray address.
HRESULT ItemMgtFace::SetDatatypes(DWORD, OPCHANDLE*, VARTYPE*, HRESULT** ppErrors) {
    if (ppErrors != nullptr) *ppErrors = nullptr;
    return E_NOTIMPL;
}

HRESULT ItemMgtFace::CreateEnumerator(REFIID, IUnknown** ppUnk) {
    if (ppUnk != nullptr) *ppUnk = nullptr;
    return E_NOTIMPL;
}

HRESULT SyncIOFace::Read(OPCDATASOURCE dwSource, DWORD dwCount, OPCHANDLE* phServer,
                         OPCITEMSTATE** ppItemValues, HRESULT** ppErrors) {
    if (HRESULT refused = refusedAtEntry(group_, phServer); FAILED(refused)) return refused;
    return group_.read(dwSource, dwCount, phServer, ppItemValues, ppErrors);
}

HRESULT SyncIOFace::Write(DWORD dwCount, OPCHANDLE* phServer, VARIANT* pItemValues,
                          HRESULT** ppErrors) {
    if (HRESULT refused = refusedAtEntry(group_, phServer, pItemValues); FAILED(refused)) {
        return refused;
    }
    return group_.write(dwCount, phServer, pItemValues, ppErrors);
}

// Enumeration is not offered; clients reach the one connection point through FindConnectionPoint.
HRESULT ContainerFace::EnumConnectionPoints(IEnumConnectionPoints** ppEnum) {
    if (ppEnum != nullptr) *ppEnum = nullptr;
    return E_NOTIMPL;
}

HRESULT ContainerFace::FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) {
    return group_.findConnectionPoint(riid, ppCP);
}

// The point answers for itself instead of forwarding to the group, as COM treats a connection
// point as an object with its own identity. Asking it for IOPCItemMgt therefore fails; the way
// back to the group is GetConnectionPointContainer. Its references still count on the group.
HRESULT PointFace::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IConnectionPoint)) {
        *object = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT PointFace::GetConnectionInterface(IID* pIID) {
    if (pIID == nullptr) return E_POINTER;
    *pIID = IID_IOPCDataCallback;
    return S_OK;
}

HRESULT PointFace::GetConnectionPointContainer(IConnectionPointContainer** ppCPC) {
    if (ppCPC == nullptr) return E_POINTER;
    // The caller receives a reference to release, and this one is counted on the group that
    // contains the container face.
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

HRESULT PointFace::EnumConnections(IEnumConnections** ppEnum) {
    if (ppEnum != nullptr) *ppEnum = nullptr;
    return E_NOTIMPL;
}

}  // namespace plantbridge::opc_server
