#include "bindings/plain_object_builder.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "bindings/napi/environment_state.hpp"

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
// napi_create_buffer_copy makes it, so a caller may keep and change it. The reading position
// lives beside the functions rather than in a closure per call, which the engine reads faster;
// nothing the builder calls can call it again before it returns.
constexpr const char* kBuilderSource = R"js(
(function () {
    'use strict';
    const allocUnsafeSlow = Buffer.allocUnsafeSlow;
    const ArrayOfLength = Array;
    const WordView = Int32Array;
    const DoubleView = Float64Array;
    const ByteView = Uint8Array;
    const DOUBLE = 0x100;

    let words = null, doubles = null, bytes = null, texts = undefined;
    let at = 0, doubleAt = 0, byteAt = 0;

    function byteString(length) {
        const buffer = allocUnsafeSlow(length);
        for (let i = 0; i < length; ++i) buffer[i] = bytes[byteAt + i];
        byteAt += length;
        return buffer;
    }

    // By the DlmsDataType code, what follows it in the description: a number (the kind of most
    // codes), nothing, a boolean, a byte string or a text. Lists recurse; every other kind is made
    // in scalar(), small enough for the engine to inline into the list loop, with one branch on
    // the kind in place of a comparison per code.
    const NUMBER = 0, NOTHING = 1, BOOLEAN = 2, BYTES = 3, TEXT = 4;
    const kinds = new ByteView(DOUBLE);
    kinds[0] = NOTHING;
    kinds[3] = BOOLEAN;
    kinds[4] = kinds[9] = kinds[25] = kinds[26] = kinds[27] = kinds[129] = BYTES;
    kinds[10] = kinds[12] = kinds[254] = TEXT;

    function scalar(code) {
        if (code >= DOUBLE) return {type: code - DOUBLE, value: doubles[doubleAt++]};
        switch (kinds[code]) {
            case NUMBER: return {type: code, value: words[at++]};
            case BYTES: return {type: code, value: byteString(words[at++])};
            case NOTHING: return {type: 0, value: null};
            case BOOLEAN: return {type: 3, value: words[at++] !== 0};
            default: return {type: code, value: texts[words[at++]]};
        }
    }

    function list(code) {
        const length = words[at++];
        const elements = new ArrayOfLength(length);
        for (let i = 0; i < length; ++i) elements[i] = next();
        return {type: code, value: elements};
    }

    function next() {
        const code = words[at++];
        return code === 1 || code === 2 || code === 19 ? list(code) : scalar(code);
    }

    // Views of the environment's scratch memory are kept from call to call; of any other memory,
    // dropped with the call.
    let viewed = null;

    return function buildPlainObjects(memory, wordCount, doubleCount, textHolder, kept) {
        if (memory !== viewed) {
            words = new WordView(memory, 0, memory.byteLength >> 2);
            doubles = new DoubleView(memory, 0, memory.byteLength >> 3);
            bytes = new ByteView(memory);
            viewed = memory;
        }
        const doublesStart = (wordCount * 4 + 7) & ~7;
        texts = textHolder;
        at = 0;
        doubleAt = doublesStart / 8;
        byteAt = doublesStart + doubleCount * 8;
        try {
            return next();
        } finally {
            texts = undefined;
            if (!kept) words = doubles = bytes = viewed = null;
        }
    };
})()
)js";

// Descriptions up to this size are built in the environment's scratch memory, kept between
// calls; a larger one gets memory of its own, freed with it.
constexpr size_t kScratchKeptSize = size_t{1} << 20;
constexpr size_t kScratchLeastSize = size_t{1} << 12;

JsResult<napi_value> compile_builder(napi_env env) {
    napi_value source = nullptr;
    napi_status status =
        node_api.napi_create_string_utf8(env, kBuilderSource, NAPI_AUTO_LENGTH, &source);
    napi_value builder = nullptr;
    if (status == napi_ok) {
        status = node_api.napi_run_script(env, source, &builder);
    }
    if (status != napi_ok) {
        return JsError::from_status(status, "Failed to compile the plain-object builder");
    }
    return builder;
}

// Compiled once per environment; without the environment's state, on every call.
JsResult<napi_value> builder_of(napi_env env) {
    napi::EnvironmentState* state = napi::environment_state(env);
    if (state != nullptr && state->builder != nullptr) {
        napi_value builder = nullptr;
        napi_status status = node_api.napi_get_reference_value(env, state->builder, &builder);
        if (status != napi_ok) {
            return JsError::from_status(status, "Failed to get the plain-object builder");
        }
        return builder;
    }
    auto builder = compile_builder(env);
    if (builder && state != nullptr &&
        node_api.napi_create_reference(env, *builder, 1, &state->builder) != napi_ok) {
        state->builder = nullptr;
    }
    return builder;
}

