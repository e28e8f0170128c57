#include "simulation/server.hpp"

#include <string>

#include "opc_server/server_host.hpp"
#include "opc_server/server_object.hpp"
#include "platform/class_registry.hpp"
#include "simulation/faults.hpp"

namespace plantbridge::platform {
namespace {

// The simulation's journal, faults and count of live objects. No proxy stands between the
// client and the simulated server here, so the server refuses what one would.
class SimServerHost final : public opc_server::ServerHost {
  public:
    void journal(std::string entry) const override { journalSimCall(std::move(entry)); }
    HRESULT imposedFault(opc_server::ServerCall call) const override { return simFault(call); }
    void objectCreated() const override { countSimObject(+1); }
    void objectDestroyed() const override { countSimObject(-1); }
    bool standsInForProxy() const override { return true; }
};

const SimServerHost host;

[[maybe_unused]] const bool registered = [] {
    registerClass(ClassRegistration{
        CLSID_SimServer, kSimServerProgId, CLSCTX_LOCAL_SERVER, [](REFIID riid, void** object) {
            return opc_server::createServerObject(host, u"Plantbridge simulated OPC DA server",
                                                  riid, object);
        }});
    registerClass(ClassRegistration{
        CLSID_SimHostOnlyServer, u"", CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
        [](REFIID riid, void** object) {
            return opc_server::createServerObject(
                host, u"Plantbridge simulated OPC DA server (host only)", riid, object);
        }});
    return true;
}();

}  // namespace
}  // namespace plantbridge::platform
