// OpcClient connection: the ways of resolving the server with their progress lines, every
// failure with its HRESULT, the once-per-process security step, reconnects, disconnect and the
// status query.
#ifndef _WIN32
#include <unistd.h>
#endif

#include <atomic>
#include <climits>
#include <thread>

#include "opc_client_test_support.hpp"

namespace plantbridge::testing {
namespace {

using platform::PlatformCall;
using platform::SimCall;

std::string machineName() {
#ifdef _WIN32
    // One element more than the longest name, for the terminating zero.
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof name;
    GetComputerNameA(name, &size);
#else
    char name[HOST_NAME_MAX + 1] = {};
    // gethostname may leave out the terminator when it cuts a name short. The last byte, zeroed
    // above and kept out of its reach, ends the string in that case.
    gethostname(name, sizeof name - 1);
#endif
    return name;
}

// What the runs on real COM (Wine's, against the COM test server) cannot show.
constexpr const char* kRuntimeCannotFail =
    "the COM runtime's own calls cannot be made to fail (and Wine's CoInitializeSecurity is a "
    "stub that always succeeds)";
constexpr const char* kNoOpcEnum =
    "no OPCEnum is installed: Wine has none and the COM test server does not stand in for one";
constexpr const char* kNoRemoteHosts =
    "Wine's COM ignores COSERVERINFO: a host name never leaves the machine";

// Counts the places where part begins. The search goes on one character after each hit, so
// overlapping hits count too: "aa" occurs twice in "aaa".
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// A locally registered ProgID is resolved by CLSIDFromString already, as on Windows: the local
// registry step is never reached for it.
TEST_F(OpcClientTest, FirstConnectOfTheProcessParsesAProgIdOfTheLocalRegistry) {
    // The security step runs once per process and an earlier test may have used it up; the reset
    // makes this connect a first one again.
    resetProcessSecurity();
    OpcClient client("localhost", kSimProgId, 0);
    const Outcome connected = capture([&](std::string& error) { client.connect(error); });
    EXPECT_EQ(connected.error, "");
    // The whole text is compared, so a missing, extra or reordered progress line fails the test.
    // Each line is an announcement completed by its result.
    EXPECT_EQ(connected.output,
              "Initializing COM services ... OK\n"
              "Initializing COM security ... OK\n"
              "Using DEFAULT authentication\n"
              "Attempting to parse CLSID ... OK\n"
              "CLSID resolved OK: Plantbridge.Simulation.1 --> "
              "{5C0E7A21-3B9D-4E61-8F2A-71D40B96C315}\n"
              "Connecting to OPC server ... OK\n");
    EXPECT_TRUE(client.connected());
    const ServerStatus status = client.getStatus();
    EXPECT_EQ(status.status, 1);  // running
    EXPECT_EQ(status.groupCount, 0u);
    EXPECT_EQ(status.majorVersion, platform::kSimServerMajorVersion);
}

struct ResolutionCase {
    const char* name;
    std::string host;
    std::string server;
    std::int32_t authMode;
    std::string output;  // after the security step, which only a first connect writes
    // Null for a case that also runs on real COM; otherwise the reason why it is left out there.
    const char* realComLacks = nullptr;
};

TEST_F(OpcClientTest, LaterConnectsResolveEachKindOfServerTextOnEveryLocalName) {
    const std::string localProgId =
        "Attempting to parse CLSID ... OK\n"
        "CLSID resolved OK: Plantbridge.Simulation.1 --> {5C0E7A21-3B9D-4E61-8F2A-71D40B96C315}\n"
        "Connecting to OPC server ... OK\n";
    // The text after "resolved OK:" repeats the server exactly as given, while the part after the
    // arrow is the CLSID in upper case. For the last case both local lookups have to fail before
    // OPCEnum is asked.
    const ResolutionCase cases[] = {
        {"braced CLSID, upper case", "localhost", kSimClsidText, 0,
         "Using DEFAULT authentication\n"
         "Attempting to parse CLSID ... OK\n"
         "CLSID resolved OK: {5C0E7A21-3B9D-4E61-8F2A-71D40B96C315} --> "
         "{5C0E7A21-3B9D-4E61-8F2A-71D40B96C315}\n"
         "Connecting to OPC server ... OK\n"},
        {"braced CLSID, lower case, shown as given", "", "{5c0e7a21-3b9d-4e61-8f2a-71d40b96c315}",
         0,
         "Using DEFAULT authentication\n"
         "Attempting to parse CLSID ... OK\n"
         "CLSID resolved OK: {5c0e7a21-3b9d-4e61-8f2a-71d40b96c315} --> "
         "{5C0E7A21-3B9D-4E61-8F2A-71D40B96C315}\n"
         "Connecting to OPC server ... OK\n"},
        {"ProgID in another case, 127.0.0.1", "127.0.0.1", "plantbridge.simulation.1", 0,
         "Using DEFAULT authentication\n"
         "Attempting to parse CLSID ... OK\n"
         "CLSID resolved OK: plantbridge.simulation.1 --> {5C0E7A21-3B9D-4E61-8F2A-71D40B96C315}\n"
         "Connecting to OPC server ... OK\n"},
        {"ProgID on the machine's own name", machineName(), kSimProgId, 0,
         "Using DEFAULT authentication\n" + localProgId},
        {"anonymous mode", "localhost", kSimProgId, 1,
         "Using ANONYMOUS authentication\n" + localProgId},
        {"any mode but 1 is the default", "localhost", kSimProgId, -1,
         "Using DEFAULT authentication\n" + localProgId},
        {"ProgID only the host's OPCEnum knows", "localhost", "Plantbridge.HostOnly.1", 0,
         "Using DEFAULT authentication\n"
         "Attempting to parse CLSID ... FAILED\n"
         "Searching for CLSID in local registry ... FAILED\n"
         "Connecting to OPCENUM ... OK\n"
         "Querying for CLSID ... OK\n"
         "CLSID resolved OK: Plantbridge.HostOnly.1 --> {5C0E7A22-3B9D-4E61-8F2A-71D40B96C315}\n"
         "Connecting to OPC server ... OK\n",
         kNoOpcEnum},
    };
    // The returned client is dropped at once, which closes its connection. What remains is that
    // the security step is done for the process, so its line is missing from all the outputs
    // below.
    connectedClient();  // the process's first connect has run
    for (const auto& c : cases) {
        if (leftOutOnRealCom(c.name, c.realComLacks)) continue;
        SCOPED_TRACE(c.name);
        // The journal is emptied for each case, so the calls counted at the end of the loop are
        // this client's alone.
        platform::clearSimJournal();
        OpcClient client(c.host, c.server, c.authMode);
        const Outcome connected = capture([&](std::string& error) { client.connect(error); });
        EXPECT_EQ(connected.error, "");
        EXPECT_EQ(connected.output, "Initializing COM services ... OK\n" + c.output);
        EXPECT_TRUE(client.connected());
        EXPECT_EQ(client.getStatus().status, 1);
        // The expected output itself tells whether OPCEnum takes part: a case that prints its
        // lines must make exactly one lookup there, the others none.
        const bool throughEnum = c.output.find("OPCENUM") != std::string::npos;
        EXPECT_EQ(journalOf("IOPCServerList::CLSIDFromProgID").size(), throughEnum ? 1u : 0u);
    }
    // Each client is destroyed at the end of its round without a disconnect, so a count of 0 shows
    // that its destructor gave everything back.
    EXPECT_EQ(platform::simLiveObjects(), 0) << "every client released what it took";
}

TEST_F(OpcClientTest, AParseThatFailsFallsBackToTheLocalRegistry) {
    if (kRealCom) GTEST_SKIP() << kRuntimeCannotFail;
    connectedClient();
    // With a registered ProgID the parse normally succeeds and hides the registry step; making it
    // fail is what brings that step into play.
    platform::setPlatformFault(PlatformCall::CLSIDFromString, CO_E_CLASSSTRING);
    OpcClient client("localhost", kSimProgId, 0);
    const Outcome connected = capture([&](std::string& error) { client.connect(error); });
    EXPECT_EQ(connected.error, "");
    EXPECT_EQ(connected.output,
              "Initializing COM services ... OK\n"
              "Using DEFAULT authentication\n"
              "Attempting to parse CLSID ... FAILED\n"
              "Searching for CLSID in local registry ... OK\n"
              "CLSID resolved OK: Plantbridge.Simulation.1 --> "
              "{5C0E7A21-3B9D-4E61-8F2A-71D40B96C315}\n"
              "Connecting to OPC server ... OK\n");
    EXPECT_TRUE(client.connected());
}

struct FailureCase {
    const char* name;
    std::string host;
    std::string server;
    // Sets up the fault just before the connect. It does nothing where the host or server text is
    // enough to make the connect fail.
    std::function<void()> impose;
    std::string error;
    // Only the end of the output is compared: the step that failed must be the last one announced,
    // with nothing written after it.
    std::string lastOutputLine;
    const char* realComLacks = nullptr;
};

TEST_F(OpcClientTest, EachConnectFailureNamesItsStepAndCode) {
    // The cases follow the order of a connect: COM start, finding the CLSID through OPCEnum, then
    // creating the server. The error text tells the last two apart, "Unable to resolve CLSID"
    // against "Unable to connect", even where the code is the same, as 0x80040154 is for a missing
    // OPCEnum and an unregistered server.
    const FailureCase cases[] = {
        {"CoInitializeEx", "localhost", kSimProgId,
         [] { platform::setPlatformFault(PlatformCall::CoInitializeEx, E_FAIL); },
         "CoInitializeEx failed (0x80004005)", "Initializing COM services ... FAILED\n",
         kRuntimeCannotFail},
        {"OPCEnum not installed", "localhost", "No.Such.Server",
         [] {
             // Real COM here has no OPCEnum registered to begin with.
             if (!kRealCom) platform::setSimFault(SimCall::CreateServerList, REGDB_E_CLASSNOTREG);
         },
         "Unable to resolve CLSID, CoCreateInstanceEx failed (0x80040154)",
         "Connecting to OPCENUM ... FAILED\n"},
        {"OPCEnum on an unreachable host", "plant-07.invalid", "Plantbridge.HostOnly.1", [] {},
         "Unable to resolve CLSID, CoCreateInstanceEx failed (0x800706ba)",
         "Connecting to OPCENUM ... FAILED\n", kNoRemoteHosts},
        {"ProgID the host does not know", "localhost", "No.Such.Server", [] {},
         "Unable to resolve CLSID, IOPCServerList::CLSIDFromProgID failed (0x800401f3)",
         "Querying for CLSID ... FAILED\n", kNoOpcEnum},
        {"OPCEnum lookup failing", "localhost", "Plantbridge.HostOnly.1",
         [] { platform::setSimFault(SimCall::ServerListCLSIDFromProgID, E_ACCESSDENIED); },
         "Unable to resolve CLSID, IOPCServerList::CLSIDFromProgID failed (0x80070005)",
         "Querying for CLSID ... FAILED\n", kNoOpcEnum},
        {"server on an unreachable host", "plant-07.invalid", kSimProgId, [] {},
         "Unable to connect, CoCreateInstanceEx failed (0x800706ba)",
         "Connecting to OPC server ... FAILED\n", kNoRemoteHosts},
        {"unregistered CLSID", "localhost", "{00000000-0000-0000-0000-0000000000AB}", [] {},
         "Unable to connect, CoCreateInstanceEx failed (0x80040154)",
         "Connecting to OPC server ... FAILED\n"},
        {"server refusing activation", "localhost", kSimProgId,
         [] { platform::setSimFault(SimCall::CreateServer, E_ACCESSDENIED); },
         "Unable to connect, CoCreateInstanceEx failed (0x80070005)",
         "Connecting to OPC server ... FAILED\n"},
    };
    // Gets the security step out of the way, so that each case fails at its own step.
    connectedClient();
    for (const auto& c : cases) {
        if (leftOutOnRealCom(c.name, c.realComLacks)) continue;
        SCOPED_TRACE(c.name);
        // A fault left from an earlier case could make this one fail at the wrong step.
        platform::clearSimFaults();
        c.impose();
        OpcClient client(c.host, c.server, 0);
        const Outcome connected = capture([&](std::string& error) { client.connect(error); });
        EXPECT_EQ(connected.error, c.error);
        // Without this check a shorter output would make the unsigned subtraction below wrap
        // round, and substr would throw instead of the test reporting the mismatch.
        ASSERT_GE(connected.output.size(), c.lastOutputLine.size());
        EXPECT_EQ(connected.output.substr(connected.output.size() - c.lastOutputLine.size()),
                  c.lastOutputLine);
        EXPECT_FALSE(client.connected());
        const ServerStatus status = client.getStatus();
        // A client without a connection answers the status query itself, with 6, instead of
        // failing.
        EXPECT_EQ(status.status, 6);
        platform::clearSimFaults();
    }
    // A connect that fails halfway, for example after OPCEnum was reached, must release what it
    // had taken by then.
    EXPECT_EQ(platform::simLiveObjects(), 0);
}

// The first attempt uses up the step even when it fails: the connect that ran it reports the
// error, and the next one goes on without it.
TEST_F(OpcClientTest, FailedSecurityStepIsNotTriedAgainInTheProcess) {
    if (kRealCom) GTEST_SKIP() << kRuntimeCannotFail;
    resetProcessSecurity();
    platform::setPlatformFault(PlatformCall::CoInitializeSecurity, RPC_E_TOO_LATE);
    OpcClient first("localhost", kSimProgId, 0);
    const Outcome failed = capture([&](std::string& error) { first.connect(error); });
    EXPECT_EQ(failed.error, "CoInitializeSecurity failed (0x80010119)");
    EXPECT_EQ(failed.output,
              "Initializing COM services ... OK\n"
              "Initializing COM security ... FAILED\n");
    EXPECT_FALSE(first.connected());

    // The same client tries again. The security step is not announced and its error does not come
    // back, so one failure does not shut the process out of connecting.
    const Outcome retried = capture([&](std::string& error) { first.connect(error); });
    EXPECT_EQ(retried.error, "");
    EXPECT_EQ(occurrences(retried.output, "Initializing COM security"), 0u);
    EXPECT_TRUE(first.connected());
}

// Eight clients connect at once after a reset. One of them runs the security step, and all of them
// must still end up connected.
TEST_F(OpcClientTest, ConcurrentFirstConnectsRunTheSecurityStepOnce) {
    resetProcessSecurity();
    constexpr int kClients = 8;
    std::vector<std::unique_ptr<OpcClient>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<OpcClient>("localhost", kSimProgId, 0));
    }
    // One string for each thread, created up front, so no two threads write to the same one and
    // the vector does not move while they run.
    std::vector<std::string> errors(kClients);
    // Holds the threads back until all of them exist, so that their connects overlap instead of
    // running one after the other.
    std::atomic<bool> go{false};
    ::testing::internal::CaptureStdout();
    {
        std::vector<std::thread> threads;
        for (int i = 0; i < kClients; ++i) {
            threads.emplace_back([&, i] {
                while (!go.load()) std::this_thread::yield();
                clients[i]->connect(errors[i]);
            });
        }
        go = true;
        // All threads end before the capture is read, so no output is missed or written after it.
        for (auto& thread : threads) thread.join();
    }
    const std::string output = ::testing::internal::GetCapturedStdout();
    // Lines of different clients may interleave, so only the announcements are counted.
    EXPECT_EQ(occurrences(output, "Initializing COM security ... "), 1u);
    // The step that is not shared runs once per client, eight times in all, which shows that no
    // client stopped early.
    EXPECT_EQ(occurrences(output, "Connecting to OPC server ... "), std::size_t{kClients});
    for (int i = 0; i < kClients; ++i) {
        EXPECT_EQ(errors[i], "");
        EXPECT_TRUE(clients[i]->connected());
    }
}

