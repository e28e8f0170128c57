/*
 * Hands out slot addresses as handles and turns them back into objects, checking a handle against
 * the known block ranges before reading through it. Free slots form a list threaded through the
 * slots themselves: add takes its head, or allocates a block when it is empty, and remove puts the
 * slot back at the head. One mutex guards the list and the blocks.
 */
#include "bindings/napi/live_objects.hpp"

#include <algorithm>

namespace meterproto::napi {

void* LiveObjects::add(WrappedBase* object) {
    std::lock_guard lock(mutex_);
    if (!first_free_) {
        auto block = std::make_unique<Slot[]>(kBlockSlots);
        // Chained from the block's first slot on; the last one ends the chain.
        for (size_t i = 0; i + 1 < kBlockSlots; ++i) {
            block[i] = reinterpret_cast<Slot>(&block[i + 1]) | kFreeBit;
        }
        block[kBlockSlots - 1] = kFreeBit;
        const auto start = reinterpret_cast<uintptr_t>(block.get());
        // Kept sorted because slot_of searches it by halves.
        block_starts_.insert(std::upper_bound(block_starts_.begin(), block_starts_.end(), start),
                             start);
        first_free_ = block.get();
        // Moving the pointer leaves the array where it is, so handles stay valid as the vector
        // grows.
        blocks_.push_back(std::move(block));
    }
    Slot* slot = first_free_;
    // The chain's last slot holds only the bit, which leaves null here and makes the next add
    // allocate.
    first_free_ = reinterpret_cast<Slot*>(*slot & ~kFreeBit);
    *slot = reinterpret_cast<Slot>(object);
    return slot;
}

LiveObjects::Slot* LiveObjects::slot_of(const void* handle) const {
    const auto address = reinterpret_cast<uintptr_t>(handle);
    auto after = std::upper_bound(block_starts_.begin(), block_starts_.end(), address);
    if (after == block_starts_.begin()) return nullptr;
    // The nearest block starting at or below the address; with 8-byte slots, offset 16 is slot 2,
    // while 12 or 32768 is refused.
    const uintptr_t offset = address - *(after - 1);
    if (offset >= kBlockSlots * sizeof(Slot) || offset % sizeof(Slot) != 0) return nullptr;
    return reinterpret_cast<Slot*>(address);
}

WrappedBase* LiveObjects::find(const void* handle) const {
    std::lock_guard lock(mutex_);
    const Slot* slot = slot_of(handle);
    if (!slot || (*slot & kFreeBit)) return nullptr;
    return reinterpret_cast<WrappedBase*>(*slot);
}

WrappedBase* LiveObjects::remove(void* handle) {
    std::lock_guard lock(mutex_);
    Slot* slot = slot_of(handle);
    if (!slot || (*slot & kFreeBit)) return nullptr;
    auto* object = reinterpret_cast<WrappedBase*>(*slot);
    *slot = reinterpret_cast<Slot>(first_free_) | kFreeBit;
    first_free_ = slot;
    return object;
}

LiveObjects& live_objects() {
    static auto* objects = new LiveObjects();
    return *objects;
}

}  // namespace meterproto::napi
