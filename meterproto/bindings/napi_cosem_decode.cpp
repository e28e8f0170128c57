#include "bindings/napi_cosem.hpp"

namespace meterproto::bindings::cosem_codec {

napi::JsResult<NapiCosemPdu> decode(NapiCosemCodec&, napi::BufferView) {
    return napi::JsError::unknown("Not implemented");
}

}  // namespace meterproto::bindings::cosem_codec
