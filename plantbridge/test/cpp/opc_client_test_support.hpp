// Shared set-up of the OpcClient tests: a clean simulation, clients connected to the simulated
// server, operations run with their error text and standard output captured. On Windows the
// server is the COM OPC DA test server under the same ProgID and CLSID, with the same controls.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "node_module/core/opc_client.hpp"
#ifdef _WIN32
#include "com_test_server_control.hpp"
#else
#include "platform/platform_faults.hpp"
#include "simulation/faults.hpp"
#include "simulation/server.hpp"
#endif

namespace plantbridge::testing {

inline constexpr char kSimProgId[] = "Plantbridge.Simulation.1";
inline constexpr char kSimClsidText[] = "{5C0E7A21-3B9D-4E61-8F2A-71D40B96C315}";

// The tests run on Windows' own COM runtime (under Wine), not on the stand-in layer.
#ifdef _WIN32
inline constexpr bool kRealCom = true;
// The server runs in its own process and the client holds proxies of its objects.
inline bool behindProxy() {
    return comServerMode() == ComServerMode::LocalServer;
}
#else
inline constexpr bool kRealCom = false;
inline bool behindProxy() {
    return false;
}
#endif

// A case of a table that needs what real COM here cannot do is left out there, with its reason
// on the test's output.
inline bool leftOutOnRealCom(const char* name, const char* reason) {
    if (!kRealCom || reason == nullptr) return false;
    std::printf("[  SKIPPED ] case '%s': %s\n", name, reason);
    return true;
}

// What one operation left: the text in its error stream and what it wrote to standard output.
struct Outcome {
    std::string error;
    std::string output;
};

// Runs `operation` with a fresh error stream while standard output is captured.
inline Outcome capture(const std::function<void(std::string&)>& operation) {
    std::string error;
    ::testing::internal::CaptureStdout();
    operation(error);
    Outcome outcome;
    outcome.output = ::testing::internal::GetCapturedStdout();
    outcome.error = error;
    return outcome;
}

// The same for disconnect and other operations without an error stream.
inline std::string captureOutput(const std::function<void()>& operation) {
    ::testing::internal::CaptureStdout();
    operation();
    return ::testing::internal::GetCapturedStdout();
}

class OpcClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::clearSimFaults();
        platform::clearSimJournal();
    }

    void TearDown() override { platform::clearSimFaults(); }

    // Makes the next connect of the process the first one again, for both this client core
    // and the stand-in COM runtime.
    static void resetProcessSecurity() {
        OpcClient::resetProcessSecurityForTesting();
        platform::resetComSecurityForTesting();
    }

    // A client connected to the simulated server on this machine; asserts that it connected.
    static std::unique_ptr<OpcClient> connectedClient(std::string server = kSimProgId,
                                                      std::string host = "localhost") {
        auto client = std::make_unique<OpcClient>(std::move(host), std::move(server), 0);
        const Outcome connected = capture([&](std::string& error) { client->connect(error); });
        EXPECT_EQ(connected.error, "");
        EXPECT_TRUE(client->connected());
        return client;
    }

    static std::uint32_t addGroup(OpcClient& client, std::uint16_t rate = 100) {
        std::uint32_t handle = 0;
        const Outcome added =
            capture([&](std::string& error) { client.addGroup(rate, handle, error); });
        EXPECT_EQ(added.error, "");
        return handle;
    }

    static std::vector<std::uint32_t> addItems(OpcClient& client, std::uint32_t group,
                                               const std::vector<std::string>& ids) {
        std::vector<std::uint32_t> handles;
        const Outcome added =
            capture([&](std::string& error) { client.addItems(group, ids, handles, error); });
        EXPECT_EQ(added.error, "");
        return handles;
    }

    static Outcome read(OpcClient& client, std::uint32_t group, std::uint32_t source = 1) {
        return capture([&](std::string& error) { client.readItems(group, source, error); });
    }

    // Journal entries that start with `call`.
    static std::vector<std::string> journalOf(std::string_view call) {
        std::vector<std::string> matching;
        for (auto& entry : platform::simJournal()) {
            if (entry.rfind(call, 0) == 0) matching.push_back(entry);
        }
        return matching;
    }

    // Waits up to five seconds for the queue to hold at least `count` events.
    static bool waitForEvents(OpcClient& client, std::uint32_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (client.events().count() < count) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    static void drain(OpcClient& client) { client.events().lock().clear(); }
};

}  // namespace plantbridge::testing
