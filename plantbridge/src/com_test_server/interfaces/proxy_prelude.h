/* Forced ahead of the proxy sources widl generates. mingw-w64 declares the IUnknown proxy
 * helpers those sources call only for C++, so the C build declares them here, after the COM
 * headers and before rpcproxy.h. */
#include <objbase.h>

HRESULT STDMETHODCALLTYPE IUnknown_QueryInterface_Proxy(IUnknown* This, REFIID riid,
                                                        void** ppvObject);
ULONG STDMETHODCALLTYPE IUnknown_AddRef_Proxy(IUnknown* This);
ULONG STDMETHODCALLTYPE IUnknown_Release_Proxy(IUnknown* This);
