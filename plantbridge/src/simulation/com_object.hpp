// The IUnknown part shared by the objects of the simulation that have a single interface: COM
// identity, an atomic reference count, and a place in the count of live simulated objects.
#pragma once

#ifdef _WIN32
#error "the simulated OPC server belongs to the stand-in COM runtime"
#endif

#include <atomic>

#include "platform/com_base.hpp"
#include "simulation/faults.hpp"

namespace plantbridge::platform {

// Created with one reference, the creator's; deletes itself when the last one goes.
template <typename Interface, const IID& kInterfaceId>
class SimComObject : public Interface {
  public:
    SimComObject() { countSimObject(+1); }
    SimComObject(const SimComObject&) = delete;
    SimComObject& operator=(const SimComObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (riid == IID_IUnknown || riid == kInterfaceId) {
            *object = static_cast<Interface*>(this);
            AddRef();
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
    virtual ~SimComObject() { countSimObject(-1); }

  private:
    std::atomic<LONG> refs_{1};
};

}  // namespace plantbridge::platform