// Reconnecting must not leave the old server or its groups behind, whether the new connection
// succeeds or fails.
TEST_F(OpcClientTest, ConnectOnAConnectedClientClosesTheOldConnectionFirst) {
    auto client = connectedClient();
    // Two groups, so that the old connection has more than the server to release and the group
    // handles have moved past 1.
    addGroup(*client);
    addGroup(*client);
    EXPECT_EQ(client->getStatus().groupCount, 2u);

    const Outcome again = capture([&](std::string& error) { client->connect(error); });
    EXPECT_EQ(again.error, "");
    // rfind with position 0 can match only at the very start, so this checks that the output
    // begins with the line.
    EXPECT_EQ(again.output.rfind("Initializing COM services ... OK\n", 0), 0u)
        << "the close writes nothing; the whole sequence follows";
    EXPECT_EQ(occurrences(again.output, "Connecting to OPC server ... OK\n"), 1u);
    EXPECT_TRUE(client->connected());
    EXPECT_EQ(platform::simLiveObjects(), 1) << "the old server and its groups are gone";
    EXPECT_EQ(client->getStatus().groupCount, 0u);
    // The old connection had two groups, so a numbering that carried on would give a higher handle
    // here.
    EXPECT_EQ(addGroup(*client), 1u) << "handles start again";

    // A reconnect that fails leaves the client closed, not on its old server.
    platform::setSimFault(SimCall::CreateServer, E_FAIL);
    const Outcome failed = capture([&](std::string& error) { client->connect(error); });
    EXPECT_EQ(failed.error, "Unable to connect, CoCreateInstanceEx failed (0x80004005)");
    // The old connection was closed before the new one was tried, so after the failure there is
    // nothing to fall back on and no object is left.
    EXPECT_FALSE(client->connected());
    EXPECT_EQ(platform::simLiveObjects(), 0);
}

