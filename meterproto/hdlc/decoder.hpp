// Takes HDLC frames (format type 3) from the front of a receive buffer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/byte_buffer.hpp"
#include "core/error_report.hpp"
#include "hdlc/frame.hpp"

namespace meterproto::hdlc {

// At most one frame per call: a frame, nullopt while more bytes are needed (never an error),
// or the report of a malformed frame. Noise before a frame start is dropped. Once 14 bytes of
// an incomplete frame are present its header is checked; a bad header drops only the opening
// flag. A complete frame's flag and length bytes are consumed whatever the outcome; its closing
// flag stays for the next call, which may share it as the next frame's opening flag.
Result<std::optional<HdlcFrame>> decode_hdlc_frame(ByteBuffer& receive);

// The header check of an incomplete frame, on the bytes after the opening flag (at least 13).
Result<void> check_hdlc_header(std::span<const uint8_t> after_flag);

}  // namespace meterproto::hdlc
