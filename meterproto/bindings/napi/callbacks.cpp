#include "bindings/napi/callbacks.hpp"

namespace meterproto::napi {

napi_value default_constructor_callback(napi_env env, napi_callback_info) {
    if (!constructing_from_native()) {
        JsError error{kStatusUnknown, "Class contains no `constructor`, can not new it!"};
        error.has_code = false;
        throw_js_error(env, error);
    }
    return nullptr;
}

}  // namespace meterproto::napi
