/*
 * Ties native objects to JavaScript instances and recovers them later. Wrapping enters the object
 * in live_objects() and gives Node-API the resulting handle; unwrapping looks that handle up again
 * and checks the type key, and the finalizer removes it and frees the object. A table of recent
 * objects in the environment's state short-cuts repeated unwraps. Creation from the native side
 * runs the class's constructor under a thread-local flag, then wraps the object.
 */
#include "bindings/napi/object_wrap.hpp"

#include <algorithm>
#include <atomic>

#include "bindings/napi/environment_state.hpp"
#include "bindings/napi/live_objects.hpp"
#include "bindings/napi/node_api_table.hpp"

namespace meterproto::napi {

namespace {

thread_local bool constructing_flag = false;

// Types beyond the table's size share its last entry.
WrappedBase*& recent_object_slot(EnvironmentState& state, const TypeKey* type_key) {
    // With four entries, index 2 picks entry 2, while 3 and 9 both pick entry 3. The table needs
    // at least one entry, or size() - 1 wraps around.
    return state.recent_objects[std::min(type_key->index, state.recent_objects.size() - 1)];
}

void remember_recent(napi_env env, WrappedBase* native) {
    if (EnvironmentState* state = environment_state(env)) {
        recent_object_slot(*state, native->type_key) = native;
    }
}

// napi_unwrap looks the wrap up as a property, which costs a method call more than the rest of
// it; the weak reference compares the receiver by identity instead. A collected instance reads
// as no value from its reference, so a hit is always a live instance of the class.
WrappedBase* recent_if_same(napi_env env, napi_value value, const TypeKey* type_key) {
    EnvironmentState* state = environment_state(env);
    if (state == nullptr) return nullptr;
    WrappedBase* recent = recent_object_slot(*state, type_key);
    // Types can share a slot, so the key must match too: unwrap<T> casts the result to Wrapped<T>
    // without another check.
    if (recent == nullptr || recent->type_key != type_key) return nullptr;
    napi_value instance = nullptr;
    bool same = false;
    // A failed call counts as a miss, not as an error; unwrap_native then takes the napi_unwrap
    // path.
    if (node_api.napi_get_reference_value(env, recent->instance, &instance) != napi_ok ||
        instance == nullptr ||
        node_api.napi_strict_equals(env, instance, value, &same) != napi_ok || !same) {
        return nullptr;
    }
    return recent;
}

// The only place that frees a wrapped native object.
void finalize_wrapped(napi_env env, void* handle, void*) {
    WrappedBase* native = live_objects().remove(handle);
    if (native == nullptr) return;
    // The state is gone when the environment ends before its last objects are finalized.
    if (EnvironmentState* state = environment_state(env)) {
        WrappedBase*& slot = recent_object_slot(*state, native->type_key);
        // Cleared before the delete so that no later lookup reads freed memory. A slot that has
        // moved on to another object keeps it.
        if (slot == native) slot = nullptr;
    }
    node_api.napi_delete_reference(env, native->instance);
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

// Written only once an unwrap has failed: a call that succeeds formats no text.
std::string unwrap_message(std::string_view native_name, UnwrapRole role) {
    return role == UnwrapRole::Receiver
               ? class_message("Failed to unwrap exclusive reference of `", native_name,
                               "` type from napi value")
               : class_message("Failed to recover `", native_name, "` type from napi value");
}

}  // namespace

// The handle must exist before napi_wrap can store it, so a failed wrap takes it out again. The
// caller's pointer is released only on success; after a failure the caller still owns the object.
napi_status wrap_native(napi_env env, napi_value instance, std::unique_ptr<WrappedBase>& native) {
    void* handle = live_objects().add(native.get());
    napi_status status =
        node_api.napi_wrap(env, instance, handle, &finalize_wrapped, nullptr, &native->instance);
    if (status == napi_ok) {
        remember_recent(env, native.release());
    } else {
        live_objects().remove(handle);
    }
    return status;
}

JsResult<WrappedBase*> unwrap_native(napi_env env, napi_value value, const TypeKey* type_key,
                                     std::string_view native_name, UnwrapRole role) {
    if (WrappedBase* recent = recent_if_same(env, value, type_key)) return recent;
    void* raw = nullptr;
    napi_status status = node_api.napi_unwrap(env, value, &raw);
    if (status != napi_ok) {
        return JsError::from_status(status, unwrap_message(native_name, role));
    }
    // The raw pointer is looked up, not dereferenced, so a value wrapped by another add-on is
    // refused without reading its memory.
    WrappedBase* native = live_objects().find(raw);
    if (!native || native->type_key != type_key) {
        return JsError::invalid_arg(unwrap_message(native_name, role));
    }
    remember_recent(env, native);
    return native;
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
    // A reference whose target was collected yields napi_ok with a null value; it becomes a
    // failure here so that no null constructor reaches napi_new_instance.
    if (status == napi_ok && !constructor) {
        status = napi_generic_failure;
    }
    if (status != napi_ok) {
        return JsError::from_status(
            status, class_message("Failed to get constructor reference of class `", js_name));
    }
    napi_value instance = nullptr;
    {
        // The inner braces end the flag right after the constructor returns, on failure as well.
        ConstructingFromNative constructing;
        status = node_api.napi_new_instance(env, constructor, 0, nullptr, &instance);
    }
    if (status != napi_ok) {
        return JsError::from_status(status, class_message("Failed to construct class `", js_name));
    }
    // If this fails, native still owns the object and frees it on return.
    status = wrap_native(env, instance, native);
    if (status != napi_ok) {
        return JsError::from_status(
            status, class_message("Failed to wrap native object of class `", js_name));
    }
    return instance;
}

// The counter is a local static, so key initialisers in different source files can call this in
// any order. Indexes therefore may differ between builds and serve only to pick a slot.
size_t next_type_index() {
    static std::atomic<size_t> next{0};
    return next++;
}

bool constructing_from_native() {
    return constructing_flag;
}

}  // namespace meterproto::napi
