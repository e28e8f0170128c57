/*
 * Hands bit strings to scripts: bit_string_to_js moves one into a new class instance and sets that
 * instance as a property, and getBit then tests single bits of the string the instance owns.
 */
#include "bindings/wrappers/napi_bit_string.hpp"

#include <utility>

namespace meterproto::bindings {

using napi::JsError;
using napi::JsResult;

namespace {

// Bit 0 is the most significant bit of the first byte.
JsResult<bool> get_bit(const NapiBitString& self, uint32_t index) {
    const dlms::BitString& bits = self.bits;
    const size_t byte = index / 8;
    // num_bits and the data size are separate fields, so both must cover the index before the byte
    // is read.
    if (index >= bits.num_bits || byte >= bits.data.size()) {
        return JsError::generic_failure("index out of bounds");
    }
    // Index 10 reads byte 1 with the mask 0x80 >> 2 = 0x20.
    return (bits.data[byte] & (0x80u >> (index % 8))) != 0;
}

const napi::Registration kBitStringClass{
    9, napi::class_record<NapiBitString>({
           napi::factory_only_constructor<"Type can't be constructed directly",
                                          napi_generic_failure>(),
           napi::instance_method<&get_bit>("getBit"),
       })};

}  // namespace

JsResult<void> bit_string_to_js(napi_env env, napi_value object, const char* name,
                                dlms::BitString bits) {
    JsResult<napi_value> instance = napi::create_instance(env, NapiBitString{std::move(bits)});
    if (!instance) {
        return std::move(instance).error();
    }
    return napi::write_field_value(env, object, name, *instance);
}

}  // namespace meterproto::bindings
