#include "bindings/napi/object_wrap.hpp"

#include <mutex>
#include <unordered_set>

#include "bindings/napi/environment_state.hpp"
#include "bindings/napi/node_api_table.hpp"

namespace meterproto::napi {

namespace {

// The native objects wrapped and not yet finalized, on any thread. napi_unwrap hands out the
// pointer of any Node-API add-on's wrap; only pointers found here are ours to read. Process-wide
// rather than thread_local: a thread_local with a destructor in a mingw-built DLL kept worker
// threads from ending under Windows.
std::mutex live_wrapped_mutex;
std::unordered_set<const WrappedBase*>& live_wrapped_set() {
    static auto* set = new std::unordered_set<const WrappedBase*>();
    return *set;
}

thread_local bool constructing_flag = false;

// The only place that frees a wrapped native object.
void finalize_wrapped(napi_env, void* data, void*) {
    auto* native = static_cast<WrappedBase*>(data);
    {
        std::lock_guard lock(live_wrapped_mutex);
        live_wrapped_set().erase(native);
    }
    delete native;
}

class ConstructingFromNative {
  public:
    ConstructingFromNative() { constructing_flag = true; }
    ~ConstructingFromNative() { constructing_flag = false; }
    ConstructingFromNative(const ConstructingFromNative&) = delete;
    ConstructingFromNative& operator=(const ConstructingFromNative&) = delete;
};

std::string class_message(std::string_view head, std::string_view js_name,
                          std::string_view tail = "`") {
    std::string message(head);
    message += js_name;
    message += tail;
    return message;
}

}  // namespace

napi_status wrap_native(napi_env env, napi_value instance, std::unique_ptr<WrappedBase>& native) {
    napi_status status =
        node_api.napi_wrap(env, instance, native.get(), &finalize_wrapped, nullptr, nullptr);
    if (status == napi_ok) {
        std::lock_guard lock(live_wrapped_mutex);
        live_wrapped_set().insert(native.release());
    }
    return status;
}

JsResult<WrappedBase*> unwrap_native(napi_env env, napi_value value, const void* type_key,
                                     std::string_view native_name, UnwrapRole role) {
    std::string message =
        role == UnwrapRole::Receiver
            ? class_message("Failed to unwrap exclusive reference of `", native_name,
                            "` type from napi value")
            : class_message("Failed to recover `", native_name, "` type from napi value");
    void* raw = nullptr;
    napi_status status = node_api.napi_unwrap(env, value, &raw);
    if (status != napi_ok) {
        return JsError::from_status(status, std::move(message));
    }
    auto* native = static_cast<const WrappedBase*>(raw);
    bool ours;
    {
        std::lock_guard lock(live_wrapped_mutex);
        ours = live_wrapped_set().contains(native);
    }
    if (!ours || native->type_key != type_key) {
        return JsError::invalid_arg(std::move(message));
    }
    return static_cast<WrappedBase*>(raw);
}

JsResult<napi_value> create_instance(napi_env env, std::string_view js_name,
                                     std::unique_ptr<WrappedBase> native) {
    napi_ref constructor_ref = nullptr;
    if (EnvironmentState* state = environment_state(env)) {
        auto entry = state->constructors.find(js_name);
        if (entry != state->constructors.end()) {
            constructor_ref = entry->second;
        }
    }
    if (!constructor_ref) {
        return JsError::invalid_arg(
            class_message("Failed to get constructor of class `", js_name, "` in `ToNapiValue`"));
    }
    napi_value constructor = nullptr;
    napi_status status = node_api.napi_get_reference_value(env, constructor_ref, &constructor);
    if (status == napi_ok && !constructor) {
        status = napi_generic_failure;
    }
    if (status != napi_ok) {
        return JsError::from_status(
            status, class_message("Failed to get constructor reference of class `", js_name));
    }
    napi_value instance = nullptr;
    {
        ConstructingFromNative constructing;
        status = node_api.napi_new_instance(env, constructor, 0, nullptr, &instance);
    }
    if (status != napi_ok) {
        return JsError::from_status(status, class_message("Failed to construct class `", js_name));
    }
    status = wrap_native(env, instance, native);
    if (status != napi_ok) {
        return JsError::from_status(
            status, class_message("Failed to wrap native object of class `", js_name));
    }
    return instance;
}

bool constructing_from_native() {
    return constructing_flag;
}

}  // namespace meterproto::napi
