// The HDLC check sequences (HCS over the header, FCS over the whole frame): CRC-16/X-25.
#pragma once

#include <cstdint>
#include <span>

#include "core/error_report.hpp"

namespace meterproto::hdlc {

// FCS-16: reflected polynomial 0x8408, initial 0xFFFF, complemented. Sent low byte first.
uint16_t fcs16(std::span<const uint8_t> bytes);
// The same value from the standard 256-entry table, one byte per step: the reference that fcs16
// is held to, and the rate it is compared with.
uint16_t fcs16_byte_at_a_time(std::span<const uint8_t> bytes);

// `received` is the two check bytes as they came, read big-endian. A mismatch fails with
// "Mismatched HCS [Expected=<e>, Found=<f>]" (or FCS), both values read the same way.
Result<void> check_hcs(uint16_t received, std::span<const uint8_t> covered,
                       SourceLocation location = SourceLocation::current());
Result<void> check_fcs(uint16_t received, std::span<const uint8_t> covered,
                       SourceLocation location = SourceLocation::current());

}  // namespace meterproto::hdlc
