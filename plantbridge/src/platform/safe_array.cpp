// SAFEARRAY: a descriptor with per-dimension bounds, stored rightmost dimension first, and one
// block of elements. The element type lives in the 4 bytes before the descriptor, where
// FADF_HAVEVARTYPE says to look for it.
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/ole_automation.hpp"

namespace {

// The VARTYPE itself needs 4 bytes. Shifting by 16 keeps the descriptor, with its pointer field,
// as well aligned as the block calloc returned, up to 16 bytes.
constexpr std::size_t kHeaderBytes = 16;  // room before the descriptor; the VARTYPE ends it
// With one of these flags set, neither the element block nor the descriptor is freed here.
// SafeArrayCopy strips them, since a copy lives on the heap.
constexpr USHORT kCallerOwnedMemory = FADF_AUTO | FADF_STATIC | FADF_EMBEDDED;
constexpr ULONG kMaxLocks = 65535;

// SAFEARRAY already contains one bound, so 3 dimensions add two more. cDims must be at least 1,
// because the unsigned subtraction would wrap at 0.
std::size_t descriptorBytes(UINT cDims) {
    return sizeof(SAFEARRAY) + (cDims - 1) * sizeof(SAFEARRAYBOUND);
}

// Start of the block calloc returned for a descriptor made by allocateDescriptor. This address,
// not psa, is what must go to free.
std::byte* headerOf(SAFEARRAY* psa) {
    return reinterpret_cast<std::byte*>(psa) - kHeaderBytes;
}

// Writes a full DWORD into block bytes 12 to 15, just ahead of the descriptor. loadVartype reads
// the same width back.
void storeVartype(SAFEARRAY* psa, VARTYPE vt) {
    const DWORD stored = vt;
    std::memcpy(reinterpret_cast<std::byte*>(psa) - sizeof stored, &stored, sizeof stored);
}

VARTYPE loadVartype(SAFEARRAY* psa) {
    DWORD stored = 0;
    std::memcpy(&stored, reinterpret_cast<std::byte*>(psa) - sizeof stored, sizeof stored);
    return static_cast<VARTYPE>(stored);
}

// Element size and the feature flag of an element type; 0 for a type arrays cannot hold here.
ULONG elementSize(VARTYPE vt, USHORT& features) {
    features = 0;
    switch (vt) {
        case VT_I1:
        case VT_UI1:
            return 1;
        case VT_I2:
        case VT_UI2:
        case VT_BOOL:
            return 2;
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
        case VT_R4:
        case VT_ERROR:
            return 4;
        case VT_I8:
        case VT_UI8:
        case VT_R8:
        case VT_CY:
        case VT_DATE:
            return 8;
        case VT_DECIMAL:
            return sizeof(DECIMAL);
        case VT_BSTR:
            features = FADF_BSTR;
            return sizeof(BSTR);
        case VT_UNKNOWN:
            features = FADF_UNKNOWN;
            return sizeof(IUnknown*);
        case VT_DISPATCH:
            features = FADF_DISPATCH;
            return sizeof(IUnknown*);
        case VT_VARIANT:
            features = FADF_VARIANT;
            return sizeof(VARIANT);
        default:
            return 0;
    }
}

// Total number of elements; false when the product does not fit in memory sizes.
bool cellCount(const SAFEARRAY* psa, std::size_t& cells) {
    // The empty product is 1, and a dimension of 0 elements makes the total 0. Bounds of 3 and 4
    // give 12.
    cells = 1;
    for (USHORT d = 0; d < psa->cDims; ++d) {
        const std::size_t n = psa->rgsabound[d].cElements;
        // Dividing the limit tests for overflow before the multiplication can wrap; n != 0 keeps
        // the division defined.
        if (n != 0 && cells > std::numeric_limits<std::size_t>::max() / n) return false;
        cells *= n;
    }
    return true;
}

// Size of the element block: 12 cells of 8 bytes give 96. On false, `bytes` is left as it was.
bool dataBytes(const SAFEARRAY* psa, std::size_t& bytes) {
    std::size_t cells = 0;
    if (!cellCount(psa, cells)) return false;
    if (psa->cbElements != 0 && cells > std::numeric_limits<std::size_t>::max() / psa->cbElements) {
        return false;
    }
    bytes = cells * psa->cbElements;
    return true;
}

// cLocks is a plain ULONG in the struct, so atomic access is laid over it. Concurrent code must
// reach the count through this too, as mixing in plain access would be a data race.
std::atomic_ref<ULONG> lockCount(SAFEARRAY* psa) {
    return std::atomic_ref<ULONG>(psa->cLocks);
}

// Locks may be taken from several threads at once; the count stays within 0..kMaxLocks.
HRESULT changeLockCount(SAFEARRAY* psa, int delta) {
    if (psa == nullptr) return E_INVALIDARG;
    auto locks = lockCount(psa);
    ULONG current = locks.load();
    do {
        // Locking at 65535 and unlocking at 0 both fail and leave the count unchanged.
        if (delta > 0 ? current >= kMaxLocks : current == 0) return E_UNEXPECTED;
    } while (!locks.compare_exchange_weak(current, delta > 0 ? current + 1 : current - 1));
    return S_OK;
}

// calloc leaves the flags, element size, lock count, data pointer and stored VARTYPE at zero. The
// caller must have checked that cDims is within 1..65535, or the cast to USHORT would truncate it.
SAFEARRAY* allocateDescriptor(UINT cDims) {
    auto* block = static_cast<std::byte*>(std::calloc(1, kHeaderBytes + descriptorBytes(cDims)));
    if (block == nullptr) return nullptr;
    auto* psa = reinterpret_cast<SAFEARRAY*>(block + kHeaderBytes);
    psa->cDims = static_cast<USHORT>(cDims);
    return psa;
}

// Frees what each element owns, then, unless the caller owns it, the element block.
void destroyData(SAFEARRAY* psa) {
    // A descriptor that never got its data has no elements to walk. SafeArrayCopy relies on this
    // when its allocation fails.
    if (psa->pvData == nullptr) return;
    std::size_t cells = 0;
    cellCount(psa, cells);
    auto* data = static_cast<std::byte*>(psa->pvData);
    for (std::size_t i = 0; i < cells; ++i) {
        std::byte* element = data + i * psa->cbElements;
        if ((psa->fFeatures & FADF_BSTR) != 0) {
            BSTR text = nullptr;
            std::memcpy(&text, element, sizeof text);
            SysFreeString(text);
        } else if ((psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) != 0) {
            IUnknown* object = nullptr;
            std::memcpy(&object, element, sizeof object);
            // Elements never filled are still null from the zeroed allocation, so they hold no
            // reference to give back.
            if (object != nullptr) object->Release();
        } else if ((psa->fFeatures & FADF_VARIANT) != 0) {
            VariantClear(reinterpret_cast<VARIANT*>(element));
        }
    }
    if ((psa->fFeatures & kCallerOwnedMemory) == 0) {
        std::free(psa->pvData);
        psa->pvData = nullptr;
    }
}

// Copies one element from `from` to the zeroed `to`, deeply.
HRESULT copyElement(const SAFEARRAY* psa, const std::byte* from, std::byte* to) {
    if ((psa->fFeatures & FADF_BSTR) != 0) {
        BSTR text = nullptr;
        std::memcpy(&text, from, sizeof text);
        if (text != nullptr) {
            // The length comes from the BSTR's own prefix, so embedded null characters survive. A
            // null BSTR skips this and stays null rather than becoming an empty string.
            text = SysAllocStringLen(text, SysStringLen(text));
            if (text == nullptr) return E_OUTOFMEMORY;
        }
        std::memcpy(to, &text, sizeof text);
        return S_OK;
    }
    if ((psa->fFeatures & FADF_VARIANT) != 0) {
        return VariantCopy(reinterpret_cast<VARIANT*>(to), reinterpret_cast<const VARIANT*>(from));
    }
    std::memcpy(to, from, psa->cbElements);
    // The bytes copied above duplicated the pointer, so the second holder needs its own reference.
    // Plain values need nothing more.
    if ((psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) != 0) {
        IUnknown* object = nullptr;
        std::memcpy(&object, to, sizeof object);
        if (object != nullptr) object->AddRef();
    }
    return S_OK;
}

}  // namespace

