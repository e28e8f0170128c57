/*
 * Creates the server's COM objects on request. classObject picks one of two factories by CLSID and
 * lets its QueryInterface check the requested interface; CreateInstance then forwards to the
 * creation function the factory was built with. The factories hold no other state, and LockServer
 * acts on the module's lock count, which both share.
 */
#include "com_test_server/objects/class_factories.hpp"

#include "com_test_server/objects/module_lifetime.hpp"
#include "com_test_server/objects/opc_server.hpp"
#include "com_test_server/objects/test_control.hpp"

namespace plantbridge::com_test_server {
namespace {

using Create = HRESULT (*)(REFIID, void**);

class ClassFactory final : public IClassFactory {
  public:
    explicit ClassFactory(Create create) : create_(create) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
            *object = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The fixed results never reach zero and nothing is deleted, which is why QueryInterface can
    // hand out the pointer without calling AddRef.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        // The out pointer is already null here, so a refused aggregation leaves no stale pointer
        // with the caller.
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        return create_(riid, object);
    }

    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        // Each lock needs its own unlock, since the module counts them.
        if (lock) {
            lockModule();
        } else {
            unlockModule();
        }
        return S_OK;
    }

  private:
    Create create_;
};

}  // namespace

IClassFactory* opcServerFactory() {
    // Built on the first call and shared by all later ones.
    static ClassFactory factory(createOpcServer);
    return &factory;
}

IClassFactory* testControlFactory() {
    static ClassFactory factory(createTestControl);
    return &factory;
}

HRESULT classObject(REFCLSID clsid, REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    IClassFactory* factory = nullptr;
    if (IsEqualCLSID(clsid, kServerClsid)) {
        factory = opcServerFactory();
    } else if (IsEqualCLSID(clsid, kTestControlClsid)) {
        factory = testControlFactory();
    } else {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    return factory->QueryInterface(riid, object);
}

}  // namespace plantbridge::com_test_server
