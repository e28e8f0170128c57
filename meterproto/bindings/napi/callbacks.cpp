#include "bindings/napi/callbacks.hpp"

#include <string>

namespace meterproto::napi {

namespace detail {

JsResult<void> require_new_target(napi_env env, napi_callback_info info, std::string_view js_name) {
    std::string message = "Class constructor ";
    message += js_name;
    message += " cannot be invoked without 'new'";
    napi_value new_target = nullptr;
    napi_status status = node_api.napi_get_new_target(env, info, &new_target);
    if (status != napi_ok) {
        return JsError::from_status(status, std::move(message));
    }
    if (new_target == nullptr) {
        return JsError::unknown(std::move(message));
    }
    return js_ok();
}

}  // namespace detail

napi_value default_constructor_callback(napi_env env, napi_callback_info) {
    if (!constructing_from_native()) {
        JsError error{kStatusUnknown, "Class contains no `constructor`, can not new it!"};
        error.has_code = false;
        throw_js_error(env, error);
    }
    return nullptr;
}

}  // namespace meterproto::napi
