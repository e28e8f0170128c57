/*
 * Feeds hex dumps to decode_hdlc_frame and checks what comes out: a frame or none, the error with
 * its causes, and the bytes left in the receive buffer. The decoder works on the front of a
 * ByteBuffer that the caller keeps, so whatever one call leaves behind is what the next call
 * starts from. A table covers single calls, and the stream tests then call repeatedly on one
 * buffer to show that errors, noise and partial input do not cost later frames. The check sequence
 * tests come first because the sums in the frames rest on them.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "hdlc/check_sequence.hpp"
#include "hdlc/decoder.hpp"
#include "hdlc_test_support.hpp"

namespace meterproto::hdlc {
namespace {

using testing::buffer_of;
using testing::from_hex;
using testing::messages_of;
using testing::to_hex;

// A one-byte address is sent shifted left by one with the low bit set as end mark, so 1 appears as
// 03 and 16 as 21 in the frames below.
const HdlcAddress kOne = HdlcAddress::one_byte(1);
const HdlcAddress kSixteen = HdlcAddress::one_byte(16);

TEST(HdlcCheckSequence, Fcs16IsCrc16X25) {
    const std::string_view check = "123456789";
    // 0x906E is the published check value of CRC-16/X-25 for these nine ASCII digits, so this ties
    // the code to the standard and not just to itself.
    EXPECT_EQ(fcs16({reinterpret_cast<const uint8_t*>(check.data()), check.size()}), 0x906E);
    // With no input the initial value FFFF meets the final inversion unchanged, which gives 0. The
    // LengthTwo case below relies on this.
    EXPECT_EQ(fcs16({}), 0x0000);
    // The FCS of the SNRM 7E A0 07 03 21 93 0F 01 7E goes on the wire as 0F 01.
    EXPECT_EQ(fcs16(from_hex("A007032193")), 0x010F);
}

TEST(HdlcCheckSequence, HcsMismatchShowsBothValuesInWireOrder) {
    // check_hcs takes the received value with the first wire byte on top, so 89 77 is passed as
    // 0x8977, which is 35191 in the message. As an fcs16 result the same sum would be 0x7789,
    // because the low byte is sent first.
    const Bytes header = from_hex("A00C032110");  // HCS on the wire: 89 77
    EXPECT_TRUE(check_hcs(0x8977, header).has_value());
    Result<void> wrong = check_hcs(0x8978, header);
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error().message(), "Mismatched HCS [Expected=35191, Found=35192]");
}

// One call of the decoder and its three possible results. A set frame means success, no frame with
// a null error means the decoder waits for more input, and a non-null error means failure, in
// which case frame is not looked at.
struct DecodeCase {
    const char* name;
    const char* input;
    std::optional<HdlcFrame> frame;  // the frame expected, if any
    const char* error;               // messages with causes, if it fails
    const char* left;                // the receive buffer afterwards
};

HdlcFrame frame_of(HdlcAddress destination, HdlcAddress source, HdlcFrameType type,
                   bool segmented = false) {
    return HdlcFrame{destination, source, std::move(type), segmented};
}

// GoogleTest finds this overload through the namespace of DecodeCase, so it must stay beside the
// type. Without it a failing case would be printed as raw bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.name;
}

class HdlcDecodeOnce : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(HdlcDecodeOnce, YieldsFrameNothingOrErrorAndLeavesTheBufferAsDocumented) {
    const DecodeCase& c = GetParam();
    ByteBuffer receive = buffer_of(c.input);
    Result<std::optional<HdlcFrame>> outcome = decode_hdlc_frame(receive);
    // A null error stands for success, so the cases that wait for more input take the else branch
    // too.
    if (c.error != nullptr) {
        // This has to be an ASSERT, since error() on the next line may be read only when there is
        // no value.
        ASSERT_FALSE(outcome.has_value());
        EXPECT_EQ(messages_of(outcome.error()), c.error);
    } else {
        ASSERT_TRUE(outcome.has_value()) << outcome.error().to_string();
        // Compares the optionals themselves, so a missing frame must match std::nullopt and a
        // decoded one must match in all its fields.
        EXPECT_EQ(*outcome, c.frame);
    }
    // Checked after success and failure alike, because the bytes left over decide whether the next
    // call can find the next frame.
    EXPECT_EQ(to_hex(receive.view()), c.left);
}

const Bytes kE6E600 = {0xE6, 0xE6, 0x00};

// The length field counts the bytes between the flags: A0 0C is 12, so InformationE6E600 is 14
// bytes long with both flags. A8 in place of A0 marks a segment. 7EA0050338857E waits because it
// is shorter than nine bytes, while the same bytes followed by 0000 fail. An unfinished frame has
// its header checked from 14 bytes on, so the HCS 4A 0B goes unnoticed at 13 bytes and is reported
// at 14. In LengthTwo the format field is itself read as the FCS: 40962 is 0xA002.
INSTANTIATE_TEST_SUITE_P(
    Frames, HdlcDecodeOnce,
    ::testing::Values(
        DecodeCase{"Snrm", "7EA0070321930F017E", frame_of(kOne, kSixteen, frame_kind::Snrm{true}),
                   nullptr, "7E"},
        DecodeCase{"InformationE6E600", "7EA00C0321108977E6E60046AD7E",
                   frame_of(kOne, kSixteen, frame_kind::Information{true, 0, 0, kE6E600}), nullptr,
                   "7E"},
        DecodeCase{"InformationSegmented", "7EA80C032110A92DE6E60046AD7E",
                   frame_of(kOne, kSixteen, frame_kind::Information{true, 0, 0, kE6E600}, true),
                   nullptr, "7E"},
        DecodeCase{"InformationFourByteAddresses", "7EA01000020023000000216AD2D90145D77E",
                   frame_of(HdlcAddress::four_bytes(0x4011), HdlcAddress::four_bytes(0x10),
                            frame_kind::Information{false, 3, 5, {0x01}}),
                   nullptr, "7E"},
        DecodeCase{"UnnumberedAck", "7EA00721037301407E",
                   frame_of(kSixteen, kOne, frame_kind::UnnumberedAck{true}), nullptr, "7E"},
        DecodeCase{"UnnumberedAckWithInformation", "7EA00C03217314268180008B157E",
                   frame_of(kOne, kSixteen,
                            frame_kind::UnnumberedAckWithInformation{true, {0x81, 0x80, 0x00}}),
                   nullptr, "7E"},
        DecodeCase{"DisconnectedMode", "7EA00703211F6B4F7E",
                   frame_of(kOne, kSixteen, frame_kind::DisconnectedMode{true}), nullptr, "7E"},
        DecodeCase{"FrameRejected", "7EA00C0321973E87100004C60C7E",
                   frame_of(kOne, kSixteen, frame_kind::FrameRejected{true, {0x10, 0x00, 0x04}}),
                   nullptr, "7E"},
        DecodeCase{"UnnumberedInformationEmpty", "7EA009032113452B470F7E",
                   frame_of(kOne, kSixteen, frame_kind::UnnumberedInformation{true, {}}), nullptr,
                   "7E"},
        // Without an information field these kinds carry no HCS either.
        DecodeCase{"FrameRejectedWithoutInformation", "7EA0082102239750E27E",
                   frame_of(kSixteen, HdlcAddress::two_bytes(145),
                            frame_kind::FrameRejected{true, {}}),
                   nullptr, "7E"},
        DecodeCase{"InformationWithoutInformation", "7EA00821022396D9F37E",
                   frame_of(kSixteen, HdlcAddress::two_bytes(145),
                            frame_kind::Information{true, 4, 3, {}}),
                   nullptr, "7E"},
        DecodeCase{"UnnumberedInformationWithoutInformation", "7EA00703211307857E",
                   frame_of(kOne, kSixteen, frame_kind::UnnumberedInformation{true, {}}), nullptr,
                   "7E"},
        DecodeCase{"ReceiveNotReady", "7EA00703215535A27E",
                   frame_of(kOne, kSixteen, frame_kind::ReceiveNotReady{true, 2}), nullptr, "7E"},
        DecodeCase{"DisconnectIgnoresParameterField", "7EA00A032153818000B95A7E",
                   frame_of(kOne, kSixteen, frame_kind::Disconnect{true}), nullptr, "7E"},
        DecodeCase{"TwoByteDestination", "7EA00802232193BD647E",
                   frame_of(HdlcAddress::two_bytes(145), kSixteen, frame_kind::Snrm{true}), nullptr,
                   "7E"},
        DecodeCase{"SharedFlagLeavesTheNextFrame", "7EA0070321930F017EA00703215303C77E",
                   frame_of(kOne, kSixteen, frame_kind::Snrm{true}), nullptr, "7EA00703215303C77E"},
        // Incomplete input is never an error.
        DecodeCase{"Empty", "", std::nullopt, nullptr, ""},
        DecodeCase{"LoneFlag", "7E", std::nullopt, nullptr, "7E"},
        DecodeCase{"NoiseBeforePartialFrame", "00117EA0070321", std::nullopt, nullptr,
                   "7EA0070321"},
        DecodeCase{"NoiseOnlyKeepsLastByte", "123456", std::nullopt, nullptr, "56"},
        DecodeCase{"TwoFlags", "7E7E", std::nullopt, nullptr, "7E"},
        DecodeCase{"FlagNotFollowedByFormat", "7E0193A0", std::nullopt, nullptr, "A0"},
        DecodeCase{"CompleteButBelowNineBytes", "7EA0050338857E", std::nullopt, nullptr,
                   "7EA0050338857E"},
        DecodeCase{"PartialAtThirteenBytesIsNotChecked", "7EA0640321104A0BE6E6000102", std::nullopt,
                   nullptr, "7EA0640321104A0BE6E6000102"},
        DecodeCase{"PartialWithGoodHcs", "7EA064032110B50BE6E600010203", std::nullopt, nullptr,
                   "7EA064032110B50BE6E600010203"},
        DecodeCase{"PartialUaKeepsItsHcsForLater", "7EA06403217312348180000000", std::nullopt,
                   nullptr, "7EA06403217312348180000000"},
        // Header check of an incomplete frame: only the opening flag goes.
        DecodeCase{"PartialWithBadHcs", "7EA0640321104A0BE6E600010203", std::nullopt,
                   "Mismatched HCS [Expected=46347, Found=18955]", "A0640321104A0BE6E600010203"},
        DecodeCase{"PartialWithUnknownControl", "7EA0640321090000000000000000", std::nullopt,
                   "Unknown control byte", "A0640321090000000000000000"},
        DecodeCase{"PartialWithBadSource", "7EA0640300000110000000000000", std::nullopt,
                   "Invalid source address <- Invalid address size", "A0640300000110000000000000"},
        DecodeCase{"PartialWithBadDestination", "7EA0640000000003100000000000", std::nullopt,
                   "Invalid destination address <- Invalid address size",
                   "A0640000000003100000000000"},
        // A complete frame is consumed whatever is wrong with it; its closing flag stays.
        DecodeCase{"BadFcs", "7EA0070321930F027E", std::nullopt,
                   "Mismatched FCS [Expected=3841, Found=3842]", "7E"},
        DecodeCase{"BadHcs", "7EA00C0321108978E6E600BF1F7E", std::nullopt,
                   "Mismatched HCS [Expected=35191, Found=35192]", "7E"},
        DecodeCase{"UaWithInformationBadHcs", "7EA00C0321731234818000C4D47E", std::nullopt,
                   "Mismatched HCS [Expected=5158, Found=4660]", "7E"},
        DecodeCase{"UnknownControl", "7EA007032109DC3A7E", std::nullopt, "Unknown control byte: 9",
                   "7E"},
        DecodeCase{"ThreeByteDestination", "7EA0090000012193B88A7E", std::nullopt,
                   "Invalid destination address <- Invalid address size", "7E"},
        DecodeCase{"NoSourceAddress", "7EA0050338857E0000", std::nullopt,
                   "Invalid source address <- Invalid address size", "7E0000"},
        DecodeCase{"NoControlByte", "7EA0060321D9927E00", std::nullopt,
                   "Not enough bytes for header", "7E00"},
        DecodeCase{"InformationWithOneByteForHcs", "7EA008032110AB0FDF7E", std::nullopt,
                   "Not enough bytes for header", "7E"},
        DecodeCase{"FrameRejectedWithOneByteForHcs", "7EA0080321970012057E", std::nullopt,
                   "Not enough bytes for header", "7E"},
        DecodeCase{"LengthBelowTwo", "7EA001000000000000", std::nullopt,
                   "Not enough bytes for header", "01000000000000"},
        DecodeCase{"LengthTwo", "7EA002000000000000", std::nullopt,
                   "Mismatched FCS [Expected=0, Found=40962]", "000000000000"}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

// Takes every outcome until the decoder yields nothing.
std::vector<std::string> drain(ByteBuffer& receive) {
    std::vector<std::string> outcomes;
    // The loop ends only because each error also removes bytes from the buffer; an error that
    // consumed nothing would repeat forever.
    for (;;) {
        Result<std::optional<HdlcFrame>> outcome = decode_hdlc_frame(receive);
        if (!outcome) {
            // An error is recorded and decoding goes on, since frames after the bad one must still
            // come out.
            outcomes.push_back("error: " + outcome.error().message());
        } else if (*outcome) {
            // The number is the value of the enumerator, so reordering ControlFrameTypes changes
            // the expected strings below.
            outcomes.push_back("kind " +
                               std::to_string(static_cast<int>(frame_kind_of(**outcome))));
        } else {
            return outcomes;
        }
    }
}

TEST(HdlcDecodeStream, RecoversAfterABadHeaderAndNoise) {
    // The cut frame claims 0x64 = 100 bytes plus two flags, but only 38 bytes follow the noise, so
    // it still counts as incomplete when its HCS fails. Dropping just its opening flag lets the
    // next call search on and find the SNRM. Had the claimed length been skipped instead, both
    // good frames would have been lost.
    ByteBuffer receive = buffer_of(
        "0102"                              // noise
        "7EA0640321104A0BE6E600010203"      // a long I-frame with a bad HCS, cut short
        "7EA0070321930F017E"                // SNRM
        "FF7EA00C0321108977E6E60046AD7E");  // noise, I-frame
    // Kind 3 is the SNRM and kind 0 the I-frame. The noise leaves no outcome of its own.
    EXPECT_EQ(drain(receive),
              (std::vector<std::string>{"error: Mismatched HCS [Expected=46347, Found=18955]",
                                        "kind 3", "kind 0"}));
    EXPECT_EQ(to_hex(receive.view()), "7E");
}

// With four-byte addresses an I-frame without information is 15 bytes long, so its first 14
// bytes reach the header check, where the two bytes after the control byte are its FCS.
TEST(HdlcDecodeStream, PartialFrameWithoutInformationPassesTheHeaderCheck) {
    // Length 0D is 13, which makes 15 bytes with the flags, and just the closing one is absent
    // here. After the control byte 96 the length leaves room for two bytes only, so F1 C3 must be
    // the FCS; reading it as an HCS would refuse a good frame.
    ByteBuffer receive = buffer_of("7EA00D000200230000002196F1C3");
    Result<std::optional<HdlcFrame>> partial = decode_hdlc_frame(receive);
    ASSERT_TRUE(partial.has_value()) << partial.error().to_string();
    EXPECT_FALSE(partial->has_value());
    // Waiting must not consume anything, or the flag appended next would complete a damaged frame.
    EXPECT_EQ(to_hex(receive.view()), "7EA00D000200230000002196F1C3");

    receive.append(from_hex("7E"));
    Result<std::optional<HdlcFrame>> whole = decode_hdlc_frame(receive);
    ASSERT_TRUE(whole.has_value() && whole->has_value());
    // Control byte 96 is 100 1 011 0 in bits: receive sequence 4, poll/final set, send sequence 3.
    EXPECT_EQ(**whole, frame_of(HdlcAddress::four_bytes(0x4011), HdlcAddress::four_bytes(0x10),
                                frame_kind::Information{true, 4, 3, {}}));
}

TEST(HdlcDecodeStream, SegmentedFramesComeOutOneByOne) {
    // The two frames differ in the segmentation bit, A8 against A0, and in the HCS that covers it.
    // Each has its own flags, so the first call leaves two flags in a row and the second call has
    // to step over the spare one.
    ByteBuffer receive = buffer_of("7EA80C032110A92DE6E60046AD7E7EA00C0321108977E6E60046AD7E");
    Result<std::optional<HdlcFrame>> first = decode_hdlc_frame(receive);
    Result<std::optional<HdlcFrame>> second = decode_hdlc_frame(receive);
    ASSERT_TRUE(first.has_value() && first->has_value());
    ASSERT_TRUE(second.has_value() && second->has_value());
    EXPECT_TRUE((*first)->segmented);
    EXPECT_FALSE((*second)->segmented);
    // The decoder hands out each segment with its own information field; joining them is left to
    // the caller.
    EXPECT_EQ(*information(**first), kE6E600);
    EXPECT_EQ(*information(**second), kE6E600);
}

}  // namespace
}  // namespace meterproto::hdlc
