// A test-only add-on that hands the VARIANT conversions and the event queue to JavaScript, so
// that node:test can check what scripts see for every VARTYPE. Not part of plantbridge.node.
#include <nan.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "node_module/core/data_callback.hpp"
#include "node_module/js/event_queue_js.hpp"
#include "node_module/core/variant_conversion.hpp"
#include "node_module/js/variant_conversion_js.hpp"

namespace {

using plantbridge::DataCallback;
using plantbridge::EventQueue;

// Init creates the queue and the sink together on the first load and keeps them on a later one, so
// everything that loads this add-on in one process shares the same events.
EventQueue* queue = nullptr;
// Built on the queue's link: queueChange and the probe thread call it, and takeEvents then reads
// the queue itself.
DataCallback* sink = nullptr;

// Lenient where the C++ tests' hexBytes throws: a pair that is not hexadecimal counts as 0, and a
// value that cannot become a string gives no bytes.
std::vector<std::uint8_t> hexArgument(v8::Local<v8::Value> value) {
    Nan::Utf8String text(value);
    std::vector<std::uint8_t> bytes;
    const std::string hex = *text == nullptr ? "" : *text;
    std::string digits;
    for (char c : hex) {
        if (c != ' ') digits += c;
    }
    // Takes whole pairs only and drops a last single digit: "FF 00 7" becomes the digits FF007 and
    // yields the two bytes FF 00.
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::strtoul(digits.substr(i, 2).c_str(), nullptr, 16)));
    }
    return bytes;
}

VARTYPE vartypeArgument(const Nan::FunctionCallbackInfo<v8::Value>& info, int index) {
    // A missing or unconvertible argument becomes 0, which is VT_EMPTY. Larger numbers keep their
    // low 16 bits, so flags such as VT_BYREF can be passed along with the type.
    return static_cast<VARTYPE>(Nan::To<std::uint32_t>(info[index]).FromMaybe(0));
}

// toVariant(value) -> {vt, boolBits, number, text, textLength}
NAN_METHOD(ToVariant) {
    VARIANT v;
    // v is not initialised beforehand, so the code below relies on toVariant setting vt as well as
    // the value.
    plantbridge::toVariant(info[0], &v);
    v8::Local<v8::Object> result = Nan::New<v8::Object>();
    Nan::Set(result, Nan::New("vt").ToLocalChecked(), Nan::New<v8::Number>(v.vt));
    if (v.vt == VT_BOOL) {
        // Reports the raw 16 bits: VARIANT_TRUE is -1 and arrives as 65535, which lets a script
        // tell it from a plain 1.
        Nan::Set(result, Nan::New("boolBits").ToLocalChecked(),
                 Nan::New<v8::Number>(static_cast<std::uint16_t>(v.boolVal)));
    } else if (v.vt == VT_R8) {
        Nan::Set(result, Nan::New("number").ToLocalChecked(), Nan::New(v.dblVal));
    } else if (v.vt == VT_BSTR) {
        const UINT length = SysStringLen(v.bstrVal);
        Nan::Set(result, Nan::New("textLength").ToLocalChecked(), Nan::New<v8::Number>(length));
        v8::Local<v8::Array> units = Nan::New<v8::Array>(static_cast<int>(length));
        // Code units go out one by one rather than as a string, so that zeros and lone surrogates
        // can be compared without another conversion in between.
        for (UINT i = 0; i < length; ++i) Nan::Set(units, i, Nan::New<v8::Number>(v.bstrVal[i]));
        Nan::Set(result, Nan::New("units").ToLocalChecked(), units);
        // SysStringLen gives 0 for a null BSTR and for an empty one, so the length alone cannot
        // separate the two.
        Nan::Set(result, Nan::New("isNull").ToLocalChecked(), Nan::New(v.bstrVal == nullptr));
    }
    // Only after the units have been read, because this frees the BSTR they come from.
    VariantClear(&v);
    info.GetReturnValue().Set(result);
}

// scalar(vt, hex): variantScalarToJs of the bytes as the value's place.
NAN_METHOD(Scalar) {
    auto bytes = hexArgument(info[1]);
    // Short input is padded with zeros to 16 bytes, so the conversion finds a full value place.
    // Nonzero bytes are not usable for a pointer type such as VT_BSTR, since they would be
    // followed as an address.
    bytes.resize(16, 0);
    info.GetReturnValue().Set(
        plantbridge::variantScalarToJs(vartypeArgument(info, 0), bytes.data()));
}

