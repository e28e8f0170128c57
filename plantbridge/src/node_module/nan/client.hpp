// The JavaScript class Client: one OPC DA connection, driven from JavaScript. The asynchronous
// methods check and convert their arguments and queue one OpcWorker each; status, getEvents and
// getEventCount run at once, status under the client lock (so it waits for a running operation of
// the client), the other two under the queue mutex only. Everything here runs on the JavaScript
// thread.
#pragma once

#include <nan.h>

#include <cstdint>
#include <memory>
#include <string>

#include "node_module/core/opc_client.hpp"

namespace plantbridge {

class Client final : public Nan::ObjectWrap {
  public:
    // Defines the class and sets it as `exports.Client`.
    static void Init(v8::Local<v8::Object> exports);

  private:
    Client(std::string host, std::string server, std::int32_t authMode);
    // Reached only from the garbage collector's reclaim of the object: closes the connection,
    // waiting for a running operation of this client, then frees the core.
    ~Client() override;

    // The core behind a receiver that the class signature has already checked.
    static OpcClient& coreOf(v8::Local<v8::Object> holder);

    static NAN_METHOD(New);

    static NAN_METHOD(Connect);
    static NAN_METHOD(Disconnect);
    static NAN_METHOD(AddGroup);
    static NAN_METHOD(RemoveGroup);
    static NAN_METHOD(AdviseGroup);
    static NAN_METHOD(AddItems);
    static NAN_METHOD(ReadItems);
    static NAN_METHOD(WriteItem);
    static NAN_METHOD(GetEventCount);
    static NAN_METHOD(GetEvents);
    static NAN_METHOD(Status);

    using GetterInfo = Nan::PropertyCallbackInfo<v8::Value>;
    static void GetConnected(v8::Local<v8::String> property, const GetterInfo& info);
    static void GetHost(v8::Local<v8::String> property, const GetterInfo& info);
    static void GetServer(v8::Local<v8::String> property, const GetterInfo& info);
    static void SetReadOnly(v8::Local<v8::String> property, v8::Local<v8::Value> value,
                            const Nan::PropertyCallbackInfo<void>& info);

    std::unique_ptr<OpcClient> core_;
};

}  // namespace plantbridge
