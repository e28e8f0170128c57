// Errors of the binding: a message and the Node-API status whose name becomes the `code` of the
// JavaScript Error, and the one place that throws them.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "bindings/napi/node_api_types.hpp"
#include "core/basic_result.hpp"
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

// A value or the JsError of why there is none; a core result converts into it, its report
// becoming the JsError that JavaScript sees.
template <typename T>
class [[nodiscard]] JsResult : public BasicResult<T, JsError> {
    using Base = BasicResult<T, JsError>;

  public:
    using Base::Base;
    JsResult(const ErrorReport& report) : Base(JsError::from_report(report)) {}
    JsResult(Result<T> result) requires(!std::is_void_v<T>)
        : Base(result ? Base(std::move(result).value())
                      : Base(JsError::from_report(result.error()))) {}
    JsResult(const Result<T>& result) requires std::is_void_v<T>
        : Base(result ? Base() : Base(JsError::from_report(result.error()))) {}
};

inline JsResult<void> js_ok() {
    return {};
}

// Raises the error in JavaScript. An error whose status is "PendingException" is dropped: the
// exception already pending is what JavaScript receives.
void throw_js_error(napi_env env, const JsError& error);

}  // namespace meterproto::napi
