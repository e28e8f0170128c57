/*
 * Turns JavaScript arguments into request PDUs, and PDUs into bytes. Each builder first unwraps or
 * converts its argument, passes on the error if that fails, and otherwise wraps the values in a
 * NapiCosemPdu without using the codec. Encoding is a separate second step, which takes such a PDU
 * and is the only one here to touch the codec's encode buffer.
 */
#include <utility>

#include "bindings/napi_cosem.hpp"
#include "bindings/napi_dlms_settings.hpp"
#include "bindings/napi_request_params.hpp"
#include "dlms/aarq.hpp"
#include "dlms/request_encoder.hpp"

namespace meterproto::bindings::cosem_codec {

using napi::JsError;
using napi::JsResult;

// Every PDU made here holds copies: the argument instances stay as they were and can be used again.

JsResult<NapiCosemPdu> aarq_pdu(napi_env env, NapiCosemCodec&, uint8_t protocol_version,
                                bool use_logical_name, bool ciphered, napi_value authentication,
                                uint32_t conformance, bool response_allowed,
                                uint8_t quality_of_service, uint16_t max_pdu_size) {
    // Converted first, so an authentication object that can't be read ends the call before any
    // option is set.
    auto mechanism = authentication_from_js(env, authentication);
    if (!mechanism) {
        return std::move(mechanism).error();
    }
    dlms::AarqOptions options;
    options.protocol_version = protocol_version;
    options.use_logical_name = use_logical_name;
    options.ciphered = ciphered;
    options.authentication = std::move(mechanism).value();
    options.conformance = conformance;
    options.response_allowed = response_allowed;
    options.quality_of_service = quality_of_service;
    options.max_pdu_size = max_pdu_size;
    Result<dlms::AarqParameters> params = dlms::build_aarq(options);
    if (!params) {
        return JsError::from_report(params.error());
    }
    return NapiCosemPdu{dlms::pdu::Aarq{std::move(params).value()}};
}

JsResult<Bytes> encode(NapiCosemCodec& self, const NapiCosemPdu& pdu) {
    ByteBuffer& buffer = self.buffers.encode_buffer;
    // Drops whatever an earlier use may have left, so that the result holds this PDU alone. The
    // PDU is encoded in full before anything is appended, so a failed encoding leaves the buffer
    // empty.
    buffer.clear();
    Result<Bytes> encoded = dlms::encode_cosem_pdu(pdu.pdu);
    if (!encoded) {
        return JsError::from_report(encoded.error());
    }
    buffer.append(*encoded);
    return buffer.take();
}

JsResult<NapiCosemPdu> get_request_pdu(napi_env env, NapiCosemCodec&, napi_value parameters) {
    auto request = napi::unwrap<NapiGetRequestParameters>(env, parameters);
    if (!request) {
        return std::move(request).error();
    }
    return NapiCosemPdu{dlms::pdu::GetRequest{(*request)->request}};
}

JsResult<NapiCosemPdu> read_req_pdu(napi_env env, NapiCosemCodec&, napi_value variables) {
    // The lambda copies the access out of each VariableAccess instance. An element of another
    // class fails in unwrap, and then no PDU is made.
    auto accesses = napi::read_array<dlms::VariableAccess>(
        env, variables, [env](napi_value element) -> JsResult<dlms::VariableAccess> {
            auto variable = napi::unwrap<NapiVariableAccess>(env, element);
            if (!variable) {
                return std::move(variable).error();
            }
            return (*variable)->access;
        });
    if (!accesses) {
        return std::move(accesses).error();
    }
    return NapiCosemPdu{dlms::pdu::ReadRequest{{std::move(accesses).value()}}};
}

JsResult<NapiCosemPdu> read_request_pdu_from_parameterized_access(napi_env env, NapiCosemCodec&,
                                                                  napi_value access) {
    auto parameterized = napi::unwrap<NapiParameterizedAccess>(env, access);
    if (!parameterized) {
        return std::move(parameterized).error();
    }
    // The same kind of PDU as read_req_pdu makes, from one access instead of an array.
    return NapiCosemPdu{dlms::pdu::ReadRequest{{(*parameterized)->access}}};
}

}  // namespace meterproto::bindings::cosem_codec
