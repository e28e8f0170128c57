// The module entry: Node.js calls it once for every environment (main thread, each worker) that
// loads the add-on, with that environment's fresh `exports` object.

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "bindings/napi/buffer_pool.hpp"
#include "bindings/napi/callbacks.hpp"
#include "bindings/napi/environment_state.hpp"
#include "bindings/napi/js_error.hpp"
#include "bindings/napi/node_api_table.hpp"
#include "bindings/napi/object_wrap.hpp"
#include "bindings/napi/registry.hpp"

namespace meterproto::napi {

namespace {

enum FirstRegistration : int { kNotStarted, kRunning, kFinished };

std::atomic<int> first_registration{kNotStarted};

inline void pause_while_spinning() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// The first entry in the process goes on at once; every later one, on any thread, waits until
// the first has finished its registration.
bool begin_registration() {
    int expected = kNotStarted;
    if (first_registration.compare_exchange_strong(expected, kRunning)) {
        return true;
    }
    while (first_registration.load(std::memory_order_acquire) != kFinished) {
        pause_while_spinning();
    }
    return false;
}

void set_exported_functions(napi_env env, napi_value exports, const RegisteredModule& module) {
    for (const auto& record : module.exports) {
        auto function = record.factory(env);
        if (!function) {
            throw_js_error(env, function.error());
            continue;
        }
        napi_status status =
            node_api.napi_set_named_property(env, exports, record.js_name.c_str(), *function);
        if (status != napi_ok) {
            throw_js_error(env, JsError::from_status(
                                    status, "Failed to register export `" + record.js_name + "`"));
        }
    }
}

JsError class_error(napi_status status, const ClassRecord& record) {
    return JsError::from_status(status, "Failed to register class `" + record.js_name +
                                            "` generate by struct `" + record.native_name + "`");
}

// Each method is made as a function of its own name (so `name` and stack traces show it), then
// defined as a value with the attributes of its kind.
napi_status add_method(napi_env env, const PropertyRecord& property,
                       std::vector<napi_property_descriptor>& methods) {
    napi_value function = nullptr;
    napi_status status = node_api.napi_create_function(env, property.name.c_str(), NAPI_AUTO_LENGTH,
                                                       property.callback, nullptr, &function);
    if (status == napi_ok) {
        methods.push_back({property.name.c_str(), nullptr, nullptr, nullptr, nullptr, function,
                           static_cast<napi_property_attributes>(property.attributes), nullptr});
    }
    return status;
}

// Instance methods go onto the prototype with napi_define_properties rather than through
// napi_define_class: the engine would give the latter a receiver signature and answer a call
// with another class's object as `this` with its own TypeError, before the method can report
// which native type it expected.
napi_status define_prototype_methods(napi_env env, napi_value js_class,
                                     const std::vector<napi_property_descriptor>& methods) {
    if (methods.empty()) {
        return napi_ok;
    }
    napi_value prototype = nullptr;
    napi_status status = node_api.napi_get_named_property(env, js_class, "prototype", &prototype);
    if (status != napi_ok) {
        return status;
    }
    return node_api.napi_define_properties(env, prototype, methods.size(), methods.data());
}

void define_class(napi_env env, napi_value exports, const ClassRecord& record,
                  ConstructorTable& table) {
    napi_callback constructor = &default_constructor_callback;
    bool constructor_found = false;
    std::vector<napi_property_descriptor> static_methods;
    std::vector<napi_property_descriptor> instance_methods;
    napi_status status = napi_ok;
    for (const auto& property : record.properties) {
        if (status != napi_ok) {
            break;
        }
        if (property.is_constructor) {
            // The first constructor entry is the class's constructor; a later one is ignored.
            if (!constructor_found) {
                constructor = property.callback;
                constructor_found = true;
            }
        } else if (property.attributes & napi_static) {
            status = add_method(env, property, static_methods);
        } else {
            status = add_method(env, property, instance_methods);
        }
    }
    napi_value js_class = nullptr;
    if (status == napi_ok) {
        status = node_api.napi_define_class(env, record.js_name.c_str(), NAPI_AUTO_LENGTH,
                                            constructor, nullptr, static_methods.size(),
                                            static_methods.data(), &js_class);
    }
    if (status == napi_ok) {
        status = define_prototype_methods(env, js_class, instance_methods);
    }
    if (status != napi_ok) {
        throw_js_error(env, class_error(status, record));
        return;
    }
    napi_ref reference = nullptr;
    status = node_api.napi_create_reference(env, js_class, 1, &reference);
    if (status == napi_ok) {
        table[record.js_name] = reference;
    } else {
        throw_js_error(env, class_error(status, record));
    }
    status = node_api.napi_set_named_property(env, exports, record.js_name.c_str(), js_class);
    if (status != napi_ok) {
        throw_js_error(env, class_error(status, record));
    }
}

napi_value register_module(napi_env env, napi_value exports) {
    bool first = begin_registration();
    const RegisteredModule& module = registered_module();

    set_exported_functions(env, exports, module);

    // The environment's own classes: instances made natively come from them.
    auto state = create_environment_state(env);
    if (!state) {
        throw_js_error(env, state.error());
    }
    ConstructorTable table;
    for (const auto& record : module.classes) {
        define_class(env, exports, record, table);
    }
    if (state) {
        (*state)->constructors = std::move(table);
        start_buffer_pool(env, **state);
    } else {
        for (const auto& [name, constructor] : table) {
            node_api.napi_delete_reference(env, constructor);
        }
    }

    for (const auto& record : module.hooks) {
        auto done = record.hook(env, exports);
        if (!done) {
            throw_js_error(env, done.error());
        }
    }

    if (first) {
        first_registration.store(kFinished, std::memory_order_release);
    }
    return exports;
}

}  // namespace

}  // namespace meterproto::napi

extern "C" NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env, napi_value exports) {
    return meterproto::napi::register_module(env, exports);
}
