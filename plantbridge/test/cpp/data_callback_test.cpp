// The data-change sink: COM identity and reference counting, what OnDataChange queues, and its
// behaviour under concurrent producers and after its client's queue is gone.
#include "node_module/core/data_callback.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "node_module/core/variant_conversion.hpp"
#include "variant_test_helpers.hpp"

namespace plantbridge::testing {
namespace {

// The arrays of one OnDataChange call, owned by the test as a server owns them.
struct DataChange {
    // Five parallel arrays: index i in each of them describes the same item. add pushes to all
    // five, which keeps them the same length as the count that deliverTo passes.
    std::vector<OPCHANDLE> handles;
    std::vector<VARIANT> values;
    std::vector<WORD> qualities;
    std::vector<FILETIME> timestamps;
    std::vector<HRESULT> errors;

    DataChange() = default;
    // A copy would hold the same string and array pointers in its VARIANTs, and both destructors
    // would then free them.
    DataChange(const DataChange&) = delete;
    DataChange& operator=(const DataChange&) = delete;
    // Frees the strings and arrays that the tests put in the values. What the sink queued must
    // therefore be a copy, or the queue would point at freed memory once a change goes out of
    // scope.
    ~DataChange() {
        for (auto& value : values) VariantClear(&value);
    }

    // Appends one item and returns its value, still VT_EMPTY, for the caller to fill in. The
    // reference holds only until the next add, which may reallocate the vector, so callers fill
    // the value straight away.
    VARIANT& add(OPCHANDLE handle, WORD quality, std::int64_t ticks, HRESULT error = S_OK) {
        handles.push_back(handle);
        values.emplace_back();
        VariantInit(&values.back());
        qualities.push_back(quality);
        timestamps.push_back(fileTimeOf(ticks));
        errors.push_back(error);
        return values.back();
    }

