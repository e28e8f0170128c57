// Test control of the simulated OPC DA server and OPCEnum service: failures a test imposes on
// each of their calls, and a journal of the calls with the arguments they received. Hosts
// without Windows only.
#pragma once

#ifdef _WIN32
#error "the simulated OPC server belongs to the stand-in COM runtime"
#endif

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "opc_server/server_calls.hpp"
#include "platform/com_base.hpp"

namespace plantbridge::platform {

// The calls of the simulated server and OPCEnum service a test can make fail.
using SimCall = opc_server::ServerCall;

// The call's name as tests and the journal spell it, e.g. "IOPCServer::AddGroup",
// "IOPCItemMgt::QueryInterface(IID_IOPCSyncIO)", "IOPCItemMgt::Release".
std::string_view simCallName(SimCall call);

// Until cleared, every call of `call` fails with `result`. A method then does nothing else and
// returns the code; a Release still drops its reference but returns `result` as its count, the
// way a broken server's Release can hand back a negative number.
void setSimFault(SimCall call, HRESULT result);
void clearSimFault(SimCall call);
// Clears the faults of the simulation and of the stand-in COM runtime.
void clearSimFaults();
// The failure imposed on `call`, or S_OK.
HRESULT simFault(SimCall call);

// Imposes a failure by name: the names of simCallName, and those of the COM runtime calls
// "CoInitializeEx", "CoInitializeSecurity", "CLSIDFromString", "CLSIDFromProgID",
// "StringFromCLSID", "CoCreateInstanceEx". A result of S_OK clears the fault. E_INVALIDARG for
// an unknown name.
HRESULT setFaultByName(std::string_view name, HRESULT result);
// Applies a list "name=code;name=code" (codes in C notation, e.g. 0x80004005); stops at the
// first bad entry and returns E_INVALIDARG. When simulation control is enabled, the list in the
// environment variable PLANTBRIDGE_SIM_FAULTS is applied as the library loads, so that a test
// can start a process with failures already in place; otherwise that variable does nothing.
HRESULT applyFaultList(std::string_view list);

// True when the process started with PLANTBRIDGE_SIMULATION_CONTROL=1, the one switch that
// enables any test control of the simulation.
bool simulationControlEnabled();

// One line per call of the simulated objects, e.g.
// "IOPCServer::AddGroup name='' active=1 rate=100 client=1 lcid=0x800". Only the newest entries
// are kept, up to kSimJournalByteLimit bytes of text (and always the last one), so that a
// simulated server that runs for hours stays the same size; a test clears the journal before
// the calls it looks at.
inline constexpr std::size_t kSimJournalByteLimit = 1 << 20;
void journalSimCall(std::string entry);
std::vector<std::string> simJournal();
void clearSimJournal();

// Objects of the simulation still alive (servers, groups, OPCEnum services): 0 once a client
// has dropped every reference it took and the servers have wound down.
long simLiveObjects();
void countSimObject(int delta);

}  // namespace plantbridge::platform

// For test add-ons and scripts that reach the simulation through a C interface.
extern "C" {
// 0 on success, -1 for an unknown name. A result of 0 clears the fault.
int plantbridge_sim_set_fault(const char* call, int result);
// The list form of applyFaultList; 0 on success, -1 on a bad entry.
int plantbridge_sim_apply_faults(const char* list);
void plantbridge_sim_clear_faults(void);
// simLiveObjects.
long plantbridge_sim_live_objects(void);
}
