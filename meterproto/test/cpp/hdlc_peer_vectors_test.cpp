// Real frames from other implementations and meters: what they decode to and re-encode as.
#include <gtest/gtest.h>

#include <map>

#include "hdlc/decoder.hpp"
#include "hdlc/encoder.hpp"
#include "hdlc_test_support.hpp"

namespace meterproto::hdlc {
namespace {

using testing::peer_hdlc_frames;
using testing::PeerFrame;
using testing::to_hex;

// A frame is named by its first 12 bytes.
std::string key_of(const PeerFrame& peer) {
    return to_hex(std::span(peer.bytes).first(std::min<size_t>(12, peer.bytes.size())));
}

// Its length field counts one byte more than the frame has: it waits for that byte, then fails.
const char* const kLengthOneTooLong = "7EA00B002254D36193F4E37E";

bool expected_to_fail(const PeerFrame& peer) {
    return !peer.crc_ok;
}

// Bytes of the header: format field, addresses and control byte.
size_t header_size(const HdlcFrame& frame) {
    return 2 + frame.destination.wire_size() + frame.source.wire_size() + 1;
}

TEST(HdlcPeerVectors, GoodFramesDecodeAndReEncodeByteForByte) {
    SKIP_WITHOUT_PEER_VECTORS();
    const std::vector<PeerFrame> frames = peer_hdlc_frames();
    ASSERT_GT(frames.size(), 50u);
    for (const PeerFrame& peer : frames) {
        if (expected_to_fail(peer)) continue;
        ByteBuffer receive(peer.bytes);
        Result<std::optional<HdlcFrame>> decoded = decode_hdlc_frame(receive);
        ASSERT_TRUE(decoded.has_value()) << key_of(peer) << ": " << decoded.error().to_string();
        ASSERT_TRUE(decoded->has_value()) << key_of(peer);
        EXPECT_EQ(to_hex(receive.view()), "7E") << key_of(peer);
        const HdlcFrame& frame = **decoded;

        ByteBuffer output;
        Result<Bytes> encoded = encode_hdlc_frame(frame, output);
        ASSERT_TRUE(encoded.has_value()) << key_of(peer);
        const bool ends_at_control = peer.bytes.size() == header_size(frame) + 4;
        if (information(frame) != nullptr && ends_at_control) {
            // An I-frame sent without information field comes back with an HCS before the
            // empty field, as the encoder writes every kind with information.
            EXPECT_TRUE(information(frame)->empty()) << key_of(peer);
            EXPECT_EQ(encoded->size(), header_size(frame) + 6) << key_of(peer);
        } else if (information(frame) != nullptr || ends_at_control) {
            EXPECT_EQ(to_hex(*encoded), to_hex(peer.bytes)) << key_of(peer);
            continue;
        } else {
            // A parameter field after the control byte of a kind without information is not
            // kept: the header comes back as it was, the rest goes.
            EXPECT_EQ(encoded->size(), header_size(frame) + 4) << key_of(peer);
        }
        EXPECT_EQ(to_hex(std::span(*encoded).subspan(3, header_size(frame) - 2)),
                  to_hex(std::span(peer.bytes).subspan(3, header_size(frame) - 2)))
            << key_of(peer);
    }
}

TEST(HdlcPeerVectors, BadFramesFailAndLeaveNoFrameBehind) {
    SKIP_WITHOUT_PEER_VECTORS();
    // What each bad frame is refused with. The byte-stuffed frame (7D 5E for 7E, ...) counts
    // its unstuffed bytes in the length field: its last bytes are left over and dropped as noise.
    const std::map<std::string, std::string> expected = {
        {kLengthOneTooLong, "Mismatched FCS [Expected=39920, Found=58238]"},
        {"7EA03A0310DE91E6E600612D", "Invalid source address"},  // three-byte source
        {"7EA00D0102011063AB7D5E7D", "Mismatched FCS [Expected=21841, Found=23933]"},
        {"7EA0440303106594E6E60060", "Mismatched FCS [Expected=39401, Found=3035]"},
        {"7EA00F21000204019727C510", "Mismatched FCS [Expected=50700, Found=50694]"},
    };
    std::map<std::string, std::string> failures;
    for (const PeerFrame& peer : peer_hdlc_frames()) {
        if (!expected_to_fail(peer)) continue;
        ByteBuffer receive(peer.bytes);
        Result<std::optional<HdlcFrame>> decoded = decode_hdlc_frame(receive);
        if (key_of(peer) == kLengthOneTooLong) {
            ASSERT_TRUE(decoded.has_value() && !decoded->has_value());
            EXPECT_EQ(to_hex(receive.view()), to_hex(peer.bytes));
            receive.push_back(0x7E);  // the next frame's flag completes the claimed length
            decoded = decode_hdlc_frame(receive);
        }
        ASSERT_FALSE(decoded.has_value()) << key_of(peer);
        failures[key_of(peer)] = decoded.error().message();
        for (;;) {
            Result<std::optional<HdlcFrame>> rest = decode_hdlc_frame(receive);
            ASSERT_TRUE(rest.has_value()) << key_of(peer);
            if (!rest->has_value()) break;
            ADD_FAILURE() << key_of(peer) << " left a frame behind";
        }
        EXPECT_LE(receive.size(), 1u) << key_of(peer);
    }
    EXPECT_EQ(failures, expected);
}

// All good frames back to back, fed in chunks of every size from 1 to 40 bytes: the same
// frames come out, in order, whatever the chunking.
TEST(HdlcPeerVectors, ChunkedStreamYieldsTheSameFrames) {
    SKIP_WITHOUT_PEER_VECTORS();
    Bytes stream;
    std::vector<HdlcFrame> expected;
    for (const PeerFrame& peer : peer_hdlc_frames()) {
        if (expected_to_fail(peer)) continue;
        ByteBuffer single(peer.bytes);
        expected.push_back(**decode_hdlc_frame(single));
        stream.insert(stream.end(), peer.bytes.begin(), peer.bytes.end());
    }
    for (size_t chunk = 1; chunk <= 40; ++chunk) {
        ByteBuffer receive;
        std::vector<HdlcFrame> decoded;
        for (size_t at = 0; at < stream.size(); at += chunk) {
            receive.append(std::span(stream).subspan(at, std::min(chunk, stream.size() - at)));
            for (;;) {
                Result<std::optional<HdlcFrame>> outcome = decode_hdlc_frame(receive);
                ASSERT_TRUE(outcome.has_value())
                    << "chunk " << chunk << ": " << outcome.error().message();
                if (!*outcome) break;
                decoded.push_back(std::move(**outcome));
            }
        }
        ASSERT_EQ(decoded.size(), expected.size()) << "chunk " << chunk;
        EXPECT_TRUE(decoded == expected) << "chunk " << chunk;
        EXPECT_EQ(to_hex(receive.view()), "7E") << "chunk " << chunk;
    }
}

}  // namespace
}  // namespace meterproto::hdlc
