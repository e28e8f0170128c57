// Entry point of an add-on DLL built without a C runtime library of the compiler's own: it runs
// the C++ start-up initialisers when the DLL is loaded, the module registration among them, which
// the host looks for as the load returns.
//
// Nothing here runs at unload: there is no atexit, so a static object with a destructor to run
// fails the link instead of being left undestroyed.
#include <windows.h>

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
    if (reason == DLL_PROCESS_ATTACH) runInitialisers();
    return TRUE;
}
