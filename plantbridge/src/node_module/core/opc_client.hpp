// The client core behind each JavaScript Client: the connection to one OPC DA server, the lock
// that serialises all COM work of the client, its groups, handle counters, change cache,
// data-change sink and event queue.
//
// Every operation but disconnect and getStatus is given the error stream of its worker and, on
// failure, writes exactly one text into it: the message, " (0x", the operation's HRESULT in
// lower-case hexadecimal, ")". Progress lines go to the process's standard output. No operation
// throws.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "node_module/core/event_queue.hpp"
#include "node_module/core/item_value.hpp"
#include "node_module/core/opc_group.hpp"
#include "platform/com_platform.hpp"

namespace plantbridge {

class DataCallback;

// What `status` shows: the server state as the server reports it, its group count and major
// version; the defaults when not connected or when the query fails.
struct ServerStatus {
    std::int32_t status = 6;
    std::uint32_t groupCount = 0;
    std::uint16_t majorVersion = 0;
};

// Authentication modes of the constructor: 1 is anonymous, every other value the default.
inline constexpr std::int32_t kAnonymousAuthentication = 1;

// Read sources of readItems: 1 reads from the device, every other value from the cache.
inline constexpr std::uint32_t kReadFromDevice = 1;

class OpcClient {
  public:
    // Not connected, empty tables, counters at 0, a new event queue and a sink holding one
    // reference, the client's.
    OpcClient(std::string host, std::string server, std::int32_t authMode);
    // Closes the connection as disconnect does (waiting for a running operation), then closes
    // the event queue, drops the client's reference to the sink and clears the change cache.
    ~OpcClient();
    OpcClient(const OpcClient&) = delete;
    OpcClient& operator=(const OpcClient&) = delete;

    // --- Connection ---
    // Initialises COM and, once per process, COM security; resolves the server's CLSID from its
    // text, the local registry or the host's OPCEnum; creates the server on the host. Closes an
    // open connection first.
    void connect(std::string& error);
    // Drops the references to the groups and the server and uninitialises COM; reports nothing.
    void disconnect();
    // Takes the client lock; never fails.
    ServerStatus getStatus();

    // --- Groups and items ---
    // Adds an active group with the update rate in milliseconds; `groupHandle` receives the
    // new client group handle (drawn even when the server refuses).
    void addGroup(std::uint16_t updateRate, std::uint32_t& groupHandle, std::string& error);
    void removeGroup(std::uint32_t groupHandle, std::string& error);
    // Advises the client's sink on the group's data-change connection point.
    void adviseGroup(std::uint32_t groupHandle, std::string& error);
    // Item IDs are UTF-8 byte strings; one that holds a zero byte is refused as invalid.
    // `itemHandles` receives one client item handle per ID, in order, 0 where the server refused
    // the item.
    void addItems(std::uint32_t groupHandle, const std::vector<std::string>& itemIds,
                  std::vector<std::uint32_t>& itemHandles, std::string& error);
    // Reads every item of the group (source kReadFromDevice: device, otherwise cache) and
    // queues the states that the change filter lets through.
    void readItems(std::uint32_t groupHandle, std::uint32_t source, std::string& error);
    // Writes `value` (borrowed; the caller clears it) to the item.
    void writeItem(std::uint32_t itemHandle, VARIANT& value, std::string& error);

    // --- Read without the client lock ---
    bool connected() const { return connected_.load(); }
    const std::string& host() const { return host_; }
    const std::string& server() const { return server_; }
    std::int32_t authMode() const { return authMode_; }
    // The cookie of the last advise, 0 when none (or after a failed advise); takes the lock.
    DWORD adviseCookie();
    // The queue that getEventCount and getEvents drain; it takes only its own mutex.
    EventQueue& events() { return *events_; }

    // Forgets that a connect of this process ran the COM security step, so that tests can run
    // a first connect again. Tests only.
    static void resetProcessSecurityForTesting();

  private:
    std::uint32_t nextGroupHandle();
    std::uint32_t nextItemHandle();
    // Shared start of the group operations: "Not connected" / "Handle not found"; null on
    // failure, with the error written. A group whose interfaces removeGroup has already
    // released counts as absent unless `includeReleased`.
    OpcGroup* findGroup(std::uint32_t groupHandle, std::string& error,
                        bool includeReleased = false);

    std::string host_;
    std::string server_;
    std::atomic<bool> connected_{false};
    std::int32_t authMode_;
    std::recursive_mutex lock_;
    std::map<std::uint32_t, OpcGroup> groups_;
    std::uint32_t lastGroupHandle_ = 0;
    std::uint32_t lastItemHandle_ = 0;
    IOPCServer* opcServer_ = nullptr;
    DataCallback* sink_ = nullptr;
    DWORD adviseCookie_ = 0;
    std::map<std::uint32_t, ItemValue> itemValues_;
    std::unique_ptr<EventQueue> events_;
};

}  // namespace plantbridge
