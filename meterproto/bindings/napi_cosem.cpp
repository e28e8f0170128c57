#include "bindings/napi_cosem.hpp"

#include "bindings/axdr_plain_describer.hpp"
#include "bindings/napi_data.hpp"
#include "bindings/plain_object_builder.hpp"

namespace meterproto::bindings::cosem_codec {

NapiCosemCodec make_cosem_codec() {
    return NapiCosemCodec{make_codec_buffers()};
}

napi::JsResult<Bytes> encode_data(napi_env env, napi_value data) {
    auto value = dlms_data_from_js(env, data);
    if (!value) {
        return std::move(value).error();
    }
    ByteBuffer output;
    if (Result<void> written = dlms::encode_dlms_data(**value, output); !written) {
        return napi::JsError::from_report(written.error());
    }
    return output.take();
}

// The codec's own buffers stay untouched. Most data goes straight from its bytes to the plain
// objects; what that path declines is decoded to a DlmsData tree first, which gives the same
// objects where both can and everything else (failures, Unknown elements) where only it can.
// Nothing runs JavaScript before the description is done with the bytes, so they need no copy.
napi::JsResult<napi_value> decode_data(napi_env env, NapiCosemCodec&, napi::BufferView data) {
    AxdrPlainDescriber describer;
    if (describer.describe(data.bytes())) {
        return build_plain_objects(env, describer.description());
    }
    ByteBuffer input(data.bytes());
    Result<dlms::DlmsData> value = dlms::decode_dlms_data(input);
    if (!value) {
        return napi::JsError::from_report(value.error());
    }
    return dlms_data_to_js_object(env, *value);
}

namespace {

const napi::Registration kCosemCodecClass{
    24, napi::class_record<NapiCosemCodec>({
            napi::instance_method<&aarq_pdu>("aarqPdu"),
            napi::constructor<&make_cosem_codec>(),
            napi::instance_method<&decode>("decode"),
            napi::instance_method<&decode_data>("decodeData"),
            napi::instance_method<&encode>("encode"),
            napi::static_method<&encode_data>("encodeData"),
            napi::instance_method<&get_request_pdu>("getRequestPdu"),
            napi::instance_method<&read_req_pdu>("readReqPdu"),
            napi::instance_method<&read_request_pdu_from_parameterized_access>(
                "readRequestPduFromParameterizedAccess"),
        })};

}  // namespace

}  // namespace meterproto::bindings::cosem_codec
