/*
 * Builds engine values from the results of readVariant, readSafeArray and readVariantScalar, and
 * fills a VARIANT from a JavaScript primitive. On the way out scalarToJs handles single values and
 * arrayToJs applies it to each element. On the way in toVariant tests the value's type before
 * converting, so no conversion code of a script runs.
 */
#include "node_module/js/variant_conversion_js.hpp"

#include "node_module/core/variant_conversion.hpp"

namespace plantbridge {
namespace {

v8::Local<v8::Value> scalarToJs(const JsScalar& scalar) {
    struct Converter {
        v8::Local<v8::Value> operator()(const JsUndefined&) const { return Nan::Undefined(); }
        v8::Local<v8::Value> operator()(double number) const { return Nan::New(number); }
        v8::Local<v8::Value> operator()(bool flag) const { return Nan::New(flag); }
        v8::Local<v8::Value> operator()(const std::string& text) const {
            // The engine decodes the bytes as UTF-8, replacing ill-formed sequences.
            v8::Local<v8::String> string;
            // Fails when the engine cannot make the string, for example because it is too long;
            // the text then becomes an empty string.
            if (!Nan::New(text.data(), static_cast<int>(text.size())).ToLocal(&string)) {
                return Nan::EmptyString();
            }
            return string;
        }
    };
    return std::visit(Converter{}, scalar);
}

v8::Local<v8::Value> arrayToJs(const JsScalarArray& elements) {
    v8::Local<v8::Array> array = Nan::New<v8::Array>(static_cast<int>(elements.size()));
    for (std::size_t i = 0; i < elements.size(); ++i) {
        Nan::Set(array, static_cast<std::uint32_t>(i), scalarToJs(elements[i]));
    }
    return array;
}

}  // namespace

void toVariant(v8::Local<v8::Value> value, VARIANT* out) {
    // Only marks the VARIANT as empty and frees nothing, so out must not own a string or array
    // yet.
    VariantInit(out);
    if (value->IsBoolean()) {
        out->vt = VT_BOOL;
        out->boolVal = Nan::To<bool>(value).FromJust() ? VARIANT_TRUE : VARIANT_FALSE;
    } else if (value->IsNumber()) {
        out->vt = VT_R8;
        out->dblVal = Nan::To<double>(value).FromJust();
    } else if (value->IsString()) {
        Nan::Utf8String utf8(value);
        // This type is what makes a later VariantClear free the string.
        out->vt = VT_BSTR;
        // Every character, zero characters too: a BSTR carries its length.
        out->bstrVal = utf8ToBstr(*utf8, static_cast<std::size_t>(utf8.length()));  // null: failed
    }
}

v8::Local<v8::Value> variantToJs(const VARIANT& value) {
    const JsVariantValue converted = readVariant(value);
    if (const auto* elements = std::get_if<JsScalarArray>(&converted)) return arrayToJs(*elements);
    // get_if returned null above, so the scalar alternative is the one held.
    return scalarToJs(std::get<JsScalar>(converted));
}

v8::Local<v8::Value> safeArrayToJs(SAFEARRAY* array) {
    const auto elements = readSafeArray(array);
    // An array with no elements is still a value and gives an empty JavaScript array, not
    // undefined.
    if (!elements) return Nan::Undefined();
    return arrayToJs(*elements);
}

v8::Local<v8::Value> variantScalarToJs(VARTYPE vt, const void* place) {
    return scalarToJs(readVariantScalar(vt, place));
}

}  // namespace plantbridge
