// The IUnknown part shared by the objects of the simulation that have a single interface, with a
// place in the count of live simulated objects.
#pragma once

#ifdef _WIN32
#error "the simulated OPC server belongs to the stand-in COM runtime"
#endif

#include "opc_server/com_object.hpp"
#include "simulation/faults.hpp"

namespace plantbridge::platform {

// Counted among the live simulated objects from construction to destruction.
class SimObjectCount {
  public:
    SimObjectCount() { countSimObject(+1); }
    ~SimObjectCount() { countSimObject(-1); }
    SimObjectCount(const SimObjectCount&) = delete;
    SimObjectCount& operator=(const SimObjectCount&) = delete;
};

template <typename Interface, const IID& kInterfaceId>
using SimComObject = opc_server::ComObject<Interface, kInterfaceId, SimObjectCount>;

}  // namespace plantbridge::platform