// variant(vt, hex): variantToJs of a VARIANT whose value field holds the bytes. Only types that
// own nothing may be given, since the VARIANT is not cleared.
NAN_METHOD(Variant) {
    auto bytes = hexArgument(info[1]);
    bytes.resize(16, 0);
    VARIANT v;
    VariantInit(&v);
    // Must come after VariantInit, which resets the type to VT_EMPTY.
    v.vt = vartypeArgument(info, 0);
    std::memcpy(&v.llVal, bytes.data(), 16);
    info.GetReturnValue().Set(plantbridge::variantToJs(v));
}

// bstr(units | null): variantToJs of a VT_BSTR made of the UTF-16 code units given.
NAN_METHOD(Bstr) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    if (info[0]->IsArray()) {
        auto units = info[0].As<v8::Array>();
        // Units are collected as numbers so that a script can hand over text that is not
        // well-formed UTF-16, such as a single 0xD834.
        std::vector<OLECHAR> text(units->Length());
        for (std::uint32_t i = 0; i < units->Length(); ++i) {
            text[i] = static_cast<OLECHAR>(
                Nan::To<std::uint32_t>(Nan::Get(units, i).ToLocalChecked()).FromMaybe(0));
        }
        // The explicit length keeps zeros inside the text and at its end.
        v.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    }
    info.GetReturnValue().Set(plantbridge::variantToJs(v));
    VariantClear(&v);
}

// Stores a JavaScript number or string as one element of type vt.
void putElement(SAFEARRAY* array, LONG* indices, VARTYPE vt, v8::Local<v8::Value> value) {
    if (vt == VT_BSTR) {
        Nan::Utf8String text(value);
        BSTR element = plantbridge::utf8ToBstr(*text, static_cast<std::size_t>(text.length()));
        // For a BSTR, SafeArrayPutElement takes the pointer itself, while other types pass the
        // address of the value. It stores a copy, so the local string is freed here.
        SafeArrayPutElement(array, indices, element);
        SysFreeString(element);
        return;
    }
    if (vt == VT_VARIANT) {
        VARIANT element;
        plantbridge::toVariant(value, &element);
        SafeArrayPutElement(array, indices, &element);
        // The array holds its own copy, so this releases only the local one.
        VariantClear(&element);
        return;
    }
    const double number = Nan::To<double>(value).FromMaybe(0);
    std::uint8_t bytes[8] = {};
    switch (vt) {
        case VT_R4: {
            // The narrowing has to happen before the copy: the first four bytes of a double are
            // not the float of the same value.
            const auto f = static_cast<float>(number);
            std::memcpy(bytes, &f, sizeof f);
            break;
        }
        case VT_R8:
        case VT_DATE:
            std::memcpy(bytes, &number, sizeof number);
            break;
        case VT_BOOL: {
            // Any nonzero number is stored as VARIANT_TRUE, all 16 bits set, so a script cannot
            // place other true values such as 1 in an array this way.
            const VARIANT_BOOL flag = number != 0 ? VARIANT_TRUE : VARIANT_FALSE;
            std::memcpy(bytes, &flag, sizeof flag);
            break;
        }
        default: {
            // One path serves the integer sizes, because the array copies only as many bytes as
            // its elements have. For -2 the bytes are FE FF FF and so on: VT_I2 takes FE FF and
            // VT_I4 takes FE FF FF FF, both -2 again.
            const auto integer = static_cast<std::int64_t>(number);
            std::memcpy(bytes, &integer, sizeof integer);  // little-endian: low bytes first
        }
    }
    SafeArrayPutElement(array, indices, bytes);
}