TEST_F(OpcClientTest, DisconnectDropsEveryReferenceAndKeepsTheQueue) {
    auto client = connectedClient();
    const std::uint32_t group = addGroup(*client, 20);
    addItems(*client, group, {"Static.I4", "Ramp.I4"});
    EXPECT_EQ(read(*client, group).error, "");
    const Outcome advised =
        capture([&](std::string& error) { client->adviseGroup(group, error); });
    EXPECT_EQ(advised.error, "");
    // Events have to be queued before the disconnect; with an empty queue the check that they
    // survive it would prove nothing.
    ASSERT_TRUE(waitForEvents(*client, 3));

    EXPECT_EQ(captureOutput([&] { client->disconnect(); }), "");
    EXPECT_FALSE(client->connected());
    EXPECT_EQ(platform::simLiveObjects(), 0) << "server, groups and their threads are gone";
    // Read after the disconnect, when the groups' threads have ended, so the number can no longer
    // change from their side.
    const std::uint32_t queued = client->events().count();
    EXPECT_GE(queued, 3u);
    // Gives a thread that was still running time to add an event, which would change the count
    // compared below.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(client->events().count(), queued) << "no server calls the sink any more";

    // With the connection already closed there is nothing left to release, and the client still
    // answers the status query with its defaults.
    EXPECT_EQ(captureOutput([&] { client->disconnect(); }), "") << "a second one returns";
    const ServerStatus status = client->getStatus();
    EXPECT_EQ(status.status, 6);
    EXPECT_EQ(status.groupCount, 0u);
    EXPECT_EQ(status.majorVersion, 0);
}

