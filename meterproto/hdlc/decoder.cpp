#include "hdlc/decoder.hpp"

#include <string>

#include "hdlc/check_sequence.hpp"
#include "hdlc/wire_format.hpp"

namespace meterproto::hdlc {

namespace {

// Flag, format field and the smallest header and FCS: too few to learn anything.
constexpr size_t kMinimumFrameBytes = 9;
// Flag and the largest header with its HCS: enough to check any header early.
constexpr size_t kHeaderCheckBytes = 14;

using DecodeOutcome = Result<std::optional<HdlcFrame>>;

uint16_t read_u16_be(std::span<const uint8_t> bytes) {
    return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

bool is_frame_start(std::span<const uint8_t> bytes, size_t i) {
    return bytes[i] == kFlag && (bytes[i + 1] & 0xF0) == (kFormatType3 >> 8);
}

// Addresses and control byte, read from the bytes after the format field.
struct FrameHeader {
    HdlcAddress destination;
    HdlcAddress source;
    uint8_t control = 0;
    // What the HCS covers: format field, both addresses and the control byte.
    size_t covered_size = 0;
};

// `after_format` ends where the header may end; `rest` is left at the byte after the control.
Result<FrameHeader> read_header(std::span<const uint8_t> after_format,
                                std::span<const uint8_t>& rest) {
    rest = after_format;
    Result<HdlcAddress> destination = decode_hdlc_address(rest);
    if (!destination) {
        return ErrorReport("Invalid destination address", std::move(destination).error());
    }
    Result<HdlcAddress> source = decode_hdlc_address(rest);
    if (!source) return ErrorReport("Invalid source address", std::move(source).error());
    if (rest.empty()) return ErrorReport("Not enough bytes for header");
    FrameHeader header{*destination, *source, rest.front(),
                       kFormatSize + destination->wire_size() + source->wire_size() + 1};
    rest = rest.subspan(1);
    return header;
}

// The HCS that follows the control byte, against the header it covers. `after_control` is left
// at the first byte of the information field.
Result<void> check_header_sequence(std::span<const uint8_t> from_format, const FrameHeader& header,
                                   std::span<const uint8_t>& after_control) {
    if (after_control.size() < kCheckSequenceSize) {
        return ErrorReport("Not enough bytes for header");
    }
    const uint16_t received = read_u16_be(after_control);
    after_control = after_control.subspan(kCheckSequenceSize);
    return check_hcs(received, from_format.first(header.covered_size));
}

// The kind's fields from its control byte and, for the kinds that carry one, its information.
HdlcFrameType frame_type_of(ControlFrameTypes kind, const ControlField& control, Bytes info) {
    const bool pf = control.poll_final;
    switch (kind) {
        case ControlFrameTypes::Information:
            return frame_kind::Information{pf, control.receive_sequence, control.send_sequence,
                                           std::move(info)};
        case ControlFrameTypes::ReceiveReady:
            return frame_kind::ReceiveReady{pf, control.receive_sequence};
        case ControlFrameTypes::ReceiveNotReady:
            return frame_kind::ReceiveNotReady{pf, control.receive_sequence};
        case ControlFrameTypes::Snrm:
            return frame_kind::Snrm{pf};
        case ControlFrameTypes::Disconnect:
            return frame_kind::Disconnect{pf};
        case ControlFrameTypes::UnnumberedAck:
            return frame_kind::UnnumberedAck{pf};
        case ControlFrameTypes::UnnumberedAckWithInformation:
            return frame_kind::UnnumberedAckWithInformation{pf, std::move(info)};
        case ControlFrameTypes::DisconnectedMode:
            return frame_kind::DisconnectedMode{pf};
        case ControlFrameTypes::FrameRejected:
            return frame_kind::FrameRejected{pf, std::move(info)};
        case ControlFrameTypes::UnnumberedInformation:
            return frame_kind::UnnumberedInformation{pf, std::move(info)};
    }
    return frame_kind::Snrm{pf};  // not reached: every kind is listed
}

// The L bytes between the flags of a complete frame: format field through FCS.
DecodeOutcome decode_complete_frame(std::span<const uint8_t> body) {
    const size_t length = body.size();
    if (length < kFormatSize) return ErrorReport("Not enough bytes for header");
    const uint16_t format = read_u16_be(body);

    const std::span<const uint8_t> covered = body.first(length - kCheckSequenceSize);
    if (Result<void> fcs = check_fcs(read_u16_be(body.last(kCheckSequenceSize)), covered); !fcs) {
        return std::move(fcs).error();
    }

    const std::span<const uint8_t> fields =
        length < kFormatSize + kCheckSequenceSize
            ? std::span<const uint8_t>{}
            : body.subspan(kFormatSize, length - kFormatSize - kCheckSequenceSize);
    std::span<const uint8_t> rest;
    Result<FrameHeader> header = read_header(fields, rest);
    if (!header) return std::move(header).error();

    const std::optional<ControlField> control = frame_kind_from_control(header->control);
    if (!control) return ErrorReport("Unknown control byte: " + std::to_string(header->control));

    ControlFrameTypes kind = control->kind;
    if (kind == ControlFrameTypes::UnnumberedAck && !rest.empty()) {
        kind = ControlFrameTypes::UnnumberedAckWithInformation;
    }
    Bytes info;
    // An HCS comes only with an information field: an I, UI or FRMR frame that ends at its
    // control byte has neither (a FRMR without its reason, the empty I-frame that closes a
    // segmented transfer).
    if (carries_information(kind) && !rest.empty()) {
        if (Result<void> hcs = check_header_sequence(body, *header, rest); !hcs) {
            return std::move(hcs).error();
        }
        info.assign(rest.begin(), rest.end());
    }
    // Kinds without information ignore whatever lies between control byte and FCS, such as
    // the parameter field a peer may append to SNRM or DISC.

    HdlcFrame frame{header->destination, header->source,
                    frame_type_of(kind, *control, std::move(info)),
                    (format & kSegmentationBit) != 0};
    return std::optional<HdlcFrame>(std::move(frame));
}

}  // namespace

Result<void> check_hdlc_header(std::span<const uint8_t> after_flag) {
    if (after_flag.size() < kFormatSize) return ErrorReport("Not enough bytes for header");
    std::span<const uint8_t> rest;
    Result<FrameHeader> header = read_header(after_flag.subspan(kFormatSize), rest);
    if (!header) return std::move(header).error();

    const std::optional<ControlField> control = frame_kind_from_control(header->control);
    if (!control) return ErrorReport("Unknown control byte");
    // A UA's HCS is checked only once the frame is complete: only then is it known to carry one.
    if (control->kind == ControlFrameTypes::UnnumberedAck || !carries_information(control->kind)) {
        return ok();
    }
    // The frame length tells whether an HCS can follow the control byte at all; where it leaves
    // no room for one (a frame without information), the two bytes there belong to the FCS.
    const size_t length = read_u16_be(after_flag) & kLengthMask;
    if (length < header->covered_size + 2 * kCheckSequenceSize) return ok();
    return check_header_sequence(after_flag, *header, rest);
}

Result<std::optional<HdlcFrame>> decode_hdlc_frame(ByteBuffer& receive) {
    const std::optional<HdlcFrame> nothing;
    if (receive.size() < 2) return nothing;

    std::span<const uint8_t> bytes = receive.view();
    size_t start = 0;
    while (start + 1 < bytes.size() && !is_frame_start(bytes, start)) ++start;
    if (start + 1 == bytes.size()) {
        // The last byte may be the flag of a frame whose format byte is still on its way.
        receive.advance(start);
        return nothing;
    }
    receive.advance(start);
    bytes = receive.view();

    if (bytes.size() < kMinimumFrameBytes) {
        receive.reserve(kMinimumFrameBytes);
        return nothing;
    }
    const size_t length = read_u16_be(bytes.subspan(1)) & kLengthMask;
    const size_t frame_size = length + 2;  // with both flags
    if (bytes.size() < frame_size) {
        if (bytes.size() < kHeaderCheckBytes) {
            receive.reserve(frame_size - bytes.size());
            return nothing;
        }
        if (Result<void> header = check_hdlc_header(bytes.subspan(1)); !header) {
            receive.advance(1);
            return std::move(header).error();
        }
        return nothing;
    }

    // The closing flag is left in place: it may open the next frame.
    DecodeOutcome outcome = decode_complete_frame(bytes.subspan(1, length));
    receive.advance(1 + length);
    return outcome;
}

}  // namespace meterproto::hdlc
