// Connection points for hosts without Windows: how a client hands an event sink to a COM object.
#pragma once

#ifdef _WIN32
#error "connection_points.hpp stands in for <ocidl.h>; include com_platform.hpp instead"
#endif

#include "platform/com_base.hpp"

// Declares the two interfaces through which a client connects its sink: it queries the object for
// the container, asks that for the connection point of the sink's interface, then passes the sink
// to Advise. The enumerator types stay incomplete, which is enough for the pointers in these
// signatures.
struct IEnumConnectionPoints;
struct IEnumConnections;
struct IConnectionPointContainer;

inline constexpr IID IID_IConnectionPointContainer{
    0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IConnectionPoint{
    0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

struct IConnectionPoint : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* pIID) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    GetConnectionPointContainer(IConnectionPointContainer** ppCPC) = 0;
    // The cookie written here is the only key to the connection: keep it and hand it to Unadvise
    // on this same connection point.
    virtual HRESULT STDMETHODCALLTYPE Advise(IUnknown* pUnkSink, DWORD* pdwCookie) = 0;
    virtual HRESULT STDMETHODCALLTYPE Unadvise(DWORD dwCookie) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** ppEnum) = 0;
};

struct IConnectionPointContainer : public IUnknown {
    // Method order fixes the vtable slots, so this one stays ahead of FindConnectionPoint even if
    // nobody calls it.
    virtual HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** ppEnum) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) = 0;
};
