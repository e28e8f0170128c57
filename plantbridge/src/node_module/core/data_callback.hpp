// The client's data-change sink: the COM object that an advised OPC group calls, on COM's own
// threads, whenever its items change. Every item of every call goes to the event queue.
#pragma once

#include <atomic>

#include "node_module/core/event_queue.hpp"
#include "platform/com_platform.hpp"

namespace plantbridge {

class DataCallback final : public IOPCDataCallback {
  public:
    // Starts with one reference, the creator's.
    explicit DataCallback(EventQueueLink queue);
    DataCallback(const DataCallback&) = delete;
    DataCallback& operator=(const DataCallback&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    // Deletes the sink when the last reference goes.
    ULONG STDMETHODCALLTYPE Release() override;

    // Queues one event per item, whatever its error, while the queue has room; always S_OK.
    HRESULT STDMETHODCALLTYPE OnDataChange(DWORD dwTransid, OPCHANDLE hGroup,
                                           HRESULT hrMasterquality, HRESULT hrMastererror,
                                           DWORD dwCount, OPCHANDLE* phClientItems,
                                           VARIANT* pvValues, WORD* pwQualities,
                                           FILETIME* pftTimeStamps, HRESULT* pErrors) override;
    HRESULT STDMETHODCALLTYPE OnReadComplete(DWORD dwTransid, OPCHANDLE hGroup,
                                             HRESULT hrMasterquality, HRESULT hrMastererror,
                                             DWORD dwCount, OPCHANDLE* phClientItems,
                                             VARIANT* pvValues, WORD* pwQualities,
                                             FILETIME* pftTimeStamps, HRESULT* pErrors) override;
    HRESULT STDMETHODCALLTYPE OnWriteComplete(DWORD dwTransid, OPCHANDLE hGroup,
                                              HRESULT hrMastererr, DWORD dwCount,
                                              OPCHANDLE* pClienthandles, HRESULT* pErrors) override;
    HRESULT STDMETHODCALLTYPE OnCancelComplete(DWORD dwTransid, OPCHANDLE hGroup) override;

  private:
    ~DataCallback();

    EventQueueLink queue_;
    std::atomic<LONG> refCount_{1};
};

}  // namespace plantbridge
