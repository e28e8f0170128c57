#include "bindings/napi/environment_state.hpp"

#include <memory>
#include <mutex>

#include "bindings/napi/node_api_table.hpp"

namespace meterproto::napi {

namespace {

// Every environment lives on one thread, and a thread mostly runs one: the state last used on
// this thread answers most lookups without the lock. Plain pointers only: a thread_local with a
// destructor in a mingw-built DLL kept worker threads from ending under Windows.
thread_local napi_env last_env = nullptr;
thread_local EnvironmentState* last_state = nullptr;

std::mutex states_mutex;

std::unordered_map<napi_env, EnvironmentState*>& states() {
    static auto* map = new std::unordered_map<napi_env, EnvironmentState*>();
    return *map;
}

void delete_reference(napi_env env, napi_ref reference) {
    if (reference != nullptr) {
        node_api.napi_delete_reference(env, reference);
    }
}

// Runs on the environment's own thread as it ends (or if the anchor were ever collected).
void free_environment_state(napi_env env, void* data, void*) {
    auto* state = static_cast<EnvironmentState*>(data);
    {
        std::lock_guard lock(states_mutex);
        auto found = states().find(env);
        if (found != states().end() && found->second == state) {
            states().erase(found);
        }
    }
    if (last_state == state) {
        last_env = nullptr;
        last_state = nullptr;
    }
    for (const auto& [name, constructor] : state->constructors) {
        delete_reference(env, constructor);
    }
    delete_reference(env, state->builder);
    delete_reference(env, state->scratch);
    delete_reference(env, state->buffer_from);
    delete_reference(env, state->buffer_pool);
    delete_reference(env, state->anchor);
    delete state;
}

}  // namespace

JsResult<EnvironmentState*> create_environment_state(napi_env env) {
    auto state = std::make_unique<EnvironmentState>();
    napi_value anchor = nullptr;
    napi_status status = node_api.napi_create_object(env, &anchor);
    if (status == napi_ok) {
        status = node_api.napi_create_reference(env, anchor, 1, &state->anchor);
    }
    if (status == napi_ok) {
        status =
            node_api.napi_wrap(env, anchor, state.get(), &free_environment_state, nullptr, nullptr);
        if (status != napi_ok) {
            node_api.napi_delete_reference(env, state->anchor);
        }
    }
    if (status != napi_ok) {
        return JsError::from_status(status, "Failed to create the state of the environment");
    }
    EnvironmentState* owned = state.release();
    std::lock_guard lock(states_mutex);
    states()[env] = owned;
    return owned;
}

EnvironmentState* environment_state(napi_env env) {
    if (env == last_env) {
        return last_state;
    }
    EnvironmentState* state = nullptr;
    {
        std::lock_guard lock(states_mutex);
        auto found = states().find(env);
        if (found != states().end()) {
            state = found->second;
        }
    }
    if (state != nullptr) {
        last_env = env;
        last_state = state;
    }
    return state;
}

}  // namespace meterproto::napi
