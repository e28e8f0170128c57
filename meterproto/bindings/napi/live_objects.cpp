#include "bindings/napi/live_objects.hpp"

#include <algorithm>

namespace meterproto::napi {

void* LiveObjects::add(WrappedBase* object) {
    std::lock_guard lock(mutex_);
    if (free_slots_.empty()) {
        auto block = std::make_unique<Slot[]>(kBlockSlots);
        // Room for every slot there is: remove, run by finalizers, never reallocates.
        free_slots_.reserve((blocks_.size() + 1) * kBlockSlots);
        // Handed out from the block's first slot on.
        for (size_t i = kBlockSlots; i > 0; --i) free_slots_.push_back(&block[i - 1]);
        const auto start = reinterpret_cast<uintptr_t>(block.get());
        block_starts_.insert(std::upper_bound(block_starts_.begin(), block_starts_.end(), start),
                             start);
        blocks_.push_back(std::move(block));
    }
    Slot* slot = free_slots_.back();
    free_slots_.pop_back();
    slot->object = object;
    return slot;
}

LiveObjects::Slot* LiveObjects::slot_of(const void* handle) const {
    const auto address = reinterpret_cast<uintptr_t>(handle);
    auto after = std::upper_bound(block_starts_.begin(), block_starts_.end(), address);
    if (after == block_starts_.begin()) return nullptr;
    const uintptr_t offset = address - *(after - 1);
    if (offset >= kBlockSlots * sizeof(Slot) || offset % sizeof(Slot) != 0) return nullptr;
    return reinterpret_cast<Slot*>(address);
}

WrappedBase* LiveObjects::find(const void* handle) const {
    std::lock_guard lock(mutex_);
    const Slot* slot = slot_of(handle);
    return slot ? slot->object : nullptr;
}

WrappedBase* LiveObjects::remove(void* handle) {
    std::lock_guard lock(mutex_);
    Slot* slot = slot_of(handle);
    if (!slot || !slot->object) return nullptr;
    WrappedBase* object = slot->object;
    slot->object = nullptr;
    free_slots_.push_back(slot);
    return object;
}

LiveObjects& live_objects() {
    static auto* objects = new LiveObjects();
    return *objects;
}

}  // namespace meterproto::napi
