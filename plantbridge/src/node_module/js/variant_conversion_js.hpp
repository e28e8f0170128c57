// VARIANT conversion to and from JavaScript values. Runs on the JavaScript thread only.
#pragma once

#include <nan.h>

#include "platform/com_platform.hpp"

namespace plantbridge {

// Fills `out` (made empty first; the caller clears it later): a primitive boolean gives VT_BOOL,
// a primitive number VT_R8, a primitive string VT_BSTR; every other value leaves VT_EMPTY.
void toVariant(v8::Local<v8::Value> value, VARIANT* out);

v8::Local<v8::Value> variantToJs(const VARIANT& value);
// A JavaScript array from a one-dimensional SAFEARRAY, otherwise undefined.
v8::Local<v8::Value> safeArrayToJs(SAFEARRAY* array);
v8::Local<v8::Value> variantScalarToJs(VARTYPE vt, const void* place);

}  // namespace plantbridge
