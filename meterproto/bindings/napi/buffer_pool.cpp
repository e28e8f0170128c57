#include "bindings/napi/buffer_pool.hpp"

#include <cstring>

#include "bindings/napi/environment_state.hpp"
#include "bindings/napi/node_api_table.hpp"

namespace meterproto::napi {

namespace {

constexpr size_t kPoolSize = 32 * 1024;
// Slices start on 8-byte boundaries, so a script may lay any typed array over one.
constexpr size_t kSliceAlignment = 8;

JsError buffer_failure(napi_status status) {
    return JsError::from_status(status, "Failed to create napi buffer");
}

JsResult<napi_value> own_buffer_copy(napi_env env, std::span<const uint8_t> bytes) {
    napi_value out = nullptr;
    void* copy = nullptr;
    napi_status status =
        node_api.napi_create_buffer_copy(env, bytes.size(), bytes.data(), &copy, &out);
    if (status != napi_ok) return buffer_failure(status);
    return out;
}

napi_status look_up_buffer_from(napi_env env, EnvironmentState& state) {
    napi_value global = nullptr;
    napi_value buffer = nullptr;
    napi_value from = nullptr;
    napi_status status = node_api.napi_get_global(env, &global);
    if (status == napi_ok)
        status = node_api.napi_get_named_property(env, global, "Buffer", &buffer);
    if (status == napi_ok) status = node_api.napi_get_named_property(env, buffer, "from", &from);
    if (status == napi_ok) status = node_api.napi_create_reference(env, from, 1, &state.buffer_from);
    return status;
}

// A fresh ArrayBuffer once the current one cannot hold `size` more bytes; the Buffers already cut
// from the old one keep it alive.
napi_status room_for(napi_env env, EnvironmentState& state, size_t size, napi_value& array_buffer) {
    if (state.buffer_pool && state.buffer_pool_used + size <= kPoolSize) {
        return node_api.napi_get_reference_value(env, state.buffer_pool, &array_buffer);
    }
    void* data = nullptr;
    napi_status status = node_api.napi_create_arraybuffer(env, kPoolSize, &data, &array_buffer);
    if (status != napi_ok) return status;
    napi_ref reference = nullptr;
    status = node_api.napi_create_reference(env, array_buffer, 1, &reference);
    if (status != napi_ok) return status;
    if (state.buffer_pool) node_api.napi_delete_reference(env, state.buffer_pool);
    state.buffer_pool = reference;
    state.buffer_pool_data = static_cast<uint8_t*>(data);
    state.buffer_pool_used = 0;
    return napi_ok;
}

}  // namespace

void start_buffer_pool(napi_env env, EnvironmentState& state) {
    // Taken as the environment starts, before a script can have replaced it. Without it (a host
    // with no global Buffer) every result gets a backing store of its own.
    if (look_up_buffer_from(env, state) != napi_ok) state.buffer_from = nullptr;
}

JsResult<napi_value> pooled_buffer_copy(napi_env env, std::span<const uint8_t> bytes) {
    EnvironmentState* state = environment_state(env);
    // An environment whose state could not be made has no pool.
    if (state == nullptr || !state->buffer_from) return own_buffer_copy(env, bytes);
    napi_value array_buffer = nullptr;
    napi_status status = room_for(env, *state, bytes.size(), array_buffer);
    if (status != napi_ok) return buffer_failure(status);

    const size_t offset = state->buffer_pool_used;
    std::memcpy(state->buffer_pool_data + offset, bytes.data(), bytes.size());
    // Taken before the script runs: Buffer.from may be a script's own function that calls back.
    state->buffer_pool_used = (offset + bytes.size() + kSliceAlignment - 1) & ~(kSliceAlignment - 1);

    napi_value out = nullptr;
    napi_value from = nullptr;
    napi_value undefined = nullptr;
    napi_value arguments[3] = {array_buffer, nullptr, nullptr};
    status = node_api.napi_get_reference_value(env, state->buffer_from, &from);
    if (status == napi_ok) status = node_api.napi_get_undefined(env, &undefined);
    if (status == napi_ok) {
        status = node_api.napi_create_uint32(env, static_cast<uint32_t>(offset), &arguments[1]);
    }
    if (status == napi_ok) {
        status =
            node_api.napi_create_uint32(env, static_cast<uint32_t>(bytes.size()), &arguments[2]);
    }
    if (status == napi_ok) {
        status = node_api.napi_call_function(env, undefined, from, 3, arguments, &out);
    }
    if (status != napi_ok) return buffer_failure(status);
    return out;
}

}  // namespace meterproto::napi
