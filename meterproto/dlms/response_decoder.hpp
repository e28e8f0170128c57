// Decoder of one received COSEM APDU behind the LLC header E6 E7 00: AARE, short-name
// ReadResponse, GET-Response normal and with data block.
#pragma once

#include <cstdint>
#include <span>

#include "core/byte_buffer.hpp"
#include "core/error_report.hpp"
#include "dlms/cosem_pdu.hpp"

namespace meterproto::dlms {

// The APDU tags that are recognised after the LLC header. Only the named ones are decoded; the
// other recognised tags are refused with "Unexpected command received".
enum class DlmsCommand : uint8_t {
    ReadResponse = 0x0C,
    Aarq = 0x60,
    Aare = 0x61,
    GetRequest = 0xC0,
    GetResponse = 0xC4,
};

// Any byte outside the table fails with "Unsupported Dlms Command: <byte in decimal>".
Result<DlmsCommand> dlms_command_from_u8(uint8_t byte);

// Appends `input` to `receive_buffer` and decodes exactly one APDU from it. The buffer is empty
// afterwards on every outcome: the call never waits for more bytes, so a response split over
// two calls fails in both.
Result<CosemPdu> decode_cosem_response(ByteBuffer& receive_buffer, std::span<const uint8_t> input);

}  // namespace meterproto::dlms
