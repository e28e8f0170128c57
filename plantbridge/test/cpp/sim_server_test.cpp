// The simulated OPC DA server and OPCEnum service, driven directly through their interfaces:
// what a client sees of groups, items, reads, writes and data changes, and the test controls.
#include "simulation/server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/com_platform.hpp"
#include "platform/platform_faults.hpp"
#include "simulation/faults.hpp"

namespace plantbridge::testing {
namespace {

using platform::SimCall;

// Frees the out arrays of one multi-item call.
struct ItemArrays {
    // The pointers start as null so that a call which fails before allocating leaves nothing to
    // free.
    OPCITEMRESULT* results = nullptr;
    OPCITEMSTATE* states = nullptr;
    HRESULT* errors = nullptr;
    // The caller sets this to the number of items passed. Left at 0, the arrays themselves are
    // still freed but not the blobs and variants inside them, which is enough for calls that
    // return only errors.
    DWORD count = 0;
    // Contents go before the arrays that hold them, since the blob pointers and variants are read
    // from those arrays. CoTaskMemFree accepts null, so unused arrays need no check.
    ~ItemArrays() {
        for (DWORD i = 0; results != nullptr && i < count; ++i) CoTaskMemFree(results[i].pBlob);
        for (DWORD i = 0; states != nullptr && i < count; ++i) VariantClear(&states[i].vDataValue);
        CoTaskMemFree(results);
        CoTaskMemFree(states);
        CoTaskMemFree(errors);
    }
};

// A data-change sink that records what it is given.
class RecordingSink final : public IOPCDataCallback {
  public:
    // The vectors are copies, because the arrays passed to a callback belong to the caller and are
    // not valid after it returns.
    struct Call {
        OPCHANDLE group;
        HRESULT masterQuality;
        std::vector<OPCHANDLE> items;
        std::vector<WORD> qualities;
        std::thread::id thread;
    };

    // Both accepted interfaces are served by the same pointer. The reference is added before
    // returning, as the caller will release it, and a refused request leaves null in the out
    // pointer.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (riid == IID_IUnknown || riid == IID_IOPCDataCallback) {
            *object = static_cast<IOPCDataCallback*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    // Reaching 0 deletes nothing, so a sink can live on the stack of a test. The count exists only
    // to be checked there.
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }  // owned by the test

