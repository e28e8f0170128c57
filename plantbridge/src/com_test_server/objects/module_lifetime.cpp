#include "com_test_server/objects/module_lifetime.hpp"

#include <condition_variable>
#include <mutex>

namespace plantbridge::com_test_server {
namespace {

struct Module {
    std::mutex mutex;
    std::condition_variable changed;
    long locks = 0;
};

Module& module() {
    static Module instance;
    return instance;
}

}  // namespace

void lockModule() {
    std::lock_guard lock(module().mutex);
    ++module().locks;
    module().changed.notify_all();
}

void unlockModule() {
    std::lock_guard lock(module().mutex);
    --module().locks;
    module().changed.notify_all();
}

bool moduleInUse() {
    std::lock_guard lock(module().mutex);
    return module().locks > 0;
}

void waitUntilModuleIdle(std::chrono::milliseconds idle) {
    std::unique_lock lock(module().mutex);
    for (;;) {
        module().changed.wait(lock, [] { return module().locks == 0; });
        // Idle now: stay a moment, since a client that has just let go often comes back at once.
        if (!module().changed.wait_for(lock, idle, [] { return module().locks > 0; })) return;
    }
}

}  // namespace plantbridge::com_test_server
