// The event queue as JavaScript drains it. Runs on the JavaScript thread only.
#pragma once

#include <nan.h>

#include "node_module/core/event_queue.hpp"

namespace plantbridge {

// Takes every queued event, oldest first, as [handle, quality, timestamp, value] arrays, and
// empties the queue; all under the queue mutex, so producers wait meanwhile.
v8::Local<v8::Array> takeEventsToJs(EventQueue& queue);

}  // namespace plantbridge
