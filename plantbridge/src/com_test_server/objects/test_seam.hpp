// The server side of the test seam: failures imposed on named calls, the journal of the calls
// the server objects received, and the count of live server objects. One set per process,
// shared by every server object in it and reached by tests through IPlantbridgeTestControl.
#pragma once

#include <string>
#include <string_view>

#include "com_test_server/objects/com_headers.hpp"
#include "opc_server/server_calls.hpp"

namespace plantbridge::com_test_server {

// By the call's name (opc_server/server_calls.hpp): E_INVALIDARG for a name that is not one of
// the calls this server serves; a result of S_OK clears the fault.
HRESULT setFault(std::string_view name, HRESULT result);
void clearFaults();
// The failure imposed on the call, or S_OK.
HRESULT faultOf(opc_server::ServerCall call);

void journal(std::string entry);
// Every entry followed by a line feed.
std::string journalText();
void clearJournal();

long liveObjects();
void countObject(int delta);

}  // namespace plantbridge::com_test_server
