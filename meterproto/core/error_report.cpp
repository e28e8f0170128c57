/*
 * Builds, copies and prints chains of errors in which each report owns its cause through a
 * unique_ptr, so wrapping moves the inner report to the heap and copying clones the whole chain.
 */
#include "core/error_report.hpp"

namespace meterproto {

ErrorReport::ErrorReport(std::string message, SourceLocation location)
    : message_(std::move(message)), location_(location) {}

ErrorReport::ErrorReport(std::string message, ErrorReport cause, SourceLocation location)
    : message_(std::move(message)),
      cause_(std::make_unique<ErrorReport>(std::move(cause))),
      location_(location) {}

ErrorReport::ErrorReport(const ErrorReport& other)
    : message_(other.message_),
      cause_(other.cause_ ? std::make_unique<ErrorReport>(*other.cause_) : nullptr),
      location_(other.location_) {}

ErrorReport& ErrorReport::operator=(const ErrorReport& other) {
    if (this != &other) {
        // The copy is complete before the old chain is freed, so a report can be assigned from its
        // own cause.
        ErrorReport copy(other);
        *this = std::move(copy);
    }
    return *this;
}

std::string ErrorReport::to_string() const {
    std::string out = message_;
    if (cause_) {
        out += "\n\nCaused by:";
        int index = 0;
        // Causes are numbered from 0, outermost first, and their own locations are not printed.
        for (const ErrorReport* c = cause_.get(); c != nullptr; c = c->cause_.get()) {
            out.append("\n    ").append(std::to_string(index++)).append(": ").append(c->message_);
        }
    }
    out.append("\n\nLocation:\n    ").append(location_.file).append(":");
    out.append(std::to_string(location_.line));
    return out;
}

}  // namespace meterproto
