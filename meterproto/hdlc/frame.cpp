/*
 * Translates between frame kinds and control bytes, reads single fields out of a frame's variant
 * and builds the frames a client sends. Both directions of the control byte share one table of
 * unnumbered codes, so a code changed there changes for sending and receiving alike. Casts from
 * variant index to enum tie the order of the variant's alternatives to the enum's numbers. The
 * builders check sequence ranges before they make a frame, while the control byte writer only
 * masks them.
 */
#include "hdlc/frame.hpp"

#include <string>
#include <type_traits>

namespace meterproto::hdlc {

namespace {

// Bit 4 holds P/F in every kind of control byte, so it can be read or cleared before the kind is
// known.
constexpr uint8_t kPollFinalBit = 0x10;

template <typename T>
constexpr bool kIsSupervisory =
    std::is_same_v<T, frame_kind::ReceiveReady> || std::is_same_v<T, frame_kind::ReceiveNotReady>;

uint8_t poll_final_bit(bool poll_final) {
    return poll_final ? kPollFinalBit : 0;
}

// Keeps an out-of-range number in a hand-made frame from spilling into neighbouring bits: 9 is
// sent as 1. Frames from the builders never need the mask.
uint8_t sequence_bits(uint8_t sequence) {
    return sequence & 0x07;
}

// The low bits of the control byte of the unnumbered kinds (P/F clear).
constexpr uint8_t unnumbered_code(ControlFrameTypes kind) {
    switch (kind) {
        case ControlFrameTypes::Snrm:
            return 0x83;
        case ControlFrameTypes::Disconnect:
            return 0x43;
        case ControlFrameTypes::UnnumberedAck:
        case ControlFrameTypes::UnnumberedAckWithInformation:
            return 0x63;
        case ControlFrameTypes::DisconnectedMode:
            return 0x0F;
        case ControlFrameTypes::FrameRejected:
            return 0x87;
        case ControlFrameTypes::UnnumberedInformation:
            return 0x03;
        // Information, RR and RNR have no fixed code; control_byte composes theirs from the
        // sequence numbers and does not come here for them.
        default:
            return 0;
    }
}

std::string sequence_out_of_range(const char* which, uint8_t actual) {
    return std::string(which) + " sequence out of range [Max=" + std::to_string(kMaxSequence) +
           ", Actual=" + std::to_string(actual) + "]";
}

// RR and RNR share their one check, the range of N(R).
template <typename Kind>
Result<HdlcFrame> build_supervisory_frame(const HdlcAddress& destination, const HdlcAddress& source,
                                          uint8_t receive_sequence,
                                          SourceLocation location = SourceLocation::current()) {
    if (receive_sequence > kMaxSequence) {
        return ErrorReport(sequence_out_of_range("Receive", receive_sequence), location);
    }
    // The kind's members are filled by position: P/F first, then N(R).
    return HdlcFrame{destination, source, Kind{true, receive_sequence}, false};
}

HdlcFrame client_frame(const HdlcAddress& destination, const HdlcAddress& source,
                       HdlcFrameType frame_type) {
    return HdlcFrame{destination, source, std::move(frame_type), false};
}

}  // namespace

ControlFrameTypes frame_kind_of(const HdlcFrame& frame) {
    // Holds only while the variant lists its alternatives in the order of the enum's numbers;
    // reordering either one alone would mislabel frames without a compile error.
    return static_cast<ControlFrameTypes>(frame.frame_type.index());
}

bool poll_final(const HdlcFrame& frame) {
    return std::visit([](const auto& kind) { return kind.poll_final; }, frame.frame_type);
}

std::optional<uint8_t> receive_sequence(const HdlcFrame& frame) {
    return std::visit(
        [](const auto& kind) -> std::optional<uint8_t> {
            using T = std::decay_t<decltype(kind)>;
            // The branch has to be decided at compile time, because the unnumbered kinds have no
            // receive_sequence member and an ordinary if would not compile for them.
            if constexpr (std::is_same_v<T, frame_kind::Information> || kIsSupervisory<T>) {
                return kind.receive_sequence;
            } else {
                return std::nullopt;
            }
        },
        frame.frame_type);
}

std::optional<uint8_t> send_sequence(const HdlcFrame& frame) {
    if (const auto* info = std::get_if<frame_kind::Information>(&frame.frame_type)) {
        return info->send_sequence;
    }
    return std::nullopt;
}

const Bytes* information(const HdlcFrame& frame) {
    return std::visit(
        [](const auto& kind) -> const Bytes* {
            // Picks the kinds by whether they have the member, so a new kind with an information
            // member is included by itself; carries_information has to be extended by hand. The
            // pointer refers into the frame and must not outlive it.
            if constexpr (requires { kind.information; }) {
                return &kind.information;
            } else {
                return nullptr;
            }
        },
        frame.frame_type);
}

bool carries_information(ControlFrameTypes kind) {
    switch (kind) {
        case ControlFrameTypes::Information:
        case ControlFrameTypes::UnnumberedAckWithInformation:
        case ControlFrameTypes::FrameRejected:
        case ControlFrameTypes::UnnumberedInformation:
            return true;
        // Plain UnnumberedAck lands here too, so a caller holding a received UA must first settle
        // from the length which of the two kinds it is.
        default:
            return false;
    }
}

std::optional<ControlField> frame_kind_from_control(uint8_t control) {
    ControlField field;
    field.poll_final = (control & kPollFinalBit) != 0;
    // A clear bit 0 alone marks an I-frame, so this test comes first. For example 0x74 gives N(R)
    // = 3, P/F set and N(S) = 2.
    if ((control & 0x01) == 0) {
        field.kind = ControlFrameTypes::Information;
        field.receive_sequence = control >> 5;
        field.send_sequence = (control >> 1) & 0x07;
        return field;
    }
    // The low four bits leave out P/F and N(R): 0x51 is RR and 0x55 is RNR, both with N(R) = 2 and
    // P/F set.
    if ((control & 0x0F) == 0x01 || (control & 0x0F) == 0x05) {
        field.kind = (control & 0x0F) == 0x01 ? ControlFrameTypes::ReceiveReady
                                              : ControlFrameTypes::ReceiveNotReady;
        field.receive_sequence = control >> 5;
        return field;
    }
    // 0x63 stands for both kinds of UA; the frame length tells them apart.
    constexpr ControlFrameTypes kUnnumberedKinds[] = {
        ControlFrameTypes::UnnumberedInformation,
        ControlFrameTypes::DisconnectedMode,
        ControlFrameTypes::Disconnect,
        ControlFrameTypes::UnnumberedAck,
        ControlFrameTypes::Snrm,
        ControlFrameTypes::FrameRejected,
    };
    for (const ControlFrameTypes kind : kUnnumberedKinds) {
        // P/F is cleared before comparing, so 0x93 and 0x83 both match SNRM.
        if (unnumbered_code(kind) == (control & ~kPollFinalBit)) {
            field.kind = kind;
            return field;
        }
    }
    return std::nullopt;
}

uint8_t control_byte(const HdlcFrameType& frame_type) {
    const auto kind = static_cast<ControlFrameTypes>(frame_type.index());
    return std::visit(
        [kind](const auto& fields) -> uint8_t {
            using T = std::decay_t<decltype(fields)>;
            const uint8_t pf = poll_final_bit(fields.poll_final);
            if constexpr (std::is_same_v<T, frame_kind::Information>) {
                // The inverse of the split in frame_kind_from_control: N(R) = 3, P/F set and N(S)
                // = 2 give 0x60 | 0x10 | 0x04 = 0x74.
                return static_cast<uint8_t>((sequence_bits(fields.receive_sequence) << 5) | pf |
                                            (sequence_bits(fields.send_sequence) << 1));
            } else if constexpr (kIsSupervisory<T>) {
                const uint8_t code = std::is_same_v<T, frame_kind::ReceiveReady> ? 0x01 : 0x05;
                return static_cast<uint8_t>((sequence_bits(fields.receive_sequence) << 5) | pf |
                                            code);
            } else {
                // Both UA kinds come out as 0x63, or 0x73 with P/F, so the byte alone does not
                // bring the kind back.
                return static_cast<uint8_t>(unnumbered_code(kind) | pf);
            }
        },
        frame_type);
}

Result<HdlcFrame> build_information_frame(const HdlcAddress& destination, const HdlcAddress& source,
                                          std::span<const uint8_t> information,
                                          uint8_t send_sequence, uint8_t receive_sequence) {
    if (send_sequence > kMaxSequence) {
        return ErrorReport(sequence_out_of_range("Send", send_sequence));
    }
    if (receive_sequence > kMaxSequence) {
        return ErrorReport(sequence_out_of_range("Receive", receive_sequence));
    }
    // The information bytes are copied, so the caller's span need not outlive this call. The kind
    // takes N(R) before N(S), the reverse of this function's parameters.
    return client_frame(destination, source,
                        frame_kind::Information{true, receive_sequence, send_sequence,
                                                Bytes(information.begin(), information.end())});
}

Result<HdlcFrame> build_receiver_ready_frame(const HdlcAddress& destination,
                                             const HdlcAddress& source, uint8_t receive_sequence) {
    return build_supervisory_frame<frame_kind::ReceiveReady>(destination, source, receive_sequence);
}

Result<HdlcFrame> build_receiver_not_ready_frame(const HdlcAddress& destination,
                                                 const HdlcAddress& source,
                                                 uint8_t receive_sequence) {
    return build_supervisory_frame<frame_kind::ReceiveNotReady>(destination, source,
                                                                receive_sequence);
}

// No sequence number can be out of range here, so the frame is returned without a Result. Its
// control byte is 0x93.
HdlcFrame build_snrm_frame(const HdlcAddress& destination, const HdlcAddress& source) {
    return client_frame(destination, source, frame_kind::Snrm{true});
}

HdlcFrame build_disconnect_frame(const HdlcAddress& destination, const HdlcAddress& source) {
    return client_frame(destination, source, frame_kind::Disconnect{true});
}

}  // namespace meterproto::hdlc
