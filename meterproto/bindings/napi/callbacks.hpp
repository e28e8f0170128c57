// Adapters from plain C++ functions to Node-API callbacks. A method body is declared once, with
// its native argument types; the adapter fetches the arguments, unwraps the receiver, converts
// every argument in order, runs the body and converts its result, throwing the first error.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "bindings/napi/convert.hpp"
#include "bindings/napi/js_error.hpp"
#include "bindings/napi/node_api_table.hpp"
#include "bindings/napi/object_wrap.hpp"
#include "bindings/napi/registry.hpp"

namespace meterproto::napi {

// A string literal as a template argument: fixed texts of constructors and export names.
template <size_t N>
struct FixedText {
    constexpr FixedText(const char (&literal)[N]) { std::copy_n(literal, N, text); }
    char text[N];
};

namespace detail {

template <typename Fn>
struct Signature;
template <typename R, typename... P>
struct Signature<R (*)(P...)> {
    using Result = R;
    using Params = std::tuple<P...>;
};
template <typename R, typename... P>
struct Signature<R (*)(P...) noexcept> : Signature<R (*)(P...)> {};

template <typename P>
inline constexpr bool is_env = std::is_same_v<std::remove_cvref_t<P>, napi_env>;

// How a parameter of a body is filled: the environment, the receiver, or the next argument.
enum class Role { Env, Receiver, Argument };

template <bool HasReceiver, typename... P>
constexpr std::array<Role, sizeof...(P)> roles_of() {
    std::array<Role, sizeof...(P)> roles{};
    [[maybe_unused]] bool receiver_pending = HasReceiver;
    [[maybe_unused]] size_t index = 0;
    ((roles[index++] = is_env<P>          ? Role::Env
                       : receiver_pending ? (receiver_pending = false, Role::Receiver)
                                          : Role::Argument),
     ...);
    return roles;
}

// The JavaScript argument that each parameter reads (meaningful for Role::Argument only).
template <size_t N>
constexpr std::array<size_t, N> argument_positions(const std::array<Role, N>& roles) {
    std::array<size_t, N> positions{};
    size_t next = 0;
    for (size_t i = 0; i < N; ++i) {
        positions[i] = roles[i] == Role::Argument ? next++ : 0;
    }
    return positions;
}

template <size_t N>
constexpr size_t argument_count(const std::array<Role, N>& roles) {
    return static_cast<size_t>(std::count(roles.begin(), roles.end(), Role::Argument));
}

// Own-class parameters borrow the native object; all others hold the converted value.
template <typename P>
struct Param {
    using Value = std::remove_cvref_t<P>;
    static constexpr bool borrowed = WrappedClass<Value>;
    using Stored = std::conditional_t<borrowed, Value*, Value>;

    static JsResult<Stored> read(napi_env env, napi_value value) {
        if constexpr (borrowed) {
            return unwrap<Value>(env, value, UnwrapRole::Argument);
        } else {
            return from_js<Value>(env, value);
        }
    }
    static decltype(auto) pass(Stored& stored) {
        if constexpr (borrowed) {
            return static_cast<Value&>(*stored);
        } else {
            return static_cast<Value&&>(stored);
        }
    }
};

template <typename T>
inline constexpr bool is_js_result = false;
template <typename T>
inline constexpr bool is_js_result<JsResult<T>> = true;
template <typename T>
inline constexpr bool is_core_result = false;
template <typename T>
inline constexpr bool is_core_result<Result<T>> = true;

// A body's result: a value, JsResult<T>, Result<T> (an ErrorReport: code "Unknown") or the
// void forms of the two.
template <typename R>
JsResult<napi_value> result_to_js(napi_env env, R&& result) {
    using Plain = std::remove_cvref_t<R>;
    if constexpr (std::is_same_v<Plain, JsResult<void>> || std::is_same_v<Plain, Result<void>>) {
        if (!result) {
            return JsResult<void>(result).error();
        }
        return write_undefined(env);
    } else if constexpr (is_js_result<Plain>) {
        if (!result) {
            return std::move(result).error();
        }
        return to_js(env, std::move(result).value());
    } else if constexpr (is_core_result<Plain>) {
        if (!result) {
            return JsError::from_report(result.error());
        }
        return to_js(env, std::move(result).value());
    } else {
        return to_js(env, std::forward<R>(result));
    }
}

// What a constructor's Make returned, as a JsResult of the native object.
template <typename R>
auto made_object(R&& made) {
    using Plain = std::remove_cvref_t<R>;
    if constexpr (is_js_result<Plain>) {
        return Plain(std::forward<R>(made));
    } else if constexpr (is_core_result<Plain>) {
        using T = std::remove_cvref_t<decltype(made.value())>;
        return JsResult<T>(std::forward<R>(made));
    } else {
        return JsResult<Plain>(std::forward<R>(made));
    }
}

inline napi_value fail(napi_env env, const JsError& error) {
    throw_js_error(env, error);
    return nullptr;
}

// Converts the arguments of Params in order, stops at the first failure, then runs body with
// them and returns the converted result.
template <bool HasReceiver, typename R, typename... P, typename Body>
napi_value invoke(napi_env env, const napi_value* argv, void* receiver, Body&& body) {
    static constexpr auto roles = roles_of<HasReceiver, P...>();
    static constexpr auto positions = argument_positions(roles);
    return [&]<size_t... I>(std::index_sequence<I...>)->napi_value {
        std::tuple<std::optional<typename Param<P>::Stored>...> slots;
        std::optional<JsError> error;
        [[maybe_unused]] auto fill = [&]<size_t K>(std::integral_constant<size_t, K>) -> bool {
            using Current = std::tuple_element_t<K, std::tuple<P...>>;
            if constexpr (roles[K] == Role::Env) {
                std::get<K>(slots).emplace(env);
            } else if constexpr (roles[K] == Role::Receiver) {
                std::get<K>(slots).emplace(static_cast<typename Param<Current>::Stored>(receiver));
            } else {
                auto converted = Param<Current>::read(env, argv[positions[K]]);
                if (!converted) {
                    error = std::move(converted).error();
                    return false;
                }
                std::get<K>(slots).emplace(std::move(converted).value());
            }
            return true;
        };
        if (!(fill(std::integral_constant<size_t, I>{}) && ...)) {
            return fail(env, *error);
        }
        JsResult<napi_value> js = napi_value{};
        if constexpr (std::is_void_v<R>) {
            body(Param<P>::pass(*std::get<I>(slots))...);
            js = write_undefined(env);
        } else {
            js = result_to_js(env, body(Param<P>::pass(*std::get<I>(slots))...));
        }
        return js ? *js : fail(env, js.error());
    }
    (std::index_sequence_for<P...>{});
}

template <typename Params>
struct Callbacks;

template <typename... P>
struct Callbacks<std::tuple<P...>> {
    template <bool HasReceiver>
    static constexpr size_t arity = argument_count(roles_of<HasReceiver, P...>());

