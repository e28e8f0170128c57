// How long the server's module must stay: as long as one of its objects lives or a client holds
// a lock on a class factory. A local server process ends once it has been idle a moment.
#pragma once

#include <chrono>

namespace plantbridge::com_test_server {

void lockModule();
void unlockModule();
bool moduleInUse();

// Returns once the module has not been in use for `idle` in a row.
void waitUntilModuleIdle(std::chrono::milliseconds idle);

// Held by every object of the server for its whole life.
class ModuleReference {
  public:
    ModuleReference() { lockModule(); }
    ~ModuleReference() { unlockModule(); }
    ModuleReference(const ModuleReference&) = delete;
    ModuleReference& operator=(const ModuleReference&) = delete;
};

}  // namespace plantbridge::com_test_server