    // Calls the sink directly, as a server would, with transaction 0 and S_OK for the master
    // quality and master error. The item count comes from handles, so the other four vectors must
    // be at least that long.
    HRESULT deliverTo(IOPCDataCallback& sink, OPCHANDLE group = 1) {
        return sink.OnDataChange(0, group, S_OK, S_OK, static_cast<DWORD>(handles.size()),
                                 handles.data(), values.data(), qualities.data(), timestamps.data(),
                                 errors.data());
    }
};

// FILETIME counts 100 ns ticks from 1601; this many ticks reach 1 January 1970. An item stamped
// with it is expected in the queue with the timestamp 0.0, in milliseconds.
constexpr std::int64_t kUnixEpochTicks = 116444736000000000;

TEST(DataCallbackIdentity, QueryInterfaceAnswersItsTwoInterfacesOnly) {
    EventQueue queue;
    auto* sink = new DataCallback(queue.link());
    struct Case {
        const char* name;
        IID iid;
        HRESULT result;
    };
    const Case cases[] = {
        {"IUnknown", IID_IUnknown, S_OK},
        {"IOPCDataCallback", IID_IOPCDataCallback, S_OK},
        {"IConnectionPointContainer", IID_IConnectionPointContainer, E_NOINTERFACE},
        {"IOPCServer", IID_IOPCServer, E_NOINTERFACE},
        {"IConnectionPoint", IID_IConnectionPoint, E_NOINTERFACE},
    };
    for (const auto& c : cases) {
        // A non-null start value: finding nullptr after a refused interface then proves that the
        // sink wrote it, as COM requires.
        void* out = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(sink->QueryInterface(c.iid, &out), c.result) << c.name;
        if (c.result == S_OK) {
            // Both accepted interfaces must give the same pointer, since COM clients compare
            // IUnknown pointers to tell objects apart.
            EXPECT_EQ(out, static_cast<IOPCDataCallback*>(sink)) << c.name;
            // The sink starts with one reference and QueryInterface makes it two, so this Release
            // answers 1 and leaves the count as the next case expects it.
            EXPECT_EQ(sink->Release(), 1u) << c.name << ": the reference it added";
        } else {
            EXPECT_EQ(out, nullptr) << c.name;
        }
    }
    // A null out pointer is refused without a reference being added; the Release below would
    // otherwise answer 1 instead of 0.
    EXPECT_EQ(sink->QueryInterface(IID_IUnknown, nullptr), E_INVALIDARG);
    EXPECT_EQ(sink->Release(), 0u);
}

TEST(DataCallbackIdentity, CountsReferencesAndFreesItselfAtZero) {
    EventQueue queue;
    auto* sink = new DataCallback(queue.link());
    // A new sink already counts its creator, so the first AddRef answers 2.
    EXPECT_EQ(sink->AddRef(), 2u);
    EXPECT_EQ(sink->Release(), 1u);
    EXPECT_EQ(sink->Release(), 0u);  // freed: LeakSanitizer would report it otherwise
}

TEST(DataCallbackIdentity, CompletionsDoNothing) {
    EventQueue queue;
    auto* sink = new DataCallback(queue.link());
    DataChange change;
    // A good item with a real value: if a completion queued its items as OnDataChange does, the
    // count checked at the end would not be 0.
    setR8(change.add(1, OPC_QUALITY_GOOD, kUnixEpochTicks), 1.0);
    EXPECT_EQ(sink->OnReadComplete(1, 1, S_OK, S_OK, 1, change.handles.data(), change.values.data(),
                                   change.qualities.data(), change.timestamps.data(),
                                   change.errors.data()),
              S_OK);
    EXPECT_EQ(sink->OnWriteComplete(1, 1, S_OK, 1, change.handles.data(), change.errors.data()),
              S_OK);
    EXPECT_EQ(sink->OnCancelComplete(1, 1), S_OK);
    EXPECT_EQ(queue.count(), 0u);
    sink->Release();
}

// Delivers a number, a string, a failed item without a value and an array, then reads the queue
// after the source arrays are freed.
TEST(DataCallbackChanges, QueuesEveryItemWithItsOwnCopy) {
    EventQueue queue;
    auto* sink = new DataCallback(queue.link());
    {
        DataChange change;
        setR8(change.add(11, OPC_QUALITY_GOOD, kUnixEpochTicks), 3.5);
        // 132000000000000000 minus the epoch's 116444736000000000 is 15555264000000000 ticks; at
        // 10,000 ticks to the millisecond that gives the 1555526400000.0 expected below.
        setBstr(change.add(12, OPC_QUALITY_UNCERTAIN, 132000000000000000), u"open");
        // A failed item still travels, with whatever quality and value the server gave it.
        change.add(13, OPC_QUALITY_BAD | OPC_QUALITY_COMM_FAILURE, 0, OPC_E_UNKNOWNITEMID);
        // 10,000,000 ticks are one second, so this item is expected at 1000.0 ms.
        VARIANT& array = change.add(14, OPC_QUALITY_GOOD, kUnixEpochTicks + 10000000);
        array.vt = VT_ARRAY | VT_I4;
        array.parray = makeI4Vector(1, {1, 2, 3});
        EXPECT_EQ(change.deliverTo(*sink), S_OK);
    }  // the server frees its arrays; the queue keeps copies

    // Declared after the queue, so the lock is given up before the queue is destroyed at the end
    // of the test.
    LockedEventQueue events = queue.lock();
    ASSERT_EQ(events.count(), 4u);
    struct Expected {
        std::uint32_t handle;
        std::uint16_t quality;
        double timestamp;
        VARTYPE vt;
    };
    // OPC_QUALITY_BAD is 0, so the third item's combined quality equals OPC_QUALITY_COMM_FAILURE
    // alone. Its timestamp of 0 ticks is the year 1601, which lies 11644473600000 ms before the
    // Unix epoch and so comes out negative.
    const Expected expected[] = {
        {11, OPC_QUALITY_GOOD, 0.0, VT_R8},
        {12, OPC_QUALITY_UNCERTAIN, 1555526400000.0, VT_BSTR},
        {13, OPC_QUALITY_COMM_FAILURE, -11644473600000.0, VT_EMPTY},
        {14, OPC_QUALITY_GOOD, 1000.0, VT_ARRAY | VT_I4},
    };
    for (std::uint32_t i = 0; i < 4; ++i) {
        const ItemValue& event = events.at(i);
        EXPECT_EQ(event.handle, expected[i].handle) << i;
        EXPECT_EQ(event.quality, expected[i].quality) << i;
        EXPECT_EQ(event.timestamp, expected[i].timestamp) << i;
        EXPECT_EQ(event.value.vt, expected[i].vt) << i;
    }
    EXPECT_EQ(events.at(0).value.dblVal, 3.5);
    EXPECT_EQ(u16(events.at(1).value.bstrVal), u"open");
    // The source array was destroyed with the change, so reading three elements here shows that
    // the array was copied, not just its pointer.
    const auto elements = readSafeArray(events.at(3).value.parray);
    ASSERT_TRUE(elements);
    EXPECT_EQ(elements->size(), 3u);
    events.clear();
    sink->Release();
}

// Neither an unchanged value nor another group number keeps an event out: two identical deliveries
// and one from group 2 give three events, in the order of the calls.
TEST(DataCallbackChanges, NoFilterAndOneQueueForAllGroups) {
    EventQueue queue;
    auto* sink = new DataCallback(queue.link());
    DataChange first;
    setR8(first.add(1, OPC_QUALITY_GOOD, kUnixEpochTicks), 5.0);
    DataChange other;
    setR8(other.add(2, OPC_QUALITY_GOOD, kUnixEpochTicks), 5.0);
    first.deliverTo(*sink, 1);
    first.deliverTo(*sink, 1);  // the same value again
    other.deliverTo(*sink, 2);
    LockedEventQueue events = queue.lock();
    ASSERT_EQ(events.count(), 3u);
    EXPECT_EQ(events.at(0).handle, 1u);
    EXPECT_EQ(events.at(1).handle, 1u);
    EXPECT_EQ(events.at(2).handle, 2u);
    events.clear();
    sink->Release();
}

TEST(DataCallbackChanges, StopsAtTheCapacityAndIgnoresMissingArrays) {
    EventQueue queue;
    {
        VARIANT filler;
        setR8(filler, 0.0);
        LockedEventQueue locked = queue.lock();
        // Fills all but five of the 100,000 places, so that the ten items delivered below meet the
        // limit halfway through one call.
        for (std::uint32_t i = 0; i < 99'995; ++i) locked.append(i, 0, 0.0, filler);
    }
    auto* sink = new DataCallback(queue.link());
    DataChange change;
    for (OPCHANDLE h = 1; h <= 10; ++h) setBstr(change.add(h, OPC_QUALITY_GOOD, 0), u"x");
    EXPECT_EQ(change.deliverTo(*sink), S_OK);
    EXPECT_EQ(queue.count(), 100'000u);
    // Items 1 to 5 took the places 99,995 to 99,999, so the last place holds handle 5; items 6 to
    // 10 were dropped. The lock taken here lasts for this statement only.
    EXPECT_EQ(queue.lock().at(99'999).handle, 5u);
    EXPECT_EQ(change.deliverTo(*sink), S_OK);  // full: nothing, still S_OK
    EXPECT_EQ(queue.count(), 100'000u);
    // Emptied so that the calls with missing arrays start from 0; in a full queue an item queued
    // by mistake would go unnoticed.
    queue.lock().clear();

    // A count of 3 with no arrays at all: the sink must not index them, and it still answers S_OK.
    EXPECT_EQ(sink->OnDataChange(0, 1, S_OK, S_OK, 3, nullptr, nullptr, nullptr, nullptr, nullptr),
              S_OK);
    // One missing array is enough for the whole call to be ignored, even though the other four are
    // valid.
    EXPECT_EQ(sink->OnDataChange(0, 1, S_OK, S_OK, 1, change.handles.data(), change.values.data(),
                                 nullptr, change.timestamps.data(), change.errors.data()),
              S_OK);
    EXPECT_EQ(queue.count(), 0u);
    sink->Release();
}

// The server's reference keeps the sink alive after the queue is destroyed. The sink reaches the
// queue through its link, so a late call finds it closed and has nothing to write to.
TEST(DataCallbackLifetime, AChangeAfterTheQueueIsGoneDoesNothing) {
    auto queue = std::make_unique<EventQueue>();
    auto* sink = new DataCallback(queue->link());
    sink->AddRef();  // the reference an advised server keeps
    DataChange change;
    setBstr(change.add(1, OPC_QUALITY_GOOD, kUnixEpochTicks), u"still queued");
    // Leaves a string in the queue, so that destroying the queue also has something to free.
    change.deliverTo(*sink);
    queue.reset();                   // the client goes: its queue first...
    EXPECT_EQ(sink->Release(), 1u);  // ...then its reference to the sink
    EXPECT_EQ(change.deliverTo(*sink), S_OK);
    EXPECT_EQ(sink->Release(), 0u);  // the server lets go last
}

// Destroys the queue while another thread delivers into it. Each call must either finish its
// append before the queue goes or find the link closed.
TEST(DataCallbackLifetime, TheQueueCanGoWhileAServerIsCalling) {
    auto queue = std::make_unique<EventQueue>();
    auto* sink = new DataCallback(queue->link());
    sink->AddRef();
    std::atomic<bool> started{false};
    std::thread server([&] {
        DataChange change;
        setBstr(change.add(1, OPC_QUALITY_GOOD, kUnixEpochTicks), u"racing");
        for (int i = 0; i < 2000; ++i) {
            change.deliverTo(*sink);
            // Set after a delivery has returned, so the queue is known to have been in use before
            // it is destroyed.
            started = true;
        }
    });
    while (!started) std::this_thread::yield();
    queue.reset();
    // Gives up the creator's reference. The sink lives on through the one added above, which the
    // server thread relies on without counting its own.
    sink->Release();
    // The thread uses the raw sink pointer, so it has to end before the last Release frees the
    // sink.
    server.join();
    EXPECT_EQ(sink->Release(), 0u);
}

// Four threads deliver numbered items while the test's own thread keeps emptying the queue. Every
// item must come out once, and each producer's items in the order it sent them.
TEST(DataCallbackConcurrency, ProducersAndADrainerLoseNothing) {
    constexpr int kProducers = 4;
    constexpr int kCallsPerProducer = 200;
    constexpr int kItemsPerCall = 100;  // 80,000 in all: below the capacity, so nothing drops
    EventQueue queue;
    auto* sink = new DataCallback(queue.link());
    std::atomic<int> running{kProducers};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            sink->AddRef();
            for (int call = 0; call < kCallsPerProducer; ++call) {
                DataChange change;
                for (int item = 0; item < kItemsPerCall; ++item) {
                    // The producer goes in the top 8 bits and the item's number in the low 24,
                    // which hold the highest number, 19,999. Producer 2, call 3, item 7 gives
                    // number 307 and handle 0x02000133.
                    const auto sequence = static_cast<OPCHANDLE>(call * kItemsPerCall + item);
                    setBstr(change.add(static_cast<OPCHANDLE>(p) << 24 | sequence, OPC_QUALITY_GOOD,
                                       kUnixEpochTicks),
                            u"v");
                }
                change.deliverTo(*sink, static_cast<OPCHANDLE>(p));
            }
            sink->Release();
            // Counted down after the last delivery, so when the drain loop sees 0 there is nothing
            // more to come, though some events may still be queued.
            --running;
        });
    }
    // The next number expected from each producer. Only the draining thread touches it, so it
    // needs no lock.
    std::vector<OPCHANDLE> next(kProducers, 0);
    std::size_t drained = 0;
    bool ordered = true;
    auto drain = [&] {
        // One lock covers both the reading and the clear. Released in between, it would let a
        // producer append events that the clear then throws away unseen.
        LockedEventQueue events = queue.lock();
        for (std::uint32_t i = 0; i < events.count(); ++i) {
            const OPCHANDLE handle = events.at(i).handle;
            const auto producer = handle >> 24;
            // Once an item is out of order the flag stays false and the short circuit stops the
            // counting, so the outcome is checked once, after the threads are joined.
            ordered = ordered && (handle & 0xFFFFFF) == next[producer]++;
            ordered = ordered && events.at(i).value.vt == VT_BSTR;
        }
        drained += events.count();
        events.clear();
    };
    while (running > 0) drain();
    for (auto& producer : producers) producer.join();
    // Takes what was queued between the loop's last drain and the end of the last producer.
    drain();
    EXPECT_EQ(drained, std::size_t{kProducers} * kCallsPerProducer * kItemsPerCall);
    EXPECT_TRUE(ordered) << "each producer's items arrive in its order";
    EXPECT_EQ(sink->Release(), 0u);
}

// getEvents' way out of the queue: a full queue is taken while producers keep calling the sink.
// The events queued before the take come out first, whole and in order; each producer's later
// events come out once each, in its order, with none lost once the take made room; and while the
// taken events are still being worked on (getEvents building its arrays), sinks complete calls.
TEST(DataCallbackConcurrency, TakingAFullQueueWhileProducersCallLosesAndRepeatsNothing) {
    constexpr int kProducers = 3;
    constexpr OPCHANDLE kEventsPerProducer = 30'000;  // 90,000 after the take: never full again
    EventQueue queue;
    {
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_I4;
        LockedEventQueue locked = queue.lock();
        // Handle 0 marks the events queued before the take, as the producers use 1 to 3. Each
        // carries its own index as its value, so a lost or displaced event shows.
        for (std::uint32_t i = 0; i < EventQueue::kCapacity; ++i) {
            value.lVal = static_cast<LONG>(i);
            locked.append(0, OPC_QUALITY_GOOD, 0.0, value);
        }
    }
    auto* sink = new DataCallback(queue.link());
    // The number of finished calls for each producer, starting at 0. The vector gets its full size
    // here because atomics can be neither copied nor moved.
    std::vector<std::atomic<OPCHANDLE>> delivered(kProducers);
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (OPCHANDLE sequence = 0; sequence < kEventsPerProducer; ++sequence) {
                DataChange change;
                VARIANT& value =
                    change.add(static_cast<OPCHANDLE>(p + 1), OPC_QUALITY_GOOD, kUnixEpochTicks);
                value.vt = VT_I4;
                value.lVal = static_cast<LONG>(sequence);
                change.deliverTo(*sink);
                // Stored after the call returns, so one more call may be under way than the number
                // says. The bounds checked at the end allow for that one.
                delivered[p] = sequence + 1;
            }
        });
    }
    // Waits until each producer has finished at least one call into the full queue, so that the
    // take happens with all of them running.
    auto allStarted = [&] {
        for (const auto& count : delivered) {
            if (count == 0) return false;
        }
        return true;
    };
    while (!allStarted()) std::this_thread::yield();

