// The JavaScript class DlmsData, an opaque handle on one DLMS data value, and the plain-object
// form {type, value} in which decoded data reaches JavaScript and from which scripts build data.
#pragma once

#include "bindings/napi/framework.hpp"
#include "dlms/dlms_data.hpp"

namespace meterproto::bindings {

// Fixed at creation: nothing in JavaScript can read or change it.
struct NapiData {
    dlms::DlmsData value;
};

}  // namespace meterproto::bindings

METERPROTO_NAPI_CLASS(meterproto::bindings::NapiData, "DlmsData");

namespace meterproto::bindings {

// A new object {type, value} for the value (only read). BinaryCodedDesimal and ByRef have no
// such form ("Type not supported"), nor has a UInt64 of 2^63 or more ("Invalid value").
napi::JsResult<napi_value> dlms_data_to_js_object(napi_env env, const dlms::DlmsData& value);

// The value that an object {type, value} describes; nested lists are read to any depth up to
// dlms::kMaxNestingDepth, so an array that contains itself ends in an error too.
napi::JsResult<dlms::DlmsData> dlms_data_from_js_object(napi_env env, napi_value object);

// A new DlmsData instance that owns the value.
napi::JsResult<napi_value> dlms_data_to_js(napi_env env, dlms::DlmsData value);

// The value held by a DlmsData instance, lent for the current call.
napi::JsResult<const dlms::DlmsData*> dlms_data_from_js(napi_env env, napi_value value);

}  // namespace meterproto::bindings