    HRESULT STDMETHODCALLTYPE OnDataChange(DWORD, OPCHANDLE hGroup, HRESULT hrMasterquality,
                                           HRESULT, DWORD dwCount, OPCHANDLE* phClientItems,
                                           VARIANT*, WORD* pwQualities, FILETIME*,
                                           HRESULT*) override {
        // Callbacks arrive on a thread of the server while the test reads the list, so both sides
        // take this lock.
        std::lock_guard lock(mutex);
        calls.push_back({hGroup, hrMasterquality,
                         std::vector<OPCHANDLE>(phClientItems, phClientItems + dwCount),
                         std::vector<WORD>(pwQualities, pwQualities + dwCount),
                         std::this_thread::get_id()});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnReadComplete(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD, OPCHANDLE*,
                                             VARIANT*, WORD*, FILETIME*, HRESULT*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnWriteComplete(DWORD, OPCHANDLE, HRESULT, DWORD, OPCHANDLE*,
                                              HRESULT*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnCancelComplete(DWORD, OPCHANDLE) override { return S_OK; }

    // A copy made under the lock lets the test examine the calls while new ones keep arriving.
    std::vector<Call> snapshot() {
        std::lock_guard lock(mutex);
        return calls;
    }

    // The initial 1 stands for the test's own reference, so 2 means that the server holds one as
    // well. It is atomic because the server may count from another thread.
    std::atomic<ULONG> refs{1};
    std::mutex mutex;
    std::vector<Call> calls;
};

class SimServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Faults are shared by the whole process, so one left behind by an earlier test could fail
        // the activation below.
        platform::clearSimFaults();
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        // One MULTI_QI asks for one interface. The activation puts the pointer in pItf, and the
        // reference passes to the fixture.
        MULTI_QI query{&IID_IOPCServer, nullptr, S_OK};
        ASSERT_EQ(CoCreateInstanceEx(platform::CLSID_SimServer, nullptr, CLSCTX_LOCAL_SERVER,
                                     nullptr, 1, &query),
                  S_OK);
        server = static_cast<IOPCServer*>(query.pItf);
    }

    void TearDown() override {
        // The pointer is still null if an assertion in SetUp failed, and TearDown runs even then.
        if (server != nullptr) server->Release();
        platform::clearSimFaults();
        CoUninitialize();
        // The count must return to 0, so a test has to release the interfaces it obtained.
        // Checking comes last, after the server reference has been dropped.
        EXPECT_EQ(platform::simLiveObjects(), 0);
    }

    // An active group with the given rate; its IOPCItemMgt.
    IOPCItemMgt* addGroup(DWORD rate = 100, OPCHANDLE clientHandle = 1) {
        OPCHANDLE serverHandle = 0;
        DWORD revised = 0;
        IOPCItemMgt* itemMgt = nullptr;
        // An empty name makes the server choose one, so repeated calls do not clash. SUCCEEDED is
        // used because a revised rate comes back as OPC_S_UNSUPPORTEDRATE, which is a success but
        // not S_OK. The caller owns the returned reference.
        EXPECT_TRUE(SUCCEEDED(server->AddGroup(u"", TRUE, rate, clientHandle, nullptr, nullptr,
                                               0x800, &serverHandle, &revised, IID_IOPCItemMgt,
                                               reinterpret_cast<IUnknown**>(&itemMgt))));
        // Releasing the interface does not remove the group. Tests that want it gone pass this
        // handle to RemoveGroup, and a further addGroup overwrites it.
        lastGroupHandle = serverHandle;
        return itemMgt;
    }

    // Adds `ids` with client handles 1, 2, ...; returns the server handles (0 where refused).
    static std::vector<OPCHANDLE> addItems(IOPCItemMgt* itemMgt,
                                           const std::vector<std::u16string>& ids,
                                           std::vector<HRESULT>* codes = nullptr) {
        std::vector<OPCITEMDEF> defs(ids.size());
        for (std::size_t i = 0; i < ids.size(); ++i) {
            // Zeroed fields mean no access path and VT_EMPTY as the requested type, which leaves
            // the item with its canonical type.
            defs[i] = OPCITEMDEF{};
            // The interface takes a non-const pointer. The string belongs to `ids`, which outlives
            // the call.
            defs[i].szItemID = const_cast<LPWSTR>(ids[i].c_str());
            defs[i].bActive = TRUE;
            defs[i].hClient = static_cast<OPCHANDLE>(i + 1);
        }
        ItemArrays out;
        out.count = static_cast<DWORD>(ids.size());
        // The overall result is not checked, since it is S_FALSE as soon as one item is refused.
        // The per-item codes below tell which one.
        itemMgt->AddItems(out.count, defs.data(), &out.results, &out.errors);
        std::vector<OPCHANDLE> handles;
        for (DWORD i = 0; i < out.count; ++i) {
            // Pushing 0 for a refused item keeps positions aligned: the handle at index i belongs
            // to ids[i].
            handles.push_back(SUCCEEDED(out.errors[i]) ? out.results[i].hServer : 0);
            if (codes != nullptr) codes->push_back(out.errors[i]);
        }
        return handles;
    }

    // QueryInterface adds a reference, so the caller must release the result in addition to the
    // IOPCItemMgt it came from.
    static IOPCSyncIO* syncIOOf(IOPCItemMgt* itemMgt) {
        IOPCSyncIO* syncIO = nullptr;
        EXPECT_EQ(itemMgt->QueryInterface(IID_IOPCSyncIO, reinterpret_cast<void**>(&syncIO)), S_OK);
        return syncIO;
    }

    IOPCServer* server = nullptr;
    OPCHANDLE lastGroupHandle = 0;
};

TEST_F(SimServerTest, StatusComesInTaskMemoryWithTheVendorText) {
    // The group outlives its released interface, which is why the count below is still 1.
    addGroup()->Release();
    OPCSERVERSTATUS* status = nullptr;
    ASSERT_EQ(server->GetStatus(&status), S_OK);
    EXPECT_EQ(status->dwServerState, OPC_STATUS_RUNNING);
    EXPECT_EQ(status->dwGroupCount, 1u);
    EXPECT_EQ(status->dwBandWidth, 0xFFFFFFFFu);
    EXPECT_EQ(status->wMajorVersion, 2);
    EXPECT_EQ(status->wMinorVersion, 5);
    EXPECT_TRUE(std::u16string_view(status->szVendorInfo) ==
                u"Plantbridge simulated OPC DA server");
    // The vendor text is a second allocation, reachable only through the structure, so it has to
    // be freed first.
    CoTaskMemFree(status->szVendorInfo);
    CoTaskMemFree(status);
    EXPECT_EQ(server->GetStatus(nullptr), E_INVALIDARG);
}

// The rows run in order against one server, and the last depends on the one before: "Fast" with a
// rate of 5 is created at the revised rate, so the second "Fast" is a duplicate. The empty name
// can repeat because the server gives such groups names of their own.
TEST_F(SimServerTest, GroupsGetRevisedRatesAndNamesOfTheirOwn) {
    struct {
        const char16_t* name;
        DWORD requested;
        HRESULT expected;
        DWORD revised;
    } const cases[] = {
        {u"", 0, OPC_S_UNSUPPORTEDRATE, platform::kSimFastestUpdateRate},
        {u"", 500, S_OK, 500},
        {u"", 65535, S_OK, 65535},
        {u"Fast", 5, OPC_S_UNSUPPORTEDRATE, platform::kSimFastestUpdateRate},
        {u"Fast", 100, OPC_E_DUPLICATENAME, 0},
    };
    for (const auto& c : cases) {
        // Fresh values in each round make sure that a 0 or null seen afterwards belongs to this
        // call and not to the last one.
        OPCHANDLE handle = 0;
        DWORD revised = 0;
        IUnknown* group = nullptr;
        EXPECT_EQ(server->AddGroup(c.name, TRUE, c.requested, 9, nullptr, nullptr, 0x800, &handle,
                                   &revised, IID_IOPCItemMgt, &group),
                  c.expected);
        EXPECT_EQ(revised, c.revised);
        // The duplicate creates no group and leaves the pointer null.
        if (group != nullptr) group->Release();
    }
    OPCHANDLE handle = 0;
    DWORD revised = 0;
    IUnknown* group = nullptr;
    EXPECT_EQ(server->AddGroup(nullptr, TRUE, 100, 9, nullptr, nullptr, 0x800, &handle, &revised,
                               IID_IOPCItemMgt, &group),
              E_INVALIDARG)
        << "a null name cannot cross the wire";
    // A valid name and rate do not help if the group lacks the requested interface. The count
    // below shows that no half-made group stays behind.
    EXPECT_EQ(server->AddGroup(u"", TRUE, 100, 9, nullptr, nullptr, 0x800, &handle, &revised,
                               IID_IOPCServer, &group),
              E_NOINTERFACE);
    EXPECT_EQ(group, nullptr);
    OPCSERVERSTATUS* status = nullptr;
    ASSERT_EQ(server->GetStatus(&status), S_OK);
    // Three unnamed groups and the first "Fast" make 4; the three refused calls add none.
    EXPECT_EQ(status->dwGroupCount, 4u);
    CoTaskMemFree(status->szVendorInfo);
    CoTaskMemFree(status);
    EXPECT_EQ(server->RemoveGroup(0x7777, TRUE), E_INVALIDARG);
}

// A malformed id (empty, a dot at either end, a space, a non-ASCII letter) gives
// OPC_E_INVALIDITEMID. A well-formed one that names nothing gives OPC_E_UNKNOWNITEMID, and letter
// case counts: "static.i1" is not "Static.I1".
TEST_F(SimServerTest, ItemIdsAreCheckedForFormThenLookedUp) {
    IOPCItemMgt* itemMgt = addGroup();
    struct {
        std::u16string id;
        HRESULT expected;
        VARTYPE canonical;
        DWORD rights;
    } const cases[] = {
        {u"Static.I1", S_OK, VT_I1, OPC_READABLE | OPC_WRITEABLE},
        {u"Static.UI8", S_OK, VT_UI8, OPC_READABLE | OPC_WRITEABLE},
        {u"Static.Date", S_OK, VT_DATE, OPC_READABLE | OPC_WRITEABLE},
        {u"Static.ArrayString", S_OK, VT_ARRAY | VT_BSTR, OPC_READABLE | OPC_WRITEABLE},
        {u"ReadOnly.String", S_OK, VT_BSTR, OPC_READABLE},
        {u"WriteOnly.I4", S_OK, VT_I4, OPC_WRITEABLE},
        {u"Ramp.Bool", S_OK, VT_BOOL, OPC_READABLE},
        {u"Static.Missing", OPC_E_UNKNOWNITEMID, VT_EMPTY, 0},
        {u"static.i1", OPC_E_UNKNOWNITEMID, VT_EMPTY, 0},
        {u"", OPC_E_INVALIDITEMID, VT_EMPTY, 0},
        {u".Static", OPC_E_INVALIDITEMID, VT_EMPTY, 0},
        {u"Static.", OPC_E_INVALIDITEMID, VT_EMPTY, 0},
        {u"Static I1", OPC_E_INVALIDITEMID, VT_EMPTY, 0},
        {u"Caf\u00e9", OPC_E_INVALIDITEMID, VT_EMPTY, 0},
    };
    for (const auto& c : cases) {
        // Narrowing may garble a non-ASCII character, which does no harm in a label for failure
        // messages.
        SCOPED_TRACE(std::string(c.id.begin(), c.id.end()));
        OPCITEMDEF def{};
        def.szItemID = const_cast<LPWSTR>(c.id.c_str());
        def.bActive = TRUE;
        ItemArrays out;
        out.count = 1;
        // With a single item, the overall result simply mirrors its code: S_OK if accepted,
        // S_FALSE if refused.
        EXPECT_EQ(itemMgt->ValidateItems(1, &def, FALSE, &out.results, &out.errors),
                  c.expected == S_OK ? S_OK : S_FALSE);
        EXPECT_EQ(out.errors[0], c.expected);
        // A refused item still has an entry in the results, with VT_EMPTY and no rights, so the
        // array can be read at any index.
        EXPECT_EQ(out.results[0].vtCanonicalDataType, c.canonical);
        EXPECT_EQ(out.results[0].dwAccessRights, c.rights);
    }
    // Another requested type than the canonical one, and an access path, are refused too.
    std::u16string id = u"Static.I4";
    std::u16string path = u"Line1";
    // Both definitions name an existing item, so the refusals come from the one extra field set in
    // each.
    OPCITEMDEF defs[2] = {};
    defs[0].szItemID = id.data();
    defs[0].vtRequestedDataType = VT_BSTR;
    defs[1].szItemID = id.data();
    defs[1].szAccessPath = path.data();
    ItemArrays out;
    out.count = 2;
    // Even with no item accepted the call returns S_FALSE, not a failure code, and both arrays are
    // filled.
    EXPECT_EQ(itemMgt->AddItems(2, defs, &out.results, &out.errors), S_FALSE);
    EXPECT_EQ(out.errors[0], OPC_E_BADTYPE);
    EXPECT_EQ(out.errors[1], OPC_E_UNKNOWNPATH);
    EXPECT_EQ(out.results[0].pBlob, nullptr);
    ItemArrays none;
    // A count of 0 fails the call as a whole, and the null checked below shows that no results
    // were allocated.
    EXPECT_EQ(itemMgt->AddItems(0, defs, &none.results, &none.errors), E_INVALIDARG);
    EXPECT_EQ(none.results, nullptr);
    itemMgt->Release();
}

// A read reports on three levels: the call's result, a code per item and a quality per value. An
// item of uncertain quality still has S_OK as its code, while a missing read right or an unknown
// handle shows in the code.
TEST_F(SimServerTest, ReadsReportPerItemCodesAndTheCacheOfInactiveItems) {
    IOPCItemMgt* itemMgt = addGroup();
    std::vector<OPCHANDLE> handles =
        addItems(itemMgt, {u"Static.I4", u"WriteOnly.I4", u"Quality.Uncertain"});
    handles.push_back(0x5555);  // never issued
    IOPCSyncIO* syncIO = syncIOOf(itemMgt);
    {
        ItemArrays out;
        out.count = 4;
        // One refused item is enough for S_FALSE, and the other items are still read. Answers keep
        // the order of the handles passed in.
        ASSERT_EQ(syncIO->Read(OPC_DS_DEVICE, 4, handles.data(), &out.states, &out.errors),
                  S_FALSE);
        EXPECT_EQ(out.errors[0], S_OK);
        // States carry the client's handle, here 1 for the first item added, and not the server
        // handle used to ask.
        EXPECT_EQ(out.states[0].hClient, 1u);
        EXPECT_EQ(out.states[0].vDataValue.vt, VT_I4);
        EXPECT_EQ(out.states[0].vDataValue.lVal, -320000);
        EXPECT_EQ(out.states[0].wQuality, OPC_QUALITY_GOOD);
        EXPECT_EQ(out.errors[1], OPC_E_BADRIGHTS);
        // VT_EMPTY in refused entries also matters for cleanup, since ItemArrays clears the
        // variants of all four.
        EXPECT_EQ(out.states[1].vDataValue.vt, VT_EMPTY);
        EXPECT_EQ(out.errors[2], S_OK);
        EXPECT_EQ(out.states[2].wQuality, OPC_QUALITY_LAST_USABLE);
        EXPECT_EQ(out.errors[3], OPC_E_INVALIDHANDLE);
        EXPECT_EQ(out.states[3].vDataValue.vt, VT_EMPTY);
    }
    ItemArrays deactivated;
    ASSERT_EQ(itemMgt->SetActiveState(1, handles.data(), FALSE, &deactivated.errors), S_OK);
    // Deactivating an item affects only the cache, which reports it as out of service. A device
    // read ignores the active state and still returns good quality. Both calls succeed, so the
    // quality alone tells them apart.
    for (const auto& [source, quality] : {std::pair{OPC_DS_CACHE, OPC_QUALITY_OUT_OF_SERVICE},
                                          std::pair{OPC_DS_DEVICE, OPC_QUALITY_GOOD}}) {
        ItemArrays out;
        out.count = 1;
        ASSERT_EQ(syncIO->Read(source, 1, handles.data(), &out.states, &out.errors), S_OK);
        EXPECT_EQ(out.states[0].wQuality, quality);
    }
    ItemArrays invalid;
    EXPECT_EQ(syncIO->Read(OPC_DS_CACHE, 0, handles.data(), &invalid.states, &invalid.errors),
              E_INVALIDARG);
    // The number is neither of the two sources, so the call fails as a whole even though the
    // handle is valid.
    EXPECT_EQ(syncIO->Read(static_cast<OPCDATASOURCE>(3), 1, handles.data(), &invalid.states,
                           &invalid.errors),
              E_INVALIDARG);
    syncIO->Release();
    itemMgt->Release();
}

TEST_F(SimServerTest, NullArraysAreRefusedAsTheProxyRefusesThemWhateverTheCount) {
    IOPCItemMgt* itemMgt = addGroup();
    std::vector<OPCHANDLE> handles = addItems(itemMgt, {u"Static.I4"});
    IOPCSyncIO* syncIO = syncIOOf(itemMgt);
    VARIANT value = {};
    OPCITEMDEF def{};
    // Adding the group and the item may have left entries, and the check after the loop needs a
    // journal that starts empty.
    platform::clearSimJournal();
    // With 0 the null pointer and the empty count are both wrong. The RPC error must win over
    // E_INVALIDARG, because the null is refused before the count is looked at.
    for (const DWORD count : {0u, 1u}) {
        SCOPED_TRACE(count);
        ItemArrays out;
        EXPECT_EQ(syncIO->Read(OPC_DS_DEVICE, count, nullptr, &out.states, &out.errors),
                  HRESULT_FROM_WIN32(RPC_X_NULL_REF_POINTER));
        // Write takes two input arrays, so it is tried twice with a different one null each time.
        EXPECT_EQ(syncIO->Write(count, nullptr, &value, &out.errors),
                  HRESULT_FROM_WIN32(RPC_X_NULL_REF_POINTER));
        EXPECT_EQ(syncIO->Write(count, handles.data(), nullptr, &out.errors),
                  HRESULT_FROM_WIN32(RPC_X_NULL_REF_POINTER));
        EXPECT_EQ(itemMgt->AddItems(count, nullptr, &out.results, &out.errors),
                  HRESULT_FROM_WIN32(RPC_X_NULL_REF_POINTER));
        EXPECT_EQ(itemMgt->RemoveItems(count, nullptr, &out.errors),
                  HRESULT_FROM_WIN32(RPC_X_NULL_REF_POINTER));
        EXPECT_EQ(itemMgt->SetActiveState(count, nullptr, TRUE, &out.errors),
                  HRESULT_FROM_WIN32(RPC_X_NULL_REF_POINTER));
    }
    EXPECT_TRUE(platform::simJournal().empty()) << "no call reached the server";

    // With valid arrays the server answers a count of 0 itself.
    ItemArrays out;
    // Same count of 0, but a different error than in the loop: the pointers are valid now, so the
    // call gets past the null check.
    EXPECT_EQ(syncIO->Read(OPC_DS_DEVICE, 0, handles.data(), &out.states, &out.errors),
              E_INVALIDARG);
    EXPECT_EQ(itemMgt->AddItems(0, &def, &out.results, &out.errors), E_INVALIDARG);
    EXPECT_EQ(itemMgt->RemoveItems(0, handles.data(), &out.errors), E_INVALIDARG);
    syncIO->Release();
    itemMgt->Release();
}

// Success is judged twice, by the code Write gives the item and by what a later read returns.
struct WriteCase {
    const char16_t* item;
    VARIANT value;
    HRESULT expected;
    double readBack;  // as a number; NaN when not compared
};

// A VT_R8 variant owns no memory, so it can be copied and dropped without VariantClear.
VARIANT number(double value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = value;
    return v;
}

TEST_F(SimServerTest, WritesConvertToTheCanonicalTypeOrSayWhyNot) {
    VARIANT yes;
    VariantInit(&yes);
    yes.vt = VT_BOOL;
    yes.boolVal = VARIANT_TRUE;
    VARIANT empty;
    VariantInit(&empty);
    // NaN works as a marker because no row expects it as a value. It equals nothing, not even
    // itself, so the loop tests it with isnan.
    const double kAny = std::nan("");
    // Range rows sit at the edges: -2147483648 fits I4 and 2147483648 is one too many;
    // 9223372036854775808 is 2^63, one above the I8 maximum; 18446744073709549568 is 2^64 - 2048,
    // the largest double below 2^64, so it fits UI8. 1e39 exceeds the largest float, about 3.4e38.
    // True is stored as -1, and so is 3 written to a Bool.
    const WriteCase cases[] = {
        {u"Static.I4", number(1.5), S_OK, 2},
        {u"Static.I4", number(2.5), S_OK, 2},  // ties to even, as automation rounds
        {u"Static.I4", number(-2147483648.0), S_OK, -2147483648.0},
        {u"Static.I4", number(2147483648.0), OPC_E_RANGE, kAny},
        {u"Static.I1", number(-129), OPC_E_RANGE, kAny},
        {u"Static.UI2", number(-1), OPC_E_RANGE, kAny},
        {u"Static.I8", number(9223372036854775808.0), OPC_E_RANGE, kAny},
        {u"Static.UI8", number(18446744073709549568.0), S_OK, 18446744073709549568.0},
        {u"Static.R4", number(1e39), OPC_E_RANGE, kAny},
        {u"Static.R4", number(0.5), S_OK, 0.5},
        {u"Static.I4", yes, S_OK, -1},
        {u"Static.Bool", number(3), S_OK, -1},
        {u"Static.Date", number(45000.5), S_OK, 45000.5},
        {u"Static.I4", empty, OPC_E_BADTYPE, kAny},
        {u"Static.ArrayI4", number(1), OPC_E_BADTYPE, kAny},
        {u"ReadOnly.I4", number(1), OPC_E_BADRIGHTS, kAny},
        {u"Ramp.I4", number(1), OPC_E_BADRIGHTS, kAny},
    };
    IOPCItemMgt* itemMgt = addGroup();
    IOPCSyncIO* syncIO = syncIOOf(itemMgt);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.item, c.item + std::char_traits<char16_t>::length(c.item)) +
                     " " + std::to_string(c.value.dblVal));
        // Several rows name the same item, and each round adds it to the group again under a new
        // handle.
        std::vector<OPCHANDLE> handle = addItems(itemMgt, {c.item});
        VARIANT value = c.value;
        ItemArrays written;
        EXPECT_EQ(syncIO->Write(1, handle.data(), &value, &written.errors),
                  SUCCEEDED(c.expected) ? S_OK : S_FALSE);
        EXPECT_EQ(written.errors[0], c.expected);
        // Refused writes have nothing to compare, so they end here.
        if (std::isnan(c.readBack)) continue;
        ItemArrays read;
        read.count = 1;
        ASSERT_EQ(syncIO->Read(OPC_DS_DEVICE, 1, handle.data(), &read.states, &read.errors), S_OK);
        // Stored values of different types are brought to a double so that one comparison serves
        // them all. The expected values are exactly representable, so it needs no tolerance.
        VARIANT asNumber = number(0);
        const VARIANT& stored = read.states[0].vDataValue;
        switch (stored.vt) {
            case VT_I4:
                asNumber.dblVal = stored.lVal;
                break;
            case VT_UI8:
                asNumber.dblVal = static_cast<double>(stored.ullVal);
                break;
            case VT_R4:
                asNumber.dblVal = stored.fltVal;
                break;
            case VT_BOOL:
                asNumber.dblVal = stored.boolVal;
                break;
            case VT_DATE:
                asNumber.dblVal = stored.date;
                break;
            // A new row that is read back as another type fails here until it has a branch of its
            // own.
            default:
                ADD_FAILURE() << "type " << stored.vt;
        }
        EXPECT_EQ(asNumber.dblVal, c.readBack);
    }

    // Arrays convert element by element; text converts both ways.
    std::vector<OPCHANDLE> handles = addItems(itemMgt, {u"Static.ArrayI4", u"Static.String"});
    VARIANT values[2];
    VariantInit(&values[0]);
    values[0].vt = VT_ARRAY | VT_R8;
    // The lower bound is deliberately 1, so the valid indices are 1 and 2. The bounds read back
    // later show whether the server keeps the client's numbering.
    values[0].parray = SafeArrayCreateVector(VT_R8, 1, 2);
    for (LONG i = 1; i <= 2; ++i) {
        double element = i * 1.25;
        SafeArrayPutElement(values[0].parray, &i, &element);
    }
    values[1] = number(0.1);
    ItemArrays written;
    ASSERT_EQ(syncIO->Write(2, handles.data(), values, &written.errors), S_OK);
    // The client's array is freed before the read, so the values found below must come from the
    // server's own copy.
    VariantClear(&values[0]);
    ItemArrays read;
    read.count = 2;
    // The writes above were checked with device reads; reading the cache shows that a written
    // value arrives there too.
    ASSERT_EQ(syncIO->Read(OPC_DS_CACHE, 2, handles.data(), &read.states, &read.errors), S_OK);
    SAFEARRAY* stored = read.states[0].vDataValue.parray;
    // The type is asserted before `stored` is used, since the pointer means something only if the
    // variant holds an array.
    ASSERT_EQ(read.states[0].vDataValue.vt, VT_ARRAY | VT_I4);
    // Starting at -1 keeps a failed bounds call from passing as the expected 0 or 1.
    LONG lower = -1;
    LONG upper = -1;
    SafeArrayGetLBound(stored, 1, &lower);
    SafeArrayGetUBound(stored, 1, &upper);
    // The stored array counts from 0 although it was written as 1 to 2.
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, 1);
    LONG elements[2] = {};
    for (LONG i = 0; i < 2; ++i) SafeArrayGetElement(stored, &i, &elements[i]);
    EXPECT_EQ(elements[0], 1);  // 1.25
    EXPECT_EQ(elements[1], 2);  // 2.5, ties to even
    // The double becomes the short text, not a long expansion such as 0.10000000000000001.
    EXPECT_TRUE(std::u16string_view(read.states[1].vDataValue.bstrVal) == u"0.1");
    syncIO->Release();
    itemMgt->Release();
}

