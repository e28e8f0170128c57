// The IUnknown part of the servers' objects that have a single interface: COM identity and an
// atomic reference count, with a `Lifetime` member held for the object's life (what the server
// counts or locks while the object lives), made from the constructor's arguments.
#pragma once

#include <atomic>
#include <utility>

#include "opc_server/opc_headers.hpp"

namespace plantbridge::opc_server {

// Created with one reference, the creator's; deletes itself when the last one goes.
template <typename Interface, const IID& kInterfaceId, typename Lifetime>
class ComObject : public Interface {
  public:
    template <typename... LifetimeArgs>
    explicit ComObject(LifetimeArgs&&... args) : lifetime_(std::forward<LifetimeArgs>(args)...) {}
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (riid == IID_IUnknown || riid == kInterfaceId) {
            *object = static_cast<Interface*>(this);
            this->AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }

    ULONG STDMETHODCALLTYPE Release() override {
        const LONG remaining = --refs_;
        if (remaining == 0) delete this;
        return static_cast<ULONG>(remaining);
    }

  protected:
    virtual ~ComObject() = default;

  private:
    Lifetime lifetime_;
    std::atomic<LONG> refs_{1};
};

}  // namespace plantbridge::opc_server
