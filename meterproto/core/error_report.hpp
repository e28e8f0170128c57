// Error values of the meterproto core: a message, the chain of causes and where it was raised.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <variant>

namespace meterproto {

// The call site of a failure. Built from compiler builtins so that it also works where
// <source_location> is missing (clang 14 with libstdc++ 12, used for the fuzz builds).
struct SourceLocation {
    const char* file = "";
    unsigned line = 0;

    static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                            unsigned line = __builtin_LINE()) {
        return SourceLocation{file, line};
    }
};

class ErrorReport {
public:
    explicit ErrorReport(std::string message,
                         SourceLocation location = SourceLocation::current());
    // A report that adds context to an inner failure; the inner report becomes the cause.
    ErrorReport(std::string message, ErrorReport cause,
                SourceLocation location = SourceLocation::current());

    ErrorReport(const ErrorReport& other);
    ErrorReport& operator=(const ErrorReport& other);
    ErrorReport(ErrorReport&&) noexcept = default;
    ErrorReport& operator=(ErrorReport&&) noexcept = default;

    // The top-level message only: what JavaScript sees.
    const std::string& message() const { return message_; }
    const ErrorReport* cause() const { return cause_.get(); }
    const SourceLocation& location() const { return location_; }

    // Message, then "Caused by:" with every cause, then "Location:".
    std::string to_string() const;

private:
    std::string message_;
    std::unique_ptr<ErrorReport> cause_;
    SourceLocation location_;
};

// Either a value or the report of why there is none. Check it before use.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(ErrorReport error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool has_value() const { return state_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const ErrorReport& error() const& { return std::get<1>(state_); }
    ErrorReport&& error() && { return std::get<1>(std::move(state_)); }

private:
    std::variant<T, ErrorReport> state_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(ErrorReport error) : error_(std::make_unique<ErrorReport>(std::move(error))) {}

    bool has_value() const { return !error_; }
    explicit operator bool() const { return has_value(); }

    const ErrorReport& error() const& { return *error_; }
    ErrorReport&& error() && { return std::move(*error_); }

private:
    std::unique_ptr<ErrorReport> error_;
};

// The success value of a Result<void>.
inline Result<void> ok() { return {}; }

}  // namespace meterproto
