// The JavaScript classes with which a script assembles a COSEM request: CosemAttributeDescriptor,
// GetRequestParameters, VariableAccess and ParameterizedAccess. Each native object is fixed when
// its instance is made; whatever one takes from another instance it copies.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "bindings/napi/framework.hpp"
#include "dlms/cosem_pdu.hpp"

namespace meterproto::bindings {

struct NapiCosemAttributeDescriptor {
    dlms::CosemAttributeDescriptor descriptor;
};

// Of kind Normal or Next: no JavaScript path builds a with-list request.
struct NapiGetRequestParameters {
    dlms::GetRequest request;
};

struct NapiVariableAccess {
    dlms::VariableAccess access;
};

struct NapiParameterizedAccess {
    dlms::ParameterizedAccess access;
};

}  // namespace meterproto::bindings

METERPROTO_NAPI_CLASS(meterproto::bindings::NapiCosemAttributeDescriptor,
                      "CosemAttributeDescriptor");
METERPROTO_NAPI_CLASS(meterproto::bindings::NapiGetRequestParameters, "GetRequestParameters");
METERPROTO_NAPI_CLASS(meterproto::bindings::NapiVariableAccess, "VariableAccess");
METERPROTO_NAPI_CLASS(meterproto::bindings::NapiParameterizedAccess, "ParameterizedAccess");

namespace meterproto::bindings {

// Reads the elements of a JavaScript array in index order with `read` (napi_value ->
// JsResult<T>); not an array, an element that cannot be fetched or one that `read` refuses ends
// the reading with that failure.
template <typename T, typename Read>
napi::JsResult<std::vector<T>> read_array_elements(napi_env env, napi_value array, Read read) {
    auto length = napi::read_array_length(env, array);
    if (!length) {
        return std::move(length).error();
    }
    std::vector<T> elements;
    elements.reserve(*length);
    for (uint32_t index = 0; index < *length; ++index) {
        auto element = napi::read_element(env, array, index);
        if (!element) {
            return std::move(element).error();
        }
        napi::JsResult<T> converted = read(*element);
        if (!converted) {
            return std::move(converted).error();
        }
        elements.push_back(std::move(converted).value());
    }
    return elements;
}

}  // namespace meterproto::bindings
