// The bounded event queue and the change-cache record it is made of.
#include "node_module/core/event_queue.hpp"

#include <gtest/gtest.h>

#include "variant_test_helpers.hpp"

namespace plantbridge::testing {
namespace {

// Appends events with handles from 1 upwards under a single lock. The value is a double, which
// owns no memory, so it needs no VariantClear.
void fill(EventQueue& queue, std::uint32_t events) {
    VARIANT value;
    setR8(value, 1.0);
    LockedEventQueue locked = queue.lock();
    for (std::uint32_t i = 0; i < events; ++i) locked.append(i + 1, OPC_QUALITY_GOOD, 0.0, value);
}

TEST(EventQueueCapacity, DropsSilentlyBeyondOneHundredThousand) {
    EventQueue queue;
    // Leaves five places free, so that five of the ten appends below succeed and five are refused.
    fill(queue, 99'995);
    ASSERT_EQ(queue.count(), 99'995u);
    VARIANT text;
    setBstr(text, u"late");
    {
        LockedEventQueue locked = queue.lock();
        int accepted = 0;
        for (std::uint32_t i = 0; i < 10; ++i) {
            // append tells the caller whether the event was kept; when the queue is full it
            // answers false and leaves the stored events alone.
            if (locked.append(200'000 + i, OPC_QUALITY_GOOD, 0.0, text)) ++accepted;
        }
        EXPECT_EQ(accepted, 5);
        EXPECT_TRUE(locked.isFull());
        // The handles 200,000 to 200,004 filled the last five places, so the newest event kept
        // sits at index 99,999 and the later ones did not overwrite it.
        EXPECT_EQ(locked.at(99'999).handle, 200'004u);
        EXPECT_EQ(u16(locked.at(99'999).value.bstrVal), u"late");
    }
    EXPECT_EQ(queue.count(), 100'000u);
    VariantClear(&text);
}

TEST(EventQueueDrain, ClearEmptiesTheValuesAndTheCount) {
    EventQueue queue;
    VARIANT text;
    setBstr(text, u"pressure high");
    {
        LockedEventQueue locked = queue.lock();
        EXPECT_TRUE(locked.append(7, OPC_QUALITY_GOOD, 1672552800000.0, text));
        EXPECT_TRUE(locked.append(8, OPC_QUALITY_UNCERTAIN, 1.5, text));
        // Each slot owns its copy.
        EXPECT_NE(locked.at(0).value.bstrVal, text.bstrVal);
        // Two events made from one source must not share a string either, or clearing the queue
        // would free it twice.
        EXPECT_NE(locked.at(0).value.bstrVal, locked.at(1).value.bstrVal);
        EXPECT_EQ(locked.at(1).quality, OPC_QUALITY_UNCERTAIN);
        EXPECT_EQ(locked.at(1).timestamp, 1.5);
        locked.clear();
        EXPECT_EQ(locked.count(), 0u);
        // After a clear the queue fills from index 0 again, and the reused slot must show the new
        // event, not the old one.
        EXPECT_TRUE(locked.append(9, OPC_QUALITY_GOOD, 0.0, text));
        EXPECT_EQ(locked.at(0).handle, 9u);
    }
    VariantClear(&text);
    // The queue is destroyed with a string still in it; LeakSanitizer checks it is freed.
}

TEST(EventQueueDrain, ARefusedCopyIsQueuedEmpty) {
    EventQueue queue;
    VARIANT bad;
    VariantInit(&bad);
    // A type that the copy refuses. The event is kept all the same, with its handle and quality,
    // but its value becomes VT_EMPTY.
    bad.vt = 0x7777;
    LockedEventQueue locked = queue.lock();
    EXPECT_TRUE(locked.append(1, OPC_QUALITY_BAD, 0.0, bad));
    EXPECT_EQ(locked.count(), 1u);
    EXPECT_EQ(locked.at(0).value.vt, VT_EMPTY);
}

TEST(EventQueueLifetime, ALinkOutlivesTheQueueAndFindsItClosed) {
    auto queue = std::make_unique<EventQueue>();
    // The link is taken while the queue exists and then used after its destruction, as a sink does
    // whose client has gone.
    EventQueueLink link = queue->link();
    VARIANT text;
    setBstr(text, u"before");
    // The lock is a temporary that ends with the statement, so the count below is not asked for
    // while it is still held.
    EXPECT_TRUE(link.lock().append(1, OPC_QUALITY_GOOD, 0.0, text));
    EXPECT_EQ(queue->count(), 1u);
    queue.reset();
    // Locking through the link still works after the queue is gone, but gives a closed view:
    // appends are refused, the count is 0 and clearing has no effect.
    LockedEventQueue closed = link.lock();
    EXPECT_FALSE(closed.isOpen());
    EXPECT_FALSE(closed.append(2, OPC_QUALITY_GOOD, 0.0, text));
    EXPECT_EQ(closed.count(), 0u);
    closed.clear();
    VariantClear(&text);
}

TEST(EventQueueTake, AnEmptyQueueGivesNothingAndTakenValuesAreOwned) {
    EventQueue queue;
    EXPECT_TRUE(queue.takeAll().empty());
    VARIANT text;
    setBstr(text, u"kept");
    queue.lock().append(4, OPC_QUALITY_GOOD, 2.5, text);
    // Freed before the take, so the text read from the taken event can only be the queue's own
    // copy.
    VariantClear(&text);
    std::vector<ItemValue> taken = queue.takeAll();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].handle, 4u);
    EXPECT_EQ(taken[0].timestamp, 2.5);
    EXPECT_EQ(u16(taken[0].value.bstrVal), u"kept");
    EXPECT_EQ(queue.count(), 0u);
    // The slot gave its string away: refilling it frees nothing twice.
    setBstr(text, u"next");
    queue.lock().append(5, OPC_QUALITY_GOOD, 0.0, text);
    VariantClear(&text);
    EXPECT_EQ(queue.takeAll().at(0).handle, 5u);
}

struct EqualityCase {
    const char* name;
    VARTYPE vt;
    // The bytes stand in memory order, lowest first: "34 12" is the 16-bit number 0x1234. Bytes
    // not given are taken as zero.
    const char* cached;  // hex of the cached value's field
    const char* read;    // hex of the value read now
    bool equal;
};

class ItemValueEquality : public ::testing::TestWithParam<EqualityCase> {};

TEST_P(ItemValueEquality, ComparesBitsOrNumbersByType) {
    const EqualityCase& c = GetParam();
    auto cachedBytes = hexBytes(c.cached);
    auto readBytes = hexBytes(c.read);
    // Padded to 8 bytes because the copies below read exactly that many, whatever the width of the
    // type.
    cachedBytes.resize(8, 0);
    readBytes.resize(8, 0);
    VARIANT cachedValue;
    VariantInit(&cachedValue);
    VARIANT readValue;
    VariantInit(&readValue);
    // Only plain types here: the fields are raw bits, so nothing needs freeing.
    cachedValue.vt = readValue.vt = c.vt;
    // llVal shares its storage with the narrower fields of the VARIANT, so writing it sets them
    // too, including bytes that the type does not use.
    std::memcpy(&cachedValue.llVal, cachedBytes.data(), 8);
    std::memcpy(&readValue.llVal, readBytes.data(), 8);
    ItemValue cached;
    ASSERT_EQ(cached.assign(5, OPC_QUALITY_GOOD, 0.0, cachedValue), S_OK);
    EXPECT_EQ(cached.equals(5, OPC_QUALITY_GOOD, readValue), c.equal);
}

// Integers compare in their own width, so UI1 "07 01" equals "07 02". Floats compare as numbers:
// plus and minus zero match though their bits differ, and NaN does not match itself. For EMPTY,
// NULL, CY and ERROR even identical bits count as different.
INSTANTIATE_TEST_SUITE_P(
    ChangeFilter, ItemValueEquality,
    ::testing::Values(
        EqualityCase{"I2_same", VT_I2, "34 12", "34 12", true},
        EqualityCase{"I2_differs", VT_I2, "34 12", "35 12", false},
        EqualityCase{"BOOL_minus1_vs_1", VT_BOOL, "FF FF", "01 00", false},
        EqualityCase{"UI2_upper_bytes_ignored", VT_UI2, "01 00 AA", "01 00 BB", true},
        EqualityCase{"I4_same", VT_I4, "01 02 03 04", "01 02 03 04", true},
        EqualityCase{"UINT_differs", VT_UINT, "01 02 03 04", "01 02 03 05", false},
        EqualityCase{"UI1_only_8_bits", VT_UI1, "07 01", "07 02", true},
        EqualityCase{"I8_differs_high", VT_I8, "00 00 00 00 00 00 00 01", "00", false},
        EqualityCase{"R4_plus_zero_minus_zero", VT_R4, "00 00 00 00", "00 00 00 80", true},
        EqualityCase{"R4_nan_never", VT_R4, "00 00 C0 7F", "00 00 C0 7F", false},
        EqualityCase{"R8_same", VT_R8, "00 00 00 00 00 00 0C 40", "00 00 00 00 00 00 0C 40", true},
        EqualityCase{"DATE_nan_never", VT_DATE, "00 00 00 00 00 00 F8 7F",
                     "00 00 00 00 00 00 F8 7F", false},
        EqualityCase{"EMPTY_never", VT_EMPTY, "", "", false},
        EqualityCase{"NULL_never", VT_NULL, "", "", false},
        EqualityCase{"CY_never", VT_CY, "10 27", "10 27", false},
        EqualityCase{"ERROR_never", VT_ERROR, "05 40 00 80", "05 40 00 80", false}),
    [](const ::testing::TestParamInfo<EqualityCase>& info) {
        // googletest puts this in the test's name, so each case needs a unique name of letters,
        // digits and underscores.
        return std::string(info.param.name);
    });

TEST(ItemValueMatch, TextsHandleQualityAndTypeMustAllMatch) {
    VARIANT value;
    setBstr(value, u"run");
    ItemValue cached;
    ASSERT_EQ(cached.assign(3, OPC_QUALITY_GOOD, 10.0, value), S_OK);

    VARIANT sameText;
    setBstr(sameText, u"run");
    // A separate string with the same text matches, so the texts are compared and not the
    // pointers. The time given to assign plays no part, as equals takes none.
    EXPECT_TRUE(cached.equals(3, OPC_QUALITY_GOOD, sameText));
    EXPECT_FALSE(cached.equals(4, OPC_QUALITY_GOOD, sameText));
    EXPECT_FALSE(cached.equals(3, OPC_QUALITY_UNCERTAIN, sameText));
    VARIANT longer;
    setBstr(longer, u"running");
    EXPECT_FALSE(cached.equals(3, OPC_QUALITY_GOOD, longer));
    // Whole texts: what follows a zero unit is text that JavaScript receives too.
    VARIANT zeroThenTail;
    // The length of 8 is 3 for "run", 1 for the zero and 4 for "tail". Without it the string would
    // end at the zero and equal the cached "run".
    setBstr(zeroThenTail, std::u16string(u"run\0tail", 8));
    EXPECT_FALSE(cached.equals(3, OPC_QUALITY_GOOD, zeroThenTail));
    ItemValue cachedZero;
    ASSERT_EQ(cachedZero.assign(3, OPC_QUALITY_GOOD, 0.0, zeroThenTail), S_OK);
    EXPECT_TRUE(cachedZero.equals(3, OPC_QUALITY_GOOD, zeroThenTail));

    VARIANT nullText;
    VariantInit(&nullText);
    // COM treats a null BSTR as an empty string, so the two must match in the cache as well.
    nullText.vt = VT_BSTR;
    VARIANT emptyText;
    setBstr(emptyText, u"");
    ItemValue cachedNull;
    cachedNull.assign(3, OPC_QUALITY_GOOD, 0.0, nullText);
    EXPECT_TRUE(cachedNull.equals(3, OPC_QUALITY_GOOD, emptyText));

    VARIANT number;
    setR8(number, 1.0);
    ItemValue cachedNumber;
    cachedNumber.assign(3, OPC_QUALITY_GOOD, 0.0, number);
    // The same 8 bytes under another type: VT_R8 against VT_DATE is a difference, even though both
    // hold a double.
    VARIANT sameBitsOtherType = number;
    sameBitsOtherType.vt = VT_DATE;
    EXPECT_FALSE(cachedNumber.equals(3, OPC_QUALITY_GOOD, sameBitsOtherType));

    ScopedVariant array;
    array.v.vt = VT_ARRAY | VT_I4;
    array.v.parray = makeI4Vector(0, {1});
    ItemValue cachedArray;
    cachedArray.assign(3, OPC_QUALITY_GOOD, 0.0, array.v);
    // An array does not match even when compared with the one it was copied from, so a cached
    // array counts as changed at each comparison.
    EXPECT_FALSE(cachedArray.equals(3, OPC_QUALITY_GOOD, array.v));

    for (VARIANT* v : {&value, &sameText, &longer, &zeroThenTail, &emptyText}) VariantClear(v);
}

TEST(ItemValueOwnership, MovesHandTheValueOverAndClearFreesIt) {
    VARIANT text;
    setBstr(text, u"moved");
    ItemValue first;
    first.assign(1, OPC_QUALITY_GOOD, 0.0, text);
    // The record keeps its own copy, so the text that travels through the moves below does not
    // depend on this one.
    VariantClear(&text);
    ItemValue second(std::move(first));
    // The source must be left empty, otherwise both records would free the same string.
    EXPECT_EQ(first.value.vt, VT_EMPTY);
    EXPECT_EQ(u16(second.value.bstrVal), u"moved");
    ItemValue third;
    third = std::move(second);
    EXPECT_EQ(second.value.vt, VT_EMPTY);
    EXPECT_EQ(third.handle, 1u);
    // Frees only the value; the handle stays, so the record still tells which item it belongs to.
    third.clearValue();
    EXPECT_EQ(third.value.vt, VT_EMPTY);
    EXPECT_EQ(third.handle, 1u);
}

}  // namespace
}  // namespace plantbridge::testing