// Yields a bare descriptor with no type, flags or bounds. The caller fills in cbElements and the
// bounds, then calls SafeArrayAllocData, which computes the size from them.
HRESULT SafeArrayAllocDescriptor(UINT cDims, SAFEARRAY** ppsaOut) {
    if (ppsaOut == nullptr) return E_INVALIDARG;
    *ppsaOut = nullptr;
    // cDims is stored in a 16-bit field, hence the upper limit.
    if (cDims == 0 || cDims > 65535) return E_INVALIDARG;
    *ppsaOut = allocateDescriptor(cDims);
    return *ppsaOut == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT SafeArrayAllocData(SAFEARRAY* psa) {
    if (psa == nullptr) return E_INVALIDARG;
    std::size_t bytes = 0;
    if (!dataBytes(psa, bytes)) return E_OUTOFMEMORY;
    // Asking for at least one byte gives an empty array a non-null pvData, which sets it apart
    // from an array without data. Zeroing makes each element a null pointer, an empty VARIANT or a
    // numeric zero, so destroying a partly filled array works.
    void* data = std::calloc(bytes == 0 ? 1 : bytes, 1);
    if (data == nullptr) return E_OUTOFMEMORY;
    psa->pvData = data;
    return S_OK;
}

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
    if (cDims == 0 || cDims > 65535 || rgsabound == nullptr) return nullptr;
    USHORT features = 0;
    const ULONG size = elementSize(vt, features);
    if (size == 0) return nullptr;
    SAFEARRAY* psa = allocateDescriptor(cDims);
    if (psa == nullptr) return nullptr;
    psa->fFeatures = static_cast<USHORT>(features | FADF_HAVEVARTYPE);
    psa->cbElements = size;
    // The caller lists the leftmost dimension first and the descriptor stores it last: bounds of 3
    // and 4 elements are stored as 4, 3.
    for (UINT d = 0; d < cDims; ++d) psa->rgsabound[d] = rgsabound[cDims - 1 - d];
    storeVartype(psa, vt);
    if (FAILED(SafeArrayAllocData(psa))) {
        // There are no elements yet, so only the descriptor's block has to go back.
        std::free(headerOf(psa));
        return nullptr;
    }
    return psa;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
    // SAFEARRAYBOUND takes the count before the lower bound, the reverse of this function's
    // parameters. A lower bound of 1 with 5 elements covers indices 1 to 5.
    SAFEARRAYBOUND bound{cElements, lLbound};
    return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
    if (psa == nullptr) return S_OK;
    // A locked array is refused before anything is released, so it stays usable and can be
    // destroyed after the last unlock.
    if (lockCount(psa).load() > 0) return DISP_E_ARRAYISLOCKED;
    destroyData(psa);
    if ((psa->fFeatures & kCallerOwnedMemory) == 0) std::free(headerOf(psa));
    return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
    if (ppsaOut == nullptr) return E_INVALIDARG;
    *ppsaOut = nullptr;
    if (psa == nullptr) return S_OK;
    SAFEARRAY* copy = allocateDescriptor(psa->cDims);
    if (copy == nullptr) return E_OUTOFMEMORY;
    // The copy's descriptor and data are allocated here, so keeping a caller-owned flag would stop
    // SafeArrayDestroy from freeing them. The lock count is not copied; it starts at zero.
    copy->fFeatures = psa->fFeatures & ~kCallerOwnedMemory;
    copy->cbElements = psa->cbElements;
    // Both sides use the stored order, so nothing is reversed here, unlike in SafeArrayCreate.
    for (USHORT d = 0; d < psa->cDims; ++d) copy->rgsabound[d] = psa->rgsabound[d];
    storeVartype(copy, loadVartype(psa));
    if (psa->pvData != nullptr) {
        HRESULT result = SafeArrayAllocData(copy);
        std::size_t cells = 0;
        cellCount(psa, cells);
        const auto* from = static_cast<const std::byte*>(psa->pvData);
        auto* to = static_cast<std::byte*>(copy->pvData);
        // If the allocation failed, `to` is null, but the SUCCEEDED test keeps the loop from
        // running at all.
        for (std::size_t i = 0; SUCCEEDED(result) && i < cells; ++i) {
            result = copyElement(psa, from + i * psa->cbElements, to + i * psa->cbElements);
        }
        if (FAILED(result)) {
            // Destroys the elements copied so far. Those not reached are still zero and own
            // nothing, so the whole array can be walked.
            SafeArrayDestroy(copy);
            return result;
        }
    }
    *ppsaOut = copy;
    return S_OK;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
    if (psa == nullptr || pvt == nullptr) return E_INVALIDARG;
    // The stored type is exact and comes first. The flags are the fallback for descriptors without
    // one and can only identify BSTR, VARIANT and interface elements.
    if ((psa->fFeatures & FADF_HAVEVARTYPE) != 0) {
        *pvt = loadVartype(psa);
    } else if ((psa->fFeatures & FADF_BSTR) != 0) {
        *pvt = VT_BSTR;
    } else if ((psa->fFeatures & FADF_VARIANT) != 0) {
        *pvt = VT_VARIANT;
    } else if ((psa->fFeatures & FADF_UNKNOWN) != 0) {
        *pvt = VT_UNKNOWN;
    } else if ((psa->fFeatures & FADF_DISPATCH) != 0) {
        *pvt = VT_DISPATCH;
    } else {
        return E_INVALIDARG;
    }
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) {
    return psa == nullptr ? 0 : psa->cDims;
}

