// OPC Data Access 2.0 custom interfaces, structures, constants and identifiers, as the client
// side uses them. No OPC header ships with the Windows toolchains, so this one serves both
// Windows and the stand-in platform; it needs the COM declarations of com_platform.hpp first.
// Methods are declared in the order of the interfaces' vtables.
#pragma once

#include <cstddef>

#include "platform/opc_da_constants.hpp"

using OPCHANDLE = DWORD;

// Selects where Read takes its values from: the server's cache or the device itself.
enum OPCDATASOURCE {
    OPC_DS_CACHE = 1,
    OPC_DS_DEVICE = 2,
};

// Numbering starts at 1, so a zeroed status record matches none of these states.
enum OPCSERVERSTATE {
    OPC_STATUS_RUNNING = 1,
    OPC_STATUS_FAILED = 2,
    OPC_STATUS_NOCONFIG = 3,
    OPC_STATUS_SUSPENDED = 4,
    OPC_STATUS_TEST = 5,
    OPC_STATUS_COMM_FAULT = 6,
};

// Alternatives, not flags: OPC_ENUM_ALL is 6, while 4 | 5 gives 5. Pass exactly one to
// CreateGroupEnumerator.
enum OPCENUMSCOPE {
    OPC_ENUM_PRIVATE_CONNECTIONS = 1,
    OPC_ENUM_PUBLIC_CONNECTIONS = 2,
    OPC_ENUM_ALL_CONNECTIONS = 3,
    OPC_ENUM_PRIVATE = 4,
    OPC_ENUM_PUBLIC = 5,
    OPC_ENUM_ALL = 6,
};

// Interface and class identifiers.
inline constexpr IID IID_IOPCServer{
    0x39C13A4D, 0x011E, 0x11D0, {0x96, 0x75, 0x00, 0x20, 0xAF, 0xD8, 0xAD, 0xB3}};
// The four data access interface IDs here differ only in the last byte of Data1 (4D, 52, 54, 70),
// so a slip in that byte names another interface.
inline constexpr IID IID_IOPCSyncIO{
    0x39C13A52, 0x011E, 0x11D0, {0x96, 0x75, 0x00, 0x20, 0xAF, 0xD8, 0xAD, 0xB3}};
inline constexpr IID IID_IOPCItemMgt{
    0x39C13A54, 0x011E, 0x11D0, {0x96, 0x75, 0x00, 0x20, 0xAF, 0xD8, 0xAD, 0xB3}};
inline constexpr IID IID_IOPCDataCallback{
    0x39C13A70, 0x011E, 0x11D0, {0x96, 0x75, 0x00, 0x20, 0xAF, 0xD8, 0xAD, 0xB3}};
inline constexpr IID IID_IOPCServerList{
    0x13486D50, 0x4821, 0x11D2, {0xA4, 0x94, 0x3C, 0xB3, 0x06, 0xC1, 0x00, 0x00}};
// One above the interface ID in Data1: 50 goes to QueryInterface as the interface, 51 to object
// creation as the class.
inline constexpr CLSID CLSID_OpcServerList{
    0x13486D51, 0x4821, 0x11D2, {0xA4, 0x94, 0x3C, 0xB3, 0x06, 0xC1, 0x00, 0x00}};
// Component categories, not creatable classes: they are the values to pass in the arrays of
// EnumClassesOfCategories.
inline constexpr CATID CATID_OPCDAServer10{
    0x63D5F430, 0xCFE4, 0x11D1, {0xB2, 0xC8, 0x00, 0x60, 0x08, 0x3B, 0xA1, 0xFB}};
inline constexpr CATID CATID_OPCDAServer20{
    0x63D5F432, 0xCFE4, 0x11D1, {0xB2, 0xC8, 0x00, 0x60, 0x08, 0x3B, 0xA1, 0xFB}};

// --- Structures ----------------------------------------------------------------------------------

struct OPCITEMDEF {
    LPWSTR szAccessPath;
    LPWSTR szItemID;
    BOOL bActive;
    // Chosen by the client and handed back in OPCITEMSTATE::hClient and in the callbacks'
    // phClientItems, which is how a value finds its item again.
    OPCHANDLE hClient;
    DWORD dwBlobSize;
    // The fields before it end at byte 28, so 4 bytes of padding put this pointer at 32.
    BYTE* pBlob;
    VARTYPE vtRequestedDataType;  // VT_EMPTY: the server's canonical type
    WORD wReserved;
};

struct OPCITEMRESULT {
    // Chosen by the server and meaningful only where the matching ppErrors entry succeeded. Later
    // calls on the item take this handle, not the client's.
    OPCHANDLE hServer;
    VARTYPE vtCanonicalDataType;
    WORD wReserved;
    DWORD dwAccessRights;
    DWORD dwBlobSize;
    BYTE* pBlob;  // allocated by the server, freed by the client when dwBlobSize > 0
};

