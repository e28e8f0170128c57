/*
 * Converts addresses to and from their wire bytes, picks a size for a bare number and compares
 * addresses. Encoding and decoding move 7 bits per byte and use bit 0 as the end mark, so the
 * decoder learns the size from the bytes alone. Comparison ignores the size and works on the two
 * parts of the value.
 */
#include "hdlc/address.hpp"

#include <string>

namespace meterproto::hdlc {

namespace {

// Upper and lower parts of an address value. Values up to 14 bits split 7/7 (the one- and
// two-byte forms), larger ones 14/14 (the four-byte form), whatever size the address has.
struct AddressParts {
    uint32_t upper;
    uint32_t lower;
    bool operator==(const AddressParts&) const = default;
};

// The value alone selects the split: 145 gives parts 1 and 17 even in a four-byte address.
AddressParts split_address(uint32_t value) {
    if (value <= kMaxTwoBytesAddress) return {value >> 7, value & 0x7F};
    return {value >> 14, value & 0x3FFF};
}

}  // namespace

void encode_hdlc_address(const HdlcAddress& address, ByteBuffer& buffer) {
    const size_t groups = address.wire_size();
    // Counts down from the top group; testing before the decrement keeps the unsigned index from
    // wrapping at zero. A two-byte 145 becomes 02 23.
    for (size_t i = groups; i-- > 0;) {
        auto byte = static_cast<uint8_t>(((address.value >> (7 * i)) & 0x7F) << 1);
        if (i == 0) byte |= 0x01;
        buffer.push_back(byte);
    }
}

Result<HdlcAddress> decode_hdlc_address(std::span<const uint8_t>& input) {
    uint32_t value = 0;
    for (size_t count = 1; count <= 4; ++count) {
        if (input.empty()) return ErrorReport("Invalid address size");
        const uint8_t byte = input.front();
        input = input.subspan(1);
        value = (value << 7) | (byte >> 1);
        // A clear bit 0 means more bytes follow. The reverse of the example above: 02 continues,
        // 23 ends, and (1 << 7) | 17 is 145.
        if ((byte & 0x01) == 0) continue;
        switch (count) {
            case 1:
                return HdlcAddress{HdlcAddressSize::OneByte, value};
            case 2:
                return HdlcAddress{HdlcAddressSize::TwoBytes, value};
            case 4:
                return HdlcAddress{HdlcAddressSize::FourBytes, value};
            default:
                return ErrorReport("Invalid address size");
        }
    }
    // Reached only after four bytes without an end mark.
    return ErrorReport("Invalid address size");
}

Result<HdlcAddress> decode_hdlc_address(ByteBuffer& buffer) {
    std::span<const uint8_t> input = buffer.view();
    const size_t before = input.size();
    Result<HdlcAddress> address = decode_hdlc_address(input);
    // Advances by what the span overload consumed, on failure as well, so both overloads leave
    // their input at the same place.
    buffer.advance(before - input.size());
    return address;
}

Result<HdlcAddress> hdlc_address_auto_size(uint32_t value) {
    // Tested from smallest to largest, so the first fit is the shortest: 0x7F takes one byte, 0x80
    // two, 0x4000 four.
    if (value <= kMaxOneByteAddress) return HdlcAddress{HdlcAddressSize::OneByte, value};
    if (value <= kMaxTwoBytesAddress) return HdlcAddress{HdlcAddressSize::TwoBytes, value};
    if (value <= kMaxFourBytesAddress) return HdlcAddress{HdlcAddressSize::FourBytes, value};
    return ErrorReport("Invalid address: " + std::to_string(value));
}

// Different numbers can be equal: 129 and 16385 both split into 1 and 1, the short and long forms
// of the same pair.
bool hdlc_addresses_equal(const HdlcAddress& a, const HdlcAddress& b) {
    return split_address(a.value) == split_address(b.value);
}

}  // namespace meterproto::hdlc
