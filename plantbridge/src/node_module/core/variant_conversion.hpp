// VARIANT and time conversion without the JavaScript engine: what a VARIANT, a SAFEARRAY
// element or a FILETIME becomes for JavaScript, and JavaScript text as a BSTR. The engine-facing
// half (variant_conversion_js.hpp) only maps these results to engine values.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/com_platform.hpp"

namespace plantbridge {

// Milliseconds since 1970-01-01 00:00 UTC of a FILETIME read as a signed 64-bit count of 100 ns
// ticks since 1601-01-01; may carry a fraction of a millisecond.
double fileTimeToUnixMs(const FILETIME& fileTime);

// Milliseconds since 1970-01-01 00:00 UTC of an OLE date (days since 1899-12-30), truncated
// toward zero to whole milliseconds; negative before 1970.
double oleDateToUnixMs(DATE date);

// The UTF-8 bytes for JavaScript of a BSTR's whole text, zero units included: a BSTR carries its
// length (the engine reads the bytes as UTF-8, so they are encoded as UTF-8 whatever the thread's
// ANSI code page). Null or a failed conversion: the empty string.
std::string bstrToUtf8(BSTR text);

// A BSTR of the `length` bytes of UTF-8 text at `text`, zero bytes included, decoded as UTF-8;
// null when `text` is null or the conversion fails (OLE reads a null BSTR as the empty text).
BSTR utf8ToBstr(const char* text, std::size_t length);

struct JsUndefined {
    bool operator==(const JsUndefined&) const = default;
};

// A scalar as JavaScript sees it; the string holds UTF-8 bytes.
using JsScalar = std::variant<JsUndefined, double, bool, std::string>;
// An array is the result of a one-dimensional SAFEARRAY; nullopt stands for undefined.
using JsScalarArray = std::vector<JsScalar>;
using JsVariantValue = std::variant<JsScalar, JsScalarArray>;

// One scalar of type `vt` stored at `place` (the value field of a VARIANT or an array element).
// Types outside the conversion table, and by-reference values, give undefined.
JsScalar readVariantScalar(VARTYPE vt, const void* place);

// The elements of a one-dimensional SAFEARRAY, in index order from the lower bound. nullopt
// (undefined) when the array is null, lacks an element type, has another number of dimensions,
// or an element cannot be reached.
std::optional<JsScalarArray> readSafeArray(SAFEARRAY* array);

// A VARIANT: arrays through readSafeArray (undefined as a JsScalar when it gives nullopt),
// everything else through readVariantScalar.
JsVariantValue readVariant(const VARIANT& value);

}  // namespace plantbridge
