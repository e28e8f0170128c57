// HDLC frame kinds, the frame record, the control byte in both directions and the builders of
// the frames a DLMS client sends.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <variant>

#include "core/byte_buffer.hpp"
#include "core/error_report.hpp"
#include "hdlc/address.hpp"

namespace meterproto::hdlc {

// The numbers are what JavaScript sees.
enum class ControlFrameTypes : uint8_t {
    Information = 0,
    ReceiveReady = 1,
    ReceiveNotReady = 2,
    Snrm = 3,
    Disconnect = 4,
    UnnumberedAck = 5,
    UnnumberedAckWithInformation = 6,
    DisconnectedMode = 7,
    FrameRejected = 8,
    UnnumberedInformation = 9,
};

// The fields each kind carries. Sequence numbers are 0 to 7.
namespace frame_kind {
struct Information {
    bool poll_final = true;
    uint8_t receive_sequence = 0;
    uint8_t send_sequence = 0;
    Bytes information;
    bool operator==(const Information&) const = default;
};
template <int Tag>
struct Supervisory {
    bool poll_final = true;
    uint8_t receive_sequence = 0;
    bool operator==(const Supervisory&) const = default;
};
template <int Tag>
struct Unnumbered {
    bool poll_final = true;
    bool operator==(const Unnumbered&) const = default;
};
template <int Tag>
struct UnnumberedWithInformation {
    bool poll_final = true;
    Bytes information;
    bool operator==(const UnnumberedWithInformation&) const = default;
};

using ReceiveReady = Supervisory<1>;
using ReceiveNotReady = Supervisory<2>;
using Snrm = Unnumbered<3>;
using Disconnect = Unnumbered<4>;
using UnnumberedAck = Unnumbered<5>;
using UnnumberedAckWithInformation = UnnumberedWithInformation<6>;
using DisconnectedMode = Unnumbered<7>;
using FrameRejected = UnnumberedWithInformation<8>;
using UnnumberedInformation = UnnumberedWithInformation<9>;
}  // namespace frame_kind

// Keyed by ControlFrameTypes: the variant index is the kind's number.
using HdlcFrameType =
    std::variant<frame_kind::Information, frame_kind::ReceiveReady, frame_kind::ReceiveNotReady,
                 frame_kind::Snrm, frame_kind::Disconnect, frame_kind::UnnumberedAck,
                 frame_kind::UnnumberedAckWithInformation, frame_kind::DisconnectedMode,
                 frame_kind::FrameRejected, frame_kind::UnnumberedInformation>;

// One frame. Check sequences and length exist only on the wire.
struct HdlcFrame {
    HdlcAddress destination;
    HdlcAddress source;
    HdlcFrameType frame_type;
    bool segmented = false;

    bool operator==(const HdlcFrame&) const = default;
};

ControlFrameTypes frame_kind_of(const HdlcFrame& frame);
bool poll_final(const HdlcFrame& frame);
// N(R) of Information, ReceiveReady and ReceiveNotReady; nullopt for the other kinds.
std::optional<uint8_t> receive_sequence(const HdlcFrame& frame);
// N(S) of Information; nullopt for the other kinds.
std::optional<uint8_t> send_sequence(const HdlcFrame& frame);
// The information field of the four kinds that carry one (possibly empty); nullptr otherwise.
const Bytes* information(const HdlcFrame& frame);
// Whether the kind carries an HCS and an information field on the wire.
bool carries_information(ControlFrameTypes kind);

// What a received control byte says. A 0x63 byte (with or without P/F) comes out as
// UnnumberedAck: only the frame length tells whether it carries information.
struct ControlField {
    ControlFrameTypes kind = ControlFrameTypes::Information;
    bool poll_final = false;
    uint8_t receive_sequence = 0;  // Information, ReceiveReady, ReceiveNotReady
    uint8_t send_sequence = 0;     // Information
};

// nullopt for a control byte of no known kind.
std::optional<ControlField> frame_kind_from_control(uint8_t control);

// The control byte sent for a frame of this kind with its P/F and sequence numbers.
uint8_t control_byte(const HdlcFrameType& frame_type);

inline constexpr uint8_t kMaxSequence = 7;

// Frames a client sends: P/F = 1, not segmented. Sequence numbers of 8 or more fail with
// "Send sequence out of range [Max=7, Actual=<n>]" (checked first) or
// "Receive sequence out of range [Max=7, Actual=<n>]".
Result<HdlcFrame> build_information_frame(const HdlcAddress& destination, const HdlcAddress& source,
                                          std::span<const uint8_t> information,
                                          uint8_t send_sequence, uint8_t receive_sequence);
Result<HdlcFrame> build_receiver_ready_frame(const HdlcAddress& destination,
                                             const HdlcAddress& source, uint8_t receive_sequence);
Result<HdlcFrame> build_receiver_not_ready_frame(const HdlcAddress& destination,
                                                 const HdlcAddress& source,
                                                 uint8_t receive_sequence);
HdlcFrame build_snrm_frame(const HdlcAddress& destination, const HdlcAddress& source);
HdlcFrame build_disconnect_frame(const HdlcAddress& destination, const HdlcAddress& source);

}  // namespace meterproto::hdlc
