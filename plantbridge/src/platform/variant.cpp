// VARIANT lifetime: initialise, clear what it owns, copy deeply.
#include <cstring>

#include "platform/ole_automation.hpp"

namespace {

// The types a VARIANT may hold. Records are not supported by this runtime.
bool isValidVariantType(VARTYPE vt) {
    // VT_ARRAY | VT_I4, 0x2003, splits into the base 3 and the flag 0x2000, which are then judged
    // separately.
    const VARTYPE base = vt & VT_TYPEMASK;
    const VARTYPE flags = vt & ~VARTYPE{VT_TYPEMASK};
    if ((flags & (VT_VECTOR | VT_RESERVED)) != 0) return false;
    // The range has a hole: 14 (VT_DECIMAL) and 16 (VT_I1) pass, 15 does not.
    const bool known = base <= VT_DECIMAL || (base >= VT_I1 && base <= VT_UINT);
    if (!known) return false;
    // A reference to, or an array of, nothing is not a value.
    return flags == 0 || base > VT_NULL;
}

}  // namespace

void VariantInit(VARIANTARG* pvarg) {
    if (pvarg == nullptr) return;
    std::memset(pvarg, 0, sizeof *pvarg);
}

HRESULT VariantClear(VARIANTARG* pvarg) {
    if (pvarg == nullptr) return E_INVALIDARG;
    if (!isValidVariantType(pvarg->vt)) return DISP_E_BADVARTYPE;
    // VT_BYREF is tested before VT_ARRAY because both can be set, and an array held by reference
    // must not be destroyed here.
    if ((pvarg->vt & VT_BYREF) != 0) {
        // The referenced value belongs to someone else.
    } else if ((pvarg->vt & VT_ARRAY) != 0) {
        if (pvarg->parray != nullptr) {
            const HRESULT destroyed = SafeArrayDestroy(pvarg->parray);
            // The VARIANT is left as it was, so the caller still holds the array and can clear it
            // again later.
            if (FAILED(destroyed)) return destroyed;
        }
    } else if (pvarg->vt == VT_BSTR) {
        SysFreeString(pvarg->bstrVal);
    } else if (pvarg->vt == VT_UNKNOWN || pvarg->vt == VT_DISPATCH) {
        if (pvarg->punkVal != nullptr) pvarg->punkVal->Release();
    }
    // Zeroing makes the type VT_EMPTY, so a second clear finds nothing to release.
    VariantInit(pvarg);
    return S_OK;
}

HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) {
    if (pvargDest == nullptr || pvargSrc == nullptr) return E_INVALIDARG;
    if (!isValidVariantType(pvargSrc->vt)) return DISP_E_BADVARTYPE;
    // Must come before the clear, which would free the very value to be copied.
    if (pvargDest == pvargSrc) return S_OK;
    const HRESULT cleared = VariantClear(pvargDest);
    if (FAILED(cleared)) return cleared;

    const VARTYPE vt = pvargSrc->vt;
    if ((vt & VT_BYREF) != 0) {
        std::memcpy(pvargDest, pvargSrc, sizeof *pvargDest);
        return S_OK;
    }
    if ((vt & VT_ARRAY) != 0) {
        SAFEARRAY* copy = nullptr;
        const HRESULT copied = SafeArrayCopy(pvargSrc->parray, &copy);
        if (FAILED(copied)) return copied;
        // The type is set only once the copy exists: after a failed copy the destination stays
        // VT_EMPTY and owns nothing.
        pvargDest->vt = vt;
        pvargDest->parray = copy;
        return S_OK;
    }
    if (vt == VT_BSTR) {
        BSTR copy = nullptr;
        if (pvargSrc->bstrVal != nullptr) {
            // Copying by stored length keeps zeros inside the string; a null BSTR stays null.
            copy = SysAllocStringLen(pvargSrc->bstrVal, SysStringLen(pvargSrc->bstrVal));
            if (copy == nullptr) return E_OUTOFMEMORY;
        }
        pvargDest->vt = VT_BSTR;
        pvargDest->bstrVal = copy;
        return S_OK;
    }
    // The whole structure is copied because a DECIMAL also occupies the bytes beside vt. An
    // interface pointer now has two holders, hence the AddRef.
    std::memcpy(pvargDest, pvargSrc, sizeof *pvargDest);
    if ((vt == VT_UNKNOWN || vt == VT_DISPATCH) && pvargDest->punkVal != nullptr) {
        pvargDest->punkVal->AddRef();
    }
    return S_OK;
}
