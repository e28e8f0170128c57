/*
 * Provides the JavaScript classes for the connection settings and for password authentication, and
 * the reader that turns an authentication object into its native form. The settings constructor
 * calls that reader, as the AARQ builder does, so both accept the same objects. The reader works
 * on the fields tag and password and does not unwrap an instance, so what counts is that the
 * object has those fields.
 */
#include "bindings/napi_dlms_settings.hpp"

#include <utility>

namespace meterproto::bindings {

using dlms::AuthenticationMechanism;
using napi::JsError;
using napi::JsResult;

namespace {

JsResult<NapiDlmsSettings> make_settings(napi_env env, bool use_logical_names,
                                         uint8_t interface_type, napi_value authentication) {
    // The interface type is refused before the authentication object is looked at.
    if (interface_type > kMaxInterfaceType) {
        return JsError::unknown("Type not supported");
    }
    auto mechanism = authentication_from_js(env, authentication);
    if (!mechanism) {
        return std::move(mechanism).error();
    }
    NapiDlmsSettings settings;
    settings.authentication = std::move(mechanism).value();
    // The naming choice fixes the conformance at construction; getConformance only returns what is
    // stored here.
    settings.conformance = use_logical_names ? kLogicalNameConformance : kShortNameConformance;
    settings.use_logical_names = use_logical_names;
    settings.interface_type = interface_type;
    return settings;
}

uint32_t get_conformance(const NapiDlmsSettings& self) {
    return self.conformance;
}

void reset_max_pdu_size(NapiDlmsSettings& self) {
    // 65535, the largest value that 16 bits can hold.
    self.max_pdu_size = 0xFFFF;
}

Result<NapiDlmsAuthentication> make_authentication(std::string password) {
    // The check runs in the constructor, so a script that passes an empty string gets the error
    // and no instance.
    if (password.empty()) {
        return ErrorReport("Empty password not allowed");
    }
    return NapiDlmsAuthentication{{AuthenticationMechanism::Low, std::move(password)}};
}

const napi::Registration kDlmsAuthenticationClass{7, napi::class_record<NapiDlmsAuthentication>({
                                                         napi::constructor<&make_authentication>(),
                                                     })};

const napi::Registration kDlmsSettingsClass{
    13, napi::class_record<NapiDlmsSettings>({
            napi::constructor<&make_settings>(),
            napi::instance_method<&get_conformance>("getConformance"),
            napi::instance_method<&reset_max_pdu_size>("resetMaxPduSize"),
        })};

}  // namespace

JsResult<dlms::DlmsAuthentication> authentication_from_js(napi_env env, napi_value object) {
    auto tag_value = napi::read_field_value(env, object, "tag");
    if (!tag_value) {
        return std::move(tag_value).error();
    }
    if (!*tag_value) {
        return JsError::unknown("Field tag not found");
    }
    // Read as a signed 32-bit number, so that -1 or 300 reaches the default case and is refused
    // there instead of wrapping into a valid tag.
    auto tag = napi::read_int32(env, **tag_value, "i32");
    if (!tag) {
        return std::move(tag).error();
    }
    switch (*tag) {
        case 0:
            return dlms::DlmsAuthentication{AuthenticationMechanism::None, {}};
        case 1:
            break;
        // Tags 2 to 7 are cast as they are and get an empty password, so they must stay equal to
        // the enumerator values of AuthenticationMechanism.
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
            return dlms::DlmsAuthentication{static_cast<AuthenticationMechanism>(*tag), {}};
        default:
            return JsError::unknown("Invalid authentication tag received");
    }
    // Only tag 1 gets here; for the other tags the password field is not read at all.
    auto password_value = napi::read_field_value(env, object, "password");
    if (!password_value) {
        return std::move(password_value).error();
    }
    if (!*password_value) {
        return JsError::generic_failure("Password field not found");
    }
    auto password = napi::read_string(env, **password_value);
    if (!password) {
        return std::move(password).error();
    }
    return dlms::DlmsAuthentication{AuthenticationMechanism::Low, std::move(password).value()};
}

}  // namespace meterproto::bindings