UINT SafeArrayGetElemsize(SAFEARRAY* psa) {
    return psa == nullptr ? 0 : psa->cbElements;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
    if (psa == nullptr || plLbound == nullptr) return E_INVALIDARG;
    if (nDim == 0 || nDim > psa->cDims) return DISP_E_BADINDEX;
    *plLbound = psa->rgsabound[psa->cDims - nDim].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
    if (psa == nullptr || plUbound == nullptr) return E_INVALIDARG;
    if (nDim == 0 || nDim > psa->cDims) return DISP_E_BADINDEX;
    const SAFEARRAYBOUND& bound = psa->rgsabound[psa->cDims - nDim];
    *plUbound = static_cast<LONG>(std::int64_t{bound.lLbound} + bound.cElements - 1);
    return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* psa) {
    return changeLockCount(psa, +1);
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
    return changeLockCount(psa, -1);
}

// Each success holds a lock that SafeArrayUnaccessData must give back; until then SafeArrayDestroy
// refuses the array. On a failed lock the caller gets a null pointer.
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
    if (psa == nullptr || ppvData == nullptr) return E_INVALIDARG;
    const HRESULT locked = SafeArrayLock(psa);
    *ppvData = SUCCEEDED(locked) ? psa->pvData : nullptr;
    return locked;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) {
    return SafeArrayUnlock(psa);
}

