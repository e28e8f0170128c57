// OpcClient groups: handle sequence, the arguments the server sees, removal with each of its
// failures (Release counts included) and what a half-removed group allows, advise and the data
// changes that follow.
#include <algorithm>
#include <atomic>
#include <thread>

#include "opc_client_test_support.hpp"

namespace plantbridge::testing {
namespace {

using platform::SimCall;

// A proxy answers Release with a count of its own and tells the server only of the last one.
constexpr const char* kProxyKeepsItsOwnCount =
    "a Release through a proxy returns the proxy's count, never the server's";

// The capture helper hands the call an error string and returns it together with the text the
// client printed meanwhile. Tests can so check the reported failure and the progress lines
// separately.
Outcome removeGroup(OpcClient& client, std::uint32_t group) {
    return capture([&](std::string& error) { client.removeGroup(group, error); });
}

Outcome advise(OpcClient& client, std::uint32_t group) {
    return capture([&](std::string& error) { client.adviseGroup(group, error); });
}

// A group handle is drawn once the connection check has passed but before the server answers. A
// refused request therefore uses up a number, while a request made without a connection does not.
TEST_F(OpcClientTest, GroupHandlesCountFromOneAndSurviveFailedRequests) {
    OpcClient idle("localhost", kSimProgId, 0);
    // 77 is a marker that the sequence in this test never reaches, so an untouched output argument
    // can be told from a drawn handle.
    std::uint32_t handle = 77;
    Outcome added = capture([&](std::string& error) { idle.addGroup(100, handle, error); });
    EXPECT_EQ(added.error, "Not connected (0x0)");
    EXPECT_EQ(handle, 77u) << "no handle is drawn while not connected";

    auto client = connectedClient();
    // An injected fault stays in force until clearSimFaults, so it has to be cleared before the
    // next call that is meant to succeed.
    platform::setSimFault(SimCall::ServerAddGroup, E_OUTOFMEMORY);
    added = capture([&](std::string& error) { client->addGroup(100, handle, error); });
    EXPECT_EQ(added.error, "Unable to add group, IOPCServer::AddGoup failed (0x8007000e)");
    EXPECT_EQ(added.output, "");
    EXPECT_EQ(handle, 1u) << "drawn before the server was asked";
    platform::clearSimFaults();

    // The journal comparison below is exact, so earlier calls must be gone before the two
    // additions it covers.
    platform::clearSimJournal();
    EXPECT_EQ(addGroup(*client, 250), 2u);
    EXPECT_EQ(addGroup(*client, 0), 3u) << "a rate the server revises is still a success";
    // The client field carries the handle just drawn, 2 and then 3, and the rate is the one asked
    // for. A rate of 0 goes to the server unchanged.
    EXPECT_EQ(journalOf("IOPCServer::AddGroup"),
              (std::vector<std::string>{
                  "IOPCServer::AddGroup name='' active=1 rate=250 client=2 bias=null "
                  "deadband=null lcid=0x800",
                  "IOPCServer::AddGroup name='' active=1 rate=0 client=3 bias=null "
                  "deadband=null lcid=0x800"}));
    // Three handles were drawn on this connection, but the refused group is not counted: handles 2
    // and 3 make two groups.
    EXPECT_EQ(client->getStatus().groupCount, 2u);

    client->disconnect();
    const Outcome reconnected = capture([&](std::string& error) { client->connect(error); });
    ASSERT_EQ(reconnected.error, "");
    // A disconnect starts the numbering again, so the next group gets 1 and not 4. A handle kept
    // from before the disconnect may then name a different group.
    EXPECT_EQ(addGroup(*client), 1u);
}

// A removal first empties the group on the server, then lets go of its interfaces, and last asks
// the server to drop the group. The two progress lines stand for the item step and for everything
// after it.
TEST_F(OpcClientTest, RemoveGroupRemovesItemsThenTheGroup) {
    auto client = connectedClient();
    const std::uint32_t kept = addGroup(*client);
    const std::uint32_t group = addGroup(*client);
    addItems(*client, group, {"Static.I4", "Static.R8"});
    EXPECT_EQ(read(*client, group).error, "") << "gives the group its synchronous-I/O interface";
    platform::clearSimJournal();

    const Outcome removed = removeGroup(*client, group);
    EXPECT_EQ(removed.error, "");
    EXPECT_EQ(removed.output, "Removing items from group ... OK\nRemoving group ... OK\n");
    // These are the server's item handles, 101 and 102. The client gave its own callers 1 and 2
    // for the same items.
    EXPECT_EQ(journalOf("IOPCItemMgt::RemoveItems"),
              (std::vector<std::string>{"IOPCItemMgt::RemoveItems count=2 handles=101,102"}));
    // The server has its own number for the group, 16386, while the client's handle for it is 2.
    // Passing the client's handle here would name the wrong group or none.
    EXPECT_EQ(journalOf("IOPCServer::RemoveGroup"),
              (std::vector<std::string>{"IOPCServer::RemoveGroup handle=16386 force=1"}));
    EXPECT_EQ(client->getStatus().groupCount, 1u);

    // The lookup comes before any progress text, so a repeated removal prints nothing and looks
    // the same as one for a handle that was never given out.
    const Outcome again = removeGroup(*client, group);
    EXPECT_EQ(again.error, "Handle not found (0x0)");
    EXPECT_EQ(again.output, "");
    EXPECT_EQ(removeGroup(*client, 99).error, "Handle not found (0x0)");

    // A group without items goes too: the server, which refuses to remove no items, is not
    // asked to.
    platform::clearSimJournal();
    const Outcome empty = removeGroup(*client, kept);
    EXPECT_EQ(empty.error, "");
    EXPECT_EQ(empty.output, "Removing items from group ... OK\nRemoving group ... OK\n");
    EXPECT_TRUE(journalOf("IOPCItemMgt::RemoveItems").empty());
    EXPECT_EQ(client->getStatus().groupCount, 0u);

    // A refused item gets handle 0 and is not kept in the group, so this group counts as empty and
    // its removal must succeed without any items to name.
    const std::uint32_t refused = addGroup(*client);
    EXPECT_EQ(addItems(*client, refused, {"No.Such.Item"}), std::vector<std::uint32_t>{0});
    EXPECT_EQ(removeGroup(*client, refused).error, "");
    EXPECT_EQ(client->getStatus().groupCount, 0u);

    client->disconnect();
    // The simulator counts the objects that are still referenced, so anything above zero after the
    // disconnect would mean a reference was not given back.
    EXPECT_EQ(platform::simLiveObjects(), 0);
    // The connection is checked before the handle: this group was removed long ago, yet the error
    // names the missing connection.
    EXPECT_EQ(removeGroup(*client, kept).error, "Not connected (0x0)");
}

TEST_F(OpcClientTest, RemoveGroupForgetsTheCachedValuesOfItsItems) {
    // The change cache outlives a disconnect, so a reused item handle is compared against it;
    // removing the group first drops the entries.
    for (const bool removeFirst : {false, true}) {
        SCOPED_TRACE(removeFirst ? "group removed" : "group kept");
        // Each round has its own client, so the change cache starts empty and the first round
        // cannot affect the second.
        auto client = connectedClient();
        std::uint32_t group = addGroup(*client);
        // Both rounds rely on the item getting handle 1 before and after the reconnect. With
        // another number nothing would be compared against the old cache entry, so a mismatch ends
        // the test.
        ASSERT_EQ(addItems(*client, group, {"Static.I4"}), std::vector<std::uint32_t>{1});
        EXPECT_EQ(read(*client, group).error, "");
        EXPECT_EQ(client->events().count(), 1u);
        if (removeFirst) {
            EXPECT_EQ(removeGroup(*client, group).error, "");
        }
        client->disconnect();

        const Outcome reconnected = capture([&](std::string& error) { client->connect(error); });
        ASSERT_EQ(reconnected.error, "");
        group = addGroup(*client);
        ASSERT_EQ(addItems(*client, group, {"Static.I4"}), std::vector<std::uint32_t>{1});
        EXPECT_EQ(read(*client, group).error, "");
        // The first read queues one event in either round. With the group removed, the second read
        // finds no entry for handle 1 and queues another, making 2. With the group kept, the value
        // equals the cached one and the count stays at 1.
        EXPECT_EQ(client->events().count(), removeFirst ? 2u : 1u);
    }
}

// One row per step of a removal that can fail. The code is what the faulted call returns, which
// for the two Release rows takes the place of the reference count. The error and output belong to
// the first attempt, not to the retry.
struct RemoveFailure {
    const char* name;
    SimCall call;
    HRESULT code;
    std::string error;
    std::string output;
};

// The rows follow the order of the steps. A failed RemoveItems leaves the group whole, so a retry
// starts from the beginning. A failure in any later row comes after the items are gone and leaves
// only the last step to do.
TEST_F(OpcClientTest, RemoveGroupFailuresAndWhatAHalfRemovedGroupAllows) {
    const RemoveFailure cases[] = {
        {"RemoveItems", SimCall::ItemMgtRemoveItems, E_FAIL,
         "Unable to remove group, IOPCItemMgt::RemoveItems failed (0x80004005)",
         "Removing items from group ... FAILED\n"},
        {"item-management Release", SimCall::ItemMgtRelease, E_UNEXPECTED,
         "Unable to remove group, IOPCItemMgt::Release failed (0x8000ffff)",
         "Removing items from group ... OK\nRemoving group ... FAILED\n"},
        {"synchronous-I/O Release", SimCall::SyncIORelease, static_cast<HRESULT>(0xFFFFFFFF),
         "Unable to remove group, IOPCSyncIO::Release failed (0xffffffff)",
         "Removing items from group ... OK\nRemoving group ... FAILED\n"},
        {"server RemoveGroup", SimCall::ServerRemoveGroup, HRESULT_FROM_WIN32(RPC_S_CALL_FAILED),
         "Unable to remove group, IOPCServer::RemoveGroup failed (0x800706be)",
         "Removing items from group ... OK\nRemoving group ... FAILED\n"},
    };
    for (const auto& c : cases) {
        // Only these two rows depend on the value Release returns, so only they are left out
        // behind a proxy. The other rows run in both setups.
        const bool releaseCount =
            c.call == SimCall::ItemMgtRelease || c.call == SimCall::SyncIORelease;
        if (behindProxy() && releaseCount && leftOutOnRealCom(c.name, kProxyKeepsItsOwnCount)) {
            continue;
        }
        SCOPED_TRACE(c.name);
        auto client = connectedClient();
        const std::uint32_t group = addGroup(*client);
        const std::vector<std::uint32_t> items = addItems(*client, group, {"Static.I4"});
        // The read makes the client fetch the synchronous-I/O interface. Without it there would be
        // nothing to release, and the fault on that Release would never be met.
        EXPECT_EQ(read(*client, group).error, "");

        platform::setSimFault(c.call, c.code);
        const Outcome failed = removeGroup(*client, group);
        // Cleared before the checks, because the retry further down has to get past the step that
        // failed here.
        platform::clearSimFaults();
        EXPECT_EQ(failed.error, c.error);
        EXPECT_EQ(failed.output, c.output);
        // The entry must outlive the failure, since the retry finds the group through it.
        EXPECT_EQ(client->getStatus().groupCount, 1u) << "the server still has the group";

        // RemoveItems is the one step that runs before the interfaces are released, so only its
        // failure leaves a group that can still be used.
        const bool released = c.call != SimCall::ItemMgtRemoveItems;
        if (released) {
            // The interfaces are gone: nothing may use them, so the group is not found.
            EXPECT_EQ(read(*client, group).error, "Handle not found (0x0)");
            EXPECT_EQ(advise(*client, group).error, "Handle not found (0x0)");
            std::vector<std::uint32_t> handles;
            EXPECT_EQ(capture([&](std::string& error) {
                          client->addItems(group, {"Static.R8"}, handles, error);
                      }).error,
                      "Handle not found (0x0)");
            // A VT_R8 value owns no memory, so this VARIANT needs no VariantClear, even if a check
            // fails.
            VARIANT value;
            VariantInit(&value);
            value.vt = VT_R8;
            value.dblVal = 5;
            const Outcome written =
                capture([&](std::string& error) { client->writeItem(items[0], value, error); });
            // A write is looked up by item handle, not by group, hence its different error text.
            // The empty output shows that the search passed over the half-removed group, because a
            // hit prints a line first.
            EXPECT_EQ(written.error, "Unable to write item, handle not found (0x0)");
            EXPECT_EQ(written.output, "");
        }

        // Trying again finishes the removal without touching the released interfaces.
        const Outcome retried = removeGroup(*client, group);
        EXPECT_EQ(retried.error, "");
        // The item step is repeated only where it failed. In the other rows the items have already
        // been removed, so the retry prints just the group line.
        EXPECT_EQ(retried.output,
                  released ? "Removing group ... OK\n"
                           : "Removing items from group ... OK\nRemoving group ... OK\n");
        EXPECT_EQ(client->getStatus().groupCount, 0u);
        // The client has to be destroyed before the count is taken, because until then it still
        // holds its connection to the server.
        client.reset();
        EXPECT_EQ(platform::simLiveObjects(), 0) << "every reference released exactly once";
    }
}

// When the server refuses RemoveGroup, the group is still listed but its interfaces have already
// been released. Disconnect must skip those and still give back the rest, which leaves no live
// objects.
TEST_F(OpcClientTest, DisconnectAfterAFailedRemovalReleasesNothingTwice) {
    auto client = connectedClient();
    const std::uint32_t group = addGroup(*client);
    addItems(*client, group, {"Static.I4"});
    EXPECT_EQ(read(*client, group).error, "");
    platform::setSimFault(SimCall::ServerRemoveGroup, E_FAIL);
    EXPECT_EQ(removeGroup(*client, group).error,
              "Unable to remove group, IOPCServer::RemoveGroup failed (0x80004005)");
    platform::clearSimFaults();
    client->disconnect();
    EXPECT_EQ(platform::simLiveObjects(), 0);
}

// The three items cover a value that stays the same, one that keeps changing and one that cannot
// be read. The server pushes the events from its own thread, so the test waits for a number of
// them instead of reading right after the advise.
TEST_F(OpcClientTest, AdviseGivesTheSinkEveryActiveItemThenTheChanges) {
    auto client = connectedClient();
    const std::uint32_t group = addGroup(*client, 10);
    const std::vector<std::uint32_t> items =
        addItems(*client, group, {"Static.I4", "Ramp.I4", "WriteOnly.I4"});
    // Zero means that no advise is in effect. The tests tell success from failure by whether the
    // cookie is zero.
    EXPECT_EQ(client->adviseCookie(), 0u);

    const Outcome advised = advise(*client, group);
    EXPECT_EQ(advised.error, "");
    EXPECT_EQ(advised.output, "");
    EXPECT_NE(client->adviseCookie(), 0u);
    ASSERT_TRUE(waitForEvents(*client, 4)) << "the initial call, then ramp changes";

    std::vector<std::uint32_t> handles;
    std::vector<std::int32_t> ramp;
    {
        // The inner block gives the queue lock back before the second advise. As long as it is
        // held, a data change cannot add its events.
        auto queue = client->events().lock();
        for (std::uint32_t i = 0; i < queue.count(); ++i) {
            handles.push_back(queue.at(i).handle);
            // Events carry the client's item handle, so they can be matched directly with what
            // addItems returned.
            if (queue.at(i).handle == items[1]) ramp.push_back(queue.at(i).value.lVal);
            EXPECT_EQ(queue.at(i).quality, OPC_QUALITY_GOOD);
            // A time in seconds would be about a thousand times smaller and fail this bound.
            EXPECT_GT(queue.at(i).timestamp, 1.6e12) << "Unix milliseconds of today";
        }
    }
    EXPECT_EQ(std::count(handles.begin(), handles.end(), items[0]), 1)
        << "an unchanged value comes once, with the initial call";
    EXPECT_EQ(std::count(handles.begin(), handles.end(), items[2]), 0) << "not readable";
    // At least four events are queued. One belongs to the static item and none to the write-only
    // one, which leaves three or more for the ramp.
    EXPECT_GE(ramp.size(), 3u);
    EXPECT_TRUE(std::is_sorted(ramp.begin(), ramp.end()));

    // One sink per group: a second advise of the same group is refused.
    const Outcome twice = advise(*client, group);
    EXPECT_EQ(twice.error, "Unable to advise group, IConnectionPoint::Advise failed (0x80040201)");
    // The refused attempt sets the cookie back to 0, although the first advise had stored a value
    // there. The cookie tells about the latest attempt only.
    EXPECT_EQ(client->adviseCookie(), 0u);
}

// Both groups have a sink of their own, but the events land in the one queue of the client. Item
// handles are numbered across groups, so they alone tell the events apart.
TEST_F(OpcClientTest, EventsOfTwoGroupsShareTheQueue) {
    auto client = connectedClient();
    const std::uint32_t first = addGroup(*client, 10);
    const std::uint32_t second = addGroup(*client, 10);
    const auto a = addItems(*client, first, {"Static.String"});
    const auto b = addItems(*client, second, {"Static.ArrayI4"});
    EXPECT_EQ(advise(*client, first).error, "");
    EXPECT_EQ(advise(*client, second).error, "");
    ASSERT_TRUE(waitForEvents(*client, 2));
    auto queue = client->events().lock();
    // Neither value changes, so the server sends just the initial call of each group. The exact
    // count also guards the two accesses by index below.
    ASSERT_EQ(queue.count(), 2u);
    std::vector<std::uint32_t> handles{queue.at(0).handle, queue.at(1).handle};
    // The two initial calls may arrive in either order, so the handles are sorted. The first
    // group's item was added first and has the lower handle.
    std::sort(handles.begin(), handles.end());
    EXPECT_EQ(handles, (std::vector<std::uint32_t>{a[0], b[0]}));
}

TEST_F(OpcClientTest, ReadsDataChangesAndDrainingRunTogether) {
    // The server's thread, the client's reads (client lock, then queue mutex) and a draining
    // thread (queue mutex only) share the queue; the sanitizer builds check the locking.
    auto client = connectedClient();
    const std::uint32_t group = addGroup(*client, 10);
    // Arrays and NaN never compare equal to the cache, so each read that finds room queues them
    // again and keeps the threads meeting at the queue. Text and arrays also bring memory that
    // must be freed exactly once.
    addItems(*client, group, {"Ramp.I4", "Ramp.String", "Static.ArrayR8", "Quality.NaN"});
    ASSERT_EQ(advise(*client, group).error, "");
    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> drained{0};
    std::thread drainer([&] {
        while (!done) {
            // The lock is taken anew in each pass so that the other threads get their turn.
            // Counting and clearing under the same lock means that no event is dropped uncounted.
            auto queue = client->events().lock();
            drained += queue.count();
            queue.clear();
        }
    });
    std::string errors;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (std::chrono::steady_clock::now() < until) {
        client->readItems(group, 0, errors);
        (void)client->getStatus();
    }
    // The drainer uses the client, so it must be stopped and joined before the client is destroyed
    // below.
    done = true;
    drainer.join();
    EXPECT_EQ(errors, "");
    // Events may have been drained or may still be queued when the threads stop, so only the sum
    // of both is sure to be above zero.
    EXPECT_GT(drained.load() + client->events().count(), 0u);
    client.reset();
    EXPECT_EQ(platform::simLiveObjects(), 0);
}

// There is no column for output, because a failed advise prints nothing in any of the rows.
struct AdviseFailure {
    const char* name;
    SimCall call;
    HRESULT code;
    std::string error;
};

// The rows follow the order of an advise: ask the group for its container, find the connection
// point there, then hand over the sink. Each step has its own error text, and what the earlier
// steps obtained must be released.
TEST_F(OpcClientTest, AdviseFailuresLeaveTheCookieAtZero) {
    const AdviseFailure cases[] = {
        {"container", SimCall::QueryInterfaceContainer, E_NOINTERFACE,
         "Unable to advise group, IOPCItemMgt::QueryInterface(IID_IConnectionPointContainer) "
         "failed (0x80004002)"},
        {"connection point", SimCall::FindConnectionPoint, CONNECT_E_NOCONNECTION,
         "Unable to advise group, IConnectionPointContainer::FindConnectionPoint("
         "IID_IOPCDataCallback) failed (0x80040200)"},
        {"advise", SimCall::Advise, HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE),
         "Unable to advise group, IConnectionPoint::Advise failed (0x800706ba)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = connectedClient();
        const std::uint32_t group = addGroup(*client);
        addItems(*client, group, {"Static.I4"});
        // A second group is advised first so that the cookie is not zero. Otherwise the check
        // after the failure would also pass if the client merely left the cookie alone.
        const std::uint32_t other = addGroup(*client);
        EXPECT_EQ(advise(*client, other).error, "");
        EXPECT_NE(client->adviseCookie(), 0u);
        platform::setSimFault(c.call, c.code);
        const Outcome failed = advise(*client, group);
        platform::clearSimFaults();
        EXPECT_EQ(failed.error, c.error);
        EXPECT_EQ(failed.output, "");
        EXPECT_EQ(client->adviseCookie(), 0u);
        client.reset();
        EXPECT_EQ(platform::simLiveObjects(), 0);
    }

    auto client = connectedClient();
    EXPECT_EQ(advise(*client, 5).error, "Handle not found (0x0)");
    client->disconnect();
    // No group exists here either, so the answer shows that the connection is checked before the
    // handle.
    EXPECT_EQ(advise(*client, 1).error, "Not connected (0x0)");
}

// The container is needed only to find the connection point. A bad result from its Release is
// therefore printed as a note, while the error stays empty and the sink is still registered.
TEST_F(OpcClientTest, AFailingContainerReleaseIsReportedButTheAdviseGoesOn) {
    if (behindProxy()) GTEST_SKIP() << kProxyKeepsItsOwnCount;
    auto client = connectedClient();
    const std::uint32_t group = addGroup(*client);
    platform::setSimFault(SimCall::ContainerRelease, E_FAIL);
    const Outcome advised = advise(*client, group);
    platform::clearSimFaults();
    EXPECT_EQ(advised.error, "");
    EXPECT_EQ(advised.output, "IConnectionPointContainer::Release failed\n");
    EXPECT_NE(client->adviseCookie(), 0u);
    client.reset();
    // The faulted Release reports a failure but still gives up its reference, so nothing may be
    // left alive and the client must not release a second time.
    EXPECT_EQ(platform::simLiveObjects(), 0);
}

}  // namespace
}  // namespace plantbridge::testing
