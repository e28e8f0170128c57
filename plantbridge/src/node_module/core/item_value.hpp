// One event of the queue, and one entry of the client's change cache: an item's value with its
// quality and timestamp. The record owns its VARIANT.
#pragma once

#include <cstdint>

#include "platform/com_platform.hpp"

namespace plantbridge {

class ItemValue {
  public:
    ItemValue() noexcept;
    ~ItemValue();
    ItemValue(ItemValue&& other) noexcept;
    ItemValue& operator=(ItemValue&& other) noexcept;
    ItemValue(const ItemValue&) = delete;
    ItemValue& operator=(const ItemValue&) = delete;

    // Replaces the record with a deep copy of `value` (VariantCopy). Should the copy fail, the
    // record keeps the other fields with VT_EMPTY and the failure is returned.
    HRESULT assign(std::uint32_t handle, std::uint16_t quality, double timestamp,
                   const VARIANT& value);
    // Clears the value (VT_EMPTY); the other fields stay.
    void clearValue();

    // The change filter's equality: same handle, quality and VARTYPE, and values equal under the
    // rule of that VARTYPE. Types without a rule (VT_EMPTY, VT_NULL, VT_CY, VT_DECIMAL, arrays,
    // references, interfaces...) are never equal, so such values always pass the filter. The
    // timestamp takes no part.
    bool equals(std::uint32_t otherHandle, std::uint16_t otherQuality,
                const VARIANT& otherValue) const;

    std::uint32_t handle = 0;
    std::uint16_t quality = 0;
    double timestamp = 0.0;  // milliseconds since 1970-01-01 00:00 UTC
    VARIANT value;
};

}  // namespace plantbridge
