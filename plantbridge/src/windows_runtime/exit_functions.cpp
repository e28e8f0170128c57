#include "windows_runtime/exit_functions.hpp"

#include <windows.h>

namespace plantbridge::windows_runtime {
namespace {

using ExitFunction = void(__cdecl*)();

// A list that needs nothing initialised before the first registration and no destructor.
struct ExitEntry {
    ExitFunction function;
    ExitEntry* next;
};

SRWLOCK exitLock = SRWLOCK_INIT;
ExitEntry* lastRegistered = nullptr;

}  // namespace

int registerExitFunction(ExitFunction function) {
    auto* entry = static_cast<ExitEntry*>(HeapAlloc(GetProcessHeap(), 0, sizeof(ExitEntry)));
    if (entry == nullptr) return -1;
    entry->function = function;
    AcquireSRWLockExclusive(&exitLock);
    entry->next = lastRegistered;
    lastRegistered = entry;
    ReleaseSRWLockExclusive(&exitLock);
    return 0;
}

void runExitFunctions() {
    for (;;) {
        AcquireSRWLockExclusive(&exitLock);
        ExitEntry* entry = lastRegistered;
        if (entry != nullptr) lastRegistered = entry->next;
        ReleaseSRWLockExclusive(&exitLock);
        if (entry == nullptr) return;
        entry->function();
        HeapFree(GetProcessHeap(), 0, entry);
    }
}

}  // namespace plantbridge::windows_runtime

// The compiler registers the destructors of static objects here; kept by the DLL, not handed to
// the process's C runtime, so that they run before the DLL's code goes.
extern "C" int __cdecl atexit(void(__cdecl* function)()) {
    return plantbridge::windows_runtime::registerExitFunction(function);
}