TEST_F(SimServerTest, AdvisedGroupsCallTheirSinkFromAThreadOfTheirOwn) {
    // A short rate of 10 keeps the waiting brief, and 42 differs from the item handles so that a
    // mix-up would show.
    IOPCItemMgt* itemMgt = addGroup(10, 42);
    addItems(itemMgt, {u"Static.I4", u"Quality.Bad", u"Ramp.I4"});
    IConnectionPointContainer* container = nullptr;
    ASSERT_EQ(itemMgt->QueryInterface(IID_IConnectionPointContainer,
                                      reinterpret_cast<void**>(&container)),
              S_OK);
    IConnectionPoint* point = nullptr;
    EXPECT_EQ(container->FindConnectionPoint(IID_IOPCServer, &point), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point, nullptr);
    // The connection point holds its own reference, so the container can be released straight
    // after and `point` stays usable.
    ASSERT_EQ(container->FindConnectionPoint(IID_IOPCDataCallback, &point), S_OK);
    container->Release();

    // The sink lives on the stack, so the subscription has to end before the function does;
    // RemoveGroup at the end sees to that for the second one.
    RecordingSink sink;
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
    EXPECT_NE(cookie, 0u);
    EXPECT_EQ(sink.refs.load(), 2u) << "the server holds the sink";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The loop polls every 5 ms and gives up after 5 seconds, so a server that stays silent fails
    // the assertion below and does not hang the test.
    while (sink.snapshot().size() < 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto calls = sink.snapshot();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0].items, (std::vector<OPCHANDLE>{1, 2, 3})) << "every active item first";
    EXPECT_EQ(calls[0].group, 42u) << "the client's group handle";
    EXPECT_EQ(calls[0].masterQuality, S_FALSE) << "one quality is not good";
    EXPECT_NE(calls[0].thread, std::this_thread::get_id());
    // After the first call only handle 3, the ramp, appears, because the other two values do not
    // change. The bad item is no longer in the call, so the master quality turns to S_OK.
    for (std::size_t i = 1; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].items, std::vector<OPCHANDLE>{3}) << "then only what changed";
        EXPECT_EQ(calls[i].masterQuality, S_OK);
    }

    RecordingSink other;
    DWORD second = 0;
    // The point takes one sink at a time. The count of 1 below shows that a refused sink is not
    // held.
    EXPECT_EQ(point->Advise(&other, &second), CONNECT_E_ADVISELIMIT);
    EXPECT_EQ(other.refs.load(), 1u);
    // An unknown cookie must leave the existing subscription alone, which the successful Unadvise
    // on the next line confirms.
    EXPECT_EQ(point->Unadvise(cookie + 1), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point->Unadvise(cookie), S_OK);
    EXPECT_EQ(sink.refs.load(), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // a call already under way
    const std::size_t seen = sink.snapshot().size();
    // At the requested rate, 40 ms covers about four update periods, time enough for a ramp value
    // to have been sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(sink.snapshot().size(), seen) << "no calls after the unadvise";

    // Advised again, then removed: the group lets the sink go.
    ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
    // Dropping the client's interfaces ends neither the group nor the subscription. It is
    // RemoveGroup that releases the sink.
    point->Release();
    itemMgt->Release();
    EXPECT_EQ(server->RemoveGroup(lastGroupHandle, TRUE), S_OK);
    EXPECT_EQ(sink.refs.load(), 1u);
}

