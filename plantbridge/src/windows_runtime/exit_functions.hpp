// The functions registered with atexit (the destructors of static objects among them), kept by
// the DLL itself: they run when the DLL is unloaded or the process ends, the last registered
// first, as the C runtime runs them for a DLL.
#pragma once

namespace plantbridge::windows_runtime {

// 0 when registered, -1 when out of memory.
int registerExitFunction(void(__cdecl* function)());
// Runs and forgets every registered function.
void runExitFunctions();

}  // namespace plantbridge::windows_runtime
