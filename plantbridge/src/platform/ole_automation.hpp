// OLE Automation for hosts without Windows: VARIANT, BSTR and SAFEARRAY with the functions that
// create, copy, inspect and free them. Layouts follow Windows x64 (VARIANT 24 bytes, value at
// offset 8), so the OPC structs that embed a VARIANT keep their offsets.
#pragma once

#ifdef _WIN32
#error "ole_automation.hpp stands in for <oleauto.h>; include com_platform.hpp instead"
#endif

#include "platform/com_base.hpp"

// --- VARTYPE -------------------------------------------------------------------------------------

using VARTYPE = std::uint16_t;
using VARIANT_BOOL = std::int16_t;
using DATE = double;

inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;  // all 16 bits set
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_DECIMAL = 14,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_VOID = 24,
    VT_HRESULT = 25,
    VT_PTR = 26,
    VT_SAFEARRAY = 27,
    VT_CARRAY = 28,
    VT_USERDEFINED = 29,
    VT_LPSTR = 30,
    VT_LPWSTR = 31,
    VT_RECORD = 36,
    VT_INT_PTR = 37,
    VT_UINT_PTR = 38,
    VT_FILETIME = 64,
    VT_BLOB = 65,
    VT_CLSID = 72,
    VT_VECTOR = 0x1000,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_RESERVED = 0x8000,
    VT_ILLEGAL = 0xFFFF,
    VT_ILLEGALMASKED = 0x0FFF,
    VT_TYPEMASK = 0x0FFF,
};

// --- BSTR ----------------------------------------------------------------------------------------
// The pointer addresses the first code unit; the 32-bit byte length sits in the 4 bytes before it
// and a zero code unit follows the text. A null BSTR is the empty text.

using BSTR = OLECHAR*;

BSTR SysAllocString(const OLECHAR* psz);                // null for a null source
BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui);  // null source: ui zeroed units
void SysFreeString(BSTR bstrString);
UINT SysStringLen(BSTR pbstr);     // code units, 0 for null
UINT SysStringByteLen(BSTR bstr);  // bytes, 0 for null

// --- CY, DECIMAL ---------------------------------------------------------------------------------

struct CY {
    LONGLONG int64;  // currency scaled by 10,000
};

struct DECIMAL {
    USHORT wReserved;
    BYTE scale;
    BYTE sign;
    ULONG Hi32;
    ULONGLONG Lo64;
};
static_assert(sizeof(DECIMAL) == 16);

// --- SAFEARRAY -----------------------------------------------------------------------------------

struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};

// rgsabound holds cDims entries, the rightmost dimension first (dimension cDims at index 0).
struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    void* pvData;
    SAFEARRAYBOUND rgsabound[1];
};
static_assert(sizeof(SAFEARRAY) == 32);

enum : USHORT {
    FADF_AUTO = 0x1,
    FADF_STATIC = 0x2,
    FADF_EMBEDDED = 0x4,
    FADF_FIXEDSIZE = 0x10,
    FADF_RECORD = 0x20,
    FADF_HAVEIID = 0x40,
    FADF_HAVEVARTYPE = 0x80,
    FADF_BSTR = 0x100,
    FADF_UNKNOWN = 0x200,
    FADF_DISPATCH = 0x400,
    FADF_VARIANT = 0x800,
};

// rgsabound in the order of the dimensions (dimension 1 first). Element types: the VARIANT types
// that have a fixed size, BSTR, VARIANT, UNKNOWN and DISPATCH; null for any other or no memory.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
// A descriptor without element type or data, as servers that build arrays by hand use; the caller
// sets cbElements and bounds, then SafeArrayAllocData.
HRESULT SafeArrayAllocDescriptor(UINT cDims, SAFEARRAY** ppsaOut);
HRESULT SafeArrayAllocData(SAFEARRAY* psa);
// Frees the elements (BSTRs, VARIANTs, interface references) and the array; DISP_E_ARRAYISLOCKED
// while locked, leaving the array intact.
HRESULT SafeArrayDestroy(SAFEARRAY* psa);
// A deep copy: new BSTRs, VariantCopy of VARIANT elements, AddRef of interfaces.
HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut);
// E_INVALIDARG when the array carries no element type.
HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt);
UINT SafeArrayGetDim(SAFEARRAY* psa);
UINT SafeArrayGetElemsize(SAFEARRAY* psa);
// nDim counts from 1 (leftmost); DISP_E_BADINDEX outside 1..cDims.
HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound);
HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound);
HRESULT SafeArrayLock(SAFEARRAY* psa);
HRESULT SafeArrayUnlock(SAFEARRAY* psa);  // E_UNEXPECTED when not locked
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData);
HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);
// rgIndices in the order of the dimensions (rgIndices[0] for dimension 1, which varies fastest in
// memory). DISP_E_BADINDEX outside the bounds.
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData);
// Copies in and out: a BSTR element gets a new string, a VARIANT element a VariantCopy.
HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);

// --- VARIANT -------------------------------------------------------------------------------------

struct VARIANT;

struct VARIANT_RECORD {
    void* pvRecord;
    IRecordInfo* pRecInfo;
};

struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        CY cyVal;
        DATE date;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        BYTE* pbVal;
        SHORT* piVal;
        LONG* plVal;
        LONGLONG* pllVal;
        FLOAT* pfltVal;
        DOUBLE* pdblVal;
        VARIANT_BOOL* pboolVal;
        SCODE* pscode;
        CY* pcyVal;
        DATE* pdate;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        SAFEARRAY** pparray;
        VARIANT* pvarVal;
        void* byref;
        CHAR cVal;
        USHORT uiVal;
        ULONG ulVal;
        ULONGLONG ullVal;
        INT intVal;
        UINT uintVal;
        DECIMAL* pdecVal;
        CHAR* pcVal;
        USHORT* puiVal;
        ULONG* pulVal;
        ULONGLONG* pullVal;
        INT* pintVal;
        UINT* puintVal;
        VARIANT_RECORD record;
    };
};
static_assert(sizeof(VARIANT) == 24 && offsetof(VARIANT, llVal) == 8);

using VARIANTARG = VARIANT;

void VariantInit(VARIANTARG* pvarg);
// Frees what the VARIANT owns (BSTR, array, interface reference; nothing for VT_BYREF) and leaves
// VT_EMPTY. DISP_E_BADVARTYPE for a type a VARIANT cannot hold, leaving it untouched.
HRESULT VariantClear(VARIANTARG* pvarg);
// Clears the destination, then copies deeply: a new BSTR, a new SAFEARRAY, AddRef of interfaces;
// a by-reference value copies the reference. On failure the destination is VT_EMPTY. (The
// headers of mingw-w64 declare the source mutable: code that also builds for Windows passes a
// non-const pointer.)
HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc);