// An imposed fault replaces only the number that Release returns, while the reference is dropped
// as usual. A client that takes the number for a count or an error must not conclude that the
// object is still there.
TEST_F(SimServerTest, ImposedReleaseCountsStillDropTheReference) {
    IOPCItemMgt* itemMgt = addGroup();
    IOPCSyncIO* syncIO = syncIOOf(itemMgt);
    // Taken while the group exists, so removing it later must lower the figure by exactly one.
    const long live = platform::simLiveObjects();
    platform::setSimFault(SimCall::SyncIORelease, E_FAIL);
    // Release returns an unsigned count, so the cast is needed to compare its bits with a negative
    // HRESULT.
    EXPECT_EQ(static_cast<HRESULT>(syncIO->Release()), E_FAIL);
    platform::setSimFault(SimCall::ItemMgtRelease, static_cast<HRESULT>(0x80000001));
    EXPECT_EQ(itemMgt->Release(), 0x80000001u);
    EXPECT_EQ(server->RemoveGroup(lastGroupHandle, TRUE), S_OK);
    EXPECT_EQ(platform::simLiveObjects(), live - 1) << "the group is gone all the same";
}

TEST_F(SimServerTest, FaultsByNameAndByList) {
    // The list accepts hex and signed decimal numbers, spaces around the semicolon and a semicolon
    // at the end. As 32 bits, -2147417831 is 0x80010119, which is RPC_E_TOO_LATE.
    EXPECT_EQ(platform::applyFaultList(
                  "IOPCServer::GetStatus=0x80004005 ; CoInitializeSecurity=-2147417831;"),
              S_OK);
    OPCSERVERSTATUS* status = nullptr;
    EXPECT_EQ(server->GetStatus(&status), E_FAIL);
    // A failing call hands out no memory, so there is nothing to free.
    EXPECT_EQ(status, nullptr);
    EXPECT_EQ(platform::imposedFailure(platform::PlatformCall::CoInitializeSecurity),
              RPC_E_TOO_LATE);
    // Setting the code to 0, that is S_OK, lifts the fault for this one call and leaves the one on
    // CoInitializeSecurity in force.
    EXPECT_EQ(plantbridge_sim_set_fault("IOPCServer::GetStatus", 0), 0);
    ASSERT_EQ(server->GetStatus(&status), S_OK);
    CoTaskMemFree(status->szVendorInfo);
    CoTaskMemFree(status);

    // The four entries fail for different reasons: an unknown call, no value, a value that is not
    // a number, and 0x100000000, which is one more than 32 bits can hold.
    for (const char* bad : {"IOPCServer::Nothing=0x1", "IOPCServer::GetStatus", "CoInitializeEx=x",
                            "CoInitializeEx=0x100000000"}) {
        EXPECT_EQ(platform::applyFaultList(bad), E_INVALIDARG) << bad;
    }
    EXPECT_EQ(plantbridge_sim_apply_faults("IOPCSyncIO::Read=0xC0040007"), 0);
    EXPECT_EQ(platform::simFault(SimCall::SyncIORead), OPC_E_UNKNOWNITEMID);
    // Clearing covers both kinds of fault, those on the server's calls and those on platform
    // calls, as the two checks below show.
    plantbridge_sim_clear_faults();
    EXPECT_EQ(platform::simFault(SimCall::SyncIORead), S_OK);
    EXPECT_EQ(platform::imposedFailure(platform::PlatformCall::CoInitializeSecurity), S_OK);
}

