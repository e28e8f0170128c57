// Errors of the binding: a message and the Node-API status whose name becomes the `code` of the
// JavaScript Error, and the one place that throws them.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "bindings/napi/node_api_types.hpp"
#include "core/error_report.hpp"

namespace meterproto::napi {

// Statuses above the last one the error codes know are carried as this one ("Unknown").
inline constexpr int kStatusUnknown = 1024;

// The name of a status, as JavaScript sees it in `code`.
std::string_view status_name(int status);
// The name of a value kind (napi_typeof) in conversion messages.
std::string_view value_kind_name(napi_valuetype kind);

struct JsError {
    int status = kStatusUnknown;
    std::string message;
    // Only the default constructor throws an Error without a code.
    bool has_code = true;

    // A message the binding raises itself: code "Unknown".
    static JsError unknown(std::string message) { return {kStatusUnknown, std::move(message)}; }
    static JsError generic_failure(std::string message) {
        return {napi_generic_failure, std::move(message)};
    }
    static JsError invalid_arg(std::string message) {
        return {napi_invalid_arg, std::move(message)};
    }
    // A failed Node-API call; a call that reached a stand-by reports the missing symbol instead.
    static JsError from_status(napi_status status, std::string message);
    // JavaScript sees the top-level message only, never the causes or the location.
    static JsError from_report(const ErrorReport& report) { return unknown(report.message()); }
};

// A value or the JsError of why there is none.
template <typename T>
class [[nodiscard]] JsResult {
  public:
    JsResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    JsResult(JsError error) : state_(std::in_place_index<1>, std::move(error)) {}
    JsResult(const ErrorReport& report) : JsResult(JsError::from_report(report)) {}
    JsResult(Result<T> result)
        : state_(result ? State(std::in_place_index<0>, std::move(result).value())
                        : State(std::in_place_index<1>, JsError::from_report(result.error()))) {}

    bool has_value() const { return state_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const JsError& error() const& { return std::get<1>(state_); }
    JsError&& error() && { return std::get<1>(std::move(state_)); }

  private:
    using State = std::variant<T, JsError>;
    State state_;
};

template <>
class [[nodiscard]] JsResult<void> {
  public:
    JsResult() = default;
    JsResult(JsError error) : error_(std::move(error)), failed_(true) {}
    JsResult(const ErrorReport& report) : JsResult(JsError::from_report(report)) {}
    JsResult(const Result<void>& result) {
        if (!result) {
            *this = JsError::from_report(result.error());
        }
    }

    bool has_value() const { return !failed_; }
    explicit operator bool() const { return has_value(); }

    const JsError& error() const& { return error_; }
    JsError&& error() && { return std::move(error_); }

  private:
    JsError error_;
    bool failed_ = false;
};

inline JsResult<void> js_ok() {
    return {};
}

// Raises the error in JavaScript. An error whose status is "PendingException" is dropped: the
// exception already pending is what JavaScript receives.
void throw_js_error(napi_env env, const JsError& error);

}  // namespace meterproto::napi
