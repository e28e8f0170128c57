// Small byte results as Buffers cut from a shared ArrayBuffer, as Node.js cuts Buffer.from and
// Buffer.allocUnsafe from its pool: a Buffer with a backing store of its own costs the host a
// microsecond or more to make and to collect, a slice of a pool a fraction of that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "bindings/napi/js_error.hpp"
#include "bindings/napi/node_api_types.hpp"

namespace meterproto::napi {

// Results up to this size are cut from the pool; larger ones get a backing store of their own.
inline constexpr size_t kPooledBufferLimit = 4096;

struct EnvironmentState;

// Takes Buffer.from for the pool of a new environment; the module entry calls it.
void start_buffer_pool(napi_env env, EnvironmentState& state);

// A new Buffer holding a copy of bytes (1 to kPooledBufferLimit of them): a slice of the current
// pool, which no other Buffer overlaps.
JsResult<napi_value> pooled_buffer_copy(napi_env env, std::span<const uint8_t> bytes);

}  // namespace meterproto::napi