struct OPCITEMSTATE {
    OPCHANDLE hClient;
    FILETIME ftTimeStamp;
    WORD wQuality;
    WORD wReserved;
    // May own a BSTR or an array: call VariantClear on each element before freeing the array that
    // holds them, or that memory leaks.
    VARIANT vDataValue;
};

struct OPCSERVERSTATUS {
    FILETIME ftStartTime;
    FILETIME ftCurrentTime;
    FILETIME ftLastUpdateTime;
    // Takes 4 bytes: it starts at 24 after three FILETIMEs, and the two DWORDs behind it bring
    // wMajorVersion to 36.
    OPCSERVERSTATE dwServerState;
    DWORD dwGroupCount;
    DWORD dwBandWidth;
    WORD wMajorVersion;
    WORD wMinorVersion;
    WORD wBuildNumber;
    WORD wReserved;
    LPWSTR szVendorInfo;  // allocated by the server; the client frees it, then the record
};

#if defined(__x86_64__) || defined(_M_X64)
// These records cross the COM boundary as raw memory, so a shifted field would be misread without
// any error. The offsets hold for 8-byte pointers, hence the x64 condition.
static_assert(sizeof(OPCITEMDEF) == 48 && offsetof(OPCITEMDEF, pBlob) == 32 &&
              offsetof(OPCITEMDEF, vtRequestedDataType) == 40);
static_assert(sizeof(OPCITEMRESULT) == 24 && offsetof(OPCITEMRESULT, pBlob) == 16);
static_assert(sizeof(OPCITEMSTATE) == 40 && offsetof(OPCITEMSTATE, ftTimeStamp) == 4 &&
              offsetof(OPCITEMSTATE, wQuality) == 12 && offsetof(OPCITEMSTATE, vDataValue) == 16);
static_assert(sizeof(OPCSERVERSTATUS) == 56 && offsetof(OPCSERVERSTATUS, dwServerState) == 24 &&
              offsetof(OPCSERVERSTATUS, wMajorVersion) == 36 &&
              offsetof(OPCSERVERSTATUS, szVendorInfo) == 48);
// The activation structures come from the SDK on Windows and from com_base.hpp elsewhere; checking
// them here holds both to the same layout.
static_assert(sizeof(COSERVERINFO) == 32 && offsetof(COSERVERINFO, pAuthInfo) == 16);
static_assert(sizeof(COAUTHINFO) == 40 && offsetof(COAUTHINFO, dwCapabilities) == 32);
static_assert(sizeof(MULTI_QI) == 24 && offsetof(MULTI_QI, hr) == 16);
#endif

// --- Interfaces ----------------------------------------------------------------------------------
// Out arrays and strings are allocated by the callee with CoTaskMemAlloc and freed by the caller.

struct IOPCServer : public IUnknown {
    // The server may grant another update rate than requested, so use pRevisedUpdateRate.
    // pTimeBias and pPercentDeadband are pointers so that null can ask for the default. ppUnk
    // receives the interface named by riid, with a reference the caller must release.
    virtual HRESULT STDMETHODCALLTYPE AddGroup(LPCWSTR szName, BOOL bActive,
                                               DWORD dwRequestedUpdateRate, OPCHANDLE hClientGroup,
                                               LONG* pTimeBias, FLOAT* pPercentDeadband,
                                               DWORD dwLCID, OPCHANDLE* phServerGroup,
                                               DWORD* pRevisedUpdateRate, REFIID riid,
                                               IUnknown** ppUnk) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetErrorString(HRESULT dwError, LCID dwLocale,
                                                     LPWSTR* ppString) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetGroupByName(LPCWSTR szName, REFIID riid,
                                                     IUnknown** ppUnk) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStatus(OPCSERVERSTATUS** ppServerStatus) = 0;
    // Takes the server handle from AddGroup. Releasing the group's interfaces does not replace
    // this call, since the server holds its own reference to the group.
    virtual HRESULT STDMETHODCALLTYPE RemoveGroup(OPCHANDLE hServerGroup, BOOL bForce) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateGroupEnumerator(OPCENUMSCOPE dwScope, REFIID riid,
                                                            IUnknown** ppUnk) = 0;
};

