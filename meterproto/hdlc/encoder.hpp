// Writes one HdlcFrame as the bytes of one HDLC frame (format type 3).
#pragma once

#include "core/byte_buffer.hpp"
#include "core/error_report.hpp"
#include "hdlc/frame.hpp"

namespace meterproto::hdlc {

// The largest frame length that the 11-bit length field holds.
inline constexpr size_t kMaxFrameLength = 2047;

// `output` is empty on entry and again on return; the frame is returned with both flags.
// Fails with "Packet too large [Max=2047, Found=<L>]" when the frame would not fit.
Result<Bytes> encode_hdlc_frame(const HdlcFrame& frame, ByteBuffer& output);

}  // namespace meterproto::hdlc
