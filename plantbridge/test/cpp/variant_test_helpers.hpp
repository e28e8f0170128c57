// Small builders for the C++ tests of the OLE Automation layer and the conversions.
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com_platform.hpp"

namespace plantbridge::testing {

// The host's ANSI code page while the scope lives: text from JavaScript is UTF-8 whatever it is,
// so conversions must come out the same under a single-byte one.
// Windows keeps its ANSI code page for the process's life: there the cases run under the host's.
class AnsiCodePageScope {
  public:
#ifdef _WIN32
    explicit AnsiCodePageScope(UINT) {}
#else
    explicit AnsiCodePageScope(UINT codePage) {
        platform::setAnsiCodePageForTesting(codePage);
    }
    ~AnsiCodePageScope() {
        platform::setAnsiCodePageForTesting(CP_UTF8);
    }
#endif
    AnsiCodePageScope(const AnsiCodePageScope&) = delete;
    AnsiCodePageScope& operator=(const AnsiCodePageScope&) = delete;
};

#ifdef _WIN32
inline constexpr UINT kAnsiCodePages[] = {CP_ACP};
#else
inline constexpr UINT kAnsiCodePages[] = {CP_UTF8, platform::kLatin1CodePage};
#endif

// "FF 00 7f" -> bytes; spaces are ignored.
inline std::vector<std::uint8_t> hexBytes(std::string_view hex) {
    std::vector<std::uint8_t> bytes;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw std::invalid_argument("bad hex digit");
    };
    int high = -1;
    for (char c : hex) {
        if (c == ' ') continue;
        if (high < 0) {
            high = nibble(c);
        } else {
            bytes.push_back(static_cast<std::uint8_t>(high << 4 | nibble(c)));
            high = -1;
        }
    }
    if (high >= 0) throw std::invalid_argument("odd number of hex digits");
    return bytes;
}

// A VARIANT that clears itself.
struct ScopedVariant {
    VARIANT v;
    ScopedVariant() { VariantInit(&v); }
    ~ScopedVariant() { VariantClear(&v); }
    ScopedVariant(const ScopedVariant&) = delete;
    ScopedVariant& operator=(const ScopedVariant&) = delete;
};

// UTF-16 between the tests' char16_t text and OLE text, which Windows spells in wchar_t.
inline const OLECHAR* ole(const char16_t* text) {
    return reinterpret_cast<const OLECHAR*>(text);
}
inline std::u16string u16(const OLECHAR* text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text));
}
inline std::u16string u16(const OLECHAR* text, UINT length) {
    return std::u16string(reinterpret_cast<const char16_t*>(text), length);
}

inline void setBstr(VARIANT& v, std::u16string_view text) {
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocStringLen(ole(text.data()), static_cast<UINT>(text.size()));
}

inline void setR8(VARIANT& v, double value) {
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = value;
}

// A one-dimensional VT_I4 array with the given lower bound.
inline SAFEARRAY* makeI4Vector(LONG lowerBound, const std::vector<std::int32_t>& values) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_I4, lowerBound, static_cast<ULONG>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i) {
        LONG index = lowerBound + static_cast<LONG>(i);
        auto value = values[i];
        SafeArrayPutElement(array, &index, &value);
    }
    return array;
}

inline SAFEARRAY* makeBstrVector(const std::vector<std::u16string>& values) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i) {
        LONG index = static_cast<LONG>(i);
        BSTR text = SysAllocStringLen(ole(values[i].data()), static_cast<UINT>(values[i].size()));
        SafeArrayPutElement(array, &index, text);
        SysFreeString(text);
    }
    return array;
}

inline FILETIME fileTimeOf(std::int64_t ticks) {
    const auto bits = static_cast<std::uint64_t>(ticks);
    return FILETIME{static_cast<DWORD>(bits & 0xFFFFFFFFu), static_cast<DWORD>(bits >> 32)};
}

}  // namespace plantbridge::testing
