/*
 * Carries one client operation through three stages: construction and argument setting on the
 * JavaScript thread, Execute on a pool thread, and the callback back on the JavaScript thread. The
 * stages follow one another, so the members that pass arguments and results between them need no
 * lock. The error text decides the ending: if it is empty HandleOKCallback runs, otherwise the
 * base class calls back with an Error.
 */
#include "node_module/nan/opc_worker.hpp"

#include <new>
#include <string>

namespace plantbridge {

OpcWorker::OpcWorker(Nan::Callback* callback, OpcClient& client, v8::Local<v8::Object> clientObject,
                     Operation operation)
    : Nan::AsyncWorker(callback), client_(client), operation_(operation) {
    // Most operations never fill value_, yet the destructor clears it in every case, so it must be
    // a valid empty VARIANT from the start.
    VariantInit(&value_);
    SaveToPersistent("client", clientObject);
}

OpcWorker::~OpcWorker() {
    VariantClear(&value_);
}

void OpcWorker::Execute() {
    std::string error;
#if defined(__cpp_exceptions)
    // A pool thread has no one to hand an exception to: a failed allocation inside an operation
    // (a list of millions of items) fails that operation instead of the process.
    try {
        runOperation(error);
    } catch (const std::bad_alloc&) {
        error = "Out of memory (0x8007000e)";
    }
#else
    runOperation(error);
#endif
    // The arguments are spent, so a long item list is freed here and not held until the callback
    // has run.
    firstArgument_.reset();
    secondArgument_ = std::monostate{};

    if (!error.empty()) SetErrorMessage(error.c_str());
}

void OpcWorker::runOperation(std::string& error) {
    switch (operation_) {
        case kConnect:
            client_.connect(error);
            break;
        case kDisconnect:
            client_.disconnect();
            break;
        case kAddGroup:
            client_.addGroup(static_cast<std::uint16_t>(firstArgument()), groupHandle_, error);
            break;
        case kRemoveGroup:
            client_.removeGroup(firstArgument(), error);
            break;
        case kAdviseGroup:
            client_.adviseGroup(firstArgument(), error);
            break;
        case kAddItems: {
            // get_if gives null when another alternative is set, which falls back to an empty
            // list; std::get would throw an exception that Execute does not catch.
            const auto* itemIds = std::get_if<ItemIds>(&secondArgument_);
            client_.addItems(firstArgument(), itemIds != nullptr ? *itemIds : ItemIds{},
                             itemHandles_, error);
            break;
        }
        case kReadItems: {
            const auto* source = std::get_if<std::uint32_t>(&secondArgument_);
            client_.readItems(firstArgument(), source != nullptr ? *source : 0, error);
            break;
        }
        case kWriteItem:
            client_.writeItem(firstArgument(), value_, error);
            break;
    }
}

void OpcWorker::HandleOKCallback() {
    Nan::HandleScope scope;
    v8::Local<v8::Value> argv[2] = {Nan::Undefined(), Nan::Undefined()};
    int argc = 1;
    if (operation_ == kAddGroup) {
        argv[1] = Nan::New<v8::Number>(groupHandle_);
        argc = 2;
    } else if (operation_ == kAddItems) {
        v8::Local<v8::Array> handles = Nan::New<v8::Array>(static_cast<int>(itemHandles_.size()));
        for (std::uint32_t i = 0; i < itemHandles_.size(); ++i) {
            Nan::Set(handles, i, Nan::New<v8::Number>(itemHandles_[i]));
        }
        argv[1] = handles;
        argc = 2;
    }
    callback->Call(argc, argv, async_resource);
}

}  // namespace plantbridge
