// The class objects of the COM test server: the OPC server class and the test seam. Static
// objects, so they need no reference count of their own; LockServer keeps the module alive.
#pragma once

#include "com_test_server/objects/com_headers.hpp"

namespace plantbridge::com_test_server {

IClassFactory* opcServerFactory();
IClassFactory* testControlFactory();

// The class object of `clsid` (DllGetClassObject's answer): CLASS_E_CLASSNOTAVAILABLE for a
// class this server does not serve.
HRESULT classObject(REFCLSID clsid, REFIID riid, void** object);

}  // namespace plantbridge::com_test_server