// Returns a pointer into the array's own block without taking a lock, so it is good only as long
// as the data is.
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData) {
    if (psa == nullptr || rgIndices == nullptr || ppvData == nullptr) return E_INVALIDARG;
    if (psa->pvData == nullptr) return E_INVALIDARG;
    std::size_t cell = 0;
    std::size_t stride = 1;
    // rgIndices[k] indexes dimension k + 1, stored at rgsabound[cDims - 1 - k]; dimension 1
    // varies fastest in memory.
    for (USHORT k = 0; k < psa->cDims; ++k) {
        const SAFEARRAYBOUND& bound = psa->rgsabound[psa->cDims - 1 - k];
        // Widened first, because the difference of two LONG values can exceed 32 bits.
        const std::int64_t offset = std::int64_t{rgIndices[k]} - bound.lLbound;
        if (offset < 0 || offset >= std::int64_t{bound.cElements}) return DISP_E_BADINDEX;
        // With bounds of 3 and 4 elements starting at 0, indices {2, 1} give 2 + 1 * 3 = cell 5.
        cell += static_cast<std::size_t>(offset) * stride;
        stride *= bound.cElements;
    }
    *ppvData = static_cast<std::byte*>(psa->pvData) + cell * psa->cbElements;
    return S_OK;
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
    void* element = nullptr;
    HRESULT result = SafeArrayPtrOfIndex(psa, rgIndices, &element);
    if (FAILED(result)) return result;
    if ((psa->fFeatures & FADF_BSTR) != 0) {
        // The argument is the BSTR itself.
        auto source = static_cast<BSTR>(pv);
        // The copy is made before the old string is freed, so running out of memory leaves the
        // element intact, and storing an element's own string back works.
        BSTR copy = source == nullptr ? nullptr : SysAllocStringLen(source, SysStringLen(source));
        if (source != nullptr && copy == nullptr) return E_OUTOFMEMORY;
        BSTR old = nullptr;
        std::memcpy(&old, element, sizeof old);
        SysFreeString(old);
        std::memcpy(element, &copy, sizeof copy);
        return S_OK;
    }
    if ((psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) != 0) {
        // The argument is the interface pointer itself.
        auto* object = static_cast<IUnknown*>(pv);
        // The new reference is taken before the old one is released. If both are the same object,
        // the reverse order could destroy it in between.
        if (object != nullptr) object->AddRef();
        IUnknown* old = nullptr;
        std::memcpy(&old, element, sizeof old);
        if (old != nullptr) old->Release();
        std::memcpy(element, &object, sizeof object);
        return S_OK;
    }
    // Null is a valid value for the BSTR and interface elements handled above; from here on pv
    // must point to a value to copy.
    if (pv == nullptr) return E_INVALIDARG;
    if ((psa->fFeatures & FADF_VARIANT) != 0) {
        return VariantCopy(static_cast<VARIANT*>(element), static_cast<const VARIANT*>(pv));
    }
    std::memcpy(element, pv, psa->cbElements);
    return S_OK;
}

// Hands out a deep copy that the caller must free or release. What pv held before is overwritten,
// not freed.
HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
    if (pv == nullptr) return E_INVALIDARG;
    void* element = nullptr;
    HRESULT result = SafeArrayPtrOfIndex(psa, rgIndices, &element);
    if (FAILED(result)) return result;
    if ((psa->fFeatures & FADF_VARIANT) != 0) {
        // pv may be uninitialised, and VariantCopy would try to clear whatever it seemed to
        // contain.
        VariantInit(static_cast<VARIANT*>(pv));
        return VariantCopy(static_cast<VARIANT*>(pv), static_cast<const VARIANT*>(element));
    }
    // copyElement expects a zeroed target; pv must have room for cbElements bytes.
    std::memset(pv, 0, psa->cbElements);
    return copyElement(psa, static_cast<const std::byte*>(element), static_cast<std::byte*>(pv));
}
