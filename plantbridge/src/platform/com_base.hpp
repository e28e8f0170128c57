// COM basics for hosts without Windows: the scalar types of the Windows x64 ABI, HRESULT and the
// codes this add-on meets, GUIDs, IUnknown, FILETIME and the COM runtime entry points.
//
// Everything lives at global scope under the Windows names, so that code written against this
// header also compiles against <windows.h>/<objbase.h>. Windows x64 is LLP64: DWORD, ULONG, LONG
// and HRESULT are 32 bits here although Linux `long` is 64; wide text is UTF-16 in 16-bit units.
#pragma once

#ifdef _WIN32
#error "com_base.hpp stands in for the Windows headers; include com_platform.hpp instead"
#endif

#include <cstddef>
#include <cstdint>

// --- Scalar types ------------------------------------------------------------------------------

using BYTE = std::uint8_t;
using CHAR = char;
using WORD = std::uint16_t;
using USHORT = std::uint16_t;
using SHORT = std::int16_t;
using DWORD = std::uint32_t;
using ULONG = std::uint32_t;
using UINT = std::uint32_t;
using LONG = std::int32_t;
using INT = std::int32_t;
using BOOL = std::int32_t;  // 4 bytes on the wire and in every struct; never C++ bool
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using FLOAT = float;
using DOUBLE = double;
using HRESULT = std::int32_t;
using SCODE = std::int32_t;
using LCID = std::uint32_t;
using WCHAR = char16_t;
using OLECHAR = char16_t;
using LPSTR = char*;
using LPCSTR = const char*;
using LPCCH = const char*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPCWCH = const WCHAR*;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using LPBOOL = BOOL*;
using LPVOID = void*;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

// x64 has a single calling convention; the marker only keeps declarations in their Windows form.
#define STDMETHODCALLTYPE

// --- HRESULT -------------------------------------------------------------------------------------

#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

constexpr HRESULT make_hresult_value(std::uint32_t bits) {
    return static_cast<HRESULT>(bits);
}

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = make_hresult_value(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = make_hresult_value(0x80004002u);
inline constexpr HRESULT E_POINTER = make_hresult_value(0x80004003u);
inline constexpr HRESULT E_ABORT = make_hresult_value(0x80004004u);
inline constexpr HRESULT E_FAIL = make_hresult_value(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = make_hresult_value(0x8000FFFFu);
inline constexpr HRESULT E_ACCESSDENIED = make_hresult_value(0x80070005u);
inline constexpr HRESULT E_HANDLE = make_hresult_value(0x80070006u);
inline constexpr HRESULT E_OUTOFMEMORY = make_hresult_value(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = make_hresult_value(0x80070057u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = make_hresult_value(0x80040154u);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = make_hresult_value(0x80040110u);
inline constexpr HRESULT CONNECT_E_NOCONNECTION = make_hresult_value(0x80040200u);
inline constexpr HRESULT CONNECT_E_ADVISELIMIT = make_hresult_value(0x80040201u);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = make_hresult_value(0x80040202u);
inline constexpr HRESULT CO_E_NOTINITIALIZED = make_hresult_value(0x800401F0u);
inline constexpr HRESULT CO_E_CLASSSTRING = make_hresult_value(0x800401F3u);
inline constexpr HRESULT CO_E_OBJNOTCONNECTED = make_hresult_value(0x800401FDu);
inline constexpr HRESULT CO_S_NOTALLINTERFACES = make_hresult_value(0x00080012u);
inline constexpr HRESULT RPC_E_CHANGED_MODE = make_hresult_value(0x80010106u);
inline constexpr HRESULT RPC_E_DISCONNECTED = make_hresult_value(0x80010108u);
inline constexpr HRESULT RPC_E_TOO_LATE = make_hresult_value(0x80010119u);

// RPC status codes are Win32 error codes, as on Windows: HRESULT_FROM_WIN32 makes the HRESULT
// a call returns (RPC_S_SERVER_UNAVAILABLE gives 0x800706BA).
inline constexpr LONG RPC_S_SERVER_UNAVAILABLE = 1722;
inline constexpr LONG RPC_S_CALL_FAILED = 1726;
inline constexpr LONG RPC_X_NULL_REF_POINTER = 1780;

constexpr HRESULT HRESULT_FROM_WIN32(LONG code) {
    return code <= 0
               ? static_cast<HRESULT>(code)
               : make_hresult_value((static_cast<std::uint32_t>(code) & 0xFFFFu) | 0x80070000u);
}

inline constexpr HRESULT DISP_E_TYPEMISMATCH = make_hresult_value(0x80020005u);
inline constexpr HRESULT DISP_E_BADVARTYPE = make_hresult_value(0x80020008u);
inline constexpr HRESULT DISP_E_OVERFLOW = make_hresult_value(0x8002000Au);
inline constexpr HRESULT DISP_E_BADINDEX = make_hresult_value(0x8002000Bu);
inline constexpr HRESULT DISP_E_ARRAYISLOCKED = make_hresult_value(0x8002000Du);

// --- GUID ----------------------------------------------------------------------------------------

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16);

using IID = GUID;
using CLSID = GUID;
using CATID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using LPCLSID = CLSID*;

constexpr bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i) {
        if (a.Data4[i] != b.Data4[i]) return false;
    }
    return true;
}

inline bool IsEqualGUID(REFGUID a, REFGUID b) {
    return a == b;
}
inline bool IsEqualIID(REFIID a, REFIID b) {
    return a == b;
}
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) {
    return a == b;
}

