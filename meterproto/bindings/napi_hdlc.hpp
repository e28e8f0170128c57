// The JavaScript classes HdlcAddress and HdlcFrame: native objects and the conversions that the
// HdlcCodec class uses too.
#pragma once

#include "bindings/napi/framework.hpp"
#include "hdlc/lib.hpp"

namespace meterproto::bindings {

struct NapiHdlcAddress {
    hdlc::HdlcAddress address;
};

struct NapiHdlcFrame {
    hdlc::HdlcFrame frame;
};

}  // namespace meterproto::bindings

METERPROTO_NAPI_CLASS(meterproto::bindings::NapiHdlcAddress, "HdlcAddress");
METERPROTO_NAPI_CLASS(meterproto::bindings::NapiHdlcFrame, "HdlcFrame");

namespace meterproto::bindings {

// A new HdlcAddress instance holding a copy of the address.
napi::JsResult<napi_value> hdlc_address_to_js(napi_env env, const hdlc::HdlcAddress& address);
// A new HdlcFrame instance that owns the frame.
napi::JsResult<napi_value> hdlc_frame_to_js(napi_env env, hdlc::HdlcFrame frame);
// The address held by an HdlcAddress instance.
napi::JsResult<hdlc::HdlcAddress> hdlc_address_from_js(napi_env env, napi_value value);

}  // namespace meterproto::bindings
