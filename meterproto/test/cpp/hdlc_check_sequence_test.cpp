#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "core/byte_buffer.hpp"
#include "hdlc/check_sequence.hpp"

namespace meterproto::hdlc {
namespace {

// The multi-byte steps and the byte-wise tail must agree with the standard table at every
// length an HDLC frame can have, and at every offset of the data from an aligned address.
TEST(HdlcCheckSequence, Fcs16EqualsTheByteWiseTableAtEveryFrameLength) {
    std::mt19937 random(20261227);
    std::uniform_int_distribution<int> byte(0, 255);
    Bytes data(2047 + 16);
    for (uint8_t& b : data) b = static_cast<uint8_t>(byte(random));
    for (size_t length = 0; length <= 2047; ++length) {
        const std::span<const uint8_t> bytes(data.data() + length % 16, length);
        ASSERT_EQ(fcs16(bytes), fcs16_byte_at_a_time(bytes)) << "length " << length;
    }
}

TEST(HdlcCheckSequence, Fcs16OfExtremeBytes) {
    for (uint8_t fill : {0x00, 0xFF, 0x7E}) {
        const Bytes data(2047, fill);
        for (size_t length : {1, 15, 16, 17, 31, 32, 33, 2047}) {
            const std::span<const uint8_t> bytes(data.data(), length);
            EXPECT_EQ(fcs16(bytes), fcs16_byte_at_a_time(bytes))
                << "fill " << int(fill) << " length " << length;
        }
    }
}

}  // namespace
}  // namespace meterproto::hdlc
