/*
 * Receives data changes from an OPC group and appends them to the event queue. OnDataChange does
 * the work under one queue lock per call; the completion methods exist because the interface
 * demands them and just answer S_OK. The object lives by its reference count, so it must be
 * created with new and given up through Release.
 */
#include "node_module/core/data_callback.hpp"

#include "node_module/core/variant_conversion.hpp"

namespace plantbridge {

DataCallback::DataCallback(EventQueueLink queue) : queue_(std::move(queue)) {}

DataCallback::~DataCallback() = default;

HRESULT STDMETHODCALLTYPE DataCallback::QueryInterface(REFIID riid, void** ppvObject) {
    if (ppvObject == nullptr) return E_INVALIDARG;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOPCDataCallback)) {
        *ppvObject = static_cast<IOPCDataCallback*>(this);
        // The caller gets a reference of its own and must release it.
        AddRef();
        return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE DataCallback::AddRef() {
    return static_cast<ULONG>(++refCount_);
}

ULONG STDMETHODCALLTYPE DataCallback::Release() {
    // The count is kept in a local because the member is gone once the object has deleted itself.
    const LONG remaining = --refCount_;
    if (remaining == 0) delete this;
    return static_cast<ULONG>(remaining);
}

HRESULT STDMETHODCALLTYPE DataCallback::OnDataChange(DWORD /*dwTransid*/, OPCHANDLE /*hGroup*/,
                                                     HRESULT /*hrMasterquality*/,
                                                     HRESULT /*hrMastererror*/, DWORD dwCount,
                                                     OPCHANDLE* phClientItems, VARIANT* pvValues,
                                                     WORD* pwQualities, FILETIME* pftTimeStamps,
                                                     HRESULT* /*pErrors*/) {
    // A call that claims items but lacks an array has nothing that could be queued.
    if (dwCount == 0 || phClientItems == nullptr || pvValues == nullptr || pwQualities == nullptr ||
        pftTimeStamps == nullptr) {
        return S_OK;
    }
    // Held for the whole loop, so the items of one call are queued together; other users of the
    // queue wait meanwhile.
    LockedEventQueue queue = queue_.lock();
    for (DWORD i = 0; i < dwCount; ++i) {
        // The arrays are parallel, and items go in by index. If append refuses index 4 of 8, items
        // 0 to 3 stay queued and 5 to 7 are not tried.
        if (!queue.append(phClientItems[i], pwQualities[i], fileTimeToUnixMs(pftTimeStamps[i]),
                          pvValues[i])) {
            break;  // full, or the client is gone
        }
    }
    // The server gets S_OK even when items were dropped, so it cannot tell from the result that
    // the queue was full.
    return S_OK;
}

HRESULT STDMETHODCALLTYPE DataCallback::OnReadComplete(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD,
                                                       OPCHANDLE*, VARIANT*, WORD*, FILETIME*,
                                                       HRESULT*) {
    return S_OK;
}

HRESULT STDMETHODCALLTYPE DataCallback::OnWriteComplete(DWORD, OPCHANDLE, HRESULT, DWORD,
                                                        OPCHANDLE*, HRESULT*) {
    return S_OK;
}

HRESULT STDMETHODCALLTYPE DataCallback::OnCancelComplete(DWORD, OPCHANDLE) {
    return S_OK;
}

}  // namespace plantbridge
