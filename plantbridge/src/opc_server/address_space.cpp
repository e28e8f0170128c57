/*
 * Holds the items of the simulated OPC server: stored values, which writes can change, and ramps,
 * whose values follow from the time since construction. A caller resolves an item ID with find and
 * passes the resulting index to sample or write, neither of which checks it. write converts the
 * incoming VARIANT to the item's own type before it replaces anything, and sample hands out a copy
 * with quality, timestamp and version. Both hold the mutex; find goes without it because it reads
 * only the ID, type and access rights, which write leaves alone.
 */
#include "opc_server/address_space.hpp"

#include <charconv>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <string_view>
#include <utility>

#ifndef _WIN32
#include "platform/text_conversion.hpp"
#endif

namespace plantbridge::opc_server {
namespace {

constexpr std::int64_t kRampPeriodMs = 20;
// The time from 1601 to 1970 in FILETIME units of 100 ns: 11,644,473,600 s times 10,000,000.
constexpr std::int64_t kUnixEpochAsFileTime = 116444736000000000;

// VariantCopy of a value the caller only reads: the Windows declaration takes the source as a
// plain pointer although it does not change it.
HRESULT copyOf(VARIANT& out, const VARIANT& in) {
    // VariantCopy clears the destination first, so out must already be a valid VARIANT, if only an
    // empty one.
    return VariantCopy(&out, const_cast<VARIANT*>(&in));
}

bool isNameUnit(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'_' || c == u'-';
}

// Accepts names joined by single dots. nameOpen is true while the current name has at least one
// character, so a dot needs it set and the end of the text does too: "Static.I4" passes, while
// ".I4", "Static..I4" and "Static." fail.
bool isWellFormedItemId(std::u16string_view id) {
    if (id.empty()) return false;
    bool nameOpen = false;
    for (char16_t c : id) {
        if (c == u'.') {
            if (!nameOpen) return false;
            nameOpen = false;
        } else if (isNameUnit(c)) {
            nameOpen = true;
        } else {
            return false;
        }
    }
    return nameOpen;
}

// The caller owns the returned BSTR. Each byte becomes one UTF-16 unit, which is why UTF-8 beyond
// ASCII would come out garbled.
BSTR bstrOf(std::string_view utf8) {
    std::u16string wide;
    for (unsigned char c : utf8) wide.push_back(c);  // ASCII only: numbers and words
    return SysAllocString(oleText(wide.c_str()));
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// A scalar read as a number, the way an automation type conversion sees it.
HRESULT numberOf(const VARIANT& v, double& out) {
    switch (v.vt) {
        case VT_I1:
            out = v.cVal;
            return S_OK;
        case VT_UI1:
            out = v.bVal;
            return S_OK;
        case VT_I2:
            out = v.iVal;
            return S_OK;
        case VT_UI2:
            out = v.uiVal;
            return S_OK;
        case VT_I4:
        case VT_INT:
            out = v.lVal;
            return S_OK;
        case VT_UI4:
        case VT_UINT:
            out = v.ulVal;
            return S_OK;
        case VT_I8:
            // A double holds integers exactly only up to 2^53, so 9007199254740993 is read as
            // 9007199254740992. convertScalar copies a value of the right type without coming
            // through here, which keeps full 64-bit precision in that case.
            out = static_cast<double>(v.llVal);
            return S_OK;
        case VT_UI8:
            out = static_cast<double>(v.ullVal);
            return S_OK;
        case VT_R4:
            out = v.fltVal;
            return S_OK;
        case VT_R8:
            out = v.dblVal;
            return S_OK;
        case VT_DATE:
            out = v.date;
            return S_OK;
        case VT_BOOL:
            // Automation's true is -1, not 1. A true written to a VT_I4 item is therefore stored
            // as -1, and one written to a VT_UI1 item is out of range.
            out = v.boolVal != 0 ? -1.0 : 0.0;
            return S_OK;
        case VT_BSTR: {
            const std::string text = simUtf8(v.bstrVal);
            if (equalsIgnoringAsciiCase(text, "true")) {
                out = -1.0;
                return S_OK;
            }
            if (equalsIgnoringAsciiCase(text, "false")) {
                out = 0.0;
                return S_OK;
            }
            // The whole text must be a number, whatever the locale: "1e3" gives 1000, but "12abc",
            // " 5" and "+5" are refused. A number too large for a double, such as "1e999", also
            // ends as a bad type and not as a range error.
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
            if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
                return OPC_E_BADTYPE;
            }
            return S_OK;
        }
        default:
            return OPC_E_BADTYPE;
    }
}

// Rounds before it checks the range, so the limits apply to the rounded number. For a 16-bit
// target 2.5 gives 2, 3.5 gives 4 and -32768.5 still fits as -32768, while 32767.5 becomes 32768
// and is refused.
template <typename T>
HRESULT toInteger(double number, T& out) {
    const double rounded = std::nearbyint(number);  // to nearest, ties to even
    // The test is negated so that NaN, for which both comparisons are false, is refused as well;
    // casting it to an integer would be undefined.
    if (!(rounded >= static_cast<double>(std::numeric_limits<T>::lowest()) &&
          rounded <= static_cast<double>(std::numeric_limits<T>::max()))) {
        return OPC_E_RANGE;
    }
    // The upper bound of the 64-bit types rounds up to 2^63 / 2^64 as a double.
    if (rounded == std::ldexp(1.0, std::numeric_limits<T>::digits)) return OPC_E_RANGE;
    out = static_cast<T>(rounded);
    return S_OK;
}

std::string textOf(const VARIANT& v) {
    if (v.vt == VT_BSTR) return simUtf8(v.bstrVal);
    if (v.vt == VT_BOOL) return v.boolVal != 0 ? "True" : "False";
    // Ample for every case below: a 64-bit integer takes at most 20 characters and the shortest
    // exact form of a double at most 24, so to_chars cannot run out of room.
    char buffer[64];
    std::to_chars_result result{};
    switch (v.vt) {
        case VT_I1:
            result = std::to_chars(buffer, buffer + sizeof buffer, int{v.cVal});
            break;
        case VT_UI1:
            result = std::to_chars(buffer, buffer + sizeof buffer, unsigned{v.bVal});
            break;
        case VT_I2:
            result = std::to_chars(buffer, buffer + sizeof buffer, v.iVal);
            break;
        case VT_UI2:
            result = std::to_chars(buffer, buffer + sizeof buffer, v.uiVal);
            break;
        case VT_I4:
        case VT_INT:
            result = std::to_chars(buffer, buffer + sizeof buffer, v.lVal);
            break;
        case VT_UI4:
        case VT_UINT:
            result = std::to_chars(buffer, buffer + sizeof buffer, v.ulVal);
            break;
        case VT_I8:
            result = std::to_chars(buffer, buffer + sizeof buffer, v.llVal);
            break;
        case VT_UI8:
            result = std::to_chars(buffer, buffer + sizeof buffer, v.ullVal);
            break;
        case VT_R4:
            result = std::to_chars(buffer, buffer + sizeof buffer, v.fltVal);
            break;
        case VT_R8:
            result = std::to_chars(buffer, buffer + sizeof buffer, v.dblVal);
            break;
        // A date is written as its day number, not as a calendar date: 44927.25 becomes
        // "44927.25".
        case VT_DATE:
            result = std::to_chars(buffer, buffer + sizeof buffer, v.date);
            break;
        default:
            return {};
    }
    return std::string(buffer, result.ptr);
}

// One scalar converted to `target`; `out` is empty on entry and stays so on failure.
HRESULT convertScalar(const VARIANT& in, VARTYPE target, VARIANT& out) {
    // Empty and null values have no number or text to convert, and arrays and references are not
    // scalars, so they are refused even if the type would match the target.
    if (in.vt == VT_EMPTY || in.vt == VT_NULL || (in.vt & (VT_ARRAY | VT_BYREF)) != 0) {
        return OPC_E_BADTYPE;
    }
    if (in.vt == target) return copyOf(out, in);
    if (target == VT_BSTR) {
        // numberOf serves only as a test of the type here: whatever it can read, textOf can write.
        // The number itself is dropped.
        if (in.vt != VT_BOOL && FAILED([&] {
                double n;
                return numberOf(in, n);
            }())) {
            return OPC_E_BADTYPE;
        }
        out.bstrVal = bstrOf(textOf(in));
        out.vt = VT_BSTR;
        return S_OK;
    }
    // All remaining conversions go through a double, so a target type needs one rule and not one
    // for each source type.
    double number = 0;
    if (HRESULT read = numberOf(in, number); FAILED(read)) return read;
    HRESULT converted = S_OK;
    switch (target) {
        case VT_I1:
            converted = toInteger(number, out.cVal);
            break;
        case VT_UI1:
            converted = toInteger(number, out.bVal);
            break;
        case VT_I2:
            converted = toInteger(number, out.iVal);
            break;
        case VT_UI2:
            converted = toInteger(number, out.uiVal);
            break;
        case VT_I4:
            converted = toInteger(number, out.lVal);
            break;
        case VT_UI4:
            converted = toInteger(number, out.ulVal);
            break;
        case VT_I8:
            converted = toInteger(number, out.llVal);
            break;
        case VT_UI8:
            converted = toInteger(number, out.ullVal);
            break;
        case VT_R4:
            // Infinity and NaN exist as floats and pass through. Only a finite number beyond the
            // float range is refused, such as 1e39, because the cast would not be defined for it.
            if (std::isfinite(number) && std::fabs(number) > std::numeric_limits<float>::max()) {
                converted = OPC_E_RANGE;
            } else {
                out.fltVal = static_cast<float>(number);
            }
            break;
        case VT_R8:
            out.dblVal = number;
            break;
        case VT_DATE:
            if (!std::isfinite(number)) converted = OPC_E_RANGE;
            out.date = number;
            break;
        case VT_BOOL:
            // There is no rounding here, so 0.4 counts as true, and so does NaN, which compares
            // unequal to 0.
            out.boolVal = number != 0 ? VARIANT_TRUE : VARIANT_FALSE;
            break;
        default:
            converted = OPC_E_BADTYPE;
    }
    // The type is set last. After a failed conversion out is still VT_EMPTY, whatever was written
    // to the union, and clearing it releases nothing.
    if (SUCCEEDED(converted)) out.vt = target;
    return converted;
}

// A one-dimensional array converted element by element to an array of `elementType`.
HRESULT convertArray(const VARIANT& in, VARTYPE elementType, VARIANT& out) {
    if ((in.vt & VT_ARRAY) == 0 || (in.vt & VT_BYREF) != 0 || in.parray == nullptr ||
        SafeArrayGetDim(in.parray) != 1) {
        return OPC_E_BADTYPE;
    }
    VARTYPE sourceType = VT_EMPTY;
    LONG lower = 0;
    LONG upper = -1;
    if (FAILED(SafeArrayGetVartype(in.parray, &sourceType)) ||
        FAILED(SafeArrayGetLBound(in.parray, 1, &lower)) ||
        FAILED(SafeArrayGetUBound(in.parray, 1, &upper))) {
        return OPC_E_BADTYPE;
    }
    // Both bounds are inclusive: 1 to 3 holds three elements, and an empty array has an upper
    // bound one below the lower.
    const LONG count = upper >= lower ? upper - lower + 1 : 0;
    // The result starts at index 0 whatever the lower bound of the source; the loop maps source
    // index lower + i to i.
    SAFEARRAY* converted = SafeArrayCreateVector(elementType, 0, static_cast<ULONG>(count));
    if (converted == nullptr) return E_OUTOFMEMORY;
    for (LONG i = 0; i < count; ++i) {
        LONG sourceIndex = lower + i;
        // Both VARIANTs of a pass own what they hold, so strings fetched or converted for one
        // element are released before the next, on the error path too.
        OwnedVariant element;
        HRESULT hr = S_OK;
        if (sourceType == VT_VARIANT) {
            // Elements of a VARIANT array carry their own types, so one array may mix numbers and
            // text. In the other branch the type is the same for all elements and has to be set by
            // hand.
            hr = SafeArrayGetElement(in.parray, &sourceIndex, &element.get());
        } else {
            // The members of the union share one address, so llVal stands for whichever field the
            // element type uses. The type is set only after success; otherwise clearing the
            // element could free a pointer that was never stored.
            hr = SafeArrayGetElement(in.parray, &sourceIndex, &element.get().llVal);
            if (SUCCEEDED(hr)) element.get().vt = sourceType;
        }
        OwnedVariant target;
        if (SUCCEEDED(hr)) hr = convertScalar(element.get(), elementType, target.get());
        if (SUCCEEDED(hr)) {
            LONG targetIndex = i;
            // SafeArrayPutElement expects the BSTR itself for strings but the address of the value
            // for other types. It stores a copy of the string, so target keeps its own and frees
            // it.
            void* place = elementType == VT_BSTR ? static_cast<void*>(target.get().bstrVal)
                                                 : static_cast<void*>(&target.get().llVal);
            hr = SafeArrayPutElement(converted, &targetIndex, place);
        }
        if (FAILED(hr)) {
            // One bad element fails the whole array. Destroying the array also frees the strings
            // already put into it, and out has not been touched yet.
            SafeArrayDestroy(converted);
            // Range errors of single elements are folded into the bad type: 3000000000 gives
            // OPC_E_RANGE for a VT_I4 scalar but OPC_E_BADTYPE inside a VT_I4 array.
            return hr == E_OUTOFMEMORY ? hr : OPC_E_BADTYPE;
        }
    }
    out.vt = static_cast<VARTYPE>(VT_ARRAY | elementType);
    out.parray = converted;
    return S_OK;
}

// The caller has to pair vt with the union field that belongs to it, as in VT_I4 with lVal;
// nothing checks the pair, and readers go by vt alone.
template <typename Field, typename Value>
OwnedVariant scalarOf(VARTYPE vt, Field VARIANT::*field, Value value) {
    OwnedVariant v;
    v.get().vt = vt;
    v.get().*field = static_cast<Field>(value);
    return v;
}

OwnedVariant storedText(const char16_t* text) {
    OwnedVariant v;
    v.get().vt = VT_BSTR;
    v.get().bstrVal = SysAllocString(oleText(text));
    return v;
}

// Element must be the C type of elementType, LONG for VT_I4 for instance: SafeArrayPutElement
// copies as many bytes from its address as the array's element size says.
template <typename Element>
OwnedVariant storedVector(VARTYPE elementType, std::initializer_list<Element> elements) {
    OwnedVariant v;
    v.get().vt = static_cast<VARTYPE>(VT_ARRAY | elementType);
    v.get().parray = SafeArrayCreateVector(elementType, 0, static_cast<ULONG>(elements.size()));
    LONG index = 0;
    for (Element element : elements) {
        SafeArrayPutElement(v.get().parray, &index, &element);
        ++index;
    }
    return v;
}

OwnedVariant storedTexts(std::initializer_list<const char16_t*> texts) {
    OwnedVariant v;
    v.get().vt = VT_ARRAY | VT_BSTR;
    v.get().parray = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(texts.size()));
    LONG index = 0;
    for (const char16_t* text : texts) {
        BSTR element = SysAllocString(oleText(text));
        SafeArrayPutElement(v.get().parray, &index, element);
        // The array holds its own copy of the string by now, so this one would leak if it were not
        // freed.
        SysFreeString(element);
        ++index;
    }
    return v;
}

}  // namespace

