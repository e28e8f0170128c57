/*
 * Moves a group's interface references between objects by handing over each pointer and nulling
 * the source, so that a reference keeps one owner, and releases them on request.
 */
#include "node_module/core/opc_group.hpp"

#include <utility>

namespace plantbridge {

OpcGroup::OpcGroup(OpcGroup&& other) noexcept
    : serverHandle(other.serverHandle),
      itemMgt(std::exchange(other.itemMgt, nullptr)),
      syncIO(std::exchange(other.syncIO, nullptr)),
      clientItemHandles(std::move(other.clientItemHandles)),
      serverItemHandles(std::move(other.serverItemHandles)) {}

OpcGroup& OpcGroup::operator=(OpcGroup&& other) noexcept {
    if (this != &other) {
        serverHandle = other.serverHandle;
        itemMgt = std::exchange(other.itemMgt, nullptr);
        syncIO = std::exchange(other.syncIO, nullptr);
        clientItemHandles = std::move(other.clientItemHandles);
        serverItemHandles = std::move(other.serverItemHandles);
    }
    return *this;
}

void OpcGroup::releaseInterfaces() {
    // The member is nulled before Release runs, so a second call finds null and skips it, and
    // interfacesReleased reports true from here on.
    if (itemMgt != nullptr) std::exchange(itemMgt, nullptr)->Release();
    if (syncIO != nullptr) std::exchange(syncIO, nullptr)->Release();
}

}  // namespace plantbridge
