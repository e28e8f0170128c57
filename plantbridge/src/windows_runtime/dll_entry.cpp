// Entry point of an add-on DLL built without a C runtime library of the compiler's own: it runs
// the C++ start-up initialisers when the DLL is loaded (the module registration among them,
// which the host waits for as the load returns) and the functions given to atexit when it goes.
#include <windows.h>

#include "windows_runtime/exit_functions.hpp"

namespace {

using Initialiser = void (*)();

// The linker orders the parts of .CRT by the name after '$': the compiler puts the start-up
// initialisers in .CRT$XCU, between these two markers.
#pragma section(".CRT$XCA", read)
#pragma section(".CRT$XCZ", read)
__declspec(allocate(".CRT$XCA")) const Initialiser firstInitialiser = nullptr;
__declspec(allocate(".CRT$XCZ")) const Initialiser lastInitialiser = nullptr;

void runInitialisers() {
    // The linker may pad between the parts of a section with zeros.
    for (const Initialiser* entry = &firstInitialiser + 1; entry < &lastInitialiser; ++entry) {
        if (*entry != nullptr) (*entry)();
    }
}

}  // namespace

extern "C" BOOL WINAPI plantbridgeDllEntry(HINSTANCE /*instance*/, DWORD reason,
                                           LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) {
        runInitialisers();
    } else if (reason == DLL_PROCESS_DETACH) {
        plantbridge::windows_runtime::runExitFunctions();
    }
    return TRUE;
}
