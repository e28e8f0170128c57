#include "bindings/plain_object_builder.hpp"

#include <cstring>
#include <string>

namespace meterproto::bindings {

namespace {

using napi::JsError;
using napi::JsResult;
using napi::node_api;

// Plain data properties, which the engine stores as fast elements.
constexpr auto kTextAttributes =
    static_cast<napi_property_attributes>(napi_writable | napi_enumerable | napi_configurable);

// Evaluates to the builder. Everything it uses is taken while the script runs, once per
// environment as the add-on loads: at call time it looks up no global and calls no method that a
// script can replace. Strict mode keeps it off `caller` and out of the functions that stack-trace
// hooks see. Element stores are ordinary assignments into a new array of the full length, as
// napi_set_element makes them; a Buffer is made with an ArrayBuffer of its own, as
// napi_create_buffer_copy makes it, so a caller may keep and change it.
constexpr const char* kBuilderSource = R"js(
(function () {
    'use strict';
    const allocUnsafeSlow = Buffer.allocUnsafeSlow;
    const ArrayOfLength = Array;
    const Float64View = Float64Array;
    const ByteView = Uint8Array;
    const NULL = 0, BOOLEAN = 1, NUMBER = 2, TEXT = 3, BYTES = 4, LIST = 5;

    return function buildPlainObjects(memory, count, texts) {
        const numbers = new Float64View(memory, 0, count);
        const bytes = new ByteView(memory, count * 8);
        let at = 0;
        let byteAt = 0;

        function byteString(length) {
            const buffer = allocUnsafeSlow(length);
            for (let i = 0; i < length; ++i) buffer[i] = bytes[byteAt + i];
            byteAt += length;
            return buffer;
        }

        function list(length) {
            const elements = new ArrayOfLength(length);
            for (let i = 0; i < length; ++i) elements[i] = next();
            return elements;
        }

        function next() {
            const type = numbers[at++];
            const shape = numbers[at++];
            let value = null;
            switch (shape) {
                case BOOLEAN: value = numbers[at++] !== 0; break;
                case NUMBER: value = numbers[at++]; break;
                case TEXT: value = texts[numbers[at++]]; break;
                case BYTES: value = byteString(numbers[at++]); break;
                case LIST: value = list(numbers[at++]); break;
            }
            return {type, value};
        }

        return next();
    };
})()
)js";

// The builder of the environment that runs on this thread. Node-API version 1 has no
// per-environment data, and an environment lives on one thread: its builder is kept per thread,
// like the class constructors, and forgotten when the environment tears down.
struct BuilderSlot {
    napi_env env = nullptr;
    napi_ref builder = nullptr;
};

thread_local BuilderSlot builder_slot;

// Runs when the environment is torn down (the reference keeps the builder alive until then).
void forget_builder(napi_env env, void*, void*) {
    if (builder_slot.env == env) {
        builder_slot = {};
    }
}

JsResult<napi_ref> compile_builder(napi_env env) {
    napi_value source = nullptr;
    napi_status status =
        node_api.napi_create_string_utf8(env, kBuilderSource, NAPI_AUTO_LENGTH, &source);
    napi_value builder = nullptr;
    if (status == napi_ok) {
        status = node_api.napi_run_script(env, source, &builder);
    }
    napi_ref reference = nullptr;
    if (status == napi_ok) {
        status = node_api.napi_create_reference(env, builder, 1, &reference);
    }
    if (status == napi_ok) {
        status = node_api.napi_wrap(env, builder, env, &forget_builder, nullptr, nullptr);
        if (status != napi_ok) {
            node_api.napi_delete_reference(env, reference);
        }
    }
    if (status != napi_ok) {
        return JsError::from_status(status, "Failed to compile the plain-object builder");
    }
    return reference;
}

JsResult<napi_value> builder_of(napi_env env) {
    if (builder_slot.env != env) {
        auto compiled = compile_builder(env);
        if (!compiled) {
            return std::move(compiled).error();
        }
        builder_slot = {env, *compiled};
    }
    napi_value builder = nullptr;
    napi_status status = node_api.napi_get_reference_value(env, builder_slot.builder, &builder);
    if (status != napi_ok) {
        return JsError::from_status(status, "Failed to get the plain-object builder");
    }
    return builder;
}

// Numbers first (a Float64Array needs them 8-byte aligned), then the bytes.
JsResult<napi_value> memory_of(napi_env env, const PlainObjectDescription& description) {
    const std::vector<double>& numbers = description.numbers();
    std::span<const uint8_t> bytes = description.bytes();
    const size_t numbers_size = numbers.size() * sizeof(double);
    void* data = nullptr;
    napi_value memory = nullptr;
    napi_status status =
        node_api.napi_create_arraybuffer(env, numbers_size + bytes.size(), &data, &memory);
    if (status != napi_ok) {
        return JsError::from_status(status, "Failed to create napi ArrayBuffer");
    }
    std::memcpy(data, numbers.data(), numbers_size);
    if (!bytes.empty()) {
        std::memcpy(static_cast<uint8_t*>(data) + numbers_size, bytes.data(), bytes.size());
    }
    return memory;
}

// The texts as own properties "0", "1", ... of a new object: defined, not assigned, so that no
// setter a script put on Object.prototype takes them.
JsResult<napi_value> texts_of(napi_env env, const PlainObjectDescription& description) {
    const std::vector<std::string_view>& texts = description.texts();
    if (texts.empty()) {
        return napi::write_undefined(env);
    }
    auto holder = napi::create_object(env);
    if (!holder) {
        return holder;
    }
    std::vector<std::string> names;
    names.reserve(texts.size());
    std::vector<napi_property_descriptor> properties;
    properties.reserve(texts.size());
    for (size_t index = 0; index < texts.size(); ++index) {
        auto text = napi::write_string(env, texts[index]);
        if (!text) {
            return text;
        }
        names.push_back(std::to_string(index));
        properties.push_back({names.back().c_str(), nullptr, nullptr, nullptr, nullptr, *text,
                              kTextAttributes, nullptr});
    }
    napi_status status =
        node_api.napi_define_properties(env, *holder, properties.size(), properties.data());
    if (status != napi_ok) {
        return JsError::from_status(status, "");
    }
    return holder;
}

// Compiled while the module entry runs, before a script can touch what the builder takes from the
// globals. A failure here stays silent: the first conversion compiles again and reports it.
JsResult<void> prepare_builder(napi_env env, napi_value) {
    bool pending = false;
    if (node_api.napi_is_exception_pending(env, &pending) != napi_ok || pending) {
        return napi::js_ok();
    }
    if (auto builder = builder_of(env); !builder) {
        napi_value dropped = nullptr;
        node_api.napi_get_and_clear_last_exception(env, &dropped);
    }
    return napi::js_ok();
}

const napi::Registration kPrepareBuilder{32, napi::HookRecord{&prepare_builder}};

}  // namespace

