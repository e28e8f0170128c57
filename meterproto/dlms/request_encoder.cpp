/*
 * Turns a request PDU into the bytes to send: encode_cosem_pdu starts a buffer with the LLC
 * header, and append_apdu adds the body for the kind it finds. An AARQ is handed over whole to
 * encode_aarq, while GET and read requests get their tag byte here and then a RequestWriter
 * overload chosen by std::visit. Every step appends to that one buffer, so the order of calls is
 * the order on the wire. A failure part way leaves bytes behind in it, which encode_cosem_pdu
 * discards by returning only the error.
 */
#include "dlms/request_encoder.hpp"

#include <string>
#include <variant>

#include "dlms/aarq.hpp"

namespace meterproto::dlms {

namespace {

constexpr uint8_t kGetRequestTag = 0xC0;
constexpr uint8_t kReadRequestTag = 0x05;
constexpr uint8_t kVariableNameChoice = 0x02;
constexpr uint8_t kParameterizedAccessChoice = 0x04;

// Read requests write their count as a single plain byte, which can hold no more than this.
constexpr size_t kMaxListCount = 255;

// Writes a presence flag first: a lone 0x00 without a selection, else 0x01, the selector and the
// encoded parameters.
Result<void> append_selection(const std::optional<SelectiveAccessDescriptor>& selection,
                              ByteBuffer& output) {
    if (!selection) {
        output.push_back(0x00);
        return ok();
    }
    output.push_back(0x01);
    output.push_back(selection->access_selector);
    return encode_dlms_data(selection->access_parameters, output);
}

// The count of a with-list request is written like an A-XDR array's element count.
Result<void> append_list_count(size_t count, ByteBuffer& output) {
    // Must precede the narrowing cast below, which would turn a count of 65537 into 1.
    if (count > kMaxListCount) return ErrorReport(kOutOfRangeConversion);
    // From 128 up the count takes two bytes: 200 becomes 0x81 0xC8.
    append_axdr_length(static_cast<uint16_t>(count), output);
    return ok();
}

// Writes what follows the APDU tag, so the tag must already be in the buffer.
class RequestWriter {
  public:
    explicit RequestWriter(ByteBuffer& out) : out_(out) {}

    Result<void> operator()(const GetRequestNormal& request) {
        out_.push_back(0x01);
        out_.push_back(request.invoke_id_and_priority);
        return descriptor_with_selection(request.attribute_descriptor, request.access_selection);
    }

    Result<void> operator()(const GetRequestNext& request) {
        out_.push_back(0x02);
        out_.push_back(request.invoke_id_and_priority);
        out_.append_u32_be(request.block_number);
        return ok();
    }

    Result<void> operator()(const GetRequestWithList& request) {
        out_.push_back(0x03);
        out_.push_back(request.invoke_id_and_priority);
        const auto& list = request.attribute_descriptor_list;
        // An empty list passes and is written as a count of 0.
        if (Result<void> counted = append_list_count(list.size(), out_); !counted) return counted;
        for (const CosemAttributeDescriptorWithSelection& item : list) {
            Result<void> written =
                descriptor_with_selection(item.attribute_descriptor, item.access_selection);
            if (!written) return written;
        }
        return ok();
    }

    Result<void> operator()(const std::vector<VariableAccess>& variables) {
        if (variables.size() > kMaxListCount) {
            return ErrorReport("Unable to read more than 255 variables [Found=" +
                               std::to_string(variables.size()) + "]");
        }
        // Unlike the GET list count, this has no length prefix: 200 variables give the single byte
        // 0xC8.
        out_.push_back(static_cast<uint8_t>(variables.size()));
        for (const VariableAccess& variable : variables) {
            out_.push_back(kVariableNameChoice);
            out_.append_u16_be(variable_name_on_wire(variable));
        }
        return ok();
    }

    Result<void> operator()(const ParameterizedAccess& access) {
        out_.push_back(0x01);  // a count of one access
        out_.push_back(kParameterizedAccessChoice);
        out_.append_u16_be(variable_name_on_wire(access.variable_name));
        out_.push_back(access.selector);
        return encode_dlms_data(access.parameter, out_);
    }

  private:
    Result<void> descriptor_with_selection(
        const CosemAttributeDescriptor& descriptor,
        const std::optional<SelectiveAccessDescriptor>& selection) {
        append_attribute_descriptor(descriptor, out_);
        return append_selection(selection, out_);
    }

    // Held by reference, so what a temporary writer appends lands in the caller's buffer.
    ByteBuffer& out_;
};

Result<void> append_apdu(const CosemPdu& pdu, ByteBuffer& out) {
    if (const auto* aarq = pdu.get_if<pdu::Aarq>()) return encode_aarq(aarq->payload, out);
    if (const auto* get = pdu.get_if<pdu::GetRequest>()) {
        out.push_back(kGetRequestTag);
        return std::visit(RequestWriter(out), get->payload.request);
    }
    if (const auto* read = pdu.get_if<pdu::ReadRequest>()) {
        out.push_back(kReadRequestTag);
        return std::visit(RequestWriter(out), read->payload.access);
    }
    // The wording names AARQ and ReadRequest only, although GET requests are accepted too, and
    // has no closing bracket: scripts match on it as it stands.
    return ErrorReport(
        "Error, invalid pdu request received,[Expected: AARQ, ReadRequest; Received: " +
        to_debug_string(pdu));
}

}  // namespace

uint16_t variable_name_on_wire(const VariableAccess& access) {
    // Index 2 gives offset 16, so base 0xFA00 becomes 0xFA10. The cast drops higher bits: index
    // 0x2000 gives 0x10000, which wraps to offset 0.
    const uint16_t offset =
        access.index < 0x8000 ? static_cast<uint16_t>(access.index * 8) : uint16_t{0x7FF8};
    // The sum is also cut to 16 bits: 0xFFF8 plus 16 yields 0x0008, with no error reported.
    return static_cast<uint16_t>(static_cast<uint16_t>(access.short_name) + offset);
}

void append_attribute_descriptor(const CosemAttributeDescriptor& descriptor, ByteBuffer& output) {
    output.append_u16_be(descriptor.class_id);
    output.append(descriptor.instance_id);
    output.push_back(static_cast<uint8_t>(descriptor.attribute_id));
}

Result<Bytes> encode_cosem_pdu(const CosemPdu& pdu) {
    ByteBuffer out;
    out.append(kRequestLlcHeader);
    if (Result<void> written = append_apdu(pdu, out); !written) return std::move(written).error();
    return out.take();
}

}  // namespace meterproto::dlms
