// Error values of the meterproto core: a message, the chain of causes and where it was raised.
#pragma once

#include <memory>
#include <string>

#include "core/basic_result.hpp"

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
    explicit ErrorReport(std::string message, SourceLocation location = SourceLocation::current());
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

// Either a value or the report of why there is none.
template <typename T>
using Result = BasicResult<T, ErrorReport>;

// The success value of a Result<void>.
inline Result<void> ok() {
    return {};
}

}  // namespace meterproto
