// What a server built of the shared objects provides them: where its journal and its imposed
// failures live, what the life of each of its objects holds, and what stands between the client
// and the server's entry points.
#pragma once

#include <string>

#include "opc_server/opc_headers.hpp"
#include "opc_server/server_calls.hpp"

namespace plantbridge::opc_server {

class ServerHost {
  public:
    virtual void journal(std::string entry) const = 0;
    // The failure a test imposed on `call`, or S_OK.
    virtual HRESULT imposedFault(ServerCall call) const = 0;

    // From the construction of each server and group object to its destruction.
    virtual void objectCreated() const = 0;
    virtual void objectDestroyed() const = 0;

    // True where no COM proxy checks the client's arguments before the server sees them, so the
    // entry points refuse what the proxy would (proxy_checks.hpp).
    virtual bool standsInForProxy() const = 0;

    // Around the life of the thread on which a group calls its sink; the thread leaves only what
    // it entered (true).
    virtual bool enterCallbackThread() const { return false; }
    virtual void leaveCallbackThread() const {}

  protected:
    ~ServerHost() = default;
};

// Holds the host's count for the life of the object it is a member of.
class HostedLifetime {
  public:
    explicit HostedLifetime(const ServerHost& host) : host_(host) { host_.objectCreated(); }
    ~HostedLifetime() { host_.objectDestroyed(); }
    HostedLifetime(const HostedLifetime&) = delete;
    HostedLifetime& operator=(const HostedLifetime&) = delete;

  private:
    const ServerHost& host_;
};

}  // namespace plantbridge::opc_server
