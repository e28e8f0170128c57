// How an association's authentication and settings come from JavaScript: the reader of the
// authentication object {tag, password}, and the classes DlmsSettings and DlmsAuthentication.
#pragma once

#include <cstdint>

#include "bindings/napi/framework.hpp"
#include "dlms/aarq.hpp"

namespace meterproto::bindings {

// Interface types Hdlc 0 to PlcPrime 9; only the range is checked.
inline constexpr uint8_t kMaxInterfaceType = 9;

// Default proposed conformance for each referencing.
inline constexpr uint32_t kLogicalNameConformance = 0x00BA7846;
inline constexpr uint32_t kShortNameConformance = 0x0004C038;

struct NapiDlmsSettings {
    dlms::DlmsAuthentication authentication;
    uint32_t conformance = 0;
    uint32_t unnamed_u32 = 0;
    uint16_t max_pdu_size = 0xFFFF;
    uint16_t unnamed_u16[2] = {128, 128};
    bool use_logical_names = true;
    uint8_t interface_type = 0;
    uint8_t unnamed_u8[5] = {0, 0, 6, 1, 1};
};

// Behind the class DlmsAuthentication, which scripts cannot reach: the enumeration object of the
// same name replaces it on exports.
struct NapiDlmsAuthentication {
    dlms::DlmsAuthentication authentication;
};

}  // namespace meterproto::bindings

METERPROTO_NAPI_CLASS(meterproto::bindings::NapiDlmsSettings, "DlmsSettings");
METERPROTO_NAPI_CLASS(meterproto::bindings::NapiDlmsAuthentication, "DlmsAuthentication");

namespace meterproto::bindings {

// Reads {tag, password}: tag 0 None, 1 Low with the password (read only then), 2 to 7 the
// high-level mechanisms; other properties are ignored.
napi::JsResult<dlms::DlmsAuthentication> authentication_from_js(napi_env env, napi_value object);

}  // namespace meterproto::bindings
