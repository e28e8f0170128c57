// Arbitrary bytes through the receive buffer in chunks of varying size, as a transport would
// deliver them. Every frame that comes out must re-encode to a frame that decodes to itself.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_checks.hpp"
#include "hdlc/lib.hpp"

namespace {

using meterproto::ByteBuffer;
using meterproto::Bytes;
using meterproto::fuzzing::require;
using meterproto::hdlc::decode_hdlc_frame;
using meterproto::hdlc::encode_hdlc_frame;
using meterproto::hdlc::fcs16;
using meterproto::hdlc::HdlcFrame;

void check_re_encodes(const HdlcFrame& frame) {
    ByteBuffer output;
    meterproto::Result<Bytes> encoded = encode_hdlc_frame(frame, output);
    require(encoded.has_value());
    require(output.empty());
    ByteBuffer again(*encoded);
    meterproto::Result<std::optional<HdlcFrame>> back = decode_hdlc_frame(again);
    require(back.has_value() && back->has_value());
    require(**back == frame);
    require(again.size() == 1);  // the closing flag
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> input(data, size);
    // The chunk sizes follow from the input itself, so that seeds stay plain frames.
    uint32_t state = 0x9E3779B9u ^ fcs16(input) ^ static_cast<uint32_t>(size);
    ByteBuffer receive;
    size_t buffered = 0;
    for (size_t at = 0; at < size;) {
        state = state * 1664525u + 1013904223u;
        const size_t chunk = std::min<size_t>(size - at, 1 + (state >> 24) % 64);
        receive.append(input.subspan(at, chunk));
        at += chunk;
        buffered += chunk;
        for (;;) {
            const size_t before = receive.size();
            meterproto::Result<std::optional<HdlcFrame>> outcome = decode_hdlc_frame(receive);
            require(receive.size() <= before);
            if (outcome.has_value() && !outcome->has_value()) break;
            require(receive.size() < before);  // a frame or an error always consumes
            if (outcome.has_value()) check_re_encodes(**outcome);
        }
        require(receive.size() <= buffered);
    }
    return 0;
}
