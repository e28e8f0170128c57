/*
 * Converts VARIANT, SAFEARRAY, FILETIME and OLE date data into plain C++ values, and text between
 * BSTR and UTF-8. readVariant picks the path: a reference gives undefined, an array goes to
 * readSafeArray, and the rest goes to readVariantScalar, which readSafeArray also calls for its
 * elements. Failures come back as undefined, nullopt, an empty string or a null BSTR, not as an
 * error code.
 */
#include "node_module/core/variant_conversion.hpp"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace plantbridge {
namespace {

// 134774 days of 86400 seconds.
constexpr double kSecondsFrom1601To1970 = 11644473600.0;
constexpr double kFileTimeTicksPerSecond = 10000000.0;
constexpr double kOleDateOf1970 = 25569.0;  // days from 1899-12-30 to 1970-01-01
constexpr double kMillisecondsPerDay = 86400000.0;

// Copies the bytes out, so the place need not be aligned for T or hold an object of exactly that
// type.
template <typename T>
T load(const void* place) {
    T value;
    std::memcpy(&value, place, sizeof value);
    return value;
}

}  // namespace

double fileTimeToUnixMs(const FILETIME& fileTime) {
    // The high half is widened first, since shifting a 32-bit value by 32 is undefined.
    const std::uint64_t bits =
        (std::uint64_t{fileTime.dwHighDateTime} << 32) | std::uint64_t{fileTime.dwLowDateTime};
    const auto ticks = static_cast<std::int64_t>(bits);
    // 116444736000000000 ticks are 11644473600 seconds, which gives 0; 0 ticks give
    // -11644473600000.
    return (static_cast<double>(ticks) / kFileTimeTicksPerSecond - kSecondsFrom1601To1970) * 1000.0;
}

double oleDateToUnixMs(DATE date) {
    // Truncation in floating point: the same whole milliseconds as through a 64-bit integer, with
    // the sign kept for dates before 1970 and no undefined conversion for dates beyond its range.
    // Adding 0.0 turns the -0 of a date just before 1970 into 0.
    return std::trunc((date - kOleDateOf1970) * kMillisecondsPerDay) + 0.0;
}

std::string bstrToUtf8(BSTR text) {
    // Converted with explicit lengths: no terminator is written or counted.
    const UINT units = SysStringLen(text);
    // The conversion takes its length as an int, so a longer text is refused rather than cut by
    // the cast.
    if (text == nullptr || units == 0 || units > INT_MAX) return {};
    const int length = static_cast<int>(units);
    // This call has no buffer and only returns the byte count; the second one fills a string of
    // that size.
    const int needed = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return {};
    std::string bytes(static_cast<std::size_t>(needed), '\0');
    const int written =
        WideCharToMultiByte(CP_UTF8, 0, text, length, bytes.data(), needed, nullptr, nullptr);
    if (written <= 0) return {};
    bytes.resize(static_cast<std::size_t>(written));
    return bytes;
}

BSTR utf8ToBstr(const char* text, std::size_t length) {
    if (text == nullptr || length > INT_MAX) return nullptr;
    static constexpr OLECHAR kEmpty[1] = {0};
    // MultiByteToWideChar fails on a length of 0, so empty text gets its own empty BSTR here,
    // distinct from the null of a failed conversion.
    if (length == 0) return SysAllocStringLen(kEmpty, 0);
    const int bytes = static_cast<int>(length);
    const int needed = MultiByteToWideChar(CP_UTF8, 0, text, bytes, nullptr, 0);
    if (needed <= 0) return nullptr;
    std::vector<WCHAR> wide(static_cast<std::size_t>(needed));
    if (MultiByteToWideChar(CP_UTF8, 0, text, bytes, wide.data(), needed) != needed) {
        return nullptr;
    }
    // Copies the units into a new BSTR that the caller must free; null when memory runs out.
    return SysAllocStringLen(wide.data(), static_cast<UINT>(needed));
}

JsScalar readVariantScalar(VARTYPE vt, const void* place) {
    if (place == nullptr) return JsUndefined{};
    switch (vt) {
        case VT_I1:
            return static_cast<double>(load<std::int8_t>(place));
        case VT_UI1:
            return static_cast<double>(load<std::uint8_t>(place));
        case VT_I2:
            return static_cast<double>(load<std::int16_t>(place));
        case VT_UI2:
            return static_cast<double>(load<std::uint16_t>(place));
        case VT_I4:
        case VT_INT:
            return static_cast<double>(load<std::int32_t>(place));
        case VT_UI4:
        case VT_UINT:
            return static_cast<double>(load<std::uint32_t>(place));
        case VT_I8:
            // Whole numbers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
            return static_cast<double>(load<std::int64_t>(place));
        case VT_UI8:
            return static_cast<double>(load<std::uint64_t>(place));
        case VT_R4:
            return static_cast<double>(load<float>(place));
        case VT_R8:
            return load<double>(place);
        case VT_DATE:
            return oleDateToUnixMs(load<DATE>(place));
        case VT_BSTR:
            return bstrToUtf8(load<BSTR>(place));
        case VT_BOOL:
            return load<std::int16_t>(place) != 0;
        default:
            return JsUndefined{};
    }
}

std::optional<JsScalarArray> readSafeArray(SAFEARRAY* array) {
    VARTYPE elementType = VT_EMPTY;
    if (FAILED(SafeArrayGetVartype(array, &elementType))) return std::nullopt;
    if (SafeArrayGetDim(array) != 1) return std::nullopt;
    LONG lower = 0;
    LONG upper = 0;
    if (FAILED(SafeArrayGetLBound(array, 1, &lower)) ||
        FAILED(SafeArrayGetUBound(array, 1, &upper))) {
        return std::nullopt;
    }
    // The lock keeps the data in place while element pointers are in use; both returns below undo
    // it.
    if (FAILED(SafeArrayLock(array))) return std::nullopt;
    // Computed in 64 bits so that extreme bounds cannot overflow. Bounds 3 to 5 give 3 elements;
    // an upper bound one below the lower gives 0 and so an empty array.
    const std::int64_t length = std::int64_t{upper} - std::int64_t{lower} + 1;
    JsScalarArray elements;
    for (std::int64_t j = 0; j < length; ++j) {
        LONG index = static_cast<LONG>(lower + j);
        void* place = nullptr;
        if (FAILED(SafeArrayPtrOfIndex(array, &index, &place))) {
            SafeArrayUnlock(array);
            return std::nullopt;
        }
        // For strings the place holds the BSTR pointer itself, which is what readVariantScalar
        // loads.
        elements.push_back(readVariantScalar(elementType, place));
    }
    SafeArrayUnlock(array);
    return elements;
}

JsVariantValue readVariant(const VARIANT& value) {
    JsVariantValue result{std::in_place_index<0>, JsUndefined{}};
    // A by-reference array holds a SAFEARRAY**, not an array: like every reference, undefined.
    if ((value.vt & VT_BYREF) != 0) return result;
    if ((value.vt & VT_ARRAY) != 0) {
        if (auto elements = readSafeArray(value.parray)) {
            result.emplace<JsScalarArray>(std::move(*elements));
        }
        return result;
    }
    // The value members read by the conversion table share one address, so this one serves
    // whichever of those types vt names.
    std::get<JsScalar>(result) = readVariantScalar(value.vt, &value.llVal);
    return result;
}

}  // namespace plantbridge