std::string simUtf8(const OLECHAR* text) {
    if (text == nullptr) return {};
    // A length of -1 means the text ends at its NUL, and the size returned counts that NUL. For
    // "plant" needed is 6, and the resize below cuts the result to 5 bytes.
    const int needed = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return {};
    std::string out(static_cast<std::size_t>(needed), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), needed, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(needed) - 1);
    return out;
}

OwnedVariant::OwnedVariant(const OwnedVariant& other) {
    // Has to come before the copy, which clears its destination: value_ is uninitialised memory up
    // to here.
    VariantInit(&value_);
    copyOf(value_, other.value_);
}

OwnedVariant& OwnedVariant::operator=(const OwnedVariant& other) {
    if (this != &other) copyOf(value_, other.value_);
    return *this;
}

FILETIME fileTimeFromUnixMs(std::int64_t unixMs) {
    // One millisecond is 10,000 ticks. The 64-bit sum is then split, as FILETIME keeps its low and
    // high 32 bits in separate fields.
    const auto ticks = static_cast<std::uint64_t>(kUnixEpochAsFileTime + unixMs * 10'000);
    return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

FILETIME SimAddressSpace::now() {
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return fileTimeFromUnixMs(
        std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count());
}

// The steady clock measures the ramps' progress, so a change of the system time cannot make them
// jump or run backwards. Timestamps come from the system clock.
SimAddressSpace::SimAddressSpace() : started_(std::chrono::steady_clock::now()) {
    constexpr DWORD kReadWrite = OPC_READABLE | OPC_WRITEABLE;
    struct Stored {
        const char16_t* id;
        DWORD access;
        WORD quality;
        OwnedVariant value;
    };
    // The type of each value becomes the canonical type of its item, so changing a literal's
    // VARTYPE here changes what clients are told and what writes are converted to.
    const Stored stored[] = {
        {u"Static.I1", kReadWrite, OPC_QUALITY_GOOD, scalarOf(VT_I1, &VARIANT::cVal, -8)},
        {u"Static.I2", kReadWrite, OPC_QUALITY_GOOD, scalarOf(VT_I2, &VARIANT::iVal, -1600)},
        {u"Static.I4", kReadWrite, OPC_QUALITY_GOOD, scalarOf(VT_I4, &VARIANT::lVal, -320000)},
        {u"Static.I8", kReadWrite, OPC_QUALITY_GOOD,
         scalarOf(VT_I8, &VARIANT::llVal, -6'400'000'000)},
        {u"Static.UI1", kReadWrite, OPC_QUALITY_GOOD, scalarOf(VT_UI1, &VARIANT::bVal, 200)},
        {u"Static.UI2", kReadWrite, OPC_QUALITY_GOOD, scalarOf(VT_UI2, &VARIANT::uiVal, 60000)},
        {u"Static.UI4", kReadWrite, OPC_QUALITY_GOOD,
         scalarOf(VT_UI4, &VARIANT::ulVal, 4'000'000'000u)},
        {u"Static.UI8", kReadWrite, OPC_QUALITY_GOOD,
         scalarOf(VT_UI8, &VARIANT::ullVal, 12'000'000'000'000'000'000ull)},
        {u"Static.R4", kReadWrite, OPC_QUALITY_GOOD, scalarOf(VT_R4, &VARIANT::fltVal, 1.5)},
        {u"Static.R8", kReadWrite, OPC_QUALITY_GOOD, scalarOf(VT_R8, &VARIANT::dblVal, 3.25)},
        {u"Static.Bool", kReadWrite, OPC_QUALITY_GOOD,
         scalarOf(VT_BOOL, &VARIANT::boolVal, VARIANT_TRUE)},
        // 2023-01-01 06:00 UTC
        {u"Static.Date", kReadWrite, OPC_QUALITY_GOOD, scalarOf(VT_DATE, &VARIANT::date, 44927.25)},
        {u"Static.String", kReadWrite, OPC_QUALITY_GOOD, storedText(u"plant")},
        {u"Static.ArrayI4", kReadWrite, OPC_QUALITY_GOOD, storedVector<LONG>(VT_I4, {10, 20, 30})},
        {u"Static.ArrayR8", kReadWrite, OPC_QUALITY_GOOD, storedVector<double>(VT_R8, {0.5, 1.5})},
        {u"Static.ArrayString", kReadWrite, OPC_QUALITY_GOOD, storedTexts({u"alpha", u"beta"})},
        {u"ReadOnly.I4", OPC_READABLE, OPC_QUALITY_GOOD, scalarOf(VT_I4, &VARIANT::lVal, 42)},
        {u"ReadOnly.String", OPC_READABLE, OPC_QUALITY_GOOD, storedText(u"read only")},
        {u"WriteOnly.I4", OPC_WRITEABLE, OPC_QUALITY_GOOD, scalarOf(VT_I4, &VARIANT::lVal, 0)},
        {u"Quality.Bad", kReadWrite, OPC_QUALITY_COMM_FAILURE, scalarOf(VT_I4, &VARIANT::lVal, 0)},
        {u"Quality.Uncertain", OPC_READABLE, OPC_QUALITY_LAST_USABLE,
         scalarOf(VT_R8, &VARIANT::dblVal, 12.5)},
        // A NaN must come with a bad quality.
        {u"Quality.NaN", OPC_READABLE, OPC_QUALITY_BAD,
         scalarOf(VT_R8, &VARIANT::dblVal, std::numeric_limits<double>::quiet_NaN())},
    };
    // addStored copies the value, since this table is gone when the constructor returns.
    for (const Stored& item : stored)
        addStored(item.id, item.access, item.quality, item.value.get());
    const std::pair<const char16_t*, VARTYPE> ramps[] = {{u"Ramp.I4", VT_I4},
                                                         {u"Ramp.R8", VT_R8},
                                                         {u"Ramp.Bool", VT_BOOL},
                                                         {u"Ramp.String", VT_BSTR}};
    for (const auto& [id, type] : ramps) addRamp(id, type);
}

void SimAddressSpace::addStored(std::u16string id, DWORD access, WORD quality,
                                const VARIANT& value) {
    // value.vt includes the VT_ARRAY flag, by which write later tells arrays from scalars. Stored
    // items start at version 1, the same number a ramp reports during its step 0.
    Item item{std::move(id), value.vt, access, Kind::Stored, quality, {}, now(), 1};
    copyOf(item.value.get(), value);
    items_.push_back(std::move(item));
}

// For a ramp the changed field keeps the start time and is never updated; sample derives the
// timestamp of each step from it. The stored value stays empty.
void SimAddressSpace::addRamp(std::u16string id, VARTYPE type) {
    items_.push_back(
        Item{std::move(id), type, OPC_READABLE, Kind::Ramp, OPC_QUALITY_GOOD, {}, now(), 0});
}

std::uint64_t SimAddressSpace::rampStep() const {
    const auto elapsed = std::chrono::steady_clock::now() - started_;
    // The division drops the started part of a step: 1234 ms after construction the step is 61.
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / kRampPeriodMs);
}

HRESULT SimAddressSpace::find(const std::u16string& itemId, std::size_t& index,
                              VARTYPE& canonicalType, DWORD& accessRights) const {
    // Malformed IDs are told apart from unknown ones before the search: "Static..I4" is invalid,
    // "Static.Other" merely unknown. The search is case-sensitive, and the output parameters are
    // set only on success.
    if (!isWellFormedItemId(itemId)) return OPC_E_INVALIDITEMID;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].id == itemId) {
            index = i;
            canonicalType = items_[i].type;
            accessRights = items_[i].access;
            return S_OK;
        }
    }
    return OPC_E_UNKNOWNITEMID;
}

// Does not look at the access rights, so a caller that must refuse reads of a write-only item has
// to use those that find returned.
void SimAddressSpace::sample(std::size_t index, SimSample& out) const {
    std::lock_guard lock(mutex_);
    const Item& item = items_[index];
    out.quality = item.quality;
    VARIANT& value = out.value.get();
    // out may be reused from an earlier sample. The ramp branch assigns the union directly, which
    // would leak an earlier string.
    VariantClear(&value);
    if (item.kind == Kind::Stored) {
        copyOf(value, item.value.get());
        out.timestamp = item.changed;
        out.version = item.version;
        return;
    }
    const std::uint64_t step = rampStep();
    value.vt = item.type;
    switch (item.type) {
        case VT_I4:
            // The mask keeps the value from turning negative: after 2147483647 it starts again at
            // 0, which takes 2^31 steps or about 497 days.
            value.lVal = static_cast<LONG>(step & 0x7FFFFFFF);
            break;
        case VT_R8:
            // Step 61 reads as 30.5 here, as true for VT_BOOL because it is odd, and as "step 61"
            // in the text case.
            value.dblVal = static_cast<double>(step) * 0.5;
            break;
        case VT_BOOL:
            value.boolVal = (step & 1) != 0 ? VARIANT_TRUE : VARIANT_FALSE;
            break;
        default:
            value.bstrVal = bstrOf("step " + std::to_string(step));
            break;
    }
    const FILETIME start = item.changed;
    const std::uint64_t startTicks =
        (static_cast<std::uint64_t>(start.dwHighDateTime) << 32) | start.dwLowDateTime;
    // The time at which the step began, not the time of the call, so all samples within one step
    // agree. Step 61 lies 1220 ms, or 12,200,000 ticks, after the start.
    const std::uint64_t ticks = startTicks + step * kRampPeriodMs * 10'000;
    out.timestamp =
        FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
    // Changes exactly when the step does, so comparing versions tells whether the value has moved
    // on.
    out.version = step + 1;
}

HRESULT SimAddressSpace::write(std::size_t index, const VARIANT& value) {
    std::lock_guard lock(mutex_);
    Item& item = items_[index];
    // Rights come before conversion, so a read-only item answers OPC_E_BADRIGHTS even to a value
    // that could not be converted. Ramps are refused here too.
    if ((item.access & OPC_WRITEABLE) == 0) return OPC_E_BADRIGHTS;
    OwnedVariant converted;
    // The mask strips VT_ARRAY and leaves the element type. A scalar written to an array item
    // fails, and so does an array written to a scalar item.
    const HRESULT hr = (item.type & VT_ARRAY) != 0
                           ? convertArray(value, item.type & VT_TYPEMASK, converted.get())
                           : convertScalar(value, item.type, converted.get());
    if (FAILED(hr)) return hr;
    // Reached only after a complete conversion, so a failed write leaves value, quality, timestamp
    // and version as they were.
    item.value = converted;
    // A successful write makes any item good, including one that started with a communication
    // failure.
    item.quality = OPC_QUALITY_GOOD;
    item.changed = now();
    // Counts writes and not differences: writing the same value again also raises the version.
    ++item.version;
    return S_OK;
}

}  // namespace plantbridge::opc_server