// The same defaults, 6 with zeros, stand for a client that never connected and for a server that
// does not answer the query.
TEST_F(OpcClientTest, StatusReportsTheServerOrTheDefaults) {
    OpcClient idle("localhost", kSimProgId, 0);
    EXPECT_EQ(idle.getStatus().status, 6);

    auto client = connectedClient();
    addGroup(*client);
    ServerStatus status = client->getStatus();
    EXPECT_EQ(status.status, 1);
    EXPECT_EQ(status.groupCount, 1u);
    EXPECT_EQ(status.majorVersion, 2);

    // Here the client is connected but the server's answer fails. The group count falls back to 0
    // although the group still exists, so the numbers must not be a mix of old and default values.
    platform::setSimFault(SimCall::ServerGetStatus, HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE));
    status = client->getStatus();
    EXPECT_EQ(status.status, 6);
    EXPECT_EQ(status.groupCount, 0u);
    EXPECT_EQ(status.majorVersion, 0);
    // A failed status query does not close the connection; a caller that sees status 6 therefore
    // cannot conclude that the client is disconnected.
    EXPECT_TRUE(client->connected()) << "a failed query reports nothing";
}

// Leaves the scope with an advised group and no disconnect, so the destructor alone has to end the
// subscription and release the server.
TEST_F(OpcClientTest, DestroyingAConnectedClientClosesItsConnection) {
    {
        auto client = connectedClient();
        const std::uint32_t group = addGroup(*client, 10);
        addItems(*client, group, {"Ramp.I4"});
        EXPECT_EQ(capture([&](std::string& error) { client->adviseGroup(group, error); }).error,
                  "");
        // Waiting for an event makes sure that the server is really calling the sink by the time
        // the client is destroyed.
        ASSERT_TRUE(waitForEvents(*client, 1));
    }
    EXPECT_EQ(platform::simLiveObjects(), 0);
}

}  // namespace
}  // namespace plantbridge::testing
