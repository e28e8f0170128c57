#include "bindings/napi/live_objects.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace meterproto::napi {

// Only the address matters to the table; the objects are never read.
struct WrappedBase {
    int value = 0;
};

namespace {

TEST(LiveObjects, FindsWhatItHoldsAndNothingElse) {
    LiveObjects objects;
    auto first = std::make_unique<WrappedBase>();
    auto second = std::make_unique<WrappedBase>();
    void* first_handle = objects.add(first.get());
    void* second_handle = objects.add(second.get());
    EXPECT_EQ(objects.find(first_handle), first.get());
    EXPECT_EQ(objects.find(second_handle), second.get());

    // What another add-on's wrap may hold: its own object, any address, a value inside one of
    // our blocks that is no slot.
    int elsewhere = 0;
    for (const void* foreign :
         {static_cast<const void*>(first.get()), static_cast<const void*>(&elsewhere),
          static_cast<const void*>(nullptr),
          static_cast<const void*>(static_cast<char*>(first_handle) + 1)}) {
        EXPECT_EQ(objects.find(foreign), nullptr);
    }

    EXPECT_EQ(objects.remove(first_handle), first.get());
    EXPECT_EQ(objects.find(first_handle), nullptr);
    EXPECT_EQ(objects.remove(first_handle), nullptr);
    EXPECT_EQ(objects.find(second_handle), second.get());
}

TEST(LiveObjects, ManyObjectsOverSeveralBlocksReuseFreedSlots) {
    LiveObjects objects;
    std::vector<std::unique_ptr<WrappedBase>> natives(10000);
    std::vector<void*> handles;
    for (auto& native : natives) {
        native = std::make_unique<WrappedBase>();
        handles.push_back(objects.add(native.get()));
    }
    for (size_t i = 0; i < natives.size(); i += 2) {
        EXPECT_EQ(objects.remove(handles[i]), natives[i].get());
    }
    for (size_t i = 0; i < natives.size(); ++i) {
        EXPECT_EQ(objects.find(handles[i]), i % 2 ? natives[i].get() : nullptr) << i;
    }
    // A freed slot is handed out again before the table grows.
    auto again = std::make_unique<WrappedBase>();
    void* reused = objects.add(again.get());
    EXPECT_EQ(reused, handles[natives.size() - 2]);
    EXPECT_EQ(objects.find(reused), again.get());
}

}  // namespace
}  // namespace meterproto::napi
