// A group object: IOPCItemMgt, IOPCSyncIO, IConnectionPointContainer and the IConnectionPoint of
// IOPCDataCallback, each a face of its own sharing the group's reference count, so that a
// failure imposed on the Release through one interface stays on that interface. An advised,
// active group calls its one sink from a thread of its own: at once with every active readable
// item, then every update period with the items that changed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "opc_server/address_space.hpp"
#include "opc_server/opc_headers.hpp"
#include "opc_server/server_host.hpp"
#include "opc_server/server_identity.hpp"

namespace plantbridge::opc_server {

using OleString = std::basic_string<OLECHAR>;

class GroupObject;

// One interface of a group; Release through it honours the fault imposed on `releaseCall`.
template <typename Interface>
class GroupFace : public Interface {
  public:
    GroupFace(GroupObject& group, std::optional<ServerCall> releaseCall)
        : group_(group), releaseCall_(releaseCall) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

  protected:
    GroupObject& group_;
    std::optional<ServerCall> releaseCall_;
};

class ItemMgtFace final : public GroupFace<IOPCItemMgt> {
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
    HRESULT STDMETHODCALLTYPE SetDatatypes(DWORD, OPCHANDLE*, VARTYPE*,
                                           HRESULT** ppErrors) override;
    HRESULT STDMETHODCALLTYPE CreateEnumerator(REFIID, IUnknown** ppUnk) override;
};

class SyncIOFace final : public GroupFace<IOPCSyncIO> {
  public:
    using GroupFace::GroupFace;
    HRESULT STDMETHODCALLTYPE Read(OPCDATASOURCE dwSource, DWORD dwCount, OPCHANDLE* phServer,
                                   OPCITEMSTATE** ppItemValues, HRESULT** ppErrors) override;
    HRESULT STDMETHODCALLTYPE Write(DWORD dwCount, OPCHANDLE* phServer, VARIANT* pItemValues,
                                    HRESULT** ppErrors) override;
};

class ContainerFace final : public GroupFace<IConnectionPointContainer> {
  public:
    using GroupFace::GroupFace;
    HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override;
    HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override;
};

// The connection point is an object of its own for COM: its identity (IUnknown) is not the
// group's, or marshalling it would hand the client the group and a QueryInterface for
// IConnectionPoint on that would fail. Its lifetime is still the group's.
class PointFace final : public GroupFace<IConnectionPoint> {
  public:
    using GroupFace::GroupFace;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* pIID) override;
    HRESULT STDMETHODCALLTYPE
    GetConnectionPointContainer(IConnectionPointContainer** ppCPC) override;
    HRESULT STDMETHODCALLTYPE Advise(IUnknown* pUnkSink, DWORD* pdwCookie) override;
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD dwCookie) override;
    HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** ppEnum) override;
};

// Created by IOPCServer::AddGroup with one reference, its server's; alive until the server has
// let it go and the client has released every interface.
class GroupObject {
  public:
    GroupObject(const ServerHost& host, std::shared_ptr<SimAddressSpace> space, OleString name,
                bool active, DWORD updateRate, OPCHANDLE clientGroup);
    ~GroupObject();
    GroupObject(const GroupObject&) = delete;
    GroupObject& operator=(const GroupObject&) = delete;

    const OleString& name() const { return name_; }
    const ServerHost& host() const { return host_; }

    HRESULT queryInterface(REFIID riid, void** object);
    ULONG addRef();
    ULONG release(std::optional<ServerCall> releaseCall);
    // The server lets the group go: no more callbacks, the sink is released.
    void shutDown();

    HRESULT addItems(DWORD count, OPCITEMDEF* defs, OPCITEMRESULT** results, HRESULT** errors,
                     bool add);
    HRESULT removeItems(DWORD count, OPCHANDLE* handles, HRESULT** errors);
    HRESULT setActiveState(DWORD count, OPCHANDLE* handles, BOOL active, HRESULT** errors);
    HRESULT setClientHandles(DWORD count, OPCHANDLE* handles, OPCHANDLE* clients, HRESULT** errors);
    HRESULT read(OPCDATASOURCE source, DWORD count, OPCHANDLE* handles, OPCITEMSTATE** states,
                 HRESULT** errors);
    HRESULT write(DWORD count, OPCHANDLE* handles, VARIANT* values, HRESULT** errors);
    HRESULT findConnectionPoint(REFIID riid, IConnectionPoint** point);
    HRESULT advise(IUnknown* sink, DWORD* cookie);
    HRESULT unadvise(DWORD cookie);

    ItemMgtFace itemMgt;
    SyncIOFace syncIO;
    ContainerFace container;
    PointFace point;

  private:
    struct Item {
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

    Item* findItem(OPCHANDLE serverHandle);
    // The answer of a call whose only out array is its per-item errors: `answerItem(i)` gives
    // the code of the i-th, under the group's lock.
    template <typename AnswerItem>
    HRESULT answerEachItem(DWORD count, HRESULT** errors, AnswerItem answerItem);
    void runTicker();

    const ServerHost& host_;
    HostedLifetime lifetime_;
    std::atomic<LONG> refs_{1};
    std::shared_ptr<SimAddressSpace> space_;
    OleString name_;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool active_;
    DWORD updateRate_;
    OPCHANDLE clientGroup_;
    std::vector<Item> items_;
    OPCHANDLE nextItemHandle_ = kFirstItemHandle;
    IOPCDataCallback* sink_ = nullptr;
    DWORD cookie_ = 0;
    DWORD nextCookie_ = 0x2A01;
    bool stopping_ = false;
    bool initialPending_ = false;
    std::thread ticker_;
};

}  // namespace plantbridge::opc_server
