// Fixed bytes and bits of an HDLC frame of format type 3 on the wire.
#pragma once

#include <cstddef>
#include <cstdint>

namespace meterproto::hdlc {

inline constexpr uint8_t kFlag = 0x7E;
// Format field: type 3 in bits 15 to 12, segmentation in bit 11, frame length in bits 10 to 0.
inline constexpr uint16_t kFormatType3 = 0xA000;
inline constexpr uint16_t kSegmentationBit = 0x0800;
inline constexpr uint16_t kLengthMask = 0x07FF;
inline constexpr size_t kFormatSize = 2;
inline constexpr size_t kCheckSequenceSize = 2;

}  // namespace meterproto::hdlc
