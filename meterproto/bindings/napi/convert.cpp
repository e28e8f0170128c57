/*
 * Each conversion calls Node-API through the shared node_api table and turns a status other than
 * napi_ok into a JsError, which travels back inside a JsResult instead of being thrown. The
 * templates in the header choose the reader or writer for a native type; numbers and booleans then
 * share one getter path and one maker path, so their messages have the same form. Bytes take more
 * care: incoming Buffers are borrowed for the call, and outgoing ones are pooled, copied or handed
 * over depending on their size. Values read or made here are handles that belong to the caller's
 * handle scope.
 */
#include "bindings/napi/convert.hpp"

#include <charconv>
#include <type_traits>

#include "bindings/napi/buffer_pool.hpp"
#include "bindings/napi/node_api_table.hpp"

namespace meterproto::napi {

namespace {

std::string_view kind_name_of(napi_env env, napi_value value) {
    auto kind = value_kind(env, value);
    return kind ? value_kind_name(*kind) : "Unknown";
}

// What a script passed, for messages: the kind, and the value itself where it is a number or a
// boolean ("Number 5"); other values are named by kind only, since rendering them could run script.
std::string received_of(napi_env env, napi_value value) {
    std::string text(kind_name_of(env, value));
    auto kind = value_kind(env, value);
    if (kind && *kind == napi_number) {
        double number = 0;
        if (node_api.napi_get_value_double(env, value, &number) == napi_ok) {
            // The shortest text that reads back as the same double takes at most 24 characters, as
            // in -2.2250738585072014e-308, so 32 are enough. std::to_chars writes no terminating
            // NUL, hence the append by range up to end; 5.0 comes out as "5".
            char digits[32];
            auto [end, error] = std::to_chars(digits, digits + sizeof digits, number);
            if (error == std::errc()) text.append(" ").append(digits, end);
        }
    } else if (kind && *kind == napi_boolean) {
        bool flag = false;
        if (node_api.napi_get_value_bool(env, value, &flag) == napi_ok) {
            text += flag ? " true" : " false";
        }
    }
    return text;
}

// "Failed to convert napi value String into u8": the kind found, then the type wanted.
JsError not_convertible(napi_env env, napi_value value, napi_status status,
                        std::string_view native_type) {
    // The status is the failed getter's, taken before this call. Looking up the kind asks Node-API
    // again, but the result of that lookup affects only the text.
    std::string message = "Failed to convert napi value ";
    message += kind_name_of(env, value);
    message += " into ";
    message += native_type;
    return JsError::from_status(status, std::move(message));
}

JsError not_creatable(napi_status status, std::string_view native_type) {
    std::string message = "Failed to create napi value from ";
    message += native_type;
    return JsError::from_status(status, std::move(message));
}

// One Node-API getter of a number or boolean; a failure names the kind found and the type wanted.
template <typename T>
JsResult<T> read_with(napi_status (*getter)(napi_env, napi_value, T*), napi_env env,
                      napi_value value, std::string_view native_type) {
    // T is deduced from the getter's out parameter, so the table entry that is passed in decides
    // the native type. The value is returned only after napi_ok; the zero it starts with never
    // stands in for a failed read.
    T out{};
    napi_status status = getter(env, value, &out);
    if (status != napi_ok) {
        return not_convertible(env, value, status, native_type);
    }
    return out;
}

// One Node-API maker of a number or boolean; a failure names the native type.
template <typename T>
JsResult<napi_value> write_with(napi_status (*create)(napi_env, T, napi_value*), napi_env env,
                                std::type_identity_t<T> value, std::string_view native_type) {
    // std::type_identity_t keeps the value out of deduction: T comes from the maker's signature
    // alone and the argument converts to it.
    napi_value out = nullptr;
    napi_status status = create(env, value, &out);
    if (status != napi_ok) {
        return not_creatable(status, native_type);
    }
    return out;
}

// The head must end with an opening backtick, which this closes: "Failed to get element with index
// `" and 3 give "Failed to get element with index `3`".
std::string with_index(std::string_view head, uint32_t index) {
    std::string message(head);
    message += std::to_string(index);
    message += "`";
    return message;
}

// The finalizer of Buffers made by write_bytes. The hint is the heap-allocated Bytes; the data
// pointer is ignored because it points into storage which that object owns and frees.
void free_handed_over_bytes(napi_env, void*, void* hint) {
    delete static_cast<Bytes*>(hint);
}

}  // namespace

BufferView::~BufferView() {
    // The reference is null in a moved-from view and in the views read_buffer makes, so a
    // reference is deleted once, by the view that holds it last.
    if (reference_) {
        node_api.napi_delete_reference(env_, reference_);
    }
}

JsResult<napi_valuetype> value_kind(napi_env env, napi_value value) {
    napi_valuetype kind = napi_undefined;
    napi_status status = node_api.napi_typeof(env, value, &kind);
    if (status != napi_ok) {
        // The text is empty because only the status matters here: read_buffer puts its own message
        // on it, while read_field_value passes the error on as it is.
        return JsError::from_status(status, "");
    }
    return kind;
}

JsResult<bool> read_bool(napi_env env, napi_value value) {
    return read_with(node_api.napi_get_value_bool, env, value, "bool");
}

// The type name serves only the message, since u8 and u16 are read through here too. Node-API
// wraps numbers modulo 2^32: -1 arrives as 4294967295, which the range check in the header refuses
// for u8 and u16 but which is a valid u32.
JsResult<uint32_t> read_uint32(napi_env env, napi_value value, std::string_view native_type) {
    return read_with(node_api.napi_get_value_uint32, env, value, native_type);
}

// Wraps to the low 32 bits as well: 2147483648 arrives as -2147483648, and NaN or an infinity as
// 0.
JsResult<int32_t> read_int32(napi_env env, napi_value value, std::string_view native_type) {
    return read_with(node_api.napi_get_value_int32, env, value, native_type);
}

// Takes a Number, not a BigInt, so an integer beyond 2^53 may have been rounded before it gets
// here.
JsResult<int64_t> read_int64(napi_env env, napi_value value) {
    return read_with(node_api.napi_get_value_int64, env, value, "i64");
}

JsResult<double> read_double(napi_env env, napi_value value) {
    return read_with(node_api.napi_get_value_double, env, value, "f64");
}

JsResult<std::string> read_string(napi_env env, napi_value value) {
    size_t length = 0;
    // A null buffer asks for the size only: the length in UTF-8 bytes, without the NUL.
    napi_status status = node_api.napi_get_value_string_utf8(env, value, nullptr, 0, &length);
    if (status == napi_ok) {
        // For "é" the length is 2 and the second call is told 3 bytes. The third is the string's
        // own terminator, which may be overwritten with a zero.
        std::string out(length, '\0');
        size_t copied = 0;
        // The buffer holds the text and the terminating NUL that Node-API writes.
        status = node_api.napi_get_value_string_utf8(env, value, out.data(), length + 1, &copied);
        if (status == napi_ok) {
            out.resize(copied);
            return out;
        }
    }
    // Reached when either call fails, with that call's status. The number 5 gives "Failed to
    // convert JavaScript value `Number 5` into String".
    std::string message = "Failed to convert JavaScript value `";
    message += received_of(env, value);
    message += "` into String";
    return JsError::from_status(status, std::move(message));
}

JsResult<BufferView> read_buffer(napi_env env, napi_value value) {
    // The call's handle scope keeps the Buffer alive while the call uses its bytes, so no
    // persistent reference is made; a value that Node-API could not make one to (anything but an
    // object, a function or a symbol) is refused as that reference would have been.
    auto kind = value_kind(env, value);
    if (!kind) {
        return JsError::from_status(static_cast<napi_status>(kind.error().status),
                                    "Failed to create reference from Buffer");
    }
    if (*kind != napi_object && *kind != napi_function && *kind != napi_symbol &&
        *kind != napi_external) {
        return JsError::invalid_arg("Failed to create reference from Buffer");
    }
    // With no reference to release, the view's destructor does nothing, and its bytes must not be
    // used after the call.
    BufferView view(env, nullptr, {});
    void* data = nullptr;
    size_t length = 0;
    napi_status status = node_api.napi_get_buffer_info(env, value, &data, &length);
    if (status != napi_ok) {
        return JsError::from_status(status, "Failed to get Buffer pointer and length");
    }
    // The data pointer of an empty Buffer need not be usable, so the view keeps its empty span and
    // drops the pointer.
    if (length == 0) {
        return view;
    }
    return BufferView(std::move(view), {static_cast<const uint8_t*>(data), length});
}

JsResult<Bytes> read_bytes(napi_env env, napi_value value) {
    auto view = read_buffer(env, value);
    if (!view) {
        return std::move(view).error();
    }
    // The copy is what lets the result outlive the call, unlike the view it comes from.
    return view->copy();
}

JsResult<uint32_t> read_array_length(napi_env env, napi_value value) {
    bool is_array = false;
    napi_status status = node_api.napi_is_array(env, value, &is_array);
    if (status != napi_ok) {
        return JsError::from_status(status, "Failed to check given napi value is array");
    }
    // Array-likes such as { length: 3 } and typed arrays are refused here, before a length is
    // asked for.
    if (!is_array) {
        return JsError::invalid_arg("Given napi value is not an array");
    }
    uint32_t length = 0;
    status = node_api.napi_get_array_length(env, value, &length);
    if (status != napi_ok) {
        return JsError::from_status(status, "Failed to get Array length");
    }
    return length;
}

// A hole is not a failure: index 1 of [1, , 3] reads as undefined, and the element's converter
// decides what to do with it. A getter on the array can run script and throw, which does fail.
JsResult<napi_value> read_element(napi_env env, napi_value array, uint32_t index) {
    napi_value element = nullptr;
    napi_status status = node_api.napi_get_element(env, array, index, &element);
    if (status != napi_ok) {
        return JsError::from_status(status,
                                    with_index("Failed to get element with index `", index));
    }
    return element;
}

JsResult<napi_value> write_bool(napi_env env, bool value) {
    return write_with(node_api.napi_get_boolean, env, value, "bool");
}

JsResult<napi_value> write_uint32(napi_env env, uint32_t value, std::string_view native_type) {
    return write_with(node_api.napi_create_uint32, env, value, native_type);
}

JsResult<napi_value> write_int32(napi_env env, int32_t value, std::string_view native_type) {
    return write_with(node_api.napi_create_int32, env, value, native_type);
}

// The result is a Number, so values beyond 2^53 can lose precision: 9007199254740993 reaches the
// script as 9007199254740992.
JsResult<napi_value> write_int64(napi_env env, int64_t value) {
    return write_with(node_api.napi_create_int64, env, value, "i64");
}

JsResult<napi_value> write_double(napi_env env, double value) {
    return write_with(node_api.napi_create_double, env, value, "f64");
}

JsResult<napi_value> write_string(napi_env env, std::string_view value) {
    napi_value out = nullptr;
    // The size is passed explicitly, so the view needs no terminating NUL and a NUL inside the
    // text is kept.
    napi_status status = node_api.napi_create_string_utf8(env, value.data(), value.size(), &out);
    if (status != napi_ok) {
        return not_creatable(status, "String");
    }
    return out;
}

JsResult<napi_value> write_bytes(napi_env env, Bytes bytes) {
    // The limit is inclusive here and in write_byte_copy, so whatever takes this branch is either
    // empty or pooled there. Both leave the bytes to be freed on return.
    if (bytes.size() <= kPooledBufferLimit) {
        return write_byte_copy(env, bytes);
    }
    // Large results are handed over rather than copied; the finalizer owns the bytes from the
    // call on: the host may run it on a failure.
    napi_value out = nullptr;
    // The Buffer outlives this function, so the bytes move to a heap object first; size and data
    // are then read from that object, not from the moved-from parameter.
    auto* owned = new Bytes(std::move(bytes));
    napi_status status = node_api.napi_create_external_buffer(env, owned->size(), owned->data(),
                                                              &free_handed_over_bytes, owned, &out);
    if (status == napi_no_external_buffers_allowed) {
        // Refused before anything was taken over: copy, then free our bytes.
        std::unique_ptr<Bytes> refused(owned);
        void* copy = nullptr;
        status =
            node_api.napi_create_buffer_copy(env, refused->size(), refused->data(), &copy, &out);
    }
    // After any other failed hand-over nothing is deleted here, because the finalizer may have run
    // already and a second delete would free the bytes twice.
    if (status != napi_ok) {
        return JsError::from_status(status, "Failed to create napi buffer");
    }
    return out;
}

JsResult<napi_value> write_byte_copy(napi_env env, std::span<const uint8_t> bytes) {
    // Empty input skips the pool and gets a zero-length Buffer of its own below, which also avoids
    // passing on a data pointer that may be null.
    if (!bytes.empty() && bytes.size() <= kPooledBufferLimit) {
        return pooled_buffer_copy(env, bytes);
    }
    napi_value out = nullptr;
    void* data = nullptr;
    napi_status status = bytes.empty() ? node_api.napi_create_buffer(env, 0, &data, &out)
                                       : node_api.napi_create_buffer_copy(
                                             env, bytes.size(), bytes.data(), &data, &out);
    if (status != napi_ok) {
        return JsError::from_status(status, "Failed to create napi buffer");
    }
    return out;
}

JsResult<napi_value> write_undefined(napi_env env) {
    napi_value out = nullptr;
    napi_status status = node_api.napi_get_undefined(env, &out);
    if (status != napi_ok) {
        return JsError::from_status(status, "Failed to create napi undefined value");
    }
    return out;
}

// Stands for an empty optional in results. Arguments differ: there only undefined counts as
// absent, and null goes on to the converter.
JsResult<napi_value> write_null(napi_env env) {
    napi_value out = nullptr;
    napi_status status = node_api.napi_get_null(env, &out);
    if (status != napi_ok) {
        return JsError::from_status(status, "Failed to create napi null value");
    }
    return out;
}

// The array has its full length at once but holds only holes until write_element fills each index.
JsResult<napi_value> write_array(napi_env env, size_t length) {
    napi_value out = nullptr;
    napi_status status = node_api.napi_create_array_with_length(env, length, &out);
    if (status != napi_ok) {
        return JsError::from_status(status, "Failed to create napi Array");
    }
    return out;
}

JsResult<void> write_element(napi_env env, napi_value array, uint32_t index, napi_value element) {
    napi_status status = node_api.napi_set_element(env, array, index, element);
    if (status != napi_ok) {
        return JsError::from_status(status,
                                    with_index("Failed to set element with index `", index));
    }
    return js_ok();
}

JsResult<napi_value> create_object(napi_env env) {
    napi_value out = nullptr;
    napi_status status = node_api.napi_create_object(env, &out);
    if (status != napi_ok) {
        return JsError::from_status(status, "");
    }
    return out;
}

JsResult<std::optional<napi_value>> read_field_value(napi_env env, napi_value object,
                                                     const char* name) {
    napi_value value = nullptr;
    napi_status status = node_api.napi_get_named_property(env, object, name, &value);
    if (status != napi_ok) {
        std::string message = "Failed to get property with field `";
        message += name;
        message += "`";
        return JsError::from_status(status, std::move(message));
    }
    auto kind = value_kind(env, value);
    if (!kind) {
        return std::move(kind).error();
    }
    // Both {} and { a: undefined } read as absent for "a", while { a: null } returns the null for
    // the caller to convert. A getter that throws has already ended in the error above.
    if (*kind == napi_undefined) {
        return std::optional<napi_value>();
    }
    return std::optional<napi_value>(value);
}

JsResult<void> write_field_value(napi_env env, napi_value object, const char* name,
                                 napi_value value) {
    // An ordinary assignment, so a setter on the object can run script and fail; the error then
    // carries the status with no text.
    napi_status status = node_api.napi_set_named_property(env, object, name, value);
    if (status != napi_ok) {
        return JsError::from_status(status, "");
    }
    return js_ok();
}

}  // namespace meterproto::napi
