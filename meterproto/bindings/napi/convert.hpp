// Conversions between JavaScript values and native values, for arguments and results. Each
// failure carries the message and status JavaScript sees.
//
//   from_js<T>(env, value) -> JsResult<T>          to_js(env, native) -> JsResult<napi_value>
//
// T is one of: bool, uint8_t, uint16_t, uint32_t, int8_t, int16_t, int32_t, int64_t, double,
// std::string, Bytes (a Buffer, copied), BufferView (a Buffer, borrowed), std::span<const uint8_t>
// (results only: a Buffer with a copy), std::vector<X> (an
// array), std::optional<X> (undefined is absent; null for an absent result), napi_value (as is),
// and an own class's native type (results only: a new instance; arguments are unwrapped by the
// method adapters). to_js also takes float, std::string_view and const char*.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "bindings/napi/js_error.hpp"
#include "bindings/napi/node_api_types.hpp"
#include "bindings/napi/object_wrap.hpp"
#include "core/byte_buffer.hpp"

namespace meterproto::napi {

// The bytes of a Buffer argument, borrowed for one call. A reference keeps the Buffer alive
// until the view is destroyed, when the call ends.
class BufferView {
  public:
    BufferView(napi_env env, napi_ref reference, std::span<const uint8_t> bytes)
        : env_(env), reference_(reference), bytes_(bytes) {}
    BufferView(BufferView&& other) noexcept : BufferView(std::move(other), other.bytes_) {}
    // Takes over the reference of other and views these bytes.
    BufferView(BufferView&& other, std::span<const uint8_t> bytes) noexcept
        : env_(other.env_), reference_(std::exchange(other.reference_, nullptr)), bytes_(bytes) {}
    BufferView& operator=(BufferView&&) = delete;
    BufferView(const BufferView&) = delete;
    ~BufferView();

    std::span<const uint8_t> bytes() const { return bytes_; }
    Bytes copy() const { return Bytes(bytes_.begin(), bytes_.end()); }

