// The JavaScript classes CosemCodec and CosemPduType: their native objects, and the bodies of
// every CosemCodec method. The bodies live in three files by concern: napi_cosem.cpp (the class
// registration, the constructor and the data methods), napi_cosem_requests.cpp (the request
// builders and encode) and napi_cosem_decode.cpp (decode of a received APDU).
#pragma once

#include "bindings/codec_buffers.hpp"
#include "bindings/napi/framework.hpp"
#include "dlms/cosem_pdu.hpp"

namespace meterproto::bindings {

struct NapiCosemCodec {
    CodecBuffers buffers;
};

// Owns one PDU from its creation on; nothing changes it afterwards.
struct NapiCosemPdu {
    dlms::CosemPdu pdu;
};

}  // namespace meterproto::bindings

METERPROTO_NAPI_CLASS(meterproto::bindings::NapiCosemCodec, "CosemCodec");
METERPROTO_NAPI_CLASS(meterproto::bindings::NapiCosemPdu, "CosemPduType");

// Arguments of an own class that is not declared here come as napi_value; the body unwraps them
// with napi::unwrap<T>, which gives the same messages as a typed parameter.
namespace meterproto::bindings::cosem_codec {

// napi_cosem.cpp

// The constructor shared with HdlcCodec: both buffers empty.
NapiCosemCodec make_cosem_codec();
// Static: the A-XDR encoding of the value held by a DlmsData instance.
napi::JsResult<Bytes> encode_data(napi_env env, napi_value data);
// The first A-XDR value of the bytes as a plain object {type, value}.
napi::JsResult<napi_value> decode_data(napi_env env, NapiCosemCodec& self, napi::BufferView data);

// napi_cosem_requests.cpp

// `authentication` is read by the AARQ builder, after every other argument has been converted.
napi::JsResult<NapiCosemPdu> aarq_pdu(napi_env env, NapiCosemCodec& self, uint8_t protocol_version,
                                      bool use_logical_name, bool ciphered,
                                      napi_value authentication, uint32_t conformance,
                                      bool response_allowed, uint8_t quality_of_service,
                                      uint16_t max_pdu_size);
napi::JsResult<Bytes> encode(NapiCosemCodec& self, const NapiCosemPdu& pdu);
// `parameters`: a GetRequestParameters instance.
napi::JsResult<NapiCosemPdu> get_request_pdu(napi_env env, NapiCosemCodec& self,
                                             napi_value parameters);
// `variables`: an array of VariableAccess instances.
napi::JsResult<NapiCosemPdu> read_req_pdu(napi_env env, NapiCosemCodec& self, napi_value variables);
// `access`: a ParameterizedAccess instance.
napi::JsResult<NapiCosemPdu> read_request_pdu_from_parameterized_access(napi_env env,
                                                                        NapiCosemCodec& self,
                                                                        napi_value access);

// napi_cosem_decode.cpp

napi::JsResult<NapiCosemPdu> decode(NapiCosemCodec& self, napi::BufferView data);

}  // namespace meterproto::bindings::cosem_codec
