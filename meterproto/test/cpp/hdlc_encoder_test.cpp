/*
 * Encodes frames with encode_hdlc_frame and compares the returned bytes with known hex, from the
 * opening flag to the closing one. The caller also passes in an output buffer, which the tests
 * expect to find empty after success and after refusal. Further tests probe the largest length the
 * format field can express and send a frame of that size back through the decoder.
 */
#include <gtest/gtest.h>

#include "hdlc/decoder.hpp"
#include "hdlc/encoder.hpp"
#include "hdlc_test_support.hpp"

namespace meterproto::hdlc {
namespace {

using testing::to_hex;

const HdlcAddress kOne = HdlcAddress::one_byte(1);
const HdlcAddress kSixteen = HdlcAddress::one_byte(16);
const Bytes kE6E600 = {0xE6, 0xE6, 0x00};

// Sets the frame type directly, which reaches segmented frames and sequence numbers above 7 that
// build_information_frame refuses.
HdlcFrame client_frame(HdlcFrameType type, bool segmented = false) {
    return HdlcFrame{kOne, kSixteen, std::move(type), segmented};
}

TEST(HdlcEncode, WritesEveryKindWithItsCheckSequences) {
    struct Case {
        const char* name;
        HdlcFrame frame;
        const char* hex;
    };
    // The builder takes the send sequence first, but frame_kind::Information holds the receive
    // sequence first. In the last case receive 8 and send 9 are cut to 0 and 1, giving control
    // byte 12. The frames with an HCS and an empty field all end in 47 0F, because a CRC run over
    // data followed by its own check sequence always gives the same result.
    const Case cases[] = {
        {"Snrm", build_snrm_frame(kOne, kSixteen), "7EA0070321930F017E"},
        {"Disconnect", build_disconnect_frame(kOne, kSixteen), "7EA00703215303C77E"},
        {"ReceiveReady 1", *build_receiver_ready_frame(kOne, kSixteen, 1), "7EA00703213117877E"},
        {"ReceiveNotReady 2", client_frame(frame_kind::ReceiveNotReady{true, 2}),
         "7EA00703215535A27E"},
        {"Information E6E600", *build_information_frame(kOne, kSixteen, kE6E600, 0, 0),
         "7EA00C0321108977E6E60046AD7E"},
        {"Information empty", *build_information_frame(kOne, kSixteen, {}, 0, 0),
         "7EA009032110DE19470F7E"},
        {"Information segmented", client_frame(frame_kind::Information{true, 0, 0, kE6E600}, true),
         "7EA80C032110A92DE6E60046AD7E"},
        {"Information four-byte addresses",
         HdlcFrame{HdlcAddress::four_bytes(0x4011), HdlcAddress::four_bytes(0x10),
                   frame_kind::Information{false, 3, 5, {0x01}}, false},
         "7EA01000020023000000216AD2D90145D77E"},
        {"Snrm two-byte destination", build_snrm_frame(HdlcAddress::two_bytes(145), kSixteen),
         "7EA00802232193BD647E"},
        {"UnnumberedAck", HdlcFrame{kSixteen, kOne, frame_kind::UnnumberedAck{true}, false},
         "7EA00721037301407E"},
        {"UnnumberedAckWithInformation",
         client_frame(frame_kind::UnnumberedAckWithInformation{true, {0x81, 0x80, 0x00}}),
         "7EA00C03217314268180008B157E"},
        {"DisconnectedMode", client_frame(frame_kind::DisconnectedMode{true}),
         "7EA00703211F6B4F7E"},
        {"FrameRejected", client_frame(frame_kind::FrameRejected{true, {0x10, 0x00, 0x04}}),
         "7EA00C0321973E87100004C60C7E"},
        {"UnnumberedInformation empty", client_frame(frame_kind::UnnumberedInformation{true, {}}),
         "7EA009032113452B470F7E"},
        // Only the bits the fields have on the wire are written.
        {"Sequences wrap to three bits", client_frame(frame_kind::Information{true, 8, 9, {}}),
         "7EA009032112CC3A470F7E"},
    };
    for (const Case& c : cases) {
        ByteBuffer output;
        Result<Bytes> bytes = encode_hdlc_frame(c.frame, output);
        ASSERT_TRUE(bytes.has_value()) << c.name << ": " << bytes.error().message();
        EXPECT_EQ(to_hex(*bytes), c.hex) << c.name;
        // The frame is delivered through the return value, so nothing may stay behind in the
        // buffer.
        EXPECT_TRUE(output.empty()) << c.name;
    }
}

TEST(HdlcEncode, RefusesFramesLongerThanTheLengthFieldHolds) {
    ByteBuffer output;
    // Nine bytes surround the information: format 2, addresses 1 + 1, control 1, HCS 2 and FCS 2.
    // The length field has 11 bits, so 2047 - 9 = 2038 bytes fit.
    const Bytes fits(2038, 0x55);
    Result<Bytes> largest =
        encode_hdlc_frame(*build_information_frame(kOne, kSixteen, fits, 1, 2), output);
    ASSERT_TRUE(largest.has_value());
    // The two flags are not counted by the length field, hence 2047 + 2.
    EXPECT_EQ(largest->size(), 2049u);
    // A7 FF carries the length 0x7FF with all 11 bits set.
    EXPECT_EQ(to_hex(std::span(*largest).first(3)), "7EA7FF");
    EXPECT_TRUE(output.empty());

    const Bytes too_long(2039, 0x55);
    Result<Bytes> refused =
        encode_hdlc_frame(*build_information_frame(kOne, kSixteen, too_long, 1, 2), output);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "Packet too large [Max=2047, Found=2048]");
    EXPECT_TRUE(output.empty());

    // Four-byte addresses leave six bytes fewer.
    const HdlcAddress wide = HdlcAddress::four_bytes(0x4011);
    // With 15 bytes around the information the limit is 2032, so 2033 is the first size refused.
    Result<Bytes> wide_refused = encode_hdlc_frame(
        HdlcFrame{wide, wide, frame_kind::UnnumberedInformation{true, Bytes(2033, 0)}, false},
        output);
    ASSERT_FALSE(wide_refused.has_value());
    EXPECT_EQ(wide_refused.error().message(), "Packet too large [Max=2047, Found=2048]");
}

TEST(HdlcEncode, LargestFrameDecodesBackUnchanged) {
    Bytes info(2038);
    // The pattern runs through all byte values, 7E included (18 * 7 = 126), so the decoder must
    // find the end by the length field and not by the next flag.
    for (size_t i = 0; i < info.size(); ++i) info[i] = static_cast<uint8_t>(i * 7);
    const HdlcFrame frame = *build_information_frame(kOne, kSixteen, info, 6, 3);
    ByteBuffer output;
    ByteBuffer receive(*encode_hdlc_frame(frame, output));
    Result<std::optional<HdlcFrame>> back = decode_hdlc_frame(receive);
    ASSERT_TRUE(back.has_value() && back->has_value());
    EXPECT_EQ(**back, frame);
}

}  // namespace
}  // namespace meterproto::hdlc
