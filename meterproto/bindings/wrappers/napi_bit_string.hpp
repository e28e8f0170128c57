// The JavaScript class NapiBitString: a read-only handle on one BitString, through which a script
// tests single bits of the bit-string fields of an AARQ or AARE. Only the add-on makes instances.
#pragma once

#include "bindings/napi/framework.hpp"
#include "dlms/data_types/bit_string.hpp"

namespace meterproto::bindings {

struct NapiBitString {
    dlms::BitString bits;
};

}  // namespace meterproto::bindings

METERPROTO_NAPI_CLASS(meterproto::bindings::NapiBitString, "NapiBitString");

namespace meterproto::bindings {

// Sets a new NapiBitString instance owning `bits` as the property `name` of `object`. A failure to
// set the property carries the failing status and an empty message.
napi::JsResult<void> bit_string_to_js(napi_env env, napi_value object, const char* name,
                                      dlms::BitString bits);

}  // namespace meterproto::bindings