TEST_F(SimServerTest, TheJournalOfALongRunKeepsOnlyItsNewestCalls) {
    IOPCItemMgt* itemMgt = addGroup();
    // The same id is added 1,000 times, and each entry gets a handle of its own, so one read has a
    // long list of handles to journal.
    std::vector<OPCHANDLE> handles =
        addItems(itemMgt, std::vector<std::u16string>(1000, u"Static.I4"));
    IOPCSyncIO* syncIO = syncIOOf(itemMgt);
    platform::clearSimJournal();
    // Only the text of the entries is summed, and the limit is checked against this same sum.
    auto journalBytes = [] {
        std::size_t bytes = 0;
        for (const auto& entry : platform::simJournal()) bytes += entry.size();
        return bytes;
    };
    // Each read of the 1,000 items journals about 5 KB: 5 MB over the run, were it all kept.
    std::size_t halfway = 0;
    for (int read = 1; read <= 1000; ++read) {
        // Declared inside the loop, so the 1,000 states of a read are freed before the next one.
        ItemArrays out;
        out.count = 1000;
        ASSERT_EQ(syncIO->Read(OPC_DS_CACHE, 1000, handles.data(), &out.states, &out.errors), S_OK);
        // A sample taken midway shows that the limit holds during the run and not just at its end.
        if (read == 500) halfway = journalBytes();
    }
    const std::vector<std::string> journal = platform::simJournal();
    const std::size_t entryBytes = journal.back().size();
    EXPECT_GT(entryBytes, 4000u);
    EXPECT_LE(journalBytes(), platform::kSimJournalByteLimit);
    // Together with the check before it, this pins down how much is dropped: the total fits, but
    // one more entry of this size would not. A journal emptied completely at the limit would
    // usually fail here.
    EXPECT_GT(journalBytes() + entryBytes, platform::kSimJournalByteLimit);
    EXPECT_LE(halfway, platform::kSimJournalByteLimit);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(journal.back().rfind("IOPCSyncIO::Read source=1 count=1000 handles=", 0), 0u);
    // An entry longer than the limit by itself is still kept, alone.
    platform::journalSimCall(std::string(platform::kSimJournalByteLimit + 1, 'x'));
    // The older entries all give way, and the newest stays even though it exceeds the limit.
    EXPECT_EQ(platform::simJournal().size(), 1u);
    platform::clearSimJournal();
    EXPECT_TRUE(platform::simJournal().empty());
    syncIO->Release();
    itemMgt->Release();
}