inline constexpr GUID GUID_NULL{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr IID IID_IUnknown{
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// --- IUnknown ------------------------------------------------------------------------------------
// A class with only pure virtual methods and single inheritance lays its vtable out the way COM
// expects: QueryInterface, AddRef, Release, then the derived interface's methods in order.

struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;
};

// Declared for the pointer members of VARIANT only.
struct IDispatch;
struct IRecordInfo;

// --- FILETIME ------------------------------------------------------------------------------------
// Two 32-bit halves, alignment 4: OPCITEMSTATE places it at offset 4, which a 64-bit field would
// move.

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
static_assert(sizeof(FILETIME) == 8 && alignof(FILETIME) == 4);

// --- COM runtime ---------------------------------------------------------------------------------

enum : DWORD {
    COINIT_MULTITHREADED = 0x0,
    COINIT_APARTMENTTHREADED = 0x2,
};

enum : DWORD {
    CLSCTX_INPROC_SERVER = 0x1,
    CLSCTX_INPROC_HANDLER = 0x2,
    CLSCTX_LOCAL_SERVER = 0x4,
    CLSCTX_REMOTE_SERVER = 0x10,
    CLSCTX_SERVER = 0x15,
    CLSCTX_ALL = 0x17,
};

enum : DWORD {
    RPC_C_AUTHN_LEVEL_DEFAULT = 0,
    RPC_C_AUTHN_LEVEL_NONE = 1,
    RPC_C_AUTHN_LEVEL_CONNECT = 2,
    RPC_C_AUTHN_LEVEL_CALL = 3,
    RPC_C_AUTHN_LEVEL_PKT = 4,
    RPC_C_AUTHN_LEVEL_PKT_INTEGRITY = 5,
    RPC_C_AUTHN_LEVEL_PKT_PRIVACY = 6,
};

enum : DWORD {
    RPC_C_IMP_LEVEL_DEFAULT = 0,
    RPC_C_IMP_LEVEL_ANONYMOUS = 1,
    RPC_C_IMP_LEVEL_IDENTIFY = 2,
    RPC_C_IMP_LEVEL_IMPERSONATE = 3,
    RPC_C_IMP_LEVEL_DELEGATE = 4,
};

enum : DWORD {
    RPC_C_AUTHN_NONE = 0,
    RPC_C_AUTHN_GSS_NEGOTIATE = 9,
    RPC_C_AUTHN_WINNT = 10,
    RPC_C_AUTHN_DEFAULT = 0xFFFFFFFF,
};

enum : DWORD {
    RPC_C_AUTHZ_NONE = 0,
};

enum : DWORD {
    EOAC_NONE = 0x0,
};

using PSECURITY_DESCRIPTOR = void*;

struct SOLE_AUTHENTICATION_SERVICE {
    DWORD dwAuthnSvc;
    DWORD dwAuthzSvc;
    OLECHAR* pPrincipalName;
    HRESULT hr;
};

struct COAUTHIDENTITY {
    USHORT* User;
    ULONG UserLength;
    USHORT* Domain;
    ULONG DomainLength;
    USHORT* Password;
    ULONG PasswordLength;
    ULONG Flags;
};

struct COAUTHINFO {
    DWORD dwAuthnSvc;
    DWORD dwAuthzSvc;
    LPWSTR pwszServerPrincName;
    DWORD dwAuthnLevel;
    DWORD dwImpersonationLevel;
    COAUTHIDENTITY* pAuthIdentityData;
    DWORD dwCapabilities;
};

struct COSERVERINFO {
    DWORD dwReserved1;
    LPWSTR pwszName;  // the machine to create the object on; null or this machine's name: local
    COAUTHINFO* pAuthInfo;
    DWORD dwReserved2;
};

struct MULTI_QI {
    const IID* pIID;
    IUnknown* pItf;
    HRESULT hr;
};

// Apartments are counted per thread; the process keeps its multithreaded apartment while any
// thread holds one, so activation from a thread that never initialised still works then.
HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
void CoUninitialize();

// Once per process: every later call answers RPC_E_TOO_LATE.
HRESULT CoInitializeSecurity(PSECURITY_DESCRIPTOR pSecDesc, LONG cAuthSvc,
                             SOLE_AUTHENTICATION_SERVICE* asAuthSvc, void* pReserved1,
                             DWORD dwAuthnLevel, DWORD dwImpLevel, void* pAuthList,
                             DWORD dwCapabilities, void* pReserved3);

// Creates a class of the class registry (class_registry.hpp). A host name that is not this
// machine fails with RPC_S_SERVER_UNAVAILABLE, as an unreachable DCOM host does.
HRESULT CoCreateInstanceEx(REFCLSID rclsid, IUnknown* punkOuter, DWORD dwClsCtx,
                           COSERVERINFO* pServerInfo, DWORD dwCount, MULTI_QI* pResults);

// Registry text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", hex digits in either case. Text
// in any other form is looked up as a ProgID of the class registry, as Windows does; a name that
// no class has fails with CO_E_CLASSSTRING and GUID_NULL. A null text gives GUID_NULL and S_OK,
// as on Windows.
HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);
// Looks the ProgID up in the class registry, ignoring ASCII case.
HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid);
// Upper-case registry form, allocated with CoTaskMemAlloc.
HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz);
// Writes the registry form and its terminator (39 units); returns 39, or 0 when cchMax is short.
int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);

LPVOID CoTaskMemAlloc(std::size_t cb);
LPVOID CoTaskMemRealloc(LPVOID pv, std::size_t cb);
void CoTaskMemFree(LPVOID pv);