// safeArray(vt, [[lowerBound, count], ...], elements): variantToJs of VT_ARRAY | vt. Elements
// fill a one-dimensional array in index order; arrays of more dimensions stay zeroed.
NAN_METHOD(SafeArray) {
    const VARTYPE vt = vartypeArgument(info, 0);
    auto dims = info[1].As<v8::Array>();
    std::vector<SAFEARRAYBOUND> bounds;
    for (std::uint32_t d = 0; d < dims->Length(); ++d) {
        auto pair = Nan::Get(dims, d).ToLocalChecked().As<v8::Array>();
        const auto lower = Nan::To<std::int32_t>(Nan::Get(pair, 0).ToLocalChecked()).FromJust();
        const auto count = Nan::To<std::uint32_t>(Nan::Get(pair, 1).ToLocalChecked()).FromJust();
        // The order changes here: scripts give the lower bound first, the structure wants the
        // count first. [1, 3] becomes {3, 1}, with indices 1 to 3.
        bounds.push_back(SAFEARRAYBOUND{count, lower});
    }
    SAFEARRAY* array = SafeArrayCreate(vt, static_cast<UINT>(bounds.size()), bounds.data());
    if (array == nullptr) return Nan::ThrowError("SafeArrayCreate failed");
    if (bounds.size() == 1 && info[2]->IsArray()) {
        auto elements = info[2].As<v8::Array>();
        // Stops at the shorter of the two: surplus elements are ignored, and places without an
        // element keep the zeros of SafeArrayCreate.
        for (std::uint32_t i = 0; i < elements->Length() && i < bounds[0].cElements; ++i) {
            // Indices start at the lower bound, so with -3 the third element, i = 2, goes to index
            // -1.
            LONG index = bounds[0].lLbound + static_cast<LONG>(i);
            putElement(array, &index, vt, Nan::Get(elements, i).ToLocalChecked());
        }
    }
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | vt;
    // From here the VARIANT owns the array, and VariantClear below destroys it together with its
    // strings or VARIANTs. The conversion therefore has to come first.
    v.parray = array;
    info.GetReturnValue().Set(plantbridge::variantToJs(v));
    VariantClear(&v);
}

// queueChange([[handle, quality, fileTimeTicks (BigInt), value], ...]): one OnDataChange call.
NAN_METHOD(QueueChange) {
    auto records = info[0].As<v8::Array>();
    const std::uint32_t n = records->Length();
    // OnDataChange takes parallel arrays, so position i in each vector describes the same item.
    std::vector<OPCHANDLE> handles(n);
    std::vector<VARIANT> values(n);
    std::vector<WORD> qualities(n);
    std::vector<FILETIME> timestamps(n);
    std::vector<HRESULT> errors(n, S_OK);
    for (std::uint32_t i = 0; i < n; ++i) {
        auto record = Nan::Get(records, i).ToLocalChecked().As<v8::Array>();
        handles[i] = Nan::To<std::uint32_t>(Nan::Get(record, 0).ToLocalChecked()).FromJust();
        qualities[i] = static_cast<WORD>(
            Nan::To<std::uint32_t>(Nan::Get(record, 1).ToLocalChecked()).FromJust());
        // Ticks come as a BigInt because present-day counts are above 2^53, where a JavaScript
        // number can no longer hold each integer.
        const auto ticks = static_cast<std::uint64_t>(
            Nan::Get(record, 2).ToLocalChecked().As<v8::BigInt>()->Int64Value());
        // The low half is cut off by the cast. The Unix epoch, 116444736000000000, is
        // 0x019DB1DED53E8000 and splits into D53E8000 and 019DB1DE.
        timestamps[i] = FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
        plantbridge::toVariant(Nan::Get(record, 3).ToLocalChecked(), &values[i]);
    }
    sink->OnDataChange(0, 1, S_OK, S_OK, n, handles.data(), values.data(), qualities.data(),
                       timestamps.data(), errors.data());
    // The values remain the caller's, as with a real server, and are released once the call
    // returns. Events still waiting in the queue cannot lean on them.
    for (auto& value : values) VariantClear(&value);
}

// queueFill(n): n VT_R8 events, handles 1..n, straight into the queue.
NAN_METHOD(QueueFill) {
    const std::uint32_t n = Nan::To<std::uint32_t>(info[0]).FromMaybe(0);
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_R8;
    // Taken once for the whole fill and not for each event.
    auto locked = queue->lock();
    for (std::uint32_t i = 0; i < n; ++i) {
        value.dblVal = 0.25 * i;
        // For i = 3 this appends handle 4, the value 0.75 and a time 3 ms after the first, so a
        // script can work out each event from its position.
        locked.append(i + 1, OPC_QUALITY_GOOD, 1672552800000.0 + i, value);
    }
}

