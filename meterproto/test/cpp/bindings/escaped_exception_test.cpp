// A C++ exception that escapes a method body must reach the script as a thrown Error, never
// unwind into the engine. No input reaches such a path by design, so the host is stood in for
// by the few Node-API functions the adapter calls when a body throws.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "bindings/napi/callbacks.hpp"

namespace meterproto::napi {
namespace {

struct HostRecord {
    bool exception_pending = false;
    int throws = 0;
    std::string code;
    std::string message;
};
HostRecord host;

napi_status no_arguments(napi_env, napi_callback_info, size_t* argc, napi_value*, napi_value* self,
                         void**) {
    if (argc != nullptr) *argc = 0;
    if (self != nullptr) *self = nullptr;
    return napi_ok;
}
napi_status record_throw(napi_env, const char* code, const char* message) {
    ++host.throws;
    host.code = code != nullptr ? code : "";
    host.message = message;
    return napi_ok;
}
napi_status report_pending(napi_env, bool* result) {
    *result = host.exception_pending;
    return napi_ok;
}

int32_t runs_out_of_memory() {
    throw std::bad_alloc();
}
int32_t fails_with_a_standard_exception() {
    throw std::length_error("vector::reserve");
}
int32_t throws_something_else() {
    throw 7;
}

class EscapedException : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_ = node_api;
        node_api.napi_get_cb_info = &no_arguments;
        node_api.napi_throw_error = &record_throw;
        node_api.napi_is_exception_pending = &report_pending;
        host = HostRecord{};
    }
    void TearDown() override { node_api = saved_; }

  private:
    NodeApiTable saved_;
};

TEST_F(EscapedException, BecomesAnErrorWithTheExceptionsText) {
    struct Case {
        napi_callback callback;
        const char* message;
    };
    const Case cases[] = {
        {&function_callback<&runs_out_of_memory>, "Out of memory"},
        {&function_callback<&fails_with_a_standard_exception>, "vector::reserve"},
        {&function_callback<&throws_something_else>, "Unknown C++ exception"},
    };
    for (const Case& c : cases) {
        host = HostRecord{};
        EXPECT_EQ(c.callback(nullptr, nullptr), nullptr) << c.message;
        EXPECT_EQ(host.throws, 1) << c.message;
        EXPECT_EQ(host.code, "GenericFailure") << c.message;
        EXPECT_EQ(host.message, c.message);
    }
}

TEST_F(EscapedException, LeavesAnExceptionAlreadyPendingInPlace) {
    host.exception_pending = true;
    EXPECT_EQ(function_callback<&runs_out_of_memory>(nullptr, nullptr), nullptr);
    EXPECT_EQ(host.throws, 0);
}

}  // namespace
}  // namespace meterproto::napi
