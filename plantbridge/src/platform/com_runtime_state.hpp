// State of the stand-in COM runtime shared between its own sources.
#pragma once

namespace plantbridge::platform {

// True while the calling thread, or any thread through the process's multithreaded apartment,
// has COM initialised: the condition under which objects can be created.
bool processHasApartment();

}  // namespace plantbridge::platform
