// The registry text form of GUIDs, {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, and CLSIDFromString,
// which also takes a registered ProgID.
#include <cstring>

#include "platform/class_registry.hpp"
#include "platform/com_base.hpp"
#include "platform/platform_faults.hpp"

namespace {

// Converts GUIDs to and from their fixed 38-unit text. Parsing checks length and punctuation
// before it reads any hex field, and formatting writes the same positions in upper case, so the
// two share one layout that must change together. CLSIDFromString tries the parser first and falls
// back to the class registry; StringFromCLSID and StringFromGUID2 differ only in who supplies the
// buffer.
constexpr int kGuidTextLength = 38;  // without the terminator

int hexDigitValue(OLECHAR c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Reads `digits` hex digits at `text`; false on any other unit.
bool readHex(const OLECHAR* text, int digits, std::uint32_t& value) {
    value = 0;
    for (int i = 0; i < digits; ++i) {
        const int digit = hexDigitValue(text[i]);
        if (digit < 0) return false;
        // Each digit shifts the earlier ones up by 4 bits: "1E" gives 1, then 0x1E. At most 8
        // digits fit in the 32-bit value.
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    return true;
}

// On failure `guid` may already hold some fields, so callers pass a scratch object and use it only
// after true.
bool parseGuidText(const OLECHAR* text, GUID& guid) {
    for (int i = 0; i < kGuidTextLength; ++i) {
        if (text[i] == 0) return false;  // never read past the terminator of a short text
    }
    // The loop above proved units 0 to 37 are non-zero, so index 38 is readable; it must be the
    // terminator, which rejects longer text.
    if (text[kGuidTextLength] != 0 || text[0] != u'{' || text[37] != u'}') return false;
    if (text[9] != u'-' || text[14] != u'-' || text[19] != u'-' || text[24] != u'-') return false;
    std::uint32_t value = 0;
    if (!readHex(text + 1, 8, value)) return false;
    guid.Data1 = value;
    if (!readHex(text + 10, 4, value)) return false;
    guid.Data2 = static_cast<std::uint16_t>(value);
    if (!readHex(text + 15, 4, value)) return false;
    guid.Data3 = static_cast<std::uint16_t>(value);
    // Start of each Data4 byte in the text. The step from 22 to 25 skips the dash at 24; the
    // others are 2 apart.
    static constexpr int kByteOffsets[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!readHex(text + kByteOffsets[i], 2, value)) return false;
        guid.Data4[i] = static_cast<std::uint8_t>(value);
    }
    return true;
}

void writeHex(OLECHAR* out, std::uint32_t value, int digits) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    // Fills from the right, lowest nibble first, so leading zeros appear by themselves: 0x11E in 4
    // digits becomes 011E.
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = kDigits[value & 0xF];
        value >>= 4;
    }
}

void formatGuidText(REFGUID guid, OLECHAR* out) {
    out[0] = u'{';
    writeHex(out + 1, guid.Data1, 8);
    out[9] = u'-';
    writeHex(out + 10, guid.Data2, 4);
    out[14] = u'-';
    writeHex(out + 15, guid.Data3, 4);
    out[19] = u'-';
    writeHex(out + 20, guid.Data4[0], 2);
    writeHex(out + 22, guid.Data4[1], 2);
    out[24] = u'-';
    // Bytes 2 to 7 follow the last dash: byte 2 lands at 25 and byte 7 at 35, ending just before
    // the brace.
    for (int i = 2; i < 8; ++i) writeHex(out + 25 + 2 * (i - 2), guid.Data4[i], 2);
    out[37] = u'}';
    out[38] = 0;
}

}  // namespace

using plantbridge::platform::imposedFailure;
using plantbridge::platform::PlatformCall;

HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
    if (HRESULT fault = imposedFailure(PlatformCall::CLSIDFromString); FAILED(fault)) return fault;
    if (pclsid == nullptr) return E_INVALIDARG;
    if (lpsz == nullptr) {
        *pclsid = GUID_NULL;
        return S_OK;
    }
    // Parsed into a local, so a half-read GUID never reaches the caller.
    GUID parsed{};
    // Text that is not the registry form is taken for a ProgID and looked up, as Windows does;
    // only a name that no class has is refused.
    if (!parseGuidText(lpsz, parsed) && !plantbridge::platform::findClassOfProgId(lpsz, parsed)) {
        *pclsid = GUID_NULL;
        return CO_E_CLASSSTRING;
    }
    *pclsid = parsed;
    return S_OK;
}

int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
    // The size is checked before anything is written, so a short buffer stays untouched.
    if (lpsz == nullptr || cchMax < kGuidTextLength + 1) return 0;
    formatGuidText(rguid, lpsz);
    return kGuidTextLength + 1;
}

HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz) {
    if (HRESULT fault = imposedFailure(PlatformCall::StringFromCLSID); FAILED(fault)) return fault;
    if (lplpsz == nullptr) return E_INVALIDARG;
    // 39 units of 2 bytes, 78 in all. The caller releases them with CoTaskMemFree; when memory
    // runs out it finds null in its pointer.
    auto* text = static_cast<LPOLESTR>(CoTaskMemAlloc((kGuidTextLength + 1) * sizeof(OLECHAR)));
    *lplpsz = text;
    if (text == nullptr) return E_OUTOFMEMORY;
    formatGuidText(rclsid, text);
    return S_OK;
}
