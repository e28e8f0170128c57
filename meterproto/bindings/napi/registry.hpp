// Registration records, filled by static initialisers while the library loads and read by the
// module entry: classes with their property lists, exported functions and exports hooks.
//
// C++ leaves the order of static initialisers across source files unspecified, so every record
// carries its step number; the module entry reads the records ordered by step, which makes the
// order of `exports` keys and the merge of double class registrations deterministic.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "bindings/napi/js_error.hpp"
#include "bindings/napi/node_api_types.hpp"

namespace meterproto::napi {

// Attribute bits of Node-API property descriptors.
inline constexpr uint32_t kInstanceMethodAttributes =
    napi_writable | napi_enumerable | napi_configurable;
inline constexpr uint32_t kStaticMethodAttributes = napi_static;

struct PropertyRecord {
    std::string name;
    napi_callback callback = nullptr;
    uint32_t attributes = kInstanceMethodAttributes;
    // The constructor entry becomes the class's constructor instead of a property.
    bool is_constructor = false;
};

struct ClassRecord {
    std::string native_name;
    std::string js_name;
    std::vector<PropertyRecord> properties;
};

// Makes the value that the module entry sets on `exports` under js_name.
using ExportFactory = JsResult<napi_value> (*)(napi_env env);

struct ExportRecord {
    std::string js_name;
    ExportFactory factory = nullptr;
};

// Runs after every class is on `exports`.
using ExportsHook = JsResult<void> (*)(napi_env env, napi_value exports);

struct HookRecord {
    ExportsHook hook = nullptr;
};

// Constructing one at namespace scope registers the record at load.
class Registration {
  public:
    Registration(int step, ClassRecord record);
    Registration(int step, ExportRecord record);
    Registration(int step, HookRecord record);
};

// What the module entry works from: records in step order, double class registrations merged
// (the later JavaScript name wins, the later property list is appended).
struct RegisteredModule {
    std::vector<ExportRecord> exports;
    // In the order of each class's first registration.
    std::vector<ClassRecord> classes;
    std::vector<HookRecord> hooks;
};

const RegisteredModule& registered_module();

}  // namespace meterproto::napi
