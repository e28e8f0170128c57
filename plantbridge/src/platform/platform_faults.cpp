#include "platform/platform_faults.hpp"

#include <array>
#include <atomic>

namespace plantbridge::platform {
namespace {

constexpr std::size_t kCallCount = static_cast<std::size_t>(PlatformCall::CoCreateInstanceEx) + 1;

// Read on every platform call from any thread; atomics keep that free of a lock.
std::array<std::atomic<HRESULT>, kCallCount>& faults() {
    static std::array<std::atomic<HRESULT>, kCallCount> table{};
    return table;
}

std::atomic<HRESULT>& faultOf(PlatformCall call) {
    return faults()[static_cast<std::size_t>(call)];
}

}  // namespace

void setPlatformFault(PlatformCall call, HRESULT result) {
    faultOf(call).store(result);
}

void clearPlatformFault(PlatformCall call) {
    faultOf(call).store(S_OK);
}

void clearPlatformFaults() {
    for (auto& fault : faults()) fault.store(S_OK);
}

HRESULT imposedFailure(PlatformCall call) {
    return faultOf(call).load();
}

}  // namespace plantbridge::platform
