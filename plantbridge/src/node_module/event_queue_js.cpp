/*
 * Turns the queued events into JavaScript records in queue order and then empties the queue, with
 * counting, reading and clearing done through the one object that lock returns.
 */
#include "node_module/event_queue_js.hpp"

#include "node_module/variant_conversion_js.hpp"

namespace plantbridge {

v8::Local<v8::Array> takeEventsToJs(EventQueue& queue) {
    LockedEventQueue events = queue.lock();
    const std::uint32_t count = events.count();
    v8::Local<v8::Array> result = Nan::New<v8::Array>(static_cast<int>(count));
    for (std::uint32_t i = 0; i < count; ++i) {
        const ItemValue& event = events.at(i);
        v8::Local<v8::Array> record = Nan::New<v8::Array>(4);
        Nan::Set(record, 0, Nan::New<v8::Number>(event.handle));
        Nan::Set(record, 1, Nan::New<v8::Number>(event.quality));
        Nan::Set(record, 2, Nan::New<v8::Number>(event.timestamp));
        Nan::Set(record, 3, variantToJs(event.value));
        Nan::Set(result, i, record);
    }
    // Comes last because the loop reads the events through references; by now their values have
    // been converted into the records.
    events.clear();
    return result;
}

}  // namespace plantbridge
