// OpcClient items: handle sequences with refused items, the item definitions, reads through the
// change filter into the queue and its cap, writes with every error.
#include <cmath>

#include "opc_client_test_support.hpp"
#include "variant_test_helpers.hpp"

namespace plantbridge::testing {
namespace {

using platform::SimCall;

// The caller's vector is passed straight through, so a test sees what the call leaves in it. Tests
// that reuse a vector clear it before they compare the next result.
Outcome addItemsOutcome(OpcClient& client, std::uint32_t group, const std::vector<std::string>& ids,
                        std::vector<std::uint32_t>& handles) {
    return capture([&](std::string& error) { client.addItems(group, ids, handles, error); });
}

// The value is passed by reference and stays the caller's, who has to clear it after the write.
Outcome write(OpcClient& client, std::uint32_t item, VARIANT& value) {
    return capture([&](std::string& error) { client.writeItem(item, value, error); });
}

// Fillers of a VARIANT with JavaScript's kinds of value: number, boolean, text.
std::function<void(VARIANT&)> asNumber(double number) {
    // The number is captured by value because the filler runs after this function has returned.
    return [number](VARIANT& v) {
        v.vt = VT_R8;
        v.dblVal = number;
    };
}

std::function<void(VARIANT&)> asText(const char16_t* text) {
    // Only the pointer is captured, so the text must live until the filler runs. The string
    // literals used here do.
    return [text](VARIANT& v) {
        v.vt = VT_BSTR;
        // Each run allocates a new BSTR that belongs to the VARIANT, and VariantClear frees it.
        v.bstrVal = SysAllocString(ole(text));
    };
}

std::function<void(VARIANT&)> asBoolean(bool flag) {
    return [flag](VARIANT& v) {
        v.vt = VT_BOOL;
        // VARIANT_TRUE is -1, not 1, so the flag cannot simply be assigned.
        v.boolVal = flag ? VARIANT_TRUE : VARIANT_FALSE;
    };
}

// Owns a VARIANT for the length of a scope, so that a text value is freed even when an assertion
// leaves the test early.
struct WriteValue {
    VARIANT v;
    // Sets the type to VT_EMPTY, which keeps VariantClear valid in the destructor when no filler
    // has run or a filler does nothing.
    WriteValue() { VariantInit(&v); }
    explicit WriteValue(const std::function<void(VARIANT&)>& fill) : WriteValue() { fill(v); }
    ~WriteValue() { VariantClear(&v); }
    // A copy would hold the same BSTR, and both destructors would free it.
    WriteValue(const WriteValue&) = delete;
    WriteValue& operator=(const WriteValue&) = delete;
};

// The queued events as (handle, vt) pairs, oldest first.
std::vector<std::pair<std::uint32_t, VARTYPE>> queued(OpcClient& client) {
    std::vector<std::pair<std::uint32_t, VARTYPE>> events;
    // The lock is held until the function returns. Only the handle and the type are copied, so the
    // result stays valid after the queue has been drained.
    auto queue = client.events().lock();
    for (std::uint32_t i = 0; i < queue.count(); ++i) {
        events.emplace_back(queue.at(i).handle, queue.at(i).value.vt);
    }
    return events;
}

// Handles are drawn for the whole request before the server judges the items. A refused item
// therefore leaves a gap in the numbers instead of passing its handle on to the next one.
TEST_F(OpcClientTest, RefusedItemsGetHandleZeroAndTheSequenceGoesOn) {
    auto client = connectedClient();
    const std::uint32_t group = addGroup(*client);
    platform::clearSimJournal();
    std::vector<std::uint32_t> handles;
    Outcome added =
        addItemsOutcome(*client, group, {"Static.I4", "No.Such.Item", "Ramp.R8"}, handles);
    EXPECT_EQ(added.error, "");
    EXPECT_EQ(added.output, "Adding 3 items ... OK\n");
    // The result keeps the positions of the request: 0 marks the refused second item, and the
    // third has 3, not 2.
    EXPECT_EQ(handles, (std::vector<std::uint32_t>{1, 0, 3}));
    EXPECT_EQ(
        journalOf("IOPCItemMgt::AddItems"),
        (std::vector<std::string>{"IOPCItemMgt::AddItems count=3"
                                  " {path=null id='Static.I4' active=1 client=1 blob=0 vt=0}"
                                  " {path=null id='No.Such.Item' active=1 client=2 blob=0 vt=0}"
                                  " {path=null id='Ramp.R8' active=1 client=3 blob=0 vt=0}"}));

    handles.clear();
    added = addItemsOutcome(*client, group, {"Static.Bool"}, handles);
    EXPECT_EQ(handles, std::vector<std::uint32_t>{4});

    // The group holds the accepted items only, in order of addition.
    EXPECT_EQ(read(*client, group).error, "");
    // The server numbers only the items it accepted, so the client's 1, 3 and 4 are 101, 102 and
    // 103 here. The two sequences drift apart with every refusal, and one cannot be worked out
    // from the other.
    EXPECT_EQ(journalOf("IOPCSyncIO::Read"),
              (std::vector<std::string>{"IOPCSyncIO::Read source=2 count=3 handles=101,102,103"}));
    const auto events = queued(*client);
    ASSERT_EQ(events.size(), 3u);
    // Events carry the client's handles, not the server's, and come in the order in which the
    // items were added.
    EXPECT_EQ(events[0], std::make_pair(1u, VARTYPE{VT_I4}));
    EXPECT_EQ(events[1], std::make_pair(3u, VARTYPE{VT_R8}));
    EXPECT_EQ(events[2], std::make_pair(4u, VARTYPE{VT_BOOL}));
}

// Item IDs are UTF-8 and must reach the server as the same characters whatever the ANSI code page
// is. The same request therefore runs once under each page.
TEST_F(OpcClientTest, ItemIdsTheServerRefuses) {
    for (UINT ansi : kAnsiCodePages) {
        SCOPED_TRACE(::testing::Message() << "ANSI code page " << ansi);
        // Set before the client exists so that the whole connection runs under this code page.
        AnsiCodePageScope scope(ansi);
        auto client = connectedClient();
        const std::uint32_t group = addGroup(*client);
        std::vector<std::uint32_t> handles;
        // Malformed, empty, unknown, unknown with non-ASCII text, a zero byte inside the ID
        // (which the server could only receive cut short, as another item), and IDs compared
        // with their case.
        platform::clearSimJournal();
        // The fifth ID needs its explicit length: nine characters, a zero byte and an x make 11.
        // Built from the literal alone, the string would end at the zero and become the valid
        // Static.I4.
        const Outcome added =
            addItemsOutcome(*client, group,
                            {"bad item!", "", "Static..I4", "Temp\xC3\xA9rature.1",
                             std::string("Static.I4\0x", 11), "static.i4", "Static.I4"},
                            handles);
        EXPECT_EQ(added.error, "");
        // Six refusals use up the handles 1 to 6, so the one good ID gets 7. The sixth differs
        // from it only in case.
        EXPECT_EQ(handles, (std::vector<std::uint32_t>{0, 0, 0, 0, 0, 0, 7}));
        const auto journal = journalOf("IOPCItemMgt::AddItems");
        // The journal is indexed next, so the test stops here if the request did not arrive as a
        // single call.
        ASSERT_EQ(journal.size(), 1u);
        const std::string& call = journal[0];
        EXPECT_NE(call.find("id='Temp\xC3\xA9rature.1'"), std::string::npos)
            << "the UTF-8 text reaches the server as the same characters";
        // Client handle 5 belongs to the ID with the zero byte. It is sent as an empty ID, which
        // the server refuses, and not as the part before the zero, which it would accept.
        EXPECT_NE(call.find("{path=null id='' active=1 client=5 "), std::string::npos) << call;
    }
}

TEST_F(OpcClientTest, AddItemsFailures) {
    auto client = connectedClient();
    const std::uint32_t group = addGroup(*client);
    std::vector<std::uint32_t> handles;

    // An empty list is no silent success. It is reported as a failed AddItems with 0x80070057,
    // which is E_INVALIDARG.
    Outcome added = addItemsOutcome(*client, group, {}, handles);
    EXPECT_EQ(added.error, "Unable to add items, IOPCItemMgt::AddItems failed (0x80070057)");
    EXPECT_EQ(added.output, "Adding 0 items ... FAILED\n");
    EXPECT_TRUE(handles.empty());

    platform::setSimFault(SimCall::ItemMgtAddItems, E_OUTOFMEMORY);
    added = addItemsOutcome(*client, group, {"Static.I4", "Static.R8"}, handles);
    EXPECT_EQ(added.error, "Unable to add items, IOPCItemMgt::AddItems failed (0x8007000e)");
    EXPECT_EQ(added.output, "Adding 2 items ... FAILED\n");
    platform::clearSimFaults();
    handles.clear();
    addItemsOutcome(*client, group, {"Static.I4"}, handles);
    // The two items of the failed request used up 1 and 2, and the empty request before it drew
    // none, so the next handle is 3.
    EXPECT_EQ(handles, std::vector<std::uint32_t>{3}) << "handles drawn for the failed request";

    // An unknown group is noticed before the progress line is printed, hence the empty output.
    added = addItemsOutcome(*client, 42, {"Static.I4"}, handles);
    EXPECT_EQ(added.error, "Handle not found (0x0)");
    EXPECT_EQ(added.output, "");
    client->disconnect();
    added = addItemsOutcome(*client, group, {"Static.I4"}, handles);
    // The group handle was valid until the disconnect, but the connection is checked first and
    // decides the error.
    EXPECT_EQ(added.error, "Not connected (0x0)");
}

// The client's source numbers are not the server's. In OPC the device is 2 and the cache is 1, so
// the client's 1 becomes 2 and everything else becomes 1.
TEST_F(OpcClientTest, ReadSourceOneIsTheDeviceAndEveryOtherTheCache) {
    auto client = connectedClient();
    const std::uint32_t group = addGroup(*client);
    addItems(*client, group, {"Static.I4"});
    // The 2 matters most here: it is the server's own number for the device, yet as an argument of
    // the client it means the cache. The 7 shows that an unknown number is not refused.
    for (const std::uint32_t source : {1u, 0u, 2u, 7u}) {
        SCOPED_TRACE(source);
        // Each round compares the journal with exactly one call, so the call of the round before
        // has to go.
        platform::clearSimJournal();
        const Outcome outcome = read(*client, group, source);
        EXPECT_EQ(outcome.error, "");
        EXPECT_EQ(outcome.output, "");
        EXPECT_EQ(journalOf("IOPCSyncIO::Read"),
                  std::vector<std::string>{std::string("IOPCSyncIO::Read source=") +
                                           (source == 1 ? "2" : "1") + " count=1 handles=101"});
    }
}

// An event is queued when the value, the quality or the type differs from what the client last
// cached for that item. A new timestamp alone is not enough.
TEST_F(OpcClientTest, ChangeFilterQueuesWhatDiffersFromTheCache) {
    auto client = connectedClient();
    const std::uint32_t group = addGroup(*client);
    const auto items = addItems(*client, group,
                                {"Static.I4", "Static.String", "Static.ArrayI4", "Quality.NaN",
                                 "Quality.Bad", "Static.UI8"});
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(read(*client, group).error, "");
    EXPECT_EQ(queued(*client).size(), 6u) << "the first read reports everything";
    // Draining empties the queue but leaves the change cache as it is, so the next read reports
    // only differences.
    drain(*client);

    // Device reads carry a new timestamp each time; an unchanged value, quality and type is
    // still filtered out. Arrays and NaN never compare equal.
    EXPECT_EQ(read(*client, group).error, "");
    EXPECT_EQ(queued(*client), (std::vector<std::pair<std::uint32_t, VARTYPE>>{
                                   {items[2], VT_ARRAY | VT_I4}, {items[3], VT_R8}}));
    drain(*client);

    // A write of the same value to the bad-quality item changes its quality alone; a new text
    // changes the value.
    WriteValue zero(asNumber(0));
    EXPECT_EQ(write(*client, items[4], zero.v).error, "");
    WriteValue text(asText(u"changed"));
    EXPECT_EQ(write(*client, items[1], text.v).error, "");
    EXPECT_EQ(client->events().count(), 0u) << "a write queues nothing";
    EXPECT_EQ(read(*client, group, 0).error, "");
    // Four of the six items come back, in the order of addition. Static.I4 and Static.UI8 have not
    // changed. The zero was written as VT_R8, but the item still reports its own type, VT_I4.
    EXPECT_EQ(queued(*client),
              (std::vector<std::pair<std::uint32_t, VARTYPE>>{{items[1], VT_BSTR},
                                                              {items[2], VT_ARRAY | VT_I4},
                                                              {items[3], VT_R8},
                                                              {items[4], VT_I4}}));
    // Taken only now because queued() locks the queue itself. The indexes follow the list above: 0
    // is the text, 2 the NaN and 3 the item whose quality changed.
    auto queue = client->events().lock();
    EXPECT_EQ(queue.at(3).quality, OPC_QUALITY_GOOD);
    EXPECT_TRUE(std::isnan(queue.at(2).value.dblVal));
    EXPECT_EQ(u16(queue.at(0).value.bstrVal), u"changed");
}

// An item is cached only when its event found room in the queue. A change that did not fit is
// therefore not lost but reported by a later read.
TEST_F(OpcClientTest, ReadStopsAtTheQueueCapacity) {
    auto client = connectedClient();
    const std::uint32_t group = addGroup(*client);
    const auto items = addItems(*client, group, {"Static.I4", "Static.R8", "Static.Bool"});
    // An empty VARIANT owns nothing, so one filler can serve for all the events, and 999 is no
    // handle of this test's items.
    VARIANT filler;
    VariantInit(&filler);
    {
        // The block gives the lock back before the read, which takes the queue mutex itself and
        // would otherwise wait forever. Two places are left free for three items.
        auto queue = client->events().lock();
        while (queue.count() < EventQueue::kCapacity - 2) queue.append(999, 0, 0, filler);
    }
    // Running out of room is not an error: the read succeeds although the third item is left out.
    EXPECT_EQ(read(*client, group).error, "");
    EXPECT_EQ(client->events().count(), EventQueue::kCapacity);
    {
        auto queue = client->events().lock();
        EXPECT_EQ(queue.at(EventQueue::kCapacity - 2).handle, items[0]);
        EXPECT_EQ(queue.at(EventQueue::kCapacity - 1).handle, items[1]);
    }
    // A read that starts with a full queue changes nothing, not even the cache.
    EXPECT_EQ(read(*client, group).error, "");
    EXPECT_EQ(client->events().count(), EventQueue::kCapacity);

    drain(*client);
    EXPECT_EQ(read(*client, group).error, "");
    EXPECT_EQ(queued(*client),
              (std::vector<std::pair<std::uint32_t, VARTYPE>>{{items[2], VT_BOOL}}))
        << "only the item that found no room was never cached";
}

// The checks go from an empty group through the interface request to the read itself, and each has
// its own error text. None of these failures may put an event in the queue.
TEST_F(OpcClientTest, ReadFailures) {
    auto client = connectedClient();
    // The client has no items to name for this group, and the read is reported as failed with
    // 0x80070057 instead of succeeding with no events.
    const std::uint32_t empty = addGroup(*client);
    EXPECT_EQ(read(*client, empty).error,
              "Unable to read items, IOPCSyncIO::Read failed (0x80070057)");

    const std::uint32_t group = addGroup(*client);
    addItems(*client, group, {"Static.I4"});
    // This group has not been read yet, so the read still has to ask for the interface and meets
    // the fault.
    platform::setSimFault(SimCall::QueryInterfaceSyncIO, E_NOINTERFACE);
    EXPECT_EQ(read(*client, group).error,
              "Unable to read items, IOPCItemMgt::QueryInterface(IID_IOPCSyncIO) failed "
              "(0x80004002)");
    platform::clearSimFaults();
    // Getting as far as Read shows that the refused interface request left no trace: the client
    // asks for the interface again on the next read.
    platform::setSimFault(SimCall::SyncIORead, HRESULT_FROM_WIN32(RPC_S_CALL_FAILED));
    EXPECT_EQ(read(*client, group).error,
              "Unable to read items, IOPCSyncIO::Read failed (0x800706be)");
    platform::clearSimFaults();
    EXPECT_EQ(client->events().count(), 0u);
    EXPECT_EQ(read(*client, 9).error, "Handle not found (0x0)");
    client->disconnect();
    EXPECT_EQ(read(*client, group).error, "Not connected (0x0)");
}

// A write names only the item, so the client has to search its groups for the handle and then use
// that group's interface with the server's handle for the item.
TEST_F(OpcClientTest, WriteFindsTheItemsGroupAndServerHandle) {
    auto client = connectedClient();
    const std::uint32_t first = addGroup(*client);
    // One item in another group makes the numbers differ. The last item is the eighth for the
    // client but the seventh in its group, so its handles are 8 and 107.
    addItems(*client, first, {"Static.I4"});
    const std::uint32_t second = addGroup(*client);
    const auto items = addItems(*client, second,
                                {"Static.I1", "Static.I2", "Static.UI1", "Static.UI2", "Static.UI4",
                                 "Static.I8", "Static.R8"});
    ASSERT_EQ(second, 2u);
    ASSERT_EQ(items.back(), 8u);

    WriteValue value(asNumber(-2.5));
    const Outcome written = write(*client, items.back(), value.v);
    EXPECT_EQ(written.error, "");
    EXPECT_EQ(written.output, "Handle found on group 2 (server handle = 107)\n");
    // Type 5 is VT_R8: the value goes to the server in the type the caller gave it.
    EXPECT_EQ(journalOf("IOPCSyncIO::Write"),
              (std::vector<std::string>{"IOPCSyncIO::Write count=1 {handle=107 vt=5}"}));
    EXPECT_EQ(read(*client, second).error, "");
    auto queue = client->events().lock();
    ASSERT_EQ(queue.count(), 7u);
    EXPECT_EQ(queue.at(6).value.vt, VT_R8);
    EXPECT_EQ(queue.at(6).value.dblVal, -2.5);
}

// The value member fills a fresh VARIANT, and an empty error means that the write has to succeed.
struct WriteCase {
    const char* name;
    const char* item;
    std::function<void(VARIANT&)> value;
    std::string error;
};

// In these rows the Write call itself goes through and the server refuses the single item. The
// error therefore speaks of the OPC server and carries the item's code, unlike a failure of the
// whole call.
TEST_F(OpcClientTest, WriteErrorsCarryTheItemsCode) {
    // The codes are those of OPC: 0xc0040004 for a bad type, 0xc0040006 for missing access rights
    // and 0xc004000b for a value out of range. UI1 ends at 255, so 256 is the first number that
    // must fail.
    const WriteCase cases[] = {
        {"nothing to write", "Static.I4", [](VARIANT&) {},
         "Unable to write item, the OPC server returned an error (0xc0040004)"},
        {"read-only item", "ReadOnly.I4", asNumber(1),
         "Unable to write item, the OPC server returned an error (0xc0040006)"},
        {"text that is no number", "Static.I4", asText(u"abc"),
         "Unable to write item, the OPC server returned an error (0xc0040004)"},
        {"number out of range", "Static.UI1", asNumber(256),
         "Unable to write item, the OPC server returned an error (0xc004000b)"},
        {"number that fits", "Static.UI1", asNumber(255), ""},
        {"text that is a number", "Static.R4", asText(u"0.25"), ""},
        {"boolean to text", "Static.String", asBoolean(true), ""},
    };
    auto client = connectedClient();
    const std::uint32_t group = addGroup(*client);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Some IDs occur in several rows. Each addition gets a handle of its own, so the write
        // always goes to the item just added.
        const auto items = addItems(*client, group, {c.item});
        WriteValue value;
        c.value(value.v);
        EXPECT_EQ(write(*client, items[0], value.v).error, c.error);
    }
}

// The failures follow the order of a write: find the item, get the group's interface, call Write.
// The output shows how far each attempt came.
TEST_F(OpcClientTest, WriteFailuresBeforeTheItemIsReached) {
    auto client = connectedClient();
    const std::uint32_t group = addGroup(*client);
    const auto items = addItems(*client, group, {"Static.I4"});
    WriteValue value(asNumber(7));

    const Outcome missing = write(*client, 99, value.v);
    EXPECT_EQ(missing.error, "Unable to write item, handle not found (0x0)");
    EXPECT_EQ(missing.output, "");

    // No read has come before, so the write itself has to ask for the interface and meets the
    // fault.
    platform::setSimFault(SimCall::QueryInterfaceSyncIO, E_ACCESSDENIED);
    Outcome written = write(*client, items[0], value.v);
    // A proxy reports every QueryInterface the server refuses as E_NOINTERFACE.
    EXPECT_EQ(written.error,
              std::string("Unable to write item, IOPCItemMgt::QueryInterface(IID_IOPCSyncIO) "
                          "failed ") +
                  (behindProxy() ? "(0x80004002)" : "(0x80070005)"));
    // The line about the found handle is printed before the interface is requested, so it appears
    // although the write fails.
    EXPECT_EQ(written.output, "Handle found on group 1 (server handle = 101)\n");
    platform::clearSimFaults();
    platform::setSimFault(SimCall::SyncIOWrite, E_FAIL);
    written = write(*client, items[0], value.v);
    EXPECT_EQ(written.error, "Unable to write item, IOPCSyncIO::Write failed (0x80004005)");
    platform::clearSimFaults();
    EXPECT_EQ(value.v.vt, VT_R8) << "the value stays the caller's";

    client->disconnect();
    // The item handle is left from before the disconnect. The connection is checked first, so the
    // error does not speak of a missing handle.
    EXPECT_EQ(write(*client, items[0], value.v).error, "Not connected (0x0)");
}

}  // namespace
}  // namespace plantbridge::testing
