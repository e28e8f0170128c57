// The event queue as JavaScript drains it. Runs on the JavaScript thread only.
#pragma once

#include <nan.h>

#include "node_module/core/event_queue.hpp"

namespace plantbridge {

// Takes every queued event, oldest first, as [handle, quality, timestamp, value] arrays, and
// empties the queue. Producers wait only while the events are moved out, not while the arrays
// are built.
v8::Local<v8::Array> takeEventsToJs(EventQueue& queue);

}  // namespace plantbridge