struct IOPCItemMgt : public IUnknown {
    // Results and errors run parallel to pItemArray. S_FALSE means some items failed, and
    // SUCCEEDED accepts it, so inspect each ppErrors entry before using the result beside it.
    virtual HRESULT STDMETHODCALLTYPE AddItems(DWORD dwCount, OPCITEMDEF* pItemArray,
                                               OPCITEMRESULT** ppAddResults,
                                               HRESULT** ppErrors) = 0;
    // Answers as AddItems would, but adds nothing to the group.
    virtual HRESULT STDMETHODCALLTYPE ValidateItems(DWORD dwCount, OPCITEMDEF* pItemArray,
                                                    BOOL bBlobUpdate,
                                                    OPCITEMRESULT** ppValidationResults,
                                                    HRESULT** ppErrors) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveItems(DWORD dwCount, OPCHANDLE* phServer,
                                                  HRESULT** ppErrors) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetActiveState(DWORD dwCount, OPCHANDLE* phServer,
                                                     BOOL bActive, HRESULT** ppErrors) = 0;
    // phServer[i] receives phClient[i]; both arrays need dwCount entries.
    virtual HRESULT STDMETHODCALLTYPE SetClientHandles(DWORD dwCount, OPCHANDLE* phServer,
                                                       OPCHANDLE* phClient, HRESULT** ppErrors) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDatatypes(DWORD dwCount, OPCHANDLE* phServer,
                                                   VARTYPE* pRequestedDatatypes,
                                                   HRESULT** ppErrors) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateEnumerator(REFIID riid, IUnknown** ppUnk) = 0;
};

struct IOPCSyncIO : public IUnknown {
    // Both out arrays have dwCount entries in the order of phServer. An entry of ppItemValues
    // counts only if its ppErrors entry succeeded.
    virtual HRESULT STDMETHODCALLTYPE Read(OPCDATASOURCE dwSource, DWORD dwCount,
                                           OPCHANDLE* phServer, OPCITEMSTATE** ppItemValues,
                                           HRESULT** ppErrors) = 0;
    // The values remain the caller's, which clears them after the call.
    virtual HRESULT STDMETHODCALLTYPE Write(DWORD dwCount, OPCHANDLE* phServer,
                                            VARIANT* pItemValues, HRESULT** ppErrors) = 0;
};

// Implemented by the client. The arrays belong to the server and live only during the call.
struct IOPCDataCallback : public IUnknown {
    // To keep a value beyond the call, use VariantCopy: a plain struct copy would hold BSTR or
    // array pointers the server then frees. Check pErrors[i] before using pvValues[i].
    virtual HRESULT STDMETHODCALLTYPE OnDataChange(DWORD dwTransid, OPCHANDLE hGroup,
                                                   HRESULT hrMasterquality, HRESULT hrMastererror,
                                                   DWORD dwCount, OPCHANDLE* phClientItems,
                                                   VARIANT* pvValues, WORD* pwQualities,
                                                   FILETIME* pftTimeStamps, HRESULT* pErrors) = 0;
    // Same parameters as OnDataChange, but here dwTransid is the number the client gave with its
    // read request and ties the answer to it.
    virtual HRESULT STDMETHODCALLTYPE OnReadComplete(DWORD dwTransid, OPCHANDLE hGroup,
                                                     HRESULT hrMasterquality, HRESULT hrMastererror,
                                                     DWORD dwCount, OPCHANDLE* phClientItems,
                                                     VARIANT* pvValues, WORD* pwQualities,
                                                     FILETIME* pftTimeStamps, HRESULT* pErrors) = 0;
    // Carries no values: pErrors[i] is the outcome of the write to the item pClienthandles[i].
    virtual HRESULT STDMETHODCALLTYPE OnWriteComplete(DWORD dwTransid, OPCHANDLE hGroup,
                                                      HRESULT hrMastererr, DWORD dwCount,
                                                      OPCHANDLE* pClienthandles,
                                                      HRESULT* pErrors) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnCancelComplete(DWORD dwTransid, OPCHANDLE hGroup) = 0;
};

#ifndef _WIN32
// An incomplete type suffices for the pointer parameter below; on Windows the SDK supplies the
// full interface.
struct IEnumGUID;
#endif

// The server-browsing service of a host: finds the CLSID of a ProgID registered there.
struct IOPCServerList : public IUnknown {
    // Each count gives the length of the array after it.
    virtual HRESULT STDMETHODCALLTYPE EnumClassesOfCategories(ULONG cImplemented,
                                                              CATID rgcatidImpl[], ULONG cRequired,
                                                              CATID rgcatidReq[],
                                                              IEnumGUID** ppenumClsid) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetClassDetails(REFCLSID clsid, LPOLESTR* ppszProgID,
                                                      LPOLESTR* ppszUserType) = 0;
    // Hides the global function of the same name inside this interface and its implementations;
    // there, write ::CLSIDFromProgID to reach the local lookup.
    virtual HRESULT STDMETHODCALLTYPE CLSIDFromProgID(LPCOLESTR szProgId, LPCLSID clsid) = 0;
};
