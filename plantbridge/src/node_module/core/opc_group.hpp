// One OPC group as the client core keeps it: the server's handle of the group, the group's
// interfaces and the items the server accepted. Keyed by the client group handle in
// OpcClient's group table.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/com_platform.hpp"

namespace plantbridge {

struct OpcGroup {
    OpcGroup() = default;
    OpcGroup(const OpcGroup&) = delete;
    OpcGroup& operator=(const OpcGroup&) = delete;
    OpcGroup(OpcGroup&& other) noexcept;
    OpcGroup& operator=(OpcGroup&& other) noexcept;
    // Does not release: the owner releases the interfaces explicitly, each exactly once
    // (releaseInterfaces), because removeGroup must read the count that each Release returns.
    ~OpcGroup() = default;

    // Drops every reference still held; a pointer already released is null and skipped.
    void releaseInterfaces();

    // True once removeGroup has given up the group's interfaces: the server still lists the
    // group (its RemoveGroup failed or was never reached), so only removeGroup and disconnect
    // may touch it.
    bool interfacesReleased() const { return itemMgt == nullptr; }

    std::uint32_t serverHandle = 0;
    IOPCItemMgt* itemMgt = nullptr;  // one owned reference
    IOPCSyncIO* syncIO = nullptr;    // one owned reference, obtained by the first read or write
    std::vector<std::uint32_t> clientItemHandles;
    std::vector<std::uint32_t> serverItemHandles;  // parallel to clientItemHandles
};

}  // namespace plantbridge
