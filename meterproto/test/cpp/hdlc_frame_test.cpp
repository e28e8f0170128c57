/*
 * Checks the frame model without any framing: how a control byte is split into kind, poll/final
 * bit and sequence numbers, and how a frame type is turned back into that byte. The two directions
 * are tested against each other over all 256 byte values. The remaining tests cover the builders,
 * which refuse sequence numbers above 7, and the accessors, which report a field as absent for
 * kinds that do not carry it.
 */
#include <gtest/gtest.h>

#include "hdlc/frame.hpp"
#include "hdlc_test_support.hpp"

namespace meterproto::hdlc {
namespace {

using K = ControlFrameTypes;

const HdlcAddress kServer = HdlcAddress::one_byte(1);
const HdlcAddress kClient = HdlcAddress::one_byte(16);

TEST(HdlcControlByte, ClassifiesReceivedBytes) {
    struct Case {
        uint8_t control;
        std::optional<ControlField> expected;
    };
    // The top three bits hold the receive sequence and 0x10 is the poll/final bit. An I-frame has
    // the lowest bit clear and its send sequence in the three bits above that: 0x2C is 001 0 110
    // 0, so receive 1, no poll/final, send 6. The bytes at the end belong to no supported kind and
    // must yield nothing, not a nearest match.
    const Case cases[] = {
        {0x73, ControlField{K::UnnumberedAck, true, 0, 0}},
        {0x63, ControlField{K::UnnumberedAck, false, 0, 0}},
        {0x1F, ControlField{K::DisconnectedMode, true, 0, 0}},
        {0xF1, ControlField{K::ReceiveReady, true, 7, 0}},
        {0x41, ControlField{K::ReceiveReady, false, 2, 0}},
        {0x15, ControlField{K::ReceiveNotReady, true, 0, 0}},
        {0xE5, ControlField{K::ReceiveNotReady, false, 7, 0}},
        {0x97, ControlField{K::FrameRejected, true, 0, 0}},
        {0x93, ControlField{K::Snrm, true, 0, 0}},
        {0x53, ControlField{K::Disconnect, true, 0, 0}},
        {0x13, ControlField{K::UnnumberedInformation, true, 0, 0}},
        {0x10, ControlField{K::Information, true, 0, 0}},
        {0xFE, ControlField{K::Information, true, 7, 7}},
        {0x52, ControlField{K::Information, true, 2, 1}},
        {0x2C, ControlField{K::Information, false, 1, 6}},
        {0x09, std::nullopt},
        {0x0D, std::nullopt},
        {0x0B, std::nullopt},
        {0xE3, std::nullopt},
        {0xFF, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<ControlField> field = frame_kind_from_control(c.control);
        // The cast to int makes a failure show a number; a uint8_t would be printed as a
        // character.
        ASSERT_EQ(field.has_value(), c.expected.has_value()) << int(c.control);
        // Past the ASSERT an empty field means that none was expected either, so there is nothing
        // to compare.
        if (!field) continue;
        EXPECT_EQ(field->kind, c.expected->kind) << int(c.control);
        EXPECT_EQ(field->poll_final, c.expected->poll_final) << int(c.control);
        EXPECT_EQ(field->receive_sequence, c.expected->receive_sequence) << int(c.control);
        EXPECT_EQ(field->send_sequence, c.expected->send_sequence) << int(c.control);
    }
}

// Rebuilds a frame type from a parsed control byte so that control_byte can be applied to it.
// Information fields are left empty, as they have no influence on the byte.
HdlcFrameType frame_type_of(const ControlField& field) {
    switch (field.kind) {
        case K::Information:
            return frame_kind::Information{
                field.poll_final, field.receive_sequence, field.send_sequence, {}};
        case K::ReceiveReady:
            return frame_kind::ReceiveReady{field.poll_final, field.receive_sequence};
        case K::ReceiveNotReady:
            return frame_kind::ReceiveNotReady{field.poll_final, field.receive_sequence};
        case K::Snrm:
            return frame_kind::Snrm{field.poll_final};
        case K::Disconnect:
            return frame_kind::Disconnect{field.poll_final};
        case K::UnnumberedAck:
            return frame_kind::UnnumberedAck{field.poll_final};
        // Parsing a control byte gives UnnumberedAck for 0x73, as the byte does not tell whether
        // information follows. The case is here to keep the switch complete.
        case K::UnnumberedAckWithInformation:
            return frame_kind::UnnumberedAckWithInformation{field.poll_final, {}};
        case K::DisconnectedMode:
            return frame_kind::DisconnectedMode{field.poll_final};
        case K::FrameRejected:
            return frame_kind::FrameRejected{field.poll_final, {}};
        case K::UnnumberedInformation:
            return frame_kind::UnnumberedInformation{field.poll_final, {}};
    }
    return {};
}

// Every byte the receiver knows comes back out of the sender's table unchanged.
TEST(HdlcControlByte, SentByteOfEveryKnownReceivedByteIsThatByte) {
    // Counting guards against an empty success: a classifier that knew no bytes at all would pass
    // the loop without a single comparison.
    int known = 0;
    // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
    for (int byte = 0; byte < 256; ++byte) {
        const std::optional<ControlField> field = frame_kind_from_control(uint8_t(byte));
        if (!field) continue;
        ++known;
        EXPECT_EQ(control_byte(frame_type_of(*field)), byte);
    }
    // 128 I-frame bytes, 16 each of RR and RNR, 2 (P/F) for each of the six unnumbered codes.
    EXPECT_EQ(known, 128 + 16 + 16 + 12);
    // The loop cannot reach this kind, so its byte is checked separately. It shares 0x73 with the
    // plain UA.
    EXPECT_EQ(control_byte(frame_kind::UnnumberedAckWithInformation{true, {1}}), 0x73);
}

TEST(HdlcBuilders, SetPollFinalAndSequencesAndCopyInformation) {
    const Bytes info = {0xE6, 0xE6, 0x00};
    struct Case {
        const char* name;
        Result<HdlcFrame> frame;
        K kind;
        uint8_t control;
    };
    // The order of the arguments is send, then receive: send 3 and receive 5 give 101 1 011 0,
    // which is 0xB6. Swapped numbers would give 0x7A. The 7/7 and 0/0 cases could not reveal such
    // a swap.
    Case cases[] = {
        {"I 7/7", build_information_frame(kServer, kClient, info, 7, 7), K::Information, 0xFE},
        {"I 0/0", build_information_frame(kServer, kClient, info, 0, 0), K::Information, 0x10},
        {"I S3 R5", build_information_frame(kServer, kClient, info, 3, 5), K::Information, 0xB6},
        {"RR 1", build_receiver_ready_frame(kServer, kClient, 1), K::ReceiveReady, 0x31},
        {"RNR 7", build_receiver_not_ready_frame(kServer, kClient, 7), K::ReceiveNotReady, 0xF5},
        {"SNRM", build_snrm_frame(kServer, kClient), K::Snrm, 0x93},
        {"DISC", build_disconnect_frame(kServer, kClient), K::Disconnect, 0x53},
    };
    for (Case& c : cases) {
        ASSERT_TRUE(c.frame.has_value()) << c.name;
        const HdlcFrame& frame = *c.frame;
        EXPECT_EQ(frame_kind_of(frame), c.kind) << c.name;
        EXPECT_EQ(control_byte(frame.frame_type), c.control) << c.name;
        // The builders take no poll/final argument; the bit is set in each frame they make.
        EXPECT_TRUE(poll_final(frame)) << c.name;
        EXPECT_FALSE(frame.segmented) << c.name;
        EXPECT_EQ(frame.destination, kServer) << c.name;
        EXPECT_EQ(frame.source, kClient) << c.name;
        if (c.kind == K::Information) {
            EXPECT_EQ(*information(frame), info) << c.name;
        }
    }
}

TEST(HdlcBuilders, RejectSequenceNumbersAboveSevenSendFirst) {
    struct Case {
        const char* name;
        Result<HdlcFrame> frame;
        const char* message;
    };
    // With both numbers out of range, as in 8 and 9, the send sequence is the one reported. The
    // case with send 7 and receive 8 shows that 7 is still accepted and that the receive check
    // follows.
    Case cases[] = {
        {"I send 8 receive 9", build_information_frame(kServer, kClient, {}, 8, 9),
         "Send sequence out of range [Max=7, Actual=8]"},
        {"I send 255", build_information_frame(kServer, kClient, {}, 255, 0),
         "Send sequence out of range [Max=7, Actual=255]"},
        {"I receive 8", build_information_frame(kServer, kClient, {}, 7, 8),
         "Receive sequence out of range [Max=7, Actual=8]"},
        {"RR 8", build_receiver_ready_frame(kServer, kClient, 8),
         "Receive sequence out of range [Max=7, Actual=8]"},
        {"RNR 200", build_receiver_not_ready_frame(kServer, kClient, 200),
         "Receive sequence out of range [Max=7, Actual=200]"},
    };
    for (Case& c : cases) {
        ASSERT_FALSE(c.frame.has_value()) << c.name;
        EXPECT_EQ(c.frame.error().message(), c.message) << c.name;
        // The range error is the root of its chain and wraps no other error.
        EXPECT_EQ(c.frame.error().cause(), nullptr) << c.name;
        // The location must name the source file of the builders, which shows that it is recorded
        // where the error arises and not in the caller.
        EXPECT_NE(std::string(c.frame.error().location().file).find("frame.cpp"), std::string::npos)
            << c.name;
    }
}

TEST(HdlcFrameFields, SequencesAndInformationOnlyForTheKindsThatCarryThem) {
    // Send and receive differ on purpose, so accessors that mixed them up would fail.
    const HdlcFrame info = *build_information_frame(kServer, kClient, Bytes{}, 2, 3);
    const HdlcFrame rr = *build_receiver_ready_frame(kServer, kClient, 4);
    const HdlcFrame ua{kServer, kClient, frame_kind::UnnumberedAck{true}, false};
    const HdlcFrame frmr{kServer, kClient, frame_kind::FrameRejected{true, {1, 2}}, false};

    EXPECT_EQ(receive_sequence(info), 3);
    EXPECT_EQ(send_sequence(info), 2);
    // An empty information field is still a field: the pointer is valid and leads to zero bytes. A
    // null pointer, as for RR and UA below, means that the kind has no such field.
    ASSERT_NE(information(info), nullptr);
    EXPECT_TRUE(information(info)->empty());

    EXPECT_EQ(receive_sequence(rr), 4);
    EXPECT_EQ(send_sequence(rr), std::nullopt);
    EXPECT_EQ(information(rr), nullptr);

    EXPECT_EQ(receive_sequence(ua), std::nullopt);
    EXPECT_EQ(information(ua), nullptr);

    // FRMR is the mixed case, with information but without sequence numbers, so one cannot be
    // inferred from the other.
    EXPECT_EQ(receive_sequence(frmr), std::nullopt);
    ASSERT_NE(information(frmr), nullptr);
    EXPECT_EQ(*information(frmr), (Bytes{1, 2}));
}

}  // namespace
}  // namespace meterproto::hdlc
