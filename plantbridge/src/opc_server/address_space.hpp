// The address space of one simulated OPC DA server: its items with their canonical types, access
// rights, values, qualities and timestamps. Served by the simulated server of the stand-in layer
// and, built against the Windows headers, by the COM test server, so both answer alike.
//
// Items (IDs are case-sensitive):
//   Static.I1 Static.I2 Static.I4 Static.I8 Static.UI1 Static.UI2 Static.UI4 Static.UI8
//   Static.R4 Static.R8 Static.Bool Static.String Static.Date
//   Static.ArrayI4 Static.ArrayR8 Static.ArrayString      readable and writable, good quality
//   ReadOnly.I4 ReadOnly.String                            readable only
//   WriteOnly.I4                                           writable only
//   Ramp.I4 Ramp.R8 Ramp.Bool Ramp.String                  read-only, change every 20 ms
//   Quality.Bad (BAD, comm failure; a write makes it good) Quality.Uncertain (last usable)
//   Quality.NaN (a NaN, BAD)                              readable only but Quality.Bad
// An ID is well formed when it is made of dot-separated non-empty names of letters, digits, '_'
// and '-'; a well-formed ID that names no item is unknown.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#ifdef _WIN32
// The OLE Automation header needs the Windows types first.
// clang-format off
#include <windows.h>
#include <oleauto.h>
// clang-format on
#else
#include "platform/com_base.hpp"
#include "platform/ole_automation.hpp"
#endif
#include "platform/opc_da_constants.hpp"

namespace plantbridge::opc_server {

// A VARIANT that clears itself.
class OwnedVariant {
  public:
    OwnedVariant() { VariantInit(&value_); }
    ~OwnedVariant() { VariantClear(&value_); }
    OwnedVariant(const OwnedVariant& other);
    OwnedVariant& operator=(const OwnedVariant& other);

    VARIANT& get() { return value_; }
    const VARIANT& get() const { return value_; }

  private:
    VARIANT value_;
};

// What a read of one item gives.
struct SimSample {
    OwnedVariant value;
    WORD quality = OPC_QUALITY_BAD;
    FILETIME timestamp{};
    // Changes whenever the value or quality does; lets a group see what it has not yet sent.
    std::uint64_t version = 0;
};

class SimAddressSpace {
  public:
    SimAddressSpace();

    // OPC_E_INVALIDITEMID for a malformed or empty ID, OPC_E_UNKNOWNITEMID for an unknown one;
    // otherwise S_OK with the item's index, canonical type and access rights.
    HRESULT find(const std::u16string& itemId, std::size_t& index, VARTYPE& canonicalType,
                 DWORD& accessRights) const;

    // The item as the device has it now.
    void sample(std::size_t index, SimSample& out) const;

    // Stores `value` converted to the item's canonical type. Per-item codes: OPC_E_BADRIGHTS for
    // an item that is not writable, OPC_E_BADTYPE for VT_EMPTY or an unconvertible value,
    // OPC_E_RANGE for a number out of the type's range.
    HRESULT write(std::size_t index, const VARIANT& value);

    static FILETIME now();

  private:
    enum class Kind { Stored, Ramp };

    struct Item {
        std::u16string id;
        VARTYPE type;
        DWORD access;
        Kind kind;
        WORD quality;
        OwnedVariant value;  // Stored items only
        FILETIME changed{};
        std::uint64_t version = 0;
    };

    void addStored(std::u16string id, DWORD access, WORD quality, const VARIANT& value);
    void addRamp(std::u16string id, VARTYPE type);
    std::uint64_t rampStep() const;

    mutable std::mutex mutex_;
    std::vector<Item> items_;
    std::chrono::steady_clock::time_point started_;
};

// 100 ns ticks since 1601-01-01 UTC of a time in Unix milliseconds.
FILETIME fileTimeFromUnixMs(std::int64_t unixMs);

// A UTF-16 literal as OLE text: the same 16-bit units, whatever type the platform spells them in.
inline const OLECHAR* oleText(const char16_t* text) {
    return reinterpret_cast<const OLECHAR*>(text);
}

// Wide text as UTF-8, for the journal and for number parsing; null gives the empty string.
std::string simUtf8(const OLECHAR* text);

}  // namespace plantbridge::opc_server
