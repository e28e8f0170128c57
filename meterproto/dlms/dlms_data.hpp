// One DLMS data value and its A-XDR codec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "core/byte_buffer.hpp"
#include "core/error_report.hpp"
#include "core/variant_record.hpp"
#include "dlms/axdr_wire.hpp"
#include "dlms/enums.hpp"

namespace meterproto::dlms {

struct DlmsData;
using DlmsDataList = std::vector<DlmsData>;

// Payload tags. Each kind gets its own type so that kinds with the same payload
// (for example OctetString and Date) stay apart in the variant.
namespace kind {
struct None {
    bool operator==(const None&) const = default;
};
template <typename T, int Tag>
struct Value {
    T value{};
    bool operator==(const Value&) const = default;
};
using Boolean = Value<bool, 0>;
using U8 = Value<uint8_t, 1>;
using I8 = Value<int8_t, 2>;
using U16 = Value<uint16_t, 3>;
using I16 = Value<int16_t, 4>;
using U32 = Value<uint32_t, 5>;
using I32 = Value<int32_t, 6>;
using U64 = Value<uint64_t, 7>;
using I64 = Value<int64_t, 8>;
using F32 = Value<float, 9>;
using F64 = Value<double, 10>;
using String = Value<std::string, 11>;
using StringUTF8 = Value<std::string, 12>;
using OctetString = Value<Bytes, 13>;
using BitString = Value<Bytes, 14>;  // the bytes holding the bits; the bit count is not kept
using Date = Value<Bytes, 15>;       // 5 bytes on the wire, opaque
using DateTime = Value<Bytes, 16>;   // 12 bytes on the wire, opaque
using Time = Value<Bytes, 17>;       // 4 bytes on the wire, opaque
using Array = Value<DlmsDataList, 18>;
using CompactArray = Value<DlmsDataList, 19>;
using Structure = Value<DlmsDataList, 20>;
using BinaryCodedDesimal = Value<Bytes, 21>;
using Enum = Value<uint8_t, 22>;
using ByRef = Value<uint8_t, 23>;
using RawData = Value<Bytes, 24>;        // the A-XDR encoding of one further value
using Unknown = Value<std::string, 25>;  // what failed to be read
}  // namespace kind

// The 27 kinds, in declaration order (the variant index is the kind's position).
using DlmsDataVariant =
    std::variant<kind::None, kind::Boolean, kind::U8, kind::I8, kind::U16, kind::I16, kind::U32,
                 kind::I32, kind::U64, kind::I64, kind::F32, kind::F64, kind::String,
                 kind::StringUTF8, kind::OctetString, kind::BitString, kind::Date, kind::DateTime,
                 kind::Time, kind::Array, kind::CompactArray, kind::Structure,
                 kind::BinaryCodedDesimal, kind::Enum, kind::ByRef, kind::RawData, kind::Unknown>;

struct DlmsData : VariantRecord<DlmsDataVariant> {
    using VariantRecord::VariantRecord;

    bool operator==(const DlmsData&) const = default;
};

// The type code (A-XDR tag) of the value's kind.
DlmsDataType data_type_of(const DlmsData& data);

// Arrays, compact arrays and structures nest at most this deep (a lone array is depth 1); the
// decoder also counts each raw-data wrapper as a level. Every recursive walk over a value from
// outside (wire bytes, JavaScript objects) stops there, so hostile input cannot exhaust the stack.
inline constexpr unsigned kMaxNestingDepth = 64;
// "Nesting depth limit exceeded [Max=64]"
ErrorReport nesting_depth_error(SourceLocation location = SourceLocation::current());

// The failure of a number, count or length too large for the field that carries it on the wire.
inline constexpr const char* kOutOfRangeConversion =
    "out of range integral type conversion attempted";

// Debug rendering: the kind's name, then its payload in parentheses ("None" alone).
std::string to_debug_string(const DlmsData& data);

// Reads an A-XDR length (0x81 + 1 byte, 0x82 + 2, 0x84 + 4, else the byte itself) and consumes
// it; a short input fails and consumes nothing.
Result<uint32_t> read_axdr_length(ByteBuffer& input);

// Appends an A-XDR length in the shortest form that read_axdr_length reads back: the byte itself
// below 0x80, 0x81 + 1 byte up to 255, else 0x82 + 2.
void append_axdr_length(uint16_t length, ByteBuffer& output);

// Reads exactly one value from the front of `input` and consumes what it read, also when it fails.
Result<DlmsData> decode_dlms_data(ByteBuffer& input);

// Appends the A-XDR encoding of `data`; on failure what was written stays in `output`.
Result<void> encode_dlms_data(const DlmsData& data, ByteBuffer& output);

}  // namespace meterproto::dlms
