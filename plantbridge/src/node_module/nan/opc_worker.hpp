// One asynchronous OPC operation of a Client: its converted arguments travel to a thread of the
// Node.js pool, the client core runs the operation there, and the callback receives the result
// or an Error with the operation's error text back on the JavaScript thread.
#pragma once

#include <nan.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "node_module/core/opc_client.hpp"

namespace plantbridge {

class OpcWorker final : public Nan::AsyncWorker {
  public:
    enum Operation : std::int32_t {
        kConnect = 1,
        kDisconnect = 2,
        kAddGroup = 3,
        kRemoveGroup = 4,
        kAdviseGroup = 5,
        kAddItems = 6,
        kReadItems = 7,
        kWriteItem = 8,
    };

    using ItemIds = std::vector<std::string>;

    // Takes `callback`. `clientObject` is the JavaScript object that owns `client`: the worker
    // keeps it reachable until the callback has run, so the core it borrows cannot go first.
    OpcWorker(Nan::Callback* callback, OpcClient& client, v8::Local<v8::Object> clientObject,
              Operation operation);
    ~OpcWorker() override;
    OpcWorker(const OpcWorker&) = delete;
    OpcWorker& operator=(const OpcWorker&) = delete;

    // The update rate (addGroup) or the group or item handle (the others).
    void setFirstArgument(std::uint32_t value) { firstArgument_ = value; }
    // The item IDs as UTF-8 bytes (addItems) or the read source (readItems).
    void setSecondArgument(ItemIds itemIds) { secondArgument_ = std::move(itemIds); }
    void setSecondArgument(std::uint32_t source) { secondArgument_ = source; }
    // The VARIANT to write (writeItem); the worker owns it from here on and clears it.
    VARIANT& value() { return value_; }

    // Pool thread: no engine value may be touched here.
    void Execute() override;
    // JavaScript thread, only when the operation wrote no error text.
    void HandleOKCallback() override;

  private:
    std::uint32_t firstArgument() const { return firstArgument_.value_or(0); }
    // The operation of the code, writing its error text into `error`.
    void runOperation(std::string& error);

    OpcClient& client_;
    Operation operation_;
    std::optional<std::uint32_t> firstArgument_;
    std::variant<std::monostate, ItemIds, std::uint32_t> secondArgument_;
    VARIANT value_;
    std::uint32_t groupHandle_ = 0;
    std::vector<std::uint32_t> itemHandles_;
};

}  // namespace plantbridge
