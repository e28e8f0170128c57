// Who the OPC servers are and what they report: the same for the simulated server and the COM
// test server, so that clients and their tests reach either unchanged. Needs only the COM base
// types, so that test code built against other OPC DA declarations can include it.
#pragma once

#include "platform/com_sdk.hpp"

namespace plantbridge::opc_server {

// The class of the OPC server (ProgID "Plantbridge.Simulation.1").
inline constexpr CLSID kServerClsid{
    0x5C0E7A21, 0x3B9D, 0x4E61, {0x8F, 0x2A, 0x71, 0xD4, 0x0B, 0x96, 0xC3, 0x15}};

// What the servers report.
inline constexpr WORD kServerMajorVersion = 2;
inline constexpr WORD kServerMinorVersion = 5;
inline constexpr DWORD kFastestUpdateRate = 10;  // ms; faster requests are revised to it
inline constexpr DWORD kFirstGroupHandle = 0x4001;
// Server item handles of each group start here (they are unique within a group only).
inline constexpr DWORD kFirstItemHandle = 101;

}  // namespace plantbridge::opc_server
