// The native objects wrapped and not yet finalized, on every thread. napi_unwrap hands back the
// pointer of any Node-API add-on's wrap, so what a wrap holds must be recognisable as ours
// without reading through it: each instance wraps the address of a slot in one of our own slot
// blocks, and the slot holds the object. Freed slots are reused first, so the slots in use stay
// few and close together however many objects a script makes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace meterproto::napi {

struct WrappedBase;

class LiveObjects {
  public:
    // The handle that the wrap holds for the object.
    void* add(WrappedBase* object);
    // The object behind a handle that add gave and remove has not taken back; nullptr for any
    // other value, which is never read through.
    WrappedBase* find(const void* handle) const;
    // Takes the object out of its slot, which becomes free; returns it.
    WrappedBase* remove(void* handle);

  private:
    // A slot in use holds its object's address; a free one the address of the next free slot
    // (or none) with bit 0 set, which no object address has.
    using Slot = uintptr_t;
    static constexpr Slot kFreeBit = 1;
    static constexpr size_t kBlockSlots = 4096;

    Slot* slot_of(const void* handle) const;

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Slot[]>> blocks_;
    // Start addresses of the blocks, ascending.
    std::vector<uintptr_t> block_starts_;
    Slot* first_free_ = nullptr;
};

// The process-wide table (never destroyed: finalizers may run during process exit).
LiveObjects& live_objects();

}  // namespace meterproto::napi
