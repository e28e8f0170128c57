#include "bindings/napi_cosem.hpp"
#include "dlms/response_decoder.hpp"

namespace meterproto::bindings::cosem_codec {

// The receive buffer is empty again whatever the outcome: one whole APDU per call.
napi::JsResult<NapiCosemPdu> decode(NapiCosemCodec& self, napi::BufferView data) {
    Result<dlms::CosemPdu> pdu =
        dlms::decode_cosem_response(self.buffers.receive_buffer, data.bytes());
    if (!pdu) {
        return napi::JsError::from_report(pdu.error());
    }
    return NapiCosemPdu{std::move(*pdu)};
}

}  // namespace meterproto::bindings::cosem_codec
