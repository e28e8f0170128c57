#include "node_module/nan/client.hpp"

#include <node.h>

#include <initializer_list>
#include <new>
#include <string>
#include <utility>

#include "node_module/nan/client_simulation.hpp"
#include "node_module/nan/native_exception_guard.hpp"
#include "node_module/js/event_queue_js.hpp"
#include "node_module/nan/opc_worker.hpp"
#include "node_module/js/variant_conversion_js.hpp"

namespace plantbridge {
namespace {

// What one argument position of an asynchronous method must hold. The count must match too.
enum class Expect { Uint32, Array, Any, Function };

bool argumentsMatch(const Nan::FunctionCallbackInfo<v8::Value>& info,
                    std::initializer_list<Expect> expected) {
    if (info.Length() != static_cast<int>(expected.size())) return false;
    int index = 0;
    for (Expect kind : expected) {
        v8::Local<v8::Value> argument = info[index++];
        switch (kind) {
            case Expect::Uint32:
                if (!argument->IsUint32()) return false;
                break;
            case Expect::Array:
                if (!argument->IsArray()) return false;
                break;
            case Expect::Function:
                if (!argument->IsFunction()) return false;
                break;
            case Expect::Any:
                break;
        }
    }
    return true;
}

void throwInvalidArguments() {
    Nan::ThrowError("Invalid arguments");
}

// Only after IsUint32 has accepted the value: no conversion code of the script runs.
std::uint32_t uint32Argument(v8::Local<v8::Value> value) {
    return Nan::To<std::uint32_t>(value).FromJust();
}

// The UTF-8 bytes of a value's whole string form, zero bytes included (the core refuses an
// item ID that holds one); false with the script's exception pending when the conversion throws.
bool utf8Bytes(v8::Local<v8::Value> value, std::string& out) {
    Nan::TryCatch tryCatch;
    Nan::Utf8String text(value);
    if (tryCatch.HasCaught()) {
        tryCatch.ReThrow();
        return false;
    }
    out = *text != nullptr ? std::string(*text, static_cast<std::size_t>(text.length()))
                           : std::string();
    return true;
}

// What one client holds outside the JavaScript heap, told to the engine so that its garbage
// collector weighs an unreachable client by its event queue, not by its small JavaScript object.
constexpr int kNativeBytesPerClient =
    static_cast<int>(sizeof(Client) + sizeof(OpcClient) + EventQueue::kSlotBlockBytes);

}  // namespace

Client::Client(std::string host, std::string server, std::int32_t authMode)
    : core_(std::make_unique<OpcClient>(std::move(host), std::move(server), authMode)) {
    Nan::AdjustExternalMemory(kNativeBytesPerClient);
}

// Runs in the collector's second pass, where the engine may be called again.
Client::~Client() {
    core_.reset();
    Nan::AdjustExternalMemory(-kNativeBytesPerClient);
}

void Client::Init(v8::Local<v8::Object> exports) {
    v8::Local<v8::FunctionTemplate> tpl = Nan::New<v8::FunctionTemplate>(guarded<New>);
    tpl->SetClassName(Nan::New("Client").ToLocalChecked());
    tpl->InstanceTemplate()->SetInternalFieldCount(1);

    // Each with the class's signature: a foreign receiver is refused by the engine itself.
    // Every method runs behind the guard: no C++ exception reaches the engine.
    Nan::SetPrototypeMethod(tpl, "connect", guarded<Connect>);
    Nan::SetPrototypeMethod(tpl, "disconnect", guarded<Disconnect>);
    Nan::SetPrototypeMethod(tpl, "addGroup", guarded<AddGroup>);
    Nan::SetPrototypeMethod(tpl, "removeGroup", guarded<RemoveGroup>);
    Nan::SetPrototypeMethod(tpl, "adviseGroup", guarded<AdviseGroup>);
    Nan::SetPrototypeMethod(tpl, "addItems", guarded<AddItems>);
    Nan::SetPrototypeMethod(tpl, "readItems", guarded<ReadItems>);
    Nan::SetPrototypeMethod(tpl, "writeItem", guarded<WriteItem>);
    Nan::SetPrototypeMethod(tpl, "getEventCount", guarded<GetEventCount>);
    Nan::SetPrototypeMethod(tpl, "getEvents", guarded<GetEvents>);
    Nan::SetPrototypeMethod(tpl, "status", guarded<Status>);

    v8::Local<v8::ObjectTemplate> instance = tpl->InstanceTemplate();
    Nan::SetAccessor(instance, Nan::New("connected").ToLocalChecked(), GetConnected, SetReadOnly);
    Nan::SetAccessor(instance, Nan::New("host").ToLocalChecked(), GetHost, SetReadOnly);
    Nan::SetAccessor(instance, Nan::New("server").ToLocalChecked(), GetServer, SetReadOnly);

    Nan::Set(exports, Nan::New("Client").ToLocalChecked(), Nan::GetFunction(tpl).ToLocalChecked());
}

NAN_METHOD(Client::New) {
    if (!info.IsConstructCall()) return Nan::ThrowError("Constructor called without new keyword");
    if (info.Length() != 3 || !info[0]->IsString() || !info[1]->IsString() ||
        !info[2]->IsNumber()) {
        return throwInvalidArguments();
    }
    Nan::Utf8String host(info[0]);
    Nan::Utf8String server(info[1]);
    const std::int32_t authMode = Nan::To<std::int32_t>(info[2]).FromJust();
    auto* client = new Client(*host, *server, authMode);
    client->Wrap(info.This());
    info.GetReturnValue().Set(info.This());
}

namespace {

// The worker of an asynchronous method for `core`, owned by the receiver; the callback is the
// last argument. Null, with "Invalid arguments" thrown, when the arguments do not match.
OpcWorker* workerFor(const Nan::FunctionCallbackInfo<v8::Value>& info, OpcClient& core,
                     OpcWorker::Operation operation, std::initializer_list<Expect> expected) {
    if (!argumentsMatch(info, expected)) {
        throwInvalidArguments();
        return nullptr;
    }
    auto* callback = new Nan::Callback(info[info.Length() - 1].As<v8::Function>());
    return new OpcWorker(callback, core, info.Holder(), operation);
}

// Item IDs as the UTF-8 bytes of each element's string form, in index order; false with the
// script's exception pending when an element cannot be read or converted, or with the Error
// "Item list too large" when the list does not fit in memory.
bool itemIdsOf(v8::Local<v8::Array> elements, OpcWorker::ItemIds& itemIds) {
    // Every index up to the length is an item, holes of a sparse array included ("undefined"):
    // the whole list is reserved first, so that one that cannot fit fails before the
    // conversion of its first element. The room is asked for without throwing first: in a
    // build without C++ exceptions (the Windows add-on) a failed reserve would end the process.
    const std::uint32_t length = elements->Length();
    void* room = ::operator new(std::size_t{length} * sizeof(std::string), std::nothrow);
    ::operator delete(room);
    if (room == nullptr) {
        Nan::ThrowError("Item list too large");
        return false;
    }
    bool converted = false;
    const bool fitted = guardNativeExceptions("Item list too large", [&] {
        itemIds.reserve(length);
        for (std::uint32_t i = 0; i < length; ++i) {
            Nan::HandleScope scope;  // the handles of one element go with it
            v8::Local<v8::Value> element;
            if (!Nan::Get(elements, i).ToLocal(&element)) return;
            std::string itemId;
            if (!utf8Bytes(element, itemId)) return;
            itemIds.push_back(std::move(itemId));
        }
        converted = true;
    });
    return fitted && converted;
}

// removeGroup and adviseGroup: a group handle, then the callback.
void queueForGroup(const Nan::FunctionCallbackInfo<v8::Value>& info, OpcClient& core,
                   OpcWorker::Operation operation) {
    OpcWorker* worker = workerFor(info, core, operation, {Expect::Uint32, Expect::Function});
    if (worker == nullptr) return;
    worker->setFirstArgument(uint32Argument(info[0]));
    Nan::AsyncQueueWorker(worker);
}

}  // namespace

OpcClient& Client::coreOf(v8::Local<v8::Object> holder) {
    return *Nan::ObjectWrap::Unwrap<Client>(holder)->core_;
}

NAN_METHOD(Client::Connect) {
    OpcWorker* worker =
        workerFor(info, coreOf(info.Holder()), OpcWorker::kConnect, {Expect::Function});
    if (worker != nullptr) Nan::AsyncQueueWorker(worker);
}

NAN_METHOD(Client::Disconnect) {
    OpcWorker* worker =
        workerFor(info, coreOf(info.Holder()), OpcWorker::kDisconnect, {Expect::Function});
    if (worker != nullptr) Nan::AsyncQueueWorker(worker);
}

NAN_METHOD(Client::AddGroup) {
    OpcWorker* worker = workerFor(info, coreOf(info.Holder()), OpcWorker::kAddGroup,
                                  {Expect::Uint32, Expect::Function});
    if (worker == nullptr) return;
    // The server is asked for a 16-bit rate: 70000 ms becomes 4464 ms.
    worker->setFirstArgument(uint32Argument(info[0]) & 0xFFFFu);
    Nan::AsyncQueueWorker(worker);
}

NAN_METHOD(Client::RemoveGroup) {
    queueForGroup(info, coreOf(info.Holder()), OpcWorker::kRemoveGroup);
}

NAN_METHOD(Client::AdviseGroup) {
    queueForGroup(info, coreOf(info.Holder()), OpcWorker::kAdviseGroup);
}

NAN_METHOD(Client::AddItems) {
    // The IDs are converted before anything is queued: an element whose string form throws
    // leaves its exception with the caller, and the unqueued worker goes with no callback.
    std::unique_ptr<OpcWorker> worker(workerFor(info, coreOf(info.Holder()), OpcWorker::kAddItems,
                                                {Expect::Uint32, Expect::Array, Expect::Function}));
    OpcWorker::ItemIds itemIds;
    if (worker == nullptr || !itemIdsOf(info[1].As<v8::Array>(), itemIds)) return;
    worker->setFirstArgument(uint32Argument(info[0]));
    worker->setSecondArgument(std::move(itemIds));
    Nan::AsyncQueueWorker(worker.release());
}

NAN_METHOD(Client::ReadItems) {
    OpcWorker* worker = workerFor(info, coreOf(info.Holder()), OpcWorker::kReadItems,
                                  {Expect::Uint32, Expect::Uint32, Expect::Function});
    if (worker == nullptr) return;
    worker->setFirstArgument(uint32Argument(info[0]));
    worker->setSecondArgument(uint32Argument(info[1]));
    Nan::AsyncQueueWorker(worker);
}

NAN_METHOD(Client::WriteItem) {
    OpcWorker* worker = workerFor(info, coreOf(info.Holder()), OpcWorker::kWriteItem,
                                  {Expect::Uint32, Expect::Any, Expect::Function});
    if (worker == nullptr) return;
    worker->setFirstArgument(uint32Argument(info[0]));
    toVariant(info[1], &worker->value());
    Nan::AsyncQueueWorker(worker);
}

NAN_METHOD(Client::GetEventCount) {
    info.GetReturnValue().Set(Nan::New<v8::Number>(coreOf(info.Holder()).events().count()));
}

NAN_METHOD(Client::GetEvents) {
    info.GetReturnValue().Set(takeEventsToJs(coreOf(info.Holder()).events()));
}

NAN_METHOD(Client::Status) {
    const ServerStatus status = coreOf(info.Holder()).getStatus();
    v8::Local<v8::Object> result = Nan::New<v8::Object>();
    Nan::Set(result, Nan::New("status").ToLocalChecked(), Nan::New<v8::Int32>(status.status));
    Nan::Set(result, Nan::New("groupCount").ToLocalChecked(),
             Nan::New<v8::Uint32>(status.groupCount));
    Nan::Set(result, Nan::New("majorVersion").ToLocalChecked(),
             Nan::New<v8::Uint32>(status.majorVersion));
    info.GetReturnValue().Set(result);
}

void Client::GetConnected(v8::Local<v8::String> /*property*/, const GetterInfo& info) {
    info.GetReturnValue().Set(Nan::New(coreOf(info.Holder()).connected()));
}

void Client::GetHost(v8::Local<v8::String> /*property*/, const GetterInfo& info) {
    info.GetReturnValue().Set(Nan::New(coreOf(info.Holder()).host()).ToLocalChecked());
}

void Client::GetServer(v8::Local<v8::String> /*property*/, const GetterInfo& info) {
    info.GetReturnValue().Set(Nan::New(coreOf(info.Holder()).server()).ToLocalChecked());
}

void Client::SetReadOnly(v8::Local<v8::String> /*property*/, v8::Local<v8::Value> /*value*/,
                         const Nan::PropertyCallbackInfo<void>& /*info*/) {
    Nan::ThrowError("Property is read-only");
}

// --- Module registration ----------------------------------------------------------------------
//
// The host loads the library and finds the module record through node_module_register, which a
// start-up initialiser of the library calls. The host refuses a record whose version differs
// from its own add-on interface, so the record carries the version of the headers built against.

namespace {

void initModule(v8::Local<v8::Object> exports, v8::Local<v8::Value> /*module*/, void* /*priv*/) {
    Client::Init(exports);
    addSimulationControl(exports);
}

node::node_module moduleRecord = {
    NODE_MODULE_VERSION,  // nm_version
    0,                    // nm_flags
    nullptr,              // nm_dso_handle
    "node_module",        // nm_filename
    initModule,           // nm_register_func
    nullptr,              // nm_context_register_func
    "plantbridge",        // nm_modname
    nullptr,              // nm_priv
    nullptr,              // nm_link
};

void registerModule() {
    node_module_register(&moduleRecord);
}

}  // namespace

}  // namespace plantbridge

// The pointer sits in the C runtime's table of start-up initialisers, so registerModule runs
// while the library is being loaded, before the host looks for the record.
extern "C" {
#if defined(_MSC_VER)
#pragma section(".CRT$XCU", read)
__declspec(dllexport) __declspec(allocate(".CRT$XCU")) void (*_register_plantbridge_)(void) =
    plantbridge::registerModule;
#elif defined(__APPLE__)
__attribute__((visibility("default"), used, section("__DATA,__mod_init_func"))) void (
    *_register_plantbridge_)(void) = plantbridge::registerModule;
#else
__attribute__((visibility("default"), used, section(".init_array"))) void (*_register_plantbridge_)(
    void) = plantbridge::registerModule;
#endif
}
