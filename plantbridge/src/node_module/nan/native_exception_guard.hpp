// The boundary between C++ and the engine: a C++ exception that reached V8's frames would
// terminate the process, so every method the add-on hands to the engine runs behind this guard,
// which turns such an exception into a pending JavaScript Error. Builds without C++ exceptions
// (the Windows add-on) have nothing to catch.
#pragma once

#include <nan.h>

#include <exception>
#include <new>

namespace plantbridge {

// Runs `body`; an exception it lets out becomes an Error: `outOfMemoryMessage` for a failed
// allocation, the exception's own text otherwise. True when nothing was thrown.
template <typename Body>
bool guardNativeExceptions(const char* outOfMemoryMessage, Body&& body) {
#if defined(__cpp_exceptions)
    try {
        body();
        return true;
    } catch (const std::bad_alloc&) {
        Nan::ThrowError(outOfMemoryMessage);
    } catch (const std::exception& error) {
        Nan::ThrowError(error.what());
    } catch (...) {
        Nan::ThrowError("Unexpected native error");
    }
    return false;
#else
    (void)outOfMemoryMessage;
    body();
    return true;
#endif
}

// `method` as a function for the engine: the same call behind the guard.
template <Nan::FunctionCallback method>
void guarded(const Nan::FunctionCallbackInfo<v8::Value>& info) {
    guardNativeExceptions("Out of memory", [&] { method(info); });
}

}  // namespace plantbridge
