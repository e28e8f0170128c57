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

// Frames with good check sequences that this codec still refuses, and why.
const std::map<std::string, std::string> kRefusedDespiteGoodCrc = {
    // An I-frame whose only check sequence after the control byte would have to be HCS and FCS
    // at once; every kind with information has its own HCS here.
    {"amshan-iframe-empty-info", "Not enough bytes for header"},
};

// Its length field counts one byte more than the frame has: it waits for that byte, then fails.
const char* const kLengthOneTooLong = "jdlms-snrm-4byte-e650-badlen";

// Bytes of the header: format field, addresses and control byte.
size_t header_size(const HdlcFrame& frame) {
    return 2 + frame.destination.wire_size() + frame.source.wire_size() + 1;
}

TEST(HdlcPeerVectors, GoodFramesDecodeAndReEncodeByteForByte) {
    const std::vector<PeerFrame> frames = peer_hdlc_frames();
    ASSERT_GT(frames.size(), 50u);
    for (const PeerFrame& peer : frames) {
        if (!peer.crc_ok || kRefusedDespiteGoodCrc.count(peer.id)) continue;
        ByteBuffer receive(peer.bytes);
        Result<std::optional<HdlcFrame>> decoded = decode_hdlc_frame(receive);
        ASSERT_TRUE(decoded.has_value()) << peer.id << ": " << decoded.error().to_string();
        ASSERT_TRUE(decoded->has_value()) << peer.id;
        EXPECT_EQ(to_hex(receive.view()), "7E") << peer.id;
        const HdlcFrame& frame = **decoded;

        ByteBuffer output;
        Result<Bytes> encoded = encode_hdlc_frame(frame, output);
        ASSERT_TRUE(encoded.has_value()) << peer.id;
        if (information(frame) != nullptr || peer.bytes.size() == header_size(frame) + 4) {
            EXPECT_EQ(to_hex(*encoded), to_hex(peer.bytes)) << peer.id;
            continue;
        }
        // A parameter field after the control byte of a kind without information is not kept:
        // the header comes back as it was, the rest goes.
        EXPECT_EQ(to_hex(std::span(*encoded).subspan(3, header_size(frame) - 2)),
                  to_hex(std::span(peer.bytes).subspan(3, header_size(frame) - 2)))
            << peer.id;
        EXPECT_EQ(encoded->size(), header_size(frame) + 4) << peer.id;
    }
}

TEST(HdlcPeerVectors, BadFramesFailAndLeaveNoFrameBehind) {
    // What each bad frame is refused with; for the stuffed frame, its length field counts the
    // unstuffed bytes, so the last stuffed bytes are left over and dropped as noise.
    const std::map<std::string, std::string> expected = {
        {"jdlms-snrm-4byte-e650-badlen", "Mismatched FCS [Expected=39920, Found=58238]"},
        {"epri-bad-packet-3byte-addr", "Invalid source address"},
        {"amshan-iframe-empty-info", "Not enough bytes for header"},
        {"amshan-stuffed-frame", "Mismatched FCS [Expected=21841, Found=23933]"},
        {"ws-iframe-aarq-lls-badfcs", "Mismatched FCS [Expected=39401, Found=3035]"},
        {"forum-28721-frmr-badfcs", "Mismatched FCS [Expected=50700, Found=50694]"},
    };
    std::map<std::string, std::string> failures;
    for (const PeerFrame& peer : peer_hdlc_frames()) {
        if (peer.crc_ok && !kRefusedDespiteGoodCrc.count(peer.id)) continue;
        ByteBuffer receive(peer.bytes);
        Result<std::optional<HdlcFrame>> decoded = decode_hdlc_frame(receive);
        if (peer.id == kLengthOneTooLong) {
            ASSERT_TRUE(decoded.has_value() && !decoded->has_value());
            EXPECT_EQ(to_hex(receive.view()), to_hex(peer.bytes));
            receive.push_back(0x7E);  // the next frame's flag completes the claimed length
            decoded = decode_hdlc_frame(receive);
        }
        ASSERT_FALSE(decoded.has_value()) << peer.id;
        failures[peer.id] = decoded.error().message();
        for (;;) {
            Result<std::optional<HdlcFrame>> rest = decode_hdlc_frame(receive);
            ASSERT_TRUE(rest.has_value()) << peer.id;
            if (!rest->has_value()) break;
            ADD_FAILURE() << peer.id << " left a frame behind";
        }
        EXPECT_LE(receive.size(), 1u) << peer.id;
    }
    EXPECT_EQ(failures, expected);
}

// All good frames back to back, fed in chunks of every size from 1 to 40 bytes: the same
// frames come out, in order, whatever the chunking.
TEST(HdlcPeerVectors, ChunkedStreamYieldsTheSameFrames) {
    Bytes stream;
    std::vector<HdlcFrame> expected;
    for (const PeerFrame& peer : peer_hdlc_frames()) {
        if (!peer.crc_ok || kRefusedDespiteGoodCrc.count(peer.id)) continue;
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
