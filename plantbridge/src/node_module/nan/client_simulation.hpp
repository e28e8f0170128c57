// Control of the simulated OPC DA server for the add-on's JavaScript tests. Present only on
// hosts without Windows, where the simulation stands in for real servers, and only when the
// process starts with PLANTBRIDGE_SIMULATION_CONTROL=1; otherwise exports stay as they are.
#pragma once

#include <nan.h>

namespace plantbridge {

// Sets `exports.simulation` to an object with
//   setFaults("IOPCServer::AddGroup=0x80004005;...")  imposes failures ("name=0" clears one);
//                                                      throws "Invalid fault list" on a bad entry
//   clearFaults()                                      lifts every imposed failure
//   journal()                                          the calls the simulation received, as text
//   clearJournal()
//   liveObjects()                                      simulated objects still alive
void addSimulationControl(v8::Local<v8::Object> exports);

}  // namespace plantbridge