#if !defined(_WIN32)  // a benchmark seam; the Windows runtime layer has no std::thread
// A server thread that calls the sink with one item again and again, for the benchmark of what
// getEvents costs the server: startSinkProbe() starts it, stopSinkProbe() stops it and returns
// [calls, longest call in ns].
struct SinkProbe {
    std::thread thread;
    // Atomic because the JavaScript thread sets it while the probe thread is reading it.
    std::atomic<bool> stop{false};
    // Plain counters are enough: the probe thread alone writes them, and they are read only after
    // join, which makes its last writes visible.
    std::uint64_t calls = 0;
    std::int64_t longestNs = 0;
};
SinkProbe* probe = nullptr;

NAN_METHOD(StartSinkProbe) {
    (void)info;
    // One probe at a time: a second would overwrite the only pointer through which the first can
    // be stopped.
    if (probe != nullptr) return Nan::ThrowError("probe already running");
    probe = new SinkProbe();
    // The thread keeps its own copy of the pointer and does not read the global, which belongs to
    // the JavaScript side.
    probe->thread = std::thread([state = probe] {
        OPCHANDLE handle = 1;
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_R8;
        WORD quality = OPC_QUALITY_GOOD;
        FILETIME timestamp{};
        HRESULT error = S_OK;
        while (!state->stop.load()) {
            // The measured time covers the entire call, including any wait for a lock, which is
            // the cost a server would notice.
            const auto start = std::chrono::steady_clock::now();
            sink->OnDataChange(0, 1, S_OK, S_OK, 1, &handle, &value, &quality, &timestamp, &error);
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count();
            state->longestNs = std::max<std::int64_t>(state->longestNs, ns);
            ++state->calls;
        }
    });
}

NAN_METHOD(StopSinkProbe) {
    (void)info;
    if (probe == nullptr) return Nan::ThrowError("no probe running");
    probe->stop = true;
    // Must come before the counters are read and the probe is deleted. The thread still uses the
    // probe until its loop ends, and destroying a joinable std::thread terminates the process.
    probe->thread.join();
    v8::Local<v8::Value> result[2] = {Nan::New<v8::Number>(static_cast<double>(probe->calls)),
                                      Nan::New<v8::Number>(static_cast<double>(probe->longestNs))};
    delete probe;
    // Lets startSinkProbe run again, with fresh counters.
    probe = nullptr;
    info.GetReturnValue().Set(v8::Array::New(info.GetIsolate(), result, 2));
}
#endif

NAN_METHOD(TakeEvents) {
    // Empties what queueChange, queueFill and the probe thread have put in, since they all feed
    // this one queue.
    info.GetReturnValue().Set(plantbridge::takeEventsToJs(*queue));
}

NAN_METHOD(EventCount) {
    info.GetReturnValue().Set(Nan::New<v8::Number>(queue->count()));
}

NAN_MODULE_INIT(Init) {
    if (queue == nullptr) {
        queue = new EventQueue();
        // The queue has to exist first, because the sink is made from its link.
        sink = new DataCallback(queue->link());
    }
    Nan::SetMethod(target, "toVariant", ToVariant);
    Nan::SetMethod(target, "scalar", Scalar);
    Nan::SetMethod(target, "variant", Variant);
    Nan::SetMethod(target, "bstr", Bstr);
    Nan::SetMethod(target, "safeArray", SafeArray);
    Nan::SetMethod(target, "queueChange", QueueChange);
    Nan::SetMethod(target, "queueFill", QueueFill);
    Nan::SetMethod(target, "takeEvents", TakeEvents);
    Nan::SetMethod(target, "eventCount", EventCount);
#if !defined(_WIN32)
    // Registered under the same condition that defines them, so on Windows scripts find these two
    // names undefined.
    Nan::SetMethod(target, "startSinkProbe", StartSinkProbe);
    Nan::SetMethod(target, "stopSinkProbe", StopSinkProbe);
#endif
}

}  // namespace

NODE_MODULE(plantbridge_test, Init)
