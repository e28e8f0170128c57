// The binding framework: everything a class file of the add-on needs.
//
// One source file per JavaScript class. The native type is declared in the class's header (so
// that other classes can take it as an argument or return it) with its JavaScript name:
//
//     namespace meterproto::bindings {
//     struct NapiHdlcAddress { hdlc::HdlcAddress address; };
//     }
//     METERPROTO_NAPI_CLASS(meterproto::bindings::NapiHdlcAddress, "HdlcAddress");
//
// Method bodies are plain functions. Parameters are converted from the JavaScript arguments in
// order (see convert.hpp for the types); a parameter of an own class's native type, taken by
// reference, borrows that instance's native object ("Failed to recover `NapiX` type from napi
// value" for anything else); a napi_env parameter receives the environment and reads no
// argument. An instance method's first parameter is the receiver's native object. A body returns
// a value, JsResult<T> or Result<T> (an ErrorReport reaches JavaScript as its top-level message,
// code "Unknown"), or void / JsResult<void> / Result<void>; returning an own class's native type
// by value creates a new instance of its class.
//
//     JsResult<NapiHdlcAddress> create_one_byte(uint32_t value);          // static method
//     bool is_equal(const NapiHdlcAddress& self, const NapiHdlcAddress& other);  // instance
//     NapiHdlcCodec make_codec();                                        // working constructor
//     uint32_t get_server_address(uint32_t logical, uint32_t physical);  // exported function
//
// Registration, at namespace scope of the class file, with the step number of the class in the
// module's registration order; the framework sorts each property list by JavaScript name:
//
//     const napi::Registration kHdlcAddressClass{
//         3, napi::class_record<NapiHdlcAddress>({
//                napi::factory_only_constructor<"Can't construct HdlcAddress directly">(),
//                napi::static_method<&create_one_byte>("createOneByteAddress"),
//                napi::instance_method<&is_equal>("isEqual"),
//            })};
//     const napi::Registration kHdlcCodecClass{
//         10, napi::class_record<NapiHdlcCodec>({napi::constructor<&make_codec>(), ...})};
//     const napi::Registration kGetServerAddress{
//         23, napi::exported_function<&get_server_address, "getServerAddress",
//                                     "napi_get_server_address">()};
//     const napi::Registration kEnumObjects{28, napi::HookRecord{&register_enum_objects}};
//
// A factory-only class whose constructor text carries another code:
//     napi::factory_only_constructor<"Type can't be constructed directly", napi_generic_failure>()
//
// The second, empty registrations of the classes and the class DlmsInterfaceType are in
// registration_table.cpp. Native code makes instances with create_instance(env, native) and
// recovers native objects with unwrap<T>(env, value).
#pragma once

#include "bindings/napi/callbacks.hpp"
#include "bindings/napi/convert.hpp"
#include "bindings/napi/js_error.hpp"
#include "bindings/napi/node_api_table.hpp"
#include "bindings/napi/node_api_types.hpp"
#include "bindings/napi/object_wrap.hpp"
#include "bindings/napi/registry.hpp"
