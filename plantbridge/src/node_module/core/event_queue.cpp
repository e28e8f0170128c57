#include "node_module/core/event_queue.hpp"

namespace plantbridge {

namespace detail {

struct EventQueueState {
    std::mutex mutex;
    // Null once the queue is destroyed.
    std::unique_ptr<ItemValue[]> records;
    std::uint32_t count = 0;
};

}  // namespace detail

LockedEventQueue::LockedEventQueue(detail::EventQueueState& state)
    : state_(state), guard_(state.mutex) {}

LockedEventQueue::~LockedEventQueue() = default;

bool LockedEventQueue::isOpen() const {
    return state_.records != nullptr;
}

std::uint32_t LockedEventQueue::count() const {
    return state_.count;
}

bool LockedEventQueue::isFull() const {
    return state_.count >= kCapacity;
}

bool LockedEventQueue::append(std::uint32_t handle, std::uint16_t quality, double timestamp,
                              const VARIANT& value) {
    if (!isOpen() || isFull()) return false;
    // A refused copy leaves the slot VT_EMPTY; the event still counts.
    (void)state_.records[state_.count].assign(handle, quality, timestamp, value);
    ++state_.count;
    return true;
}

const ItemValue& LockedEventQueue::at(std::uint32_t index) const {
    return state_.records[index];
}

void LockedEventQueue::clear() {
    if (isOpen()) {
        for (std::uint32_t i = 0; i < state_.count; ++i) state_.records[i].clearValue();
    }
    state_.count = 0;
}

EventQueueLink::EventQueueLink(std::shared_ptr<detail::EventQueueState> state)
    : state_(std::move(state)) {}

LockedEventQueue EventQueueLink::lock() const {
    return LockedEventQueue(*state_);
}

EventQueue::EventQueue() : state_(std::make_shared<detail::EventQueueState>()) {
    state_->records = std::make_unique<ItemValue[]>(kCapacity);
}

EventQueue::~EventQueue() {
    std::unique_ptr<ItemValue[]> records;
    {
        std::lock_guard lock(state_->mutex);
        records = std::move(state_->records);
        state_->count = 0;
    }
    // The values are cleared here, outside the mutex: a sink that waits for it only learns
    // that the queue is closed.
}

LockedEventQueue EventQueue::lock() const {
    return LockedEventQueue(*state_);
}

std::uint32_t EventQueue::count() const {
    return lock().count();
}

std::vector<ItemValue> EventQueue::takeAll() {
    std::vector<ItemValue> taken;
    // Room for what is queued now; should more arrive before the mutex is taken again, the
    // second attempt has room for a full queue, which nothing can exceed.
    for (std::uint32_t room : {count(), kCapacity}) {
        taken.reserve(room);
        std::lock_guard lock(state_->mutex);
        if (state_->count > taken.capacity()) continue;
        for (std::uint32_t i = 0; i < state_->count; ++i) {
            taken.push_back(std::move(state_->records[i]));  // leaves the slot VT_EMPTY
        }
        state_->count = 0;
        break;
    }
    return taken;
}

EventQueueLink EventQueue::link() const {
    return EventQueueLink(state_);
}

}  // namespace plantbridge
