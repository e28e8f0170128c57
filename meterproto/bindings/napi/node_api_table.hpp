// The Node-API function table. The host process exports Node-API; the add-on looks every function
// up by name when the library loads and calls it only through this table, so the binary carries
// no undefined napi_ symbol and loads into any host that exports them (node on Linux, node.exe on
// Windows, which offers no import library to a mingw-w64 build).
#pragma once

#include <type_traits>

#include "bindings/napi/node_api_types.hpp"

// The functions of Node-API versions 1 to 3, in the order they are looked up; napi_fatal_error
// (declared noreturn, which some compilers make part of its type) and libuv's uv_run, looked up
// with them, have entries of their own in NodeApiTable.
#define METERPROTO_NODE_API_FUNCTIONS(X) \
    X(napi_add_env_cleanup_hook)         \
    X(napi_adjust_external_memory)       \
    X(napi_async_destroy)                \
    X(napi_async_init)                   \
    X(napi_call_function)                \
    X(napi_cancel_async_work)            \
    X(napi_close_callback_scope)         \
    X(napi_close_escapable_handle_scope) \
    X(napi_close_handle_scope)           \
    X(napi_coerce_to_bool)               \
    X(napi_coerce_to_number)             \
    X(napi_coerce_to_object)             \
    X(napi_coerce_to_string)             \
    X(napi_create_array)                 \
    X(napi_create_array_with_length)     \
    X(napi_create_arraybuffer)           \
    X(napi_create_async_work)            \
    X(napi_create_buffer)                \
    X(napi_create_buffer_copy)           \
    X(napi_create_dataview)              \
    X(napi_create_double)                \
    X(napi_create_error)                 \
    X(napi_create_external)              \
    X(napi_create_external_arraybuffer)  \
    X(napi_create_external_buffer)       \
    X(napi_create_function)              \
    X(napi_create_int32)                 \
    X(napi_create_int64)                 \
    X(napi_create_object)                \
    X(napi_create_promise)               \
    X(napi_create_range_error)           \
    X(napi_create_reference)             \
    X(napi_create_string_latin1)         \
    X(napi_create_string_utf16)          \
    X(napi_create_string_utf8)           \
    X(napi_create_symbol)                \
    X(napi_create_type_error)            \
    X(napi_create_typedarray)            \
    X(napi_create_uint32)                \
    X(napi_define_class)                 \
    X(napi_define_properties)            \
    X(napi_delete_async_work)            \
    X(napi_delete_element)               \
    X(napi_delete_property)              \
    X(napi_delete_reference)             \
    X(napi_escape_handle)                \
    X(napi_fatal_exception)              \
    X(napi_get_and_clear_last_exception) \
    X(napi_get_array_length)             \
    X(napi_get_arraybuffer_info)         \
    X(napi_get_boolean)                  \
    X(napi_get_buffer_info)              \
    X(napi_get_cb_info)                  \
    X(napi_get_dataview_info)            \
    X(napi_get_element)                  \
    X(napi_get_global)                   \
    X(napi_get_last_error_info)          \
    X(napi_get_named_property)           \
    X(napi_get_new_target)               \
    X(napi_get_node_version)             \
    X(napi_get_null)                     \
    X(napi_get_property)                 \
    X(napi_get_property_names)           \
    X(napi_get_prototype)                \
    X(napi_get_reference_value)          \
    X(napi_get_typedarray_info)          \
    X(napi_get_undefined)                \
    X(napi_get_uv_event_loop)            \
    X(napi_get_value_bool)               \
    X(napi_get_value_double)             \
    X(napi_get_value_external)           \
    X(napi_get_value_int32)              \
    X(napi_get_value_int64)              \
    X(napi_get_value_string_latin1)      \
    X(napi_get_value_string_utf16)       \
    X(napi_get_value_string_utf8)        \
    X(napi_get_value_uint32)             \
    X(napi_get_version)                  \
    X(napi_has_element)                  \
    X(napi_has_named_property)           \
    X(napi_has_own_property)             \
    X(napi_has_property)                 \
    X(napi_instanceof)                   \
    X(napi_is_array)                     \
    X(napi_is_arraybuffer)               \
    X(napi_is_buffer)                    \
    X(napi_is_dataview)                  \
    X(napi_is_error)                     \
    X(napi_is_exception_pending)         \
    X(napi_is_promise)                   \
    X(napi_is_typedarray)                \
    X(napi_make_callback)                \
    X(napi_module_register)              \
    X(napi_new_instance)                 \
    X(napi_open_callback_scope)          \
    X(napi_open_escapable_handle_scope)  \
    X(napi_open_handle_scope)            \
    X(napi_queue_async_work)             \
    X(napi_reference_ref)                \
    X(napi_reference_unref)              \
    X(napi_reject_deferred)              \
    X(napi_remove_env_cleanup_hook)      \
    X(napi_remove_wrap)                  \
    X(napi_resolve_deferred)             \
    X(napi_run_script)                   \
    X(napi_set_element)                  \
    X(napi_set_named_property)           \
    X(napi_set_property)                 \
    X(napi_strict_equals)                \
    X(napi_throw)                        \
    X(napi_throw_error)                  \
    X(napi_throw_range_error)            \
    X(napi_throw_type_error)             \
    X(napi_typeof)                       \
    X(napi_unwrap)                       \
    X(napi_wrap)

namespace meterproto::napi {

// Records that a stand-by ran instead of a missing host function.
void note_missing_node_api_symbol();
// True once per stand-by call: the caller that turns the failed status into an error uses the
// message "Node-API symbol has not been loaded" instead of its own.
bool take_missing_node_api_symbol();

inline constexpr const char* kMissingSymbolMessage = "Node-API symbol has not been loaded";

template <typename Fn>
struct StandBy;

template <typename R, typename... Args>
struct StandBy<R (*)(Args...)> {
    static R call(Args...) {
        note_missing_node_api_symbol();
        if constexpr (std::is_same_v<R, napi_status>) {
            return napi_generic_failure;
        } else if constexpr (!std::is_void_v<R>) {
            return R{};
        }
    }
};

// libuv's uv_run is looked up with the Node-API names; the add-on never calls it, so its
// parameter types (uv_loop_t*, uv_run_mode) are kept opaque.
using UvRunFunction = int (*)(void*, int);
// Never called: a fatal error is not how the add-on reports anything.
using FatalErrorFunction = void (*)(const char*, size_t, const char*, size_t);

struct NodeApiTable {
#define METERPROTO_NODE_API_ENTRY(name) decltype(&::name) name = &StandBy<decltype(&::name)>::call;
    METERPROTO_NODE_API_FUNCTIONS(METERPROTO_NODE_API_ENTRY)
#undef METERPROTO_NODE_API_ENTRY
    FatalErrorFunction napi_fatal_error = &StandBy<FatalErrorFunction>::call;
    UvRunFunction uv_run = &StandBy<UvRunFunction>::call;
};

// Filled once while the library loads; read-only afterwards.
extern NodeApiTable node_api;

}  // namespace meterproto::napi
