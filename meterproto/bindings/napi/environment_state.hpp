// What the add-on keeps for one environment (the main thread's, each worker's, each further
// load of the library): the constructors of its classes and the plain-object builder with its
// scratch memory, and the pool of small byte results. Node-API version 1 has no per-environment
// data, so the state hangs on an object of the environment's own, wrapped with a finalizer: Node.js
// runs the finalizers of all wrapped objects when an environment ends, and the state goes with it,
// references and all.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "bindings/napi/js_error.hpp"
#include "bindings/napi/node_api_types.hpp"

namespace meterproto::napi {

struct WrappedBase;

// Looks names up without making a std::string of them.
struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};

// The constructors of one environment's classes, by JavaScript name.
using ConstructorTable = std::unordered_map<std::string, napi_ref, NameHash, std::equal_to<>>;

struct EnvironmentState {
    ConstructorTable constructors;
    // The plain-object builder, once compiled.
    napi_ref builder = nullptr;
    // An ArrayBuffer that the builder reads its descriptions from, kept between calls.
    napi_ref scratch = nullptr;
    size_t scratch_size = 0;
    // The pool that small byte results are cut from (buffer_pool.hpp): Buffer.from as the
    // environment started, the ArrayBuffer being cut, its bytes and how many are taken.
    napi_ref buffer_from = nullptr;
    napi_ref buffer_pool = nullptr;
    uint8_t* buffer_pool_data = nullptr;
    size_t buffer_pool_used = 0;
    // The object that the state hangs on, kept alive until the environment ends.
    napi_ref anchor = nullptr;
    // The object of each class that was last made or unwrapped, by the index of its type
    // (object_wrap.cpp): a script calls method after method on the same codec, and mostly reads
    // a frame right after decode made it.
    std::array<WrappedBase*, 16> recent_objects{};
};

// Made by the module entry, once per environment; the environment owns it from then on.
JsResult<EnvironmentState*> create_environment_state(napi_env env);

// The state of this environment, or null where the module entry could not make one.
EnvironmentState* environment_state(napi_env env);

}  // namespace meterproto::napi
