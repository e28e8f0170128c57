// The bounded queue through which item values reach JavaScript. One block of 100,000 slots is
// allocated with the queue and never grown, so an append costs no allocation beyond the copy of
// a string or array value. When full, further events are dropped silently.
//
// The slots and their mutex live in a block shared with every data-change sink of the queue.
// Destroying the queue empties and frees the slots under that mutex; a sink that a server still
// calls afterwards finds the queue closed and does nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "node_module/core/item_value.hpp"

namespace plantbridge {

namespace detail {
struct EventQueueState;
}

// Access to the queue while holding its mutex. A plain, non-recursive mutex: never take a
// second guard on the same thread.
class LockedEventQueue {
  public:
    static constexpr std::uint32_t kCapacity = 100'000;

    explicit LockedEventQueue(detail::EventQueueState& state);
    ~LockedEventQueue();
    LockedEventQueue(LockedEventQueue&&) = delete;
    LockedEventQueue& operator=(LockedEventQueue&&) = delete;

    // False once the queue has been destroyed (only a sink can observe that).
    bool isOpen() const;
    std::uint32_t count() const;
    bool isFull() const;
    // Queues a copy of the value at slot count(); false, queuing nothing, when full or closed.
    // A value that VariantCopy refuses is queued as VT_EMPTY.
    bool append(std::uint32_t handle, std::uint16_t quality, double timestamp,
                const VARIANT& value);
    // Slot `index`, below count().
    const ItemValue& at(std::uint32_t index) const;
    // Clears the value of every queued event and sets the count to 0.
    void clear();

  private:
    detail::EventQueueState& state_;
    std::unique_lock<std::mutex> guard_;
};

// What a sink keeps of its queue: the shared block, not the queue.
class EventQueueLink {
  public:
    LockedEventQueue lock() const;

  private:
    friend class EventQueue;
    explicit EventQueueLink(std::shared_ptr<detail::EventQueueState> state);
    std::shared_ptr<detail::EventQueueState> state_;
};

class EventQueue {
  public:
    static constexpr std::uint32_t kCapacity = LockedEventQueue::kCapacity;
    // The block of slots, the native memory that a queue holds for its whole life.
    static constexpr std::size_t kSlotBlockBytes = sizeof(ItemValue) * kCapacity;

    EventQueue();
    // Clears the values of the events still queued and closes every link.
    ~EventQueue();
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    LockedEventQueue lock() const;
    // The number of queued events, read under the mutex.
    std::uint32_t count() const;
    // Takes every queued event out, oldest first, and empties the queue. The mutex is held only
    // while the records are moved out slot by slot into room reserved before it was taken, so
    // producers wait for no allocation, no value copy and nothing the caller then does with them.
    std::vector<ItemValue> takeAll();
    EventQueueLink link() const;

  private:
    std::shared_ptr<detail::EventQueueState> state_;
};

}  // namespace plantbridge