TEST_F(SimServerTest, OpcEnumKnowsTheServersOfTheHost) {
    MULTI_QI query{&IID_IOPCServerList, nullptr, S_OK};
    // The same class is requested twice, first from a named host that cannot be reached and then
    // with no host, which succeeds.
    COSERVERINFO remote{0, const_cast<LPWSTR>(u"plant-07.invalid"), nullptr, 0};
    EXPECT_EQ(
        CoCreateInstanceEx(CLSID_OpcServerList, nullptr, CLSCTX_REMOTE_SERVER, &remote, 1, &query),
        HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE));
    ASSERT_EQ(
        CoCreateInstanceEx(CLSID_OpcServerList, nullptr, CLSCTX_REMOTE_SERVER, nullptr, 1, &query),
        S_OK);
    auto* list = static_cast<IOPCServerList*>(query.pItf);
    CLSID clsid{};
    EXPECT_EQ(list->CLSIDFromProgID(u"plantbridge.hostonly.1", &clsid), S_OK);
    EXPECT_EQ(clsid, platform::CLSID_SimHostOnlyServer);
    // The out value still holds the class found just before, so GUID_NULL proves that a failed
    // lookup overwrites it.
    EXPECT_EQ(list->CLSIDFromProgID(u"Other.Server.1", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(clsid, GUID_NULL);
    EXPECT_EQ(list->CLSIDFromProgID(nullptr, &clsid), E_INVALIDARG);
    LPOLESTR progId = nullptr;
    LPOLESTR userType = nullptr;
    ASSERT_EQ(list->GetClassDetails(platform::CLSID_SimServer, &progId, &userType), S_OK);
    EXPECT_TRUE(std::u16string_view(progId) == platform::kSimServerProgId);
    // Both strings are separate task memory owned by the caller, including the user type that is
    // not compared.
    CoTaskMemFree(progId);
    CoTaskMemFree(userType);
    // The free function and the method of the same name look in different places. A ProgID can
    // therefore be known to the server list and still be missing from the local registry.
    EXPECT_EQ(CLSIDFromProgID(platform::kSimHostOnlyProgId, &clsid), CO_E_CLASSSTRING)
        << "the local registry does not know it";
    // Without this the live object count in TearDown would not get back to 0.
    list->Release();
}

}  // namespace
}  // namespace plantbridge::testing
