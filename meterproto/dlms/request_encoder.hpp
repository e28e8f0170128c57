// Writes a request PDU as the bytes of an HDLC information field: the LLC header, then the APDU.
#pragma once

#include "core/byte_buffer.hpp"
#include "core/error_report.hpp"
#include "dlms/cosem_pdu.hpp"

namespace meterproto::dlms {

// LLC header of the DLMS HDLC profile: destination LSAP, source LSAP, quality.
inline constexpr uint8_t kRequestLlcHeader[] = {0xE6, 0xE6, 0x00};

// Encodes an Aarq, ReadRequest or GetRequest; any response kind is refused. On failure no bytes are
// returned, only the report.
Result<Bytes> encode_cosem_pdu(const CosemPdu& pdu);

// The two bytes that name a short-name variable on the wire: the base name plus eight times the
// attribute index, in 16-bit arithmetic; an index of 0x8000 or more counts as 0x0FFF.
uint16_t variable_name_on_wire(const VariableAccess& access);

// class_id, the instance id bytes with no length, attribute_id: as written in a GET request.
void append_attribute_descriptor(const CosemAttributeDescriptor& descriptor, ByteBuffer& output);

}  // namespace meterproto::dlms
