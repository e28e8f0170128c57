// The IUnknown part of the server's objects that have a single interface: COM identity and an
// atomic reference count, holding the module for the object's life.
#pragma once

#include <atomic>

#include "com_test_server/objects/com_headers.hpp"
#include "com_test_server/objects/module_lifetime.hpp"

namespace plantbridge::com_test_server {

// Created with one reference, the creator's; deletes itself when the last one goes.
template <typename Interface>
class ComObject : public Interface {
  public:
    ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, __uuidof(Interface))) {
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
    ModuleReference module_;
    std::atomic<LONG> refs_{1};
};

}  // namespace plantbridge::com_test_server
