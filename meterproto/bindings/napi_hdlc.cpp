/*
 * Gives scripts HDLC addresses and read access to HDLC frames by wrapping the core's values in
 * native objects. Neither class can be constructed directly: addresses come from the static
 * factories, from a frame's getters or from hdlc_address_to_js, while frames come from HdlcCodec
 * or hdlc_frame_to_js. The methods take their objects as const and only read them. A getter for
 * something that the frame's kind lacks fails instead of returning a default, so a script should
 * look at getFrameType first.
 */
#include "bindings/napi_hdlc.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace meterproto::bindings {

using napi::JsError;
using napi::JsResult;

namespace {

JsResult<NapiHdlcAddress> create_one_byte_address(uint32_t value) {
    // The value arrives as 32 bits and is checked before it is narrowed. Without this check the
    // cast below would turn 300 into 44, a different address.
    if (value > hdlc::kMaxOneByteAddress) {
        return JsError::unknown("Can't create one byte address with the given value");
    }
    return NapiHdlcAddress{hdlc::HdlcAddress::one_byte(static_cast<uint8_t>(value))};
}

JsResult<NapiHdlcAddress> create_two_bytes_address(uint32_t value) {
    // The same order matters here: narrowed unchecked, 65537 would become address 1.
    if (value > hdlc::kMaxTwoBytesAddress) {
        return JsError::unknown("Can't create two bytes address with the given value");
    }
    return NapiHdlcAddress{hdlc::HdlcAddress::two_bytes(static_cast<uint16_t>(value))};
}

JsResult<NapiHdlcAddress> create_four_bytes_address(uint32_t value) {
    if (value > hdlc::kMaxFourBytesAddress) {
        return JsError::unknown("Can't create four bytes address with the given value");
    }
    return NapiHdlcAddress{hdlc::HdlcAddress::four_bytes(value)};
}

// The core chooses the size and its own error is passed on, whereas the factories with a fixed
// size report texts of their own.
Result<NapiHdlcAddress> create_auto_size_address(uint32_t value) {
    auto address = hdlc::hdlc_address_auto_size(value);
    if (!address) {
        return std::move(address).error();
    }
    return NapiHdlcAddress{*address};
}

bool is_equal(const NapiHdlcAddress& self, const NapiHdlcAddress& other) {
    return hdlc::hdlc_addresses_equal(self.address, other.address);
}

// Gives the number only; scripts can't read the address's size from this class.
uint32_t raw_value(const NapiHdlcAddress& self) {
    return self.address.value;
}

// Each call wraps a copy of the address, so scripts should compare results with isEqual, not by
// object identity.
NapiHdlcAddress get_dst_address(const NapiHdlcFrame& self) {
    return {self.frame.destination};
}

NapiHdlcAddress get_src_address(const NapiHdlcFrame& self) {
    return {self.frame.source};
}

uint32_t get_frame_type(const NapiHdlcFrame& self) {
    return static_cast<uint32_t>(hdlc::frame_kind_of(self.frame));
}

JsResult<uint8_t> get_recv_seq(const NapiHdlcFrame& self) {
    std::optional<uint8_t> sequence = hdlc::receive_sequence(self.frame);
    // Absence is an error because every number, 0 included, could be a real sequence number. In
    // HDLC, information, receive-ready and receive-not-ready frames carry this one.
    if (!sequence) {
        return JsError::unknown("This frame doesn't include receiver sequence");
    }
    return *sequence;
}

JsResult<uint8_t> get_send_seq(const NapiHdlcFrame& self) {
    std::optional<uint8_t> sequence = hdlc::send_sequence(self.frame);
    // In HDLC only information frames carry a send sequence, so this fails for more kinds than
    // getRecvSeq does.
    if (!sequence) {
        return JsError::unknown("This frame doesn't include send sequence");
    }
    return *sequence;
}

// The span points into the frame's own bytes, so it must be used while the frame is alive.
JsResult<std::span<const uint8_t>> get_pdu(const NapiHdlcFrame& self) {
    const Bytes* information = hdlc::information(self.frame);
    // Null means that this kind of frame has no information field. A field that is present but
    // empty gives an empty span, not an error.
    if (!information) {
        return JsError::unknown("Trying to extract data from void frame type");
    }
    return std::span<const uint8_t>(*information);
}

bool is_segmented(const NapiHdlcFrame& self) {
    return self.frame.segmented;
}

const napi::Registration kHdlcAddressClass{
    3, napi::class_record<NapiHdlcAddress>({
           napi::factory_only_constructor<"Can't construct HdlcAddress directly">(),
           napi::static_method<&create_auto_size_address>("createAutoSizeAddress"),
           napi::static_method<&create_four_bytes_address>("createFourBytesAddress"),
           napi::static_method<&create_one_byte_address>("createOneByteAddress"),
           napi::static_method<&create_two_bytes_address>("createTwoBytesAddress"),
           napi::instance_method<&is_equal>("isEqual"),
           napi::instance_method<&raw_value>("rawValue"),
       })};

const napi::Registration kHdlcFrameClass{
    8, napi::class_record<NapiHdlcFrame>({
           napi::factory_only_constructor<"Can't construct HdlcFrame directly">(),
           napi::instance_method<&get_dst_address>("getDstAddress"),
           napi::instance_method<&get_frame_type>("getFrameType"),
           napi::instance_method<&get_pdu>("getPdu"),
           napi::instance_method<&get_recv_seq>("getRecvSeq"),
           napi::instance_method<&get_send_seq>("getSendSeq"),
           napi::instance_method<&get_src_address>("getSrcAddress"),
           napi::instance_method<&is_segmented>("isSegmented"),
       })};

}  // namespace

JsResult<napi_value> hdlc_address_to_js(napi_env env, const hdlc::HdlcAddress& address) {
    return napi::create_instance(env, NapiHdlcAddress{address});
}

// Takes the frame by value and moves it on, so a caller that moves its frame in avoids copying the
// information bytes.
JsResult<napi_value> hdlc_frame_to_js(napi_env env, hdlc::HdlcFrame frame) {
    return napi::create_instance(env, NapiHdlcFrame{std::move(frame)});
}

JsResult<hdlc::HdlcAddress> hdlc_address_from_js(napi_env env, napi_value value) {
    auto native = napi::unwrap<NapiHdlcAddress>(env, value);
    if (!native) {
        return std::move(native).error();
    }
    // The result holds a pointer to the native object. The address is copied out, so it doesn't
    // depend on the JavaScript object staying alive.
    return (*native)->address;
}

}  // namespace meterproto::bindings
