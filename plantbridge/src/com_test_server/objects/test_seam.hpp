// The server side of the test seam: failures imposed on named calls, the journal of the calls
// the server objects received, and the count of live server objects. One set per process,
// shared by every server object in it and reached by tests through IPlantbridgeTestControl.
#pragma once

#include <string>
#include <string_view>

#include "com_test_server/objects/com_headers.hpp"

namespace plantbridge::com_test_server {

// The call names, as the journal and IPlantbridgeTestControl::SetFault spell them.
namespace call {
inline constexpr std::string_view kCreateServer = "CoCreateInstanceEx(OPC server)";
inline constexpr std::string_view kGetStatus = "IOPCServer::GetStatus";
inline constexpr std::string_view kAddGroup = "IOPCServer::AddGroup";
inline constexpr std::string_view kRemoveGroup = "IOPCServer::RemoveGroup";
inline constexpr std::string_view kAddItems = "IOPCItemMgt::AddItems";
inline constexpr std::string_view kRemoveItems = "IOPCItemMgt::RemoveItems";
inline constexpr std::string_view kQuerySyncIO = "IOPCItemMgt::QueryInterface(IID_IOPCSyncIO)";
inline constexpr std::string_view kQueryContainer =
    "IOPCItemMgt::QueryInterface(IID_IConnectionPointContainer)";
inline constexpr std::string_view kItemMgtRelease = "IOPCItemMgt::Release";
inline constexpr std::string_view kSyncIORelease = "IOPCSyncIO::Release";
inline constexpr std::string_view kContainerRelease = "IConnectionPointContainer::Release";
inline constexpr std::string_view kFindConnectionPoint =
    "IConnectionPointContainer::FindConnectionPoint";
inline constexpr std::string_view kAdvise = "IConnectionPoint::Advise";
inline constexpr std::string_view kRead = "IOPCSyncIO::Read";
inline constexpr std::string_view kWrite = "IOPCSyncIO::Write";
}  // namespace call

// E_INVALIDARG for a name that is not one of `call`; a result of S_OK clears the fault.
HRESULT setFault(std::string_view name, HRESULT result);
void clearFaults();
// The failure imposed on the call, or S_OK.
HRESULT faultOf(std::string_view name);

void journal(std::string entry);
// Every entry followed by a line feed.
std::string journalText();
void clearJournal();

long liveObjects();
void countObject(int delta);

}  // namespace plantbridge::com_test_server
