/*
 * Turns one frame into wire bytes by appending its fields to the output buffer in wire order. The
 * length is computed and checked first, because the format field that carries it precedes the
 * other fields and a refused frame must leave the buffer untouched. Each check sequence is then
 * computed over the bytes appended so far.
 */
#include "hdlc/encoder.hpp"

#include <string>

#include "hdlc/check_sequence.hpp"
#include "hdlc/wire_format.hpp"

namespace meterproto::hdlc {

namespace {

void append_check_sequence(ByteBuffer& output, uint16_t check) {
    output.push_back(static_cast<uint8_t>(check));
    output.push_back(static_cast<uint8_t>(check >> 8));
}

// Everything after the opening flag written so far.
std::span<const uint8_t> after_flag(const ByteBuffer& output, size_t frame_start) {
    return output.view().subspan(frame_start + 1);
}

}  // namespace

Result<Bytes> encode_hdlc_frame(const HdlcFrame& frame, ByteBuffer& output) {
    const Bytes* info = information(frame);
    // Format field, addresses, control byte and FCS; HCS and information for the kinds with one.
    size_t length = kFormatSize + frame.destination.wire_size() + frame.source.wire_size() + 1 +
                    kCheckSequenceSize;
    // An empty information field still counts here and gets its HCS; only a null pointer leaves
    // both out.
    if (info != nullptr) length += kCheckSequenceSize + info->size();
    if (length > kMaxFrameLength) {
        return ErrorReport("Packet too large [Max=" + std::to_string(kMaxFrameLength) +
                           ", Found=" + std::to_string(length) + "]");
    }

    const size_t frame_start = output.size();
    output.reserve(length + 2);
    output.push_back(kFlag);
    // SNRM with two one-byte addresses has length 2 + 1 + 1 + 1 + 2 = 7, giving 0xA007. The limit
    // above keeps the length out of the segmentation bit.
    output.append_u16_be(
        static_cast<uint16_t>(kFormatType3 | (frame.segmented ? kSegmentationBit : 0) | length));
    encode_hdlc_address(frame.destination, output);
    encode_hdlc_address(frame.source, output);
    output.push_back(control_byte(frame.frame_type));
    if (info != nullptr) {
        append_check_sequence(output, fcs16(after_flag(output, frame_start)));
        output.append(*info);
    }
    // Covers the HCS and information as well, so it must come after them.
    append_check_sequence(output, fcs16(after_flag(output, frame_start)));
    output.push_back(kFlag);
    return output.take();
}

}  // namespace meterproto::hdlc