struct Memory {
    napi_value buffer = nullptr;
    uint8_t* data = nullptr;
    // Whether it is the environment's scratch memory, which the builder may keep viewing.
    bool kept = false;
};

JsResult<Memory> new_memory(napi_env env, size_t size) {
    Memory memory;
    void* data = nullptr;
    napi_status status = node_api.napi_create_arraybuffer(env, size, &data, &memory.buffer);
    if (status != napi_ok) {
        return JsError::from_status(status, "Failed to create napi ArrayBuffer");
    }
    memory.data = static_cast<uint8_t*>(data);
    return memory;
}

// At least `size` bytes for the builder to read from. The scratch memory saves a new ArrayBuffer,
// with its zeroing and page faults, on every call; only the builder ever sees it.
JsResult<Memory> memory_for(napi_env env, size_t size) {
    napi::EnvironmentState* state = napi::environment_state(env);
    if (state == nullptr || size > kScratchKeptSize) {
        return new_memory(env, size);
    }
    if (state->scratch != nullptr && size <= state->scratch_size) {
        Memory memory;
        void* data = nullptr;
        napi_status status = node_api.napi_get_reference_value(env, state->scratch, &memory.buffer);
        if (status == napi_ok) {
            status = node_api.napi_get_arraybuffer_info(env, memory.buffer, &data, nullptr);
        }
        if (status != napi_ok) {
            return JsError::from_status(status, "Failed to get the scratch ArrayBuffer");
        }
        memory.data = static_cast<uint8_t*>(data);
        memory.kept = true;
        return memory;
    }
    const size_t capacity = std::max(std::bit_ceil(size), kScratchLeastSize);
    auto memory = new_memory(env, capacity);
    if (!memory) {
        return memory;
    }
    napi_ref scratch = nullptr;
    if (node_api.napi_create_reference(env, memory->buffer, 1, &scratch) == napi_ok) {
        if (state->scratch != nullptr) {
            node_api.napi_delete_reference(env, state->scratch);
        }
        state->scratch = scratch;
        state->scratch_size = capacity;
        memory->kept = true;
    }
    return memory;
}

// The words, the doubles from the next multiple of 8 (a Float64Array must start there), then
// the bytes.
JsResult<Memory> memory_of(napi_env env, const PlainObjectDescription& description) {
    std::span<const int32_t> words = description.words();
    std::span<const double> doubles = description.doubles();
    std::span<const uint8_t> bytes = description.bytes();
    const size_t words_size = words.size() * sizeof(int32_t);
    const size_t doubles_start = (words_size + 7) & ~size_t{7};
    const size_t doubles_size = doubles.size() * sizeof(double);
    auto memory = memory_for(env, doubles_start + doubles_size + bytes.size());
    if (!memory) {
        return std::move(memory).error();
    }
    std::memcpy(memory->data, words.data(), words_size);
    if (!doubles.empty()) {
        std::memcpy(memory->data + doubles_start, doubles.data(), doubles_size);
    }
    if (!bytes.empty()) {
        std::memcpy(memory->data + doubles_start + doubles_size, bytes.data(), bytes.size());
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

JsResult<napi_value> build_plain_objects(napi_env env, const PlainObjectDescription& description) {
    auto builder = builder_of(env);
    if (!builder) {
        return builder;
    }
    auto memory = memory_of(env, description);
    if (!memory) {
        return std::move(memory).error();
    }
    auto kept = napi::write_bool(env, memory->kept);
    if (!kept) {
        return kept;
    }
    auto word_count = napi::write_double(env, static_cast<double>(description.words().size()));
    if (!word_count) {
        return word_count;
    }
    auto double_count = napi::write_double(env, static_cast<double>(description.doubles().size()));
    if (!double_count) {
        return double_count;
    }
    auto texts = texts_of(env, description);
    if (!texts) {
        return texts;
    }
    auto receiver = napi::write_undefined(env);
    if (!receiver) {
        return receiver;
    }
    const napi_value arguments[] = {memory->buffer, *word_count, *double_count, *texts, *kept};
    napi_value result = nullptr;
    napi_status status =
        node_api.napi_call_function(env, *receiver, *builder, 5, arguments, &result);
    if (status != napi_ok) {
        return JsError::from_status(status, "Failed to build the plain objects");
    }
    return result;
}

}  // namespace meterproto::bindings