    std::vector<ItemValue> events = queue.takeAll();
    ASSERT_GE(events.size(), std::size_t{EventQueue::kCapacity});
    // Holding what was taken, as getEvents does while it builds the arrays: the producers go on.
    std::vector<OPCHANDLE> atTake(kProducers);
    // Read after the take, so it may include calls that already found room; it serves as an upper
    // bound for where each producer's events begin.
    for (int p = 0; p < kProducers; ++p) atTake[p] = delivered[p];
    // Every producer has to finish another call, or be through, while the taken events are held.
    // If holding them blocked the sinks, this wait would not end.
    auto progressed = [&] {
        for (int p = 0; p < kProducers; ++p) {
            if (delivered[p] == atTake[p] && delivered[p] != kEventsPerProducer) return false;
        }
        return true;
    };
    while (!progressed()) std::this_thread::yield();

    for (auto& producer : producers) producer.join();
    for (ItemValue& event : queue.takeAll()) events.push_back(std::move(event));
    EXPECT_EQ(queue.count(), 0u);

    for (std::uint32_t i = 0; i < EventQueue::kCapacity; ++i) {
        ASSERT_EQ(events[i].handle, 0u) << i;
        ASSERT_EQ(events[i].value.lVal, static_cast<LONG>(i));
    }
    std::vector<std::vector<LONG>> received(kProducers);
    for (std::size_t i = EventQueue::kCapacity; i < events.size(); ++i) {
        ASSERT_GE(events[i].handle, 1u);
        ASSERT_LE(events[i].handle, static_cast<OPCHANDLE>(kProducers));
        received[events[i].handle - 1].push_back(events[i].value.lVal);
    }
    for (int p = 0; p < kProducers; ++p) {
        // What a producer delivered into the full queue was dropped; the rest is all there, from
        // the call under way at the take (or the next) to its last. A producer may have been
        // through with all of them by then.
        if (received[p].empty()) {
            EXPECT_GE(atTake[p] + 1, kEventsPerProducer) << "producer " << p;
            continue;
        }
        // With 500 finished calls, call 500 may also have met the full queue before the take, so
        // the first event kept is number 501 at the latest.
        EXPECT_LE(received[p].front(), static_cast<LONG>(atTake[p]) + 1) << "producer " << p;
        const LONG first = received[p].front();
        for (std::size_t k = 0; k < received[p].size(); ++k) {
            // Numbers rising by exactly one mean that nothing was lost or repeated after the first
            // event kept.
            ASSERT_EQ(received[p][k], first + static_cast<LONG>(k)) << "producer " << p;
        }
        EXPECT_EQ(received[p].back(), static_cast<LONG>(kEventsPerProducer - 1));
    }
    EXPECT_EQ(sink->Release(), 0u);
}

}  // namespace
}  // namespace plantbridge::testing
