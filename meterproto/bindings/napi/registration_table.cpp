// The registrations with an empty property list: each merges into its class's main registration
// (in the class's own file), and DlmsInterfaceType has no other. The steps place them in the
// module's registration order.

#include "bindings/napi/registry.hpp"

namespace meterproto::napi {

namespace {

const Registration kEmptyRegistrations[] = {
    {14, ClassRecord{"NapiCosemPdu", "CosemPduType", {}}},
    {15, ClassRecord{"NapiCosemAttributeDescriptor", "CosemAttributeDescriptor", {}}},
    {16, ClassRecord{"NapiDlmsInterfaceType", "DlmsInterfaceType", {}}},
    {17, ClassRecord{"NapiHdlcCodec", "HdlcCodec", {}}},
    {18, ClassRecord{"NapiHdlcAddress", "HdlcAddress", {}}},
    {19, ClassRecord{"NapiGetRequestParameters", "GetRequestParameters", {}}},
    {20, ClassRecord{"NapiData", "DlmsData", {}}},
    {21, ClassRecord{"NapiDlmsAuthentication", "DlmsAuthentication", {}}},
    {25, ClassRecord{"NapiParameterizedAccess", "ParameterizedAccess", {}}},
    {26, ClassRecord{"NapiDlmsSettings", "DlmsSettings", {}}},
    {27, ClassRecord{"NapiHdlcFrame", "HdlcFrame", {}}},
    {29, ClassRecord{"NapiCosemCodec", "CosemCodec", {}}},
    {30, ClassRecord{"NapiVariableAccess", "VariableAccess", {}}},
    {31, ClassRecord{"NapiBitString", "NapiBitString", {}}},
};

}  // namespace

}  // namespace meterproto::napi
