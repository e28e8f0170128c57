#include "com_test_server/objects/opc_server.hpp"

#include <string>

#include "com_test_server/objects/module_lifetime.hpp"
#include "com_test_server/objects/test_seam.hpp"
#include "opc_server/server_host.hpp"
#include "opc_server/server_object.hpp"

namespace plantbridge::com_test_server {
namespace {

// The process's test seam; every server and group object holds the module and is counted.
class ComServerHost final : public opc_server::ServerHost {
  public:
    void journal(std::string entry) const override { com_test_server::journal(std::move(entry)); }
    HRESULT imposedFault(opc_server::ServerCall call) const override { return faultOf(call); }
    void objectCreated() const override {
        lockModule();
        countObject(+1);
    }
    void objectDestroyed() const override {
        countObject(-1);
        unlockModule();
    }
    // Cross-process the real proxy checks the client's arguments; in-process nothing does.
    bool standsInForProxy() const override { return false; }

    // The sink may be a proxy: the thread calls it from the process's multithreaded apartment.
    bool enterCallbackThread() const override {
        return SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    }
    void leaveCallbackThread() const override { CoUninitialize(); }
};

const ComServerHost host;

}  // namespace

HRESULT createOpcServer(REFIID riid, void** object) {
    return opc_server::createServerObject(host, kServerDescription, riid, object);
}

}  // namespace plantbridge::com_test_server
