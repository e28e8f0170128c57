// The COM OPC DA test server as an in-process server: a process registers the class objects
// this DLL hands out (CoRegisterClassObject), so that its clients reach the server without a
// proxy. The DLL stays loaded: its group threads may outlive any single client.
#include "com_test_server/objects/class_factories.hpp"

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    return plantbridge::com_test_server::classObject(clsid, riid, object);
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() {
    return S_FALSE;
}
