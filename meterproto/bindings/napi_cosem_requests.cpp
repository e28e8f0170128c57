#include "bindings/napi_cosem.hpp"

namespace meterproto::bindings::cosem_codec {

napi::JsResult<NapiCosemPdu> aarq_pdu(napi_env, NapiCosemCodec&, uint8_t, bool, bool, napi_value,
                                      uint32_t, bool, uint8_t, uint16_t) {
    return napi::JsError::unknown("Not implemented");
}

napi::JsResult<Bytes> encode(NapiCosemCodec&, const NapiCosemPdu&) {
    return napi::JsError::unknown("Not implemented");
}

napi::JsResult<NapiCosemPdu> get_request_pdu(napi_env, NapiCosemCodec&, napi_value) {
    return napi::JsError::unknown("Not implemented");
}

napi::JsResult<NapiCosemPdu> read_req_pdu(napi_env, NapiCosemCodec&, napi_value) {
    return napi::JsError::unknown("Not implemented");
}

napi::JsResult<NapiCosemPdu> read_request_pdu_from_parameterized_access(napi_env, NapiCosemCodec&,
                                                                        napi_value) {
    return napi::JsError::unknown("Not implemented");
}

}  // namespace meterproto::bindings::cosem_codec