void PlainObjectDescription::add_text(uint32_t type, std::string_view text) {
    add(type, Shape::Text, static_cast<double>(texts_.size()));
    texts_.push_back(text);
}

void PlainObjectDescription::add_bytes(uint32_t type, std::span<const uint8_t> bytes) {
    add(type, Shape::Bytes, static_cast<double>(bytes.size()));
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

JsResult<napi_value> build_plain_objects(napi_env env, const PlainObjectDescription& description) {
    auto builder = builder_of(env);
    if (!builder) {
        return builder;
    }
    auto memory = memory_of(env, description);
    if (!memory) {
        return memory;
    }
    auto count = napi::write_double(env, static_cast<double>(description.numbers().size()));
    if (!count) {
        return count;
    }
    auto texts = texts_of(env, description);
    if (!texts) {
        return texts;
    }
    auto receiver = napi::write_undefined(env);
    if (!receiver) {
        return receiver;
    }
    const napi_value arguments[] = {*memory, *count, *texts};
    napi_value result = nullptr;
    napi_status status =
        node_api.napi_call_function(env, *receiver, *builder, 3, arguments, &result);
    if (status != napi_ok) {
        return JsError::from_status(status, "Failed to build the plain objects");
    }
    return result;
}

}  // namespace meterproto::bindings
