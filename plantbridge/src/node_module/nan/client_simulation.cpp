/*
 * Puts the simulated server's fault list, call journal and live object count within reach of
 * JavaScript as plain functions on one object. The functions keep no state here and take no
 * Client: they convert an argument or a result and call the platform layer, so they are not tied
 * to one connection. On Windows the entry point does nothing; elsewhere it adds the object only
 * when the platform layer reports control as enabled.
 */
#include "node_module/nan/client_simulation.hpp"

#include <string>
#include <string_view>

#include "node_module/nan/native_exception_guard.hpp"

#ifndef _WIN32
#include "simulation/faults.hpp"
#endif

namespace plantbridge {

#ifdef _WIN32

void addSimulationControl(v8::Local<v8::Object> /*exports*/) {}

#else

namespace {

NAN_METHOD(SetFaults) {
    // The type first: converting anything but a string could run the script's own toString.
    if (info.Length() != 1 || !info[0]->IsString()) return Nan::ThrowError("Invalid fault list");
    Nan::Utf8String list(info[0]);
    // The view borrows the bytes of list, so list has to stay alive until this call returns.
    if (FAILED(platform::applyFaultList(std::string_view(*list, list.length())))) {
        return Nan::ThrowError("Invalid fault list");
    }
}

void ClearFaults(const Nan::FunctionCallbackInfo<v8::Value>& /*info*/) {
    platform::clearSimFaults();
}

NAN_METHOD(Journal) {
    const std::vector<std::string> entries = platform::simJournal();
    v8::Local<v8::Array> result = Nan::New<v8::Array>(static_cast<int>(entries.size()));
    for (std::uint32_t i = 0; i < entries.size(); ++i) {
        Nan::Set(result, i, Nan::New(entries[i]).ToLocalChecked());
    }
    info.GetReturnValue().Set(result);
}

void ClearJournal(const Nan::FunctionCallbackInfo<v8::Value>& /*info*/) {
    platform::clearSimJournal();
}

NAN_METHOD(LiveObjects) {
    info.GetReturnValue().Set(Nan::New<v8::Number>(platform::simLiveObjects()));
}

}  // namespace

void addSimulationControl(v8::Local<v8::Object> exports) {
    if (!platform::simulationControlEnabled()) return;
    v8::Local<v8::Object> control = Nan::New<v8::Object>();
    Nan::SetMethod(control, "setFaults", guarded<SetFaults>);
    Nan::SetMethod(control, "clearFaults", guarded<ClearFaults>);
    Nan::SetMethod(control, "journal", guarded<Journal>);
    Nan::SetMethod(control, "clearJournal", guarded<ClearJournal>);
    Nan::SetMethod(control, "liveObjects", guarded<LiveObjects>);
    Nan::Set(exports, Nan::New("simulation").ToLocalChecked(), control);
}

#endif

}  // namespace plantbridge
