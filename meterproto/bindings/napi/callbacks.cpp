/*
 * Guards the edge between JavaScript calls and native code: constructor calls that may not proceed
 * are refused, and a C++ exception caught by a callback becomes a JavaScript error.
 */
#include "bindings/napi/callbacks.hpp"

#include <exception>
#include <new>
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
    // A plain call still yields napi_ok, with a null new.target, so the status check alone would
    // let it through.
    if (new_target == nullptr) {
        return JsError::unknown(std::move(message));
    }
    return js_ok();
}

napi_value throw_escaped_exception(napi_env env) noexcept {
    // Made without allocating: the exception may be the heap running out.
    const char* message = "Unknown C++ exception";
    try {
        // Rethrowing needs an exception in flight: outside a catch handler this would terminate
        // the process.
        throw;
    } catch (const std::bad_alloc&) {
        message = "Out of memory";
    } catch (const std::exception& exception) {
        // The text stays valid below, as the caller's handler keeps the exception object alive.
        message = exception.what();
    } catch (...) {
    }
    bool pending = false;
    // A JavaScript exception already pending takes precedence and reaches the script unchanged.
    if (node_api.napi_is_exception_pending(env, &pending) == napi_ok && pending) {
        return nullptr;
    }
    node_api.napi_throw_error(env, status_name(napi_generic_failure).data(), message);
    return nullptr;
}

}  // namespace detail

napi_value default_constructor_callback(napi_env env, napi_callback_info) {
    // Instances made by native code pass through.
    if (!constructing_from_native()) {
        JsError error{kStatusUnknown, "Class contains no `constructor`, can not new it!"};
        error.has_code = false;
        throw_js_error(env, error);
    }
    return nullptr;
}

}  // namespace meterproto::napi
