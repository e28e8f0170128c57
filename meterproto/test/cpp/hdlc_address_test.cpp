/*
 * Checks how HDLC addresses travel as one, two or four bytes of seven bits each, where the lowest
 * bit of a byte marks the last one. The tests cover encoding and decoding separately, then feed
 * the encoder's output to the decoder, and finish with the choice of the smallest size and the
 * comparison of addresses of different sizes. Encoding appends to a ByteBuffer, and decoding takes
 * its bytes off the front, so several tests also check what remains in the buffer.
 */
#include <gtest/gtest.h>

#include "hdlc/address.hpp"
#include "hdlc_test_support.hpp"

namespace meterproto::hdlc {
namespace {

using testing::buffer_of;
using testing::from_hex;
using testing::to_hex;

TEST(HdlcAddress, EncodesSevenBitsPerByteWithEndBitOnLast) {
    struct Case {
        HdlcAddress address;
        const char* hex;
    };
    // Each byte is seven bits shifted left by one, highest group first, plus 1 on the last byte.
    // 0x0080 splits into 1 and 0, giving 02 01; 0x4001 splits into 0, 1, 0, 1, giving 00 02 00 03.
    // Bits beyond the size are dropped without an error, as the top four of 0xF0000001 are.
    const Case cases[] = {
        {HdlcAddress::one_byte(1), "03"},
        {HdlcAddress::one_byte(16), "21"},
        {HdlcAddress::one_byte(127), "FF"},
        {HdlcAddress::one_byte(0x80), "01"},  // only the low 7 bits reach the wire
        {HdlcAddress::two_bytes(0x0080), "0201"},
        {HdlcAddress::two_bytes(0x3FFF), "FEFF"},
        {HdlcAddress::two_bytes(5), "000B"},
        {HdlcAddress::four_bytes(0x0FFFFFFF), "FEFEFEFF"},
        {HdlcAddress::four_bytes(0x4001), "00020003"},
        {HdlcAddress::four_bytes(0xF0000001), "00000003"},
    };
    for (const Case& c : cases) {
        ByteBuffer buffer;
        encode_hdlc_address(c.address, buffer);
        EXPECT_EQ(to_hex(buffer.view()), c.hex) << "value " << c.address.value;
    }
}

TEST(HdlcAddress, DecodesOneTwoOrFourBytesAndRejectsOtherSizes) {
    struct Case {
        const char* hex;
        std::optional<HdlcAddress> expected;  // nullopt: "Invalid address size"
        const char* left;                     // what stays in the buffer afterwards
    };
    // In 022321 the bytes 02 and 23 carry 1 and 17, so the value is 1 * 128 + 17 = 145, and 21
    // stays for the next reader. An end bit on the third byte is refused, as is input that runs
    // out before one. Bytes already read are gone even on failure: 0000000001 gives up after four
    // bytes and leaves 01.
    const Case cases[] = {
        {"03", HdlcAddress::one_byte(1), ""},
        {"0201", HdlcAddress::two_bytes(0x0080), ""},
        {"022321", HdlcAddress::two_bytes(145), "21"},
        {"FEFEFEFF93", HdlcAddress::four_bytes(0x0FFFFFFF), "93"},
        {"00020023", HdlcAddress::four_bytes(0x4011), ""},
        {"000001", std::nullopt, ""},
        {"00000121", std::nullopt, "21"},
        {"0000000001", std::nullopt, "01"},
        {"0000", std::nullopt, ""},
        {"", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        ByteBuffer buffer = buffer_of(c.hex);
        Result<HdlcAddress> address = decode_hdlc_address(buffer);
        if (c.expected) {
            ASSERT_TRUE(address.has_value()) << c.hex << ": " << address.error().message();
            EXPECT_EQ(*address, *c.expected) << c.hex;
        } else {
            ASSERT_FALSE(address.has_value()) << c.hex;
            EXPECT_EQ(address.error().message(), "Invalid address size") << c.hex;
        }
        EXPECT_EQ(to_hex(buffer.view()), c.left) << c.hex;
    }
}

TEST(HdlcAddress, EveryEncodedAddressDecodesToItself) {
    for (uint32_t value : {0u, 1u, 0x7Fu, 0x80u, 0x3FFFu, 0x4000u, 0x12345u, 0x0FFFFFFFu}) {
        for (HdlcAddressSize size :
             {HdlcAddressSize::OneByte, HdlcAddressSize::TwoBytes, HdlcAddressSize::FourBytes}) {
            const uint32_t bits = size == HdlcAddressSize::OneByte    ? 7
                                  : size == HdlcAddressSize::TwoBytes ? 14
                                                                      : 28;
            // Cuts the value to what the size can carry, since the encoder would drop the higher
            // bits and the comparison would fail. 0x12345 becomes 0x45 in one byte and 0x2345 in
            // two.
            const uint32_t fitting = value & ((1u << bits) - 1);
            ByteBuffer buffer;
            encode_hdlc_address({size, fitting}, buffer);
            Result<HdlcAddress> back = decode_hdlc_address(buffer);
            ASSERT_TRUE(back.has_value());
            // The parentheses keep the macro from splitting its arguments at the comma inside the
            // braces.
            EXPECT_EQ(*back, (HdlcAddress{size, fitting}));
            EXPECT_TRUE(buffer.empty());
        }
    }
}

TEST(HdlcAddress, AutoSizePicksTheSmallestSize) {
    struct Case {
        uint32_t value;
        HdlcAddressSize size;
    };
    // The pairs sit on both sides of the limits of 7 and 14 bits, and the last value is the
    // largest that fits in 28.
    const Case cases[] = {
        {0, HdlcAddressSize::OneByte},        {127, HdlcAddressSize::OneByte},
        {128, HdlcAddressSize::TwoBytes},     {0x3FFF, HdlcAddressSize::TwoBytes},
        {0x4000, HdlcAddressSize::FourBytes}, {0x0FFFFFFF, HdlcAddressSize::FourBytes},
    };
    for (const Case& c : cases) {
        Result<HdlcAddress> address = hdlc_address_auto_size(c.value);
        ASSERT_TRUE(address.has_value()) << c.value;
        EXPECT_EQ(*address, (HdlcAddress{c.size, c.value}));
    }
    // One past the 28-bit limit and the largest uint32_t: both are refused, and the message gives
    // the value in decimal.
    for (uint32_t value : {0x10000000u, 0xFFFFFFFFu}) {
        Result<HdlcAddress> address = hdlc_address_auto_size(value);
        ASSERT_FALSE(address.has_value());
        EXPECT_EQ(address.error().message(), "Invalid address: " + std::to_string(value));
    }
}

TEST(HdlcAddress, EqualityComparesUpperAndLowerPartsNotSize) {
    struct Case {
        HdlcAddress a;
        HdlcAddress b;
        bool equal;
    };
    // Two-byte addresses split into halves of 7 bits, four-byte ones into halves of 14. So 0x80 in
    // two bytes and 0x4000 in four both mean upper 1, lower 0, and 0x4011 matches 0x0091 as upper
    // 1, lower 0x11. A one-byte address counts as upper 0, which is why 5 matches in both sizes
    // while 0 differs from 0x4000.
    const Case cases[] = {
        {HdlcAddress::two_bytes(5), HdlcAddress::one_byte(5), true},
        {HdlcAddress::two_bytes(0x80), HdlcAddress::four_bytes(0x4000), true},
        {HdlcAddress::two_bytes(0x80), HdlcAddress::two_bytes(0x81), false},
        {HdlcAddress::four_bytes(0x4011), HdlcAddress::four_bytes(0x4011), true},
        {HdlcAddress::four_bytes(0x4011), HdlcAddress::two_bytes(0x0091), true},
        {HdlcAddress::four_bytes(0x4011), HdlcAddress::four_bytes(0x8011), false},
        {HdlcAddress::one_byte(0), HdlcAddress::four_bytes(0x4000), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hdlc_addresses_equal(c.a, c.b), c.equal) << c.a.value << " vs " << c.b.value;
        // The swapped call checks that the result does not depend on which address comes first.
        EXPECT_EQ(hdlc_addresses_equal(c.b, c.a), c.equal) << c.b.value << " vs " << c.a.value;
    }
}

}  // namespace
}  // namespace meterproto::hdlc
