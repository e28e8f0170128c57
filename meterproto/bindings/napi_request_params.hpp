// The JavaScript classes with which a script assembles a COSEM request: CosemAttributeDescriptor,
// GetRequestParameters, VariableAccess and ParameterizedAccess. Each native object is fixed when
// its instance is made; whatever one takes from another instance it copies.
#pragma once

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
