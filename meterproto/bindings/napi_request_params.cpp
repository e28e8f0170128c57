/*
 * Turns script arguments into the native parts of a COSEM read request. An attribute descriptor
 * names what to read, and the static factories combine it with the invoke byte, and optionally
 * with access parameters, into a GetRequestParameters. VariableAccess and ParameterizedAccess do
 * the same job for access by short name, the second being built from the first. Apart from the
 * descriptor's encodeToBuffer nothing is encoded here; the objects only carry values to the code
 * that sends them.
 */
#include "bindings/napi_request_params.hpp"

#include <utility>

#include "bindings/napi_data.hpp"
#include "dlms/request_encoder.hpp"

namespace meterproto::bindings {

using napi::JsResult;

namespace {

// The range descriptor: the only selective access that scripts can ask for.
constexpr uint8_t kRangeAccessSelector = 1;

// A plain 8-bit sum: invoke ids of 64 and more carry into the service-class and priority bits.
uint8_t invoke_id_and_priority(bool priority, bool service_class, uint8_t invoke_id) {
    // With priority and service class both set, invoke id 5 gives 0x80 + 0x40 + 5 = 0xC5. With
    // neither set it stays 5.
    return static_cast<uint8_t>((priority ? 0x80 : 0) + (service_class ? 0x40 : 0) + invoke_id);
}

// An array of numbers, each a u8; a Buffer is not an array.
JsResult<Bytes> read_byte_array(napi_env env, napi_value array) {
    return napi::read_array<uint8_t>(
        env, array, [env](napi_value element) { return napi::from_js<uint8_t>(env, element); });
}

// The instance id arrives as a raw JavaScript value because it is read as an array of numbers. A
// logical name has six of them, such as 1, 0, 1, 8, 0, 255, and they are kept in the order given.
JsResult<NapiCosemAttributeDescriptor> make_attribute_descriptor(napi_env env, uint16_t class_id,
                                                                 napi_value instance_id,
                                                                 int8_t attribute_id) {
    auto logical_name = read_byte_array(env, instance_id);
    if (!logical_name) {
        return std::move(logical_name).error();
    }
    // The inner braces fill the core's descriptor by position: class, logical name, attribute.
    return NapiCosemAttributeDescriptor{{class_id, std::move(logical_name).value(), attribute_id}};
}

// Writes the descriptor alone, without a request around it. Each call starts with a fresh buffer,
// so repeated calls don't add up.
Bytes encode_to_buffer(const NapiCosemAttributeDescriptor& self) {
    ByteBuffer out;
    dlms::append_attribute_descriptor(self.descriptor, out);
    return out.take();
}

// Asks for the next block of a long answer. In COSEM the block number is that of the block just
// received, and the invoke id has to match the request being continued.
NapiGetRequestParameters new_next_request(bool priority, bool service_class, uint8_t invoke_id,
                                          uint32_t block_number) {
    return {{dlms::GetRequestNext{invoke_id_and_priority(priority, service_class, invoke_id),
                                  block_number}}};
}

// The empty optional means no selective access: the whole attribute is requested.
NapiGetRequestParameters new_normal_request(bool priority, bool service_class, uint8_t invoke_id,
                                            const NapiCosemAttributeDescriptor& descriptor) {
    return {{dlms::GetRequestNormal{invoke_id_and_priority(priority, service_class, invoke_id),
                                    descriptor.descriptor, std::nullopt}}};
}

// Scripts supply only the parameters, since the selector is fixed. Those parameters must therefore
// already have the structure of a range descriptor; their shape is not checked here.
NapiGetRequestParameters new_normal_request_with_access_selector(
    bool priority, bool service_class, uint8_t invoke_id,
    const NapiCosemAttributeDescriptor& descriptor, const NapiData& access_parameters) {
    return {{dlms::GetRequestNormal{
        invoke_id_and_priority(priority, service_class, invoke_id), descriptor.descriptor,
        dlms::SelectiveAccessDescriptor{kRangeAccessSelector, access_parameters.value}}}};
}

// The short name is a signed 16-bit number, so names from 0x8000 up are written as negatives:
// 0xFA00 is 64000 - 65536 = -1536.
NapiVariableAccess make_variable_access(int16_t short_name, uint16_t index) {
    return {{short_name, index}};
}

// Here the script chooses the selector itself, unlike in the request with an access selector
// above.
NapiParameterizedAccess make_parameterized_access(const NapiVariableAccess& variable,
                                                  uint8_t selector, const NapiData& parameter) {
    return {{variable.access, selector, parameter.value}};
}

// The class has a constructor and no methods, so a script can only pass its instances on to other
// calls.
const napi::Registration kParameterizedAccessClass{
    5, napi::class_record<NapiParameterizedAccess>({
           napi::constructor<&make_parameterized_access>(),
       })};

const napi::Registration kCosemAttributeDescriptorClass{
    6, napi::class_record<NapiCosemAttributeDescriptor>({
           napi::constructor<&make_attribute_descriptor>(),
           napi::instance_method<&encode_to_buffer>("encodeToBuffer"),
       })};

const napi::Registration kVariableAccessClass{11, napi::class_record<NapiVariableAccess>({
                                                      napi::constructor<&make_variable_access>(),
                                                  })};

// Shares its constructor text with CosemPduType.
const napi::Registration kGetRequestParametersClass{
    12, napi::class_record<NapiGetRequestParameters>({
            napi::factory_only_constructor<"Can't construct CosemPdu directly">(),
            napi::static_method<&new_next_request>("newNextRequest"),
            napi::static_method<&new_normal_request>("newNormalRequest"),
            napi::static_method<&new_normal_request_with_access_selector>(
                "newNormalRequestWithAccessSelector"),
        })};

}  // namespace

}  // namespace meterproto::bindings