    // Fetches this and the declared number of arguments; missing ones read as undefined,
    // extra ones are ignored.
    template <bool HasReceiver>
    static bool fetch(napi_env env, napi_callback_info info,
                      std::array<napi_value, std::max<size_t>(arity<HasReceiver>, 1)>& argv,
                      napi_value& self) {
        size_t argc = arity<HasReceiver>;
        napi_status status =
            node_api.napi_get_cb_info(env, info, &argc, argv.data(), &self, nullptr);
        if (status != napi_ok) {
            fail(env, JsError::from_status(status, "Failed to initialize napi function call."));
            return false;
        }
        return true;
    }
};

// Called from a catch-all handler: a C++ exception that escaped a method (std::bad_alloc, say)
// becomes a thrown JavaScript Error with the exception's text and the code "GenericFailure",
// instead of unwinding into the host, which would end the process.
napi_value throw_escaped_exception(napi_env env) noexcept;

// Fails unless the constructor runs for `new` (new.target is set).
JsResult<void> require_new_target(napi_env env, napi_callback_info info, std::string_view js_name);

template <typename P>
using ReceiverOf =
    std::remove_cvref_t<std::tuple_element_t<is_env<std::tuple_element_t<0, P>> ? 1 : 0, P>>;

}  // namespace detail

// An instance method: the body's first parameter (after an optional napi_env) is the receiver's
// native object, the others are the JavaScript arguments in order.
template <auto Body>
napi_value instance_method_callback(napi_env env, napi_callback_info info) {
    try {
        using Sig = detail::Signature<decltype(Body)>;
        using Calls = detail::Callbacks<typename Sig::Params>;
        using Receiver = detail::ReceiverOf<typename Sig::Params>;
        static_assert(WrappedClass<Receiver>,
                      "an instance method starts with its own native object");
        std::array<napi_value, std::max<size_t>(Calls::template arity<true>, 1)> argv{};
        napi_value self = nullptr;
        if (!Calls::template fetch<true>(env, info, argv, self)) {
            return nullptr;
        }
        auto receiver = unwrap<Receiver>(env, self, UnwrapRole::Receiver);
        if (!receiver) {
            return detail::fail(env, receiver.error());
        }
        return [&]<typename... P>(std::tuple<P...>*) {
            return detail::invoke<true, typename Sig::Result, P...>(
                env, argv.data(), *receiver, [](auto&&... args) -> decltype(auto) {
                    return Body(std::forward<decltype(args)>(args)...);
                });
        }(static_cast<typename Sig::Params*>(nullptr));
    } catch (...) {
        return detail::throw_escaped_exception(env);
    }
}

// A static method or an exported function: every parameter but napi_env is an argument.
template <auto Body>
napi_value function_callback(napi_env env, napi_callback_info info) {
    try {
        using Sig = detail::Signature<decltype(Body)>;
        using Calls = detail::Callbacks<typename Sig::Params>;
        std::array<napi_value, std::max<size_t>(Calls::template arity<false>, 1)> argv{};
        napi_value self = nullptr;
        if (!Calls::template fetch<false>(env, info, argv, self)) {
            return nullptr;
        }
        return [&]<typename... P>(std::tuple<P...>*) {
            return detail::invoke<false, typename Sig::Result, P...>(
                env, argv.data(), nullptr, [](auto&&... args) -> decltype(auto) {
                    return Body(std::forward<decltype(args)>(args)...);
                });
        }(static_cast<typename Sig::Params*>(nullptr));
    } catch (...) {
        return detail::throw_escaped_exception(env);
    }
}

// A working constructor: Make converts the arguments into a new native object (T, JsResult<T>
// or Result<T>), which is attached to `this`.
template <auto Make>
napi_value constructor_callback(napi_env env, napi_callback_info info) {
    try {
        if (constructing_from_native()) {
            return nullptr;
        }
        using Sig = detail::Signature<decltype(Make)>;
        using Calls = detail::Callbacks<typename Sig::Params>;
        std::array<napi_value, std::max<size_t>(Calls::template arity<false>, 1)> argv{};
        napi_value self = nullptr;
        if (!Calls::template fetch<false>(env, info, argv, self)) {
            return nullptr;
        }
        // Without `new`, `this` is whatever object the call names (the exports object, the global
        // object): wrapping it would hand a native object to a value that is no instance.
        using Made = std::remove_cvref_t<decltype(*detail::made_object(
            std::declval<typename Sig::Result>()))>;
        if (JsResult<void> called_with_new =
                detail::require_new_target(env, info, ClassTraits<Made>::js_name);
            !called_with_new) {
            return detail::fail(env, called_with_new.error());
        }
        auto attach = [env, self](auto&& made) -> JsResult<napi_value> {
            auto native_value = detail::made_object(std::move(made));
            if (!native_value) {
                return std::move(native_value).error();
            }
            using T = std::remove_cvref_t<decltype(*native_value)>;
            std::unique_ptr<WrappedBase> native =
                std::make_unique<Wrapped<T>>(std::move(native_value).value());
            napi_status status = wrap_native(env, self, native);
            if (status != napi_ok) {
                return JsError::from_status(status, "Failed to initialize class `constructor`");
            }
            return self;
        };
        return [&]<typename... P>(std::tuple<P...>*) {
            return detail::invoke<false, JsResult<napi_value>, P...>(
                env, argv.data(), nullptr, [&](auto&&... args) -> JsResult<napi_value> {
                    return attach(Make(std::forward<decltype(args)>(args)...));
                });
        }(static_cast<typename Sig::Params*>(nullptr));
    } catch (...) {
        return detail::throw_escaped_exception(env);
    }
}

// The constructor of a class whose instances only native code makes.
template <FixedText Message, int Status>
napi_value factory_only_constructor_callback(napi_env env, napi_callback_info) {
    try {
        if (!constructing_from_native()) {
            throw_js_error(env, JsError{Status, Message.text});
        }
        return nullptr;
    } catch (...) {
        return detail::throw_escaped_exception(env);
    }
}

// The constructor of a class registered without a constructor entry.
napi_value default_constructor_callback(napi_env env, napi_callback_info info);

// Property list entries.
template <auto Body>
PropertyRecord instance_method(std::string name) {
    return {std::move(name), &instance_method_callback<Body>, kInstanceMethodAttributes, false};
}

template <auto Body>
PropertyRecord static_method(std::string name) {
    return {std::move(name), &function_callback<Body>, kStaticMethodAttributes, false};
}

template <auto Make>
PropertyRecord constructor() {
    return {"constructor", &constructor_callback<Make>, kInstanceMethodAttributes, true};
}

template <FixedText Message, int Status = kStatusUnknown>
PropertyRecord factory_only_constructor() {
    return {"constructor", &factory_only_constructor_callback<Message, Status>,
            kInstanceMethodAttributes, true};
}

template <WrappedClass T>
ClassRecord class_record(std::vector<PropertyRecord> properties) {
    return {std::string(ClassTraits<T>::native_name), std::string(ClassTraits<T>::js_name),
            std::move(properties)};
}

// The record of a class registered by name only (an empty property list merges into the
// class's main registration).
inline ClassRecord class_record(std::string native_name, std::string js_name) {
    return {std::move(native_name), std::move(js_name), {}};
}

// Creates the function under its JavaScript name with napi_create_function, no data.
template <auto Body, FixedText JsName, FixedText NativeName>
JsResult<napi_value> make_exported_function(napi_env env) {
    napi_value function = nullptr;
    napi_status status = node_api.napi_create_function(
        env, JsName.text, NAPI_AUTO_LENGTH, &function_callback<Body>, nullptr, &function);
    if (status != napi_ok) {
        return JsError::from_status(
            status, std::string("Failed to register function `") + NativeName.text + "`");
    }
    return function;
}

template <auto Body, FixedText JsName, FixedText NativeName>
ExportRecord exported_function() {
    return {JsName.text, &make_exported_function<Body, JsName, NativeName>};
}

}  // namespace meterproto::napi
