#include "node_module/js/event_queue_js.hpp"

#include <vector>

#include "node_module/js/variant_conversion_js.hpp"

namespace plantbridge {

v8::Local<v8::Array> takeEventsToJs(EventQueue& queue) {
    v8::Isolate* isolate = v8::Isolate::GetCurrent();
    // Out of the queue first: the engine values are made after its mutex is released, so a
    // server's data-change call never waits for JavaScript.
    const std::vector<ItemValue> events = queue.takeAll();
    // Arrays made from their elements in one call: far cheaper than setting them one by one.
    std::vector<v8::Local<v8::Value>> records(events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        const ItemValue& event = events[i];
        v8::Local<v8::Value> fields[4] = {
            Nan::New<v8::Number>(event.handle),
            Nan::New<v8::Number>(event.quality),
            Nan::New<v8::Number>(event.timestamp),
            variantToJs(event.value),
        };
        records[i] = v8::Array::New(isolate, fields, 4);
    }
    return v8::Array::New(isolate, records.data(), records.size());
}

}  // namespace plantbridge
