/*
 * Turns Node-API statuses and value kinds into the names JavaScript sees, and raises a JsError as
 * a JavaScript exception. A failed call's status is narrowed in from_status to one that has a name
 * or to kStatusUnknown, and throw_js_error later looks that name up for the `code`. Both also ask
 * the function table whether a symbol was missing, since that explains a failure better than the
 * status does.
 */
#include "bindings/napi/js_error.hpp"

#include <array>
#include <cstdio>

#include "bindings/napi/node_api_table.hpp"

namespace meterproto::napi {

namespace {

// Indexed by napi_status; the last entry is the last status that has a code of its own.
constexpr std::array<std::string_view, 23> kStatusNames = {
    "Ok",
    "InvalidArg",
    "ObjectExpected",
    "StringExpected",
    "NameExpected",
    "FunctionExpected",
    "NumberExpected",
    "BooleanExpected",
    "ArrayExpected",
    "GenericFailure",
    "PendingException",
    "Cancelled",
    "EscapeCalledTwice",
    "HandleScopeMismatch",
    "CallbackScopeMismatch",
    "QueueFull",
    "Closing",
    "BigintExpected",
    "DateExpected",
    "ArrayBufferExpected",
    "DetachableArraybufferExpected",
    "WouldDeadlock",
    "NoExternalBuffersAllowed",
};
// These checks cover the numbers, not the order of the strings: a name must stand at the position
// of its status, so the last of the 23 entries is status 22.
static_assert(napi_ok == 0 && napi_generic_failure == 9 && napi_pending_exception == 10);
static_assert(kStatusNames.size() == napi_no_external_buffers_allowed + 1,
              "one name per Node-API status up to NoExternalBuffersAllowed");

constexpr std::array<std::string_view, 9> kValueKindNames = {
    "Undefined", "Null", "Boolean", "Number", "String", "Symbol", "Object", "Function", "External",
};
static_assert(napi_undefined == 0 && napi_external == 8);

// Reached only when the host lacks the functions to raise an error at all.
void report_unthrowable(const JsError& error) {
    std::fprintf(stderr, "meterproto: %s\n", error.message.c_str());
}

}  // namespace

std::string_view status_name(int status) {
    if (status >= 0 && static_cast<size_t>(status) < kStatusNames.size()) {
        return kStatusNames[static_cast<size_t>(status)];
    }
    return "Unknown";
}

std::string_view value_kind_name(napi_valuetype kind) {
    // A kind past the table, such as 9, falls through to "Unknown".
    auto index = static_cast<size_t>(kind);
    return index < kValueKindNames.size() ? kValueKindNames[index] : "Unknown";
}

JsError JsError::from_status(napi_status status, std::string message) {
    if (take_missing_node_api_symbol()) {
        message = kMissingSymbolMessage;
    }
    // Status 22 is kept, 23 becomes 1024; a negative one turns into a huge size_t and ends as 1024
    // too.
    int carried = static_cast<size_t>(status) < kStatusNames.size() ? static_cast<int>(status)
                                                                    : kStatusUnknown;
    return {carried, std::move(message)};
}

void throw_js_error(napi_env env, const JsError& error) {
    if (error.status == napi_pending_exception) {
        return;
    }
    // The result is dropped on purpose: a mark left by an earlier call must not be taken for a
    // failure of the calls below.
    take_missing_node_api_symbol();
    napi_status status;
    if (!error.has_code) {
        status = node_api.napi_throw_error(env, nullptr, error.message.c_str());
    } else {
        std::string_view code_text = status_name(error.status);
        napi_value code = nullptr;
        napi_value message = nullptr;
        napi_value js_error = nullptr;
        // Each step runs only if the one before succeeded, so status ends up holding the first
        // failure.
        status = node_api.napi_create_string_utf8(env, code_text.data(), code_text.size(), &code);
        if (status == napi_ok) {
            status = node_api.napi_create_string_utf8(env, error.message.data(),
                                                      error.message.size(), &message);
        }
        if (status == napi_ok) {
            status = node_api.napi_create_error(env, code, message, &js_error);
        }
        if (status == napi_ok) {
            status = node_api.napi_throw(env, js_error);
        }
    }
    // A throw refused because an exception is pending is the rule, not a failure.
    if (status != napi_ok && take_missing_node_api_symbol()) {
        report_unthrowable(error);
    }
}

}  // namespace meterproto::napi
