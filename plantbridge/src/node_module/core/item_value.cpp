/*
 * Keeps one item value together with ownership of its VARIANT's contents, and decides whether a
 * new value differs from it. Moves hand the contents over without copying, assign makes a deep
 * copy, and whatever the record still holds is cleared on replacement or destruction.
 */
#include "node_module/core/item_value.hpp"

#include <cstring>

namespace plantbridge {
namespace {

bool sameText(BSTR a, BSTR b) {
    // Whole texts, zero units included, as JavaScript receives them; a null BSTR is the empty
    // text (its length is 0).
    const UINT length = SysStringLen(a);
    return length == SysStringLen(b) &&
           (length == 0 || std::memcmp(a, b, length * sizeof(OLECHAR)) == 0);
}

}  // namespace

ItemValue::ItemValue() noexcept {
    VariantInit(&value);
}

ItemValue::~ItemValue() {
    VariantClear(&value);
}

ItemValue::ItemValue(ItemValue&& other) noexcept
    : handle(other.handle), quality(other.quality), timestamp(other.timestamp) {
    // The raw copy takes over any string or array pointer. The source must then be initialized,
    // not cleared, or both records would refer to freed memory.
    std::memcpy(&value, &other.value, sizeof value);
    VariantInit(&other.value);
}

ItemValue& ItemValue::operator=(ItemValue&& other) noexcept {
    // Without this test a self-move would clear the value it is meant to keep.
    if (this != &other) {
        VariantClear(&value);
        handle = other.handle;
        quality = other.quality;
        timestamp = other.timestamp;
        std::memcpy(&value, &other.value, sizeof value);
        VariantInit(&other.value);
    }
    return *this;
}

HRESULT ItemValue::assign(std::uint32_t newHandle, std::uint16_t newQuality, double newTimestamp,
                          const VARIANT& newValue) {
    handle = newHandle;
    quality = newQuality;
    timestamp = newTimestamp;
    // The old contents go first, so newValue must not be this record's own value.
    clearValue();
    // VariantCopy only reads its source, though some Windows headers declare it mutable.
    const HRESULT copied = VariantCopy(&value, const_cast<VARIANT*>(&newValue));
    if (FAILED(copied)) VariantInit(&value);
    return copied;
}

void ItemValue::clearValue() {
    // VariantClear can refuse, for example on a locked array; the record still becomes VT_EMPTY.
    if (FAILED(VariantClear(&value))) VariantInit(&value);
}

bool ItemValue::equals(std::uint32_t otherHandle, std::uint16_t otherQuality,
                       const VARIANT& otherValue) const {
    if (handle != otherHandle || quality != otherQuality || value.vt != otherValue.vt) {
        return false;
    }
    switch (value.vt) {
        case VT_I2:
        case VT_BOOL:
        case VT_UI2:
            // Equal width allows one unsigned comparison: a VT_I2 of -1 is 0xFFFF on both sides.
            return value.uiVal == otherValue.uiVal;
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
            return value.ulVal == otherValue.ulVal;
        case VT_I1:
        case VT_UI1:
            return value.bVal == otherValue.bVal;
        case VT_I8:
        case VT_UI8:
            return value.ullVal == otherValue.ullVal;
        case VT_R4:
            // NaN equals nothing, itself included, so it counts as a change each time.
            return value.fltVal == otherValue.fltVal;
        case VT_R8:
        case VT_DATE:
            return value.dblVal == otherValue.dblVal;
        case VT_BSTR:
            return sameText(value.bstrVal, otherValue.bstrVal);
        default:
            return false;
    }
}

}  // namespace plantbridge
