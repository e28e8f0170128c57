// Native objects behind JavaScript instances: the class traits of each native type, the wrap
// with its type check, and native instance creation.
#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "bindings/napi/js_error.hpp"
#include "bindings/napi/node_api_types.hpp"

namespace meterproto::napi {

// Specialised once per native type, by METERPROTO_NAPI_CLASS in the type's header.
template <typename T>
struct ClassTraits;

template <typename T>
concept WrappedClass = requires {
    { ClassTraits<T>::native_name } -> std::convertible_to<std::string_view>;
    { ClassTraits<T>::js_name } -> std::convertible_to<std::string_view>;
};

// Identifies a native type behind the wrap (by its address). The index, one per type from 0 on,
// picks the type's entry among the objects that the environment used last.
struct TypeKey {
    size_t index;
};

size_t next_type_index();

template <typename T>
inline const TypeKey type_key_of{next_type_index()};

// What napi_wrap holds: the native object with the identity of its type, so that an object of
// another class (or of another add-on) is refused before it is touched.
struct WrappedBase {
    explicit WrappedBase(const TypeKey* key) : type_key(key) {}
    virtual ~WrappedBase() = default;
    const TypeKey* const type_key;
    // The weak reference to the instance that napi_wrap hands back (it makes one either way);
    // the finalizer deletes it. It lets a method recognise its receiver by identity.
    napi_ref instance = nullptr;
};

template <typename T>
struct Wrapped final : WrappedBase {
    explicit Wrapped(T object) : WrappedBase(&type_key_of<T>), value(std::move(object)) {}
    T value;
};

// Attaches the native object to the instance with the finalizer that frees it. Ownership passes
// to the instance on success only.
napi_status wrap_native(napi_env env, napi_value instance, std::unique_ptr<WrappedBase>& native);

// Whose native object is being recovered: the receiver of an instance method or an argument.
enum class UnwrapRole { Receiver, Argument };

// The native object behind value if it is an instance of the class keyed by type_key.
JsResult<WrappedBase*> unwrap_native(napi_env env, napi_value value, const TypeKey* type_key,
                                     std::string_view native_name, UnwrapRole role);

template <WrappedClass T>
JsResult<T*> unwrap(napi_env env, napi_value value, UnwrapRole role = UnwrapRole::Argument) {
    auto found = unwrap_native(env, value, &type_key_of<T>, ClassTraits<T>::native_name, role);
    if (!found) {
        return std::move(found).error();
    }
    return &static_cast<Wrapped<T>*>(*found)->value;
}

// Creates an instance of the class of this name from the environment's constructor table;
// the instance takes ownership of the native object.
JsResult<napi_value> create_instance(napi_env env, std::string_view js_name,
                                     std::unique_ptr<WrappedBase> native);

template <WrappedClass T>
JsResult<napi_value> create_instance(napi_env env, T object) {
    return create_instance(env, ClassTraits<T>::js_name,
                           std::make_unique<Wrapped<T>>(std::move(object)));
}

// True only while create_instance runs napi_new_instance on this thread: the constructors let
// such a call through instead of doing their own work.
bool constructing_from_native();

// "ns::NapiHdlcFrame" -> "NapiHdlcFrame": the native type name is the unqualified one.
constexpr std::string_view unqualified_name(std::string_view name) {
    size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

}  // namespace meterproto::napi

// Declares the JavaScript class name of a native type; put it after the type's definition, at
// global scope, with the type's qualified name.
#define METERPROTO_NAPI_CLASS(NativeType, JsName)            \
    template <>                                              \
    struct meterproto::napi::ClassTraits<NativeType> {       \
        static constexpr std::string_view native_name =      \
            meterproto::napi::unqualified_name(#NativeType); \
        static constexpr std::string_view js_name = JsName;  \
    }