  private:
    napi_env env_;
    napi_ref reference_;
    std::span<const uint8_t> bytes_;
};

// Readers and writers of the single kinds; the templates below dispatch to them.
JsResult<bool> read_bool(napi_env env, napi_value value);
JsResult<uint32_t> read_uint32(napi_env env, napi_value value, std::string_view native_type);
JsResult<int32_t> read_int32(napi_env env, napi_value value, std::string_view native_type);
JsResult<int64_t> read_int64(napi_env env, napi_value value);
JsResult<double> read_double(napi_env env, napi_value value);
JsResult<std::string> read_string(napi_env env, napi_value value);
JsResult<BufferView> read_buffer(napi_env env, napi_value value);
JsResult<Bytes> read_bytes(napi_env env, napi_value value);
// The length of an array argument; fails for anything that is not an array.
JsResult<uint32_t> read_array_length(napi_env env, napi_value value);
JsResult<napi_value> read_element(napi_env env, napi_value array, uint32_t index);
// napi_typeof; "Unknown" names a value whose kind cannot be taken.
JsResult<napi_valuetype> value_kind(napi_env env, napi_value value);

JsResult<napi_value> write_bool(napi_env env, bool value);
JsResult<napi_value> write_uint32(napi_env env, uint32_t value, std::string_view native_type);
JsResult<napi_value> write_int32(napi_env env, int32_t value, std::string_view native_type);
JsResult<napi_value> write_int64(napi_env env, int64_t value);
JsResult<napi_value> write_double(napi_env env, double value);
JsResult<napi_value> write_string(napi_env env, std::string_view value);
// A new Buffer with the bytes, made the cheapest way for its size: small ones are copied into a
// slice of a shared pool, large ones handed over (copied where the host refuses external
// buffers).
JsResult<napi_value> write_bytes(napi_env env, Bytes bytes);
// A new Buffer with a copy of bytes that the caller keeps.
JsResult<napi_value> write_byte_copy(napi_env env, std::span<const uint8_t> bytes);
JsResult<napi_value> write_undefined(napi_env env);
JsResult<napi_value> write_null(napi_env env);
JsResult<napi_value> write_array(napi_env env, size_t length);
JsResult<void> write_element(napi_env env, napi_value array, uint32_t index, napi_value element);

// Plain objects with named fields.
JsResult<napi_value> create_object(napi_env env);
// An ordinary property read (inherited properties count); undefined reads as absent.
JsResult<std::optional<napi_value>> read_field_value(napi_env env, napi_value object,
                                                     const char* name);
JsResult<void> write_field_value(napi_env env, napi_value object, const char* name,
                                 napi_value value);

template <typename T>
struct Convert;

template <typename T>
JsResult<T> from_js(napi_env env, napi_value value) {
    return Convert<T>::from_js(env, value);
}

template <typename T>
JsResult<napi_value> to_js(napi_env env, T&& value) {
    return Convert<std::remove_cvref_t<T>>::to_js(env, std::forward<T>(value));
}

// Reads a named field of a plain object: absent (undefined) gives nullopt.
template <typename T>
JsResult<std::optional<T>> read_field(napi_env env, napi_value object, const char* name) {
    auto value = read_field_value(env, object, name);
    if (!value) {
        return std::move(value).error();
    }
    if (!*value) {
        return std::optional<T>();
    }
    auto converted = from_js<T>(env, **value);
    if (!converted) {
        return std::move(converted).error();
    }
    return std::optional<T>(std::move(converted).value());
}

template <typename T>
JsResult<void> write_field(napi_env env, napi_value object, const char* name, T&& value) {
    auto js_value = to_js(env, std::forward<T>(value));
    if (!js_value) {
        return std::move(js_value).error();
    }
    return write_field_value(env, object, name, *js_value);
}

template <typename T>
inline constexpr std::string_view native_type_name = "";
template <>
inline constexpr std::string_view native_type_name<uint8_t> = "u8";
template <>
inline constexpr std::string_view native_type_name<uint16_t> = "u16";
template <>
inline constexpr std::string_view native_type_name<uint32_t> = "u32";
template <>
inline constexpr std::string_view native_type_name<int8_t> = "i8";
template <>
inline constexpr std::string_view native_type_name<int16_t> = "i16";
template <>
inline constexpr std::string_view native_type_name<int32_t> = "i32";

template <typename T>
concept SmallUnsigned =
    std::same_as<T, uint8_t> || std::same_as<T, uint16_t> || std::same_as<T, uint32_t>;
template <typename T>
concept SmallSigned =
    std::same_as<T, int8_t> || std::same_as<T, int16_t> || std::same_as<T, int32_t>;

template <>
struct Convert<bool> {
    static JsResult<bool> from_js(napi_env env, napi_value value) { return read_bool(env, value); }
    static JsResult<napi_value> to_js(napi_env env, bool value) { return write_bool(env, value); }
};

// Node-API's own number conversion to 32 bits, then a range check for the narrower types.
template <SmallUnsigned T>
struct Convert<T> {
    static JsResult<T> from_js(napi_env env, napi_value value) {
        auto wide = read_uint32(env, value, native_type_name<T>);
        if (!wide) {
            return std::move(wide).error();
        }
        if (*wide > std::numeric_limits<T>::max()) {
            return JsError::generic_failure("Failed to convert u32 to " +
                                            std::string(native_type_name<T>));
        }
        return static_cast<T>(*wide);
    }
    static JsResult<napi_value> to_js(napi_env env, T value) {
        return write_uint32(env, value, native_type_name<T>);
    }
};

template <SmallSigned T>
struct Convert<T> {
    static JsResult<T> from_js(napi_env env, napi_value value) {
        auto wide = read_int32(env, value, native_type_name<T>);
        if (!wide) {
            return std::move(wide).error();
        }
        if (*wide < std::numeric_limits<T>::min() || *wide > std::numeric_limits<T>::max()) {
            return JsError::generic_failure("Failed to convert i32 to " +
                                            std::string(native_type_name<T>));
        }
        return static_cast<T>(*wide);
    }
    static JsResult<napi_value> to_js(napi_env env, T value) {
        return write_int32(env, value, native_type_name<T>);
    }
};

template <>
struct Convert<int64_t> {
    static JsResult<int64_t> from_js(napi_env env, napi_value value) {
        return read_int64(env, value);
    }
    static JsResult<napi_value> to_js(napi_env env, int64_t value) {
        return write_int64(env, value);
    }
};

template <>
struct Convert<double> {
    static JsResult<double> from_js(napi_env env, napi_value value) {
        return read_double(env, value);
    }
    static JsResult<napi_value> to_js(napi_env env, double value) {
        return write_double(env, value);
    }
};

template <>
struct Convert<float> {
    static JsResult<napi_value> to_js(napi_env env, float value) {
        return write_double(env, static_cast<double>(value));
    }
};

template <>
struct Convert<std::string> {
    static JsResult<std::string> from_js(napi_env env, napi_value value) {
        return read_string(env, value);
    }
    static JsResult<napi_value> to_js(napi_env env, const std::string& value) {
        return write_string(env, value);
    }
};

template <>
struct Convert<std::string_view> {
    static JsResult<napi_value> to_js(napi_env env, std::string_view value) {
        return write_string(env, value);
    }
};

template <>
struct Convert<const char*> {
    static JsResult<napi_value> to_js(napi_env env, const char* value) {
        return write_string(env, value);
    }
};

template <>
struct Convert<Bytes> {
    static JsResult<Bytes> from_js(napi_env env, napi_value value) {
        return read_bytes(env, value);
    }
    static JsResult<napi_value> to_js(napi_env env, Bytes value) {
        return write_bytes(env, std::move(value));
    }
};

// Bytes borrowed from a native object for the call: the script gets a copy.
template <>
struct Convert<std::span<const uint8_t>> {
    static JsResult<napi_value> to_js(napi_env env, std::span<const uint8_t> bytes) {
        return write_byte_copy(env, bytes);
    }
};

template <>
struct Convert<BufferView> {
    static JsResult<BufferView> from_js(napi_env env, napi_value value) {
        return read_buffer(env, value);
    }
};

template <>
struct Convert<napi_value> {
    static JsResult<napi_value> from_js(napi_env, napi_value value) { return value; }
    static JsResult<napi_value> to_js(napi_env, napi_value value) { return value; }
};

template <typename T>
struct Convert<std::optional<T>> {
    static JsResult<std::optional<T>> from_js(napi_env env, napi_value value) {
        auto kind = value_kind(env, value);
        if (!kind) {
            return std::move(kind).error();
        }
        if (*kind == napi_undefined) {
            return std::optional<T>();
        }
        auto converted = Convert<T>::from_js(env, value);
        if (!converted) {
            return std::move(converted).error();
        }
        return std::optional<T>(std::move(converted).value());
    }
    template <typename U>
    static JsResult<napi_value> to_js(napi_env env, U&& value) {
        if (!value) {
            return write_null(env);
        }
        return napi::to_js(env, *std::forward<U>(value));
    }
};

// Room made ahead for the elements of an array read from a script.
inline constexpr uint32_t kElementsReservedAhead = 1024;

// The elements of a JavaScript array in index order, each converted by `read` (napi_value ->
// JsResult<T>); not an array, an element that cannot be fetched or one that `read` refuses ends
// the reading with that failure. The one reader of script arrays: an array's length costs a
// script nothing (new Array(2 ** 32 - 1) holds no element), so it bounds the room made ahead
// instead of sizing it, and the list grows with the elements actually read.
template <typename T, typename Read>
JsResult<std::vector<T>> read_array(napi_env env, napi_value array, Read&& read) {
    auto length = read_array_length(env, array);
    if (!length) {
        return std::move(length).error();
    }
    std::vector<T> out;
    out.reserve(std::min<uint32_t>(*length, kElementsReservedAhead));
    for (uint32_t index = 0; index < *length; ++index) {
        auto element = read_element(env, array, index);
        if (!element) {
            return std::move(element).error();
        }
        JsResult<T> converted = read(*element);
        if (!converted) {
            return std::move(converted).error();
        }
        out.push_back(std::move(converted).value());
    }
    return out;
}

template <typename T>
struct Convert<std::vector<T>> {
    static JsResult<std::vector<T>> from_js(napi_env env, napi_value value) {
        return read_array<T>(
            env, value, [env](napi_value element) { return Convert<T>::from_js(env, element); });
    }
    template <typename U>
    static JsResult<napi_value> to_js(napi_env env, U&& list) {
        auto array = write_array(env, list.size());
        if (!array) {
            return array;
        }
        for (size_t index = 0; index < list.size(); ++index) {
            JsResult<napi_value> element = napi_value{};
            if constexpr (std::is_rvalue_reference_v<U&&>) {
                element = napi::to_js(env, std::move(list[index]));
            } else {
                element = napi::to_js(env, list[index]);
            }
            if (!element) {
                return element;
            }
            auto stored = write_element(env, *array, static_cast<uint32_t>(index), *element);
            if (!stored) {
                return std::move(stored).error();
            }
        }
        return array;
    }
};

// A native value returned by a method becomes a new instance of its class.
template <WrappedClass T>
struct Convert<T> {
    static JsResult<napi_value> to_js(napi_env env, T value) {
        return create_instance(env, std::move(value));
    }
};

}  // namespace meterproto::napi
