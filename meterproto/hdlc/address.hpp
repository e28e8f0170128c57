// HDLC addresses: the three sizes, their wire form, automatic sizing and comparison.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/byte_buffer.hpp"
#include "core/error_report.hpp"

namespace meterproto::hdlc {

// The number of bytes an address takes on the wire.
enum class HdlcAddressSize : uint8_t { OneByte = 1, TwoBytes = 2, FourBytes = 4 };

// An address as the caller chose it: a size and the number it carries. A plain value.
// The named constructors do not check ranges; only the low 7, 14 or 28 bits reach the wire.
struct HdlcAddress {
    HdlcAddressSize size = HdlcAddressSize::OneByte;
    uint32_t value = 0;

    static constexpr HdlcAddress one_byte(uint8_t v) { return {HdlcAddressSize::OneByte, v}; }
    static constexpr HdlcAddress two_bytes(uint16_t v) { return {HdlcAddressSize::TwoBytes, v}; }
    static constexpr HdlcAddress four_bytes(uint32_t v) { return {HdlcAddressSize::FourBytes, v}; }

    constexpr size_t wire_size() const { return static_cast<size_t>(size); }

    // Same size and same value; hdlc_addresses_equal is the protocol's comparison.
    bool operator==(const HdlcAddress&) const = default;
};

inline constexpr uint32_t kMaxOneByteAddress = 0x7F;
inline constexpr uint32_t kMaxTwoBytesAddress = 0x3FFF;
inline constexpr uint32_t kMaxFourBytesAddress = 0x0FFFFFFF;

// Appends the wire form: 7 bits per byte, most significant group first, bit 0 set on the last.
void encode_hdlc_address(const HdlcAddress& address, ByteBuffer& buffer);

// Consumes one address from the front of the input. Fails with "Invalid address size" for a
// three-byte address, for four bytes without an end bit, or when the input ends first; the
// bytes read stay consumed.
Result<HdlcAddress> decode_hdlc_address(std::span<const uint8_t>& input);
Result<HdlcAddress> decode_hdlc_address(ByteBuffer& buffer);

// The smallest size that holds the value; fails with "Invalid address: <value>" above 28 bits.
Result<HdlcAddress> hdlc_address_auto_size(uint32_t value);

// Equal when the upper and lower parts agree, whatever the sizes.
bool hdlc_addresses_equal(const HdlcAddress& a, const HdlcAddress& b);

}  // namespace meterproto::hdlc
