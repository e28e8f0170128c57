// DLMS data-type codes: the A-XDR tag byte of each kind.
#pragma once

#include <cstdint>

#include "core/error_report.hpp"

namespace meterproto::dlms {

enum class DlmsDataType : uint8_t {
    None = 0,
    Array = 1,
    Structure = 2,
    Boolean = 3,
    BitString = 4,
    Int32 = 5,
    UInt32 = 6,
    OctetString = 9,
    String = 10,
    StringUTF8 = 12,
    BinaryCodedDesimal = 13,
    Int8 = 15,
    Int16 = 16,
    UInt8 = 17,
    UInt16 = 18,
    CompactArray = 19,
    Int64 = 20,
    UInt64 = 21,
    Enum = 22,
    Float32 = 23,
    Float64 = 24,
    DateTime = 25,
    Date = 26,
    Time = 27,
    ByRef = 128,
    RawData = 129,
    Unknown = 254,
};

// Accepts the codes of every member but Unknown; anything else fails with
// "Unknown Data Type code : <code>".
Result<DlmsDataType> data_type_from_u8(uint8_t code);

}  // namespace meterproto::dlms
