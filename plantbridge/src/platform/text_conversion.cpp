// UTF-8 <-> UTF-16 for the code pages of the stand-in platform. Ill-formed input becomes U+FFFD
// per maximal ill-formed subsequence, unless the caller asks for failure instead.
#include "platform/text_conversion.hpp"

#include <atomic>
#include <climits>
#include <cstddef>

namespace {

using plantbridge::platform::kLatin1CodePage;

constexpr char32_t kReplacement = 0xFFFD;

// Atomic because a test may switch it while other threads convert. It holds either CP_UTF8 or
// kLatin1CodePage, as the setter maps everything else to CP_UTF8.
std::atomic<UINT> ansiCodePage{CP_UTF8};

bool isAnsiCodePage(UINT codePage) {
    return codePage == CP_ACP || codePage == CP_THREAD_ACP;
}

// Latin-1 is reached only through the ANSI aliases while the setting selects it. CP_UTF8 passed
// explicitly is UTF-8 whatever the setting.
bool isLatin1CodePage(UINT codePage) {
    return isAnsiCodePage(codePage) && ansiCodePage.load() == kLatin1CodePage;
}

bool isUtf8CodePage(UINT codePage) {
    return codePage == CP_UTF8 || (isAnsiCodePage(codePage) && ansiCodePage.load() == CP_UTF8);
}

// Counts or writes UTF-16 units; `written` keeps counting past `capacity` so the caller can tell
// a short buffer.
struct Utf16Output {
    LPWSTR out;
    int capacity;
    // Wider than int so that a result too long for the return type is still counted correctly and
    // can be rejected at the end.
    long long written = 0;

    void put(char32_t cp) {
        if (cp >= 0x10000) {
            // The 20 bits left after the subtraction are split into two halves: U+1F600 leaves
            // 0xF600, which gives 0xD83D and 0xDE00.
            cp -= 0x10000;
            unit(static_cast<char16_t>(0xD800 + (cp >> 10)));
            unit(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            unit(static_cast<char16_t>(cp));
        }
    }
    void unit(char16_t u) {
        // A null `out` only counts, which is how the sizing call works. When the buffer is short,
        // the units that fit are still written.
        if (out != nullptr && written < capacity) out[written] = u;
        ++written;
    }
};

struct Utf8Output {
    LPSTR out;
    int capacity;
    long long written = 0;

    // The lead byte carries the top bits and each following byte six more: U+00E9 becomes C3 A9,
    // and U+20AC becomes E2 82 AC.
    void put(char32_t cp) {
        if (cp < 0x80) {
            byte(cp);
        } else if (cp < 0x800) {
            byte(0xC0 | (cp >> 6));
            byte(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            byte(0xE0 | (cp >> 12));
            byte(0x80 | ((cp >> 6) & 0x3F));
            byte(0x80 | (cp & 0x3F));
        } else {
            byte(0xF0 | (cp >> 18));
            byte(0x80 | ((cp >> 12) & 0x3F));
            byte(0x80 | ((cp >> 6) & 0x3F));
            byte(0x80 | (cp & 0x3F));
        }
    }
    void byte(char32_t b) {
        if (out != nullptr && written < capacity) out[written] = static_cast<char>(b);
        ++written;
    }
};

bool inRange(unsigned char b, unsigned char low, unsigned char high) {
    return b >= low && b <= high;
}

// Decodes `length` bytes; false when `strict` and the input is ill-formed.
bool decodeUtf8(const unsigned char* in, std::size_t length, bool strict, Utf16Output& output) {
    std::size_t i = 0;
    while (i < length) {
        const unsigned char lead = in[i++];
        if (lead < 0x80) {
            output.put(lead);
            continue;
        }
        int continuations = 0;
        // Bounds for the next continuation byte. Some lead bytes narrow them for the first one
        // only, which rules out bad sequences without checking the finished code point.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        char32_t cp = 0;
        if (inRange(lead, 0xC2, 0xDF)) {
            continuations = 1;
            cp = lead & 0x1F;
        } else if (inRange(lead, 0xE0, 0xEF)) {
            continuations = 2;
            cp = lead & 0x0F;
            // A smaller second byte would encode a value below U+0800, which has a shorter form.
            // The 0x90 limit after 0xF0 does the same for values below U+10000.
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;  // no encoded surrogates
        } else if (inRange(lead, 0xF0, 0xF4)) {
            continuations = 3;
            cp = lead & 0x07;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
        } else {
            // Reached by stray continuation bytes, by C0 and C1, which could only start overlong
            // forms, and by F5 and above.
            if (strict) return false;
            output.put(kReplacement);
            continue;
        }
        bool complete = true;
        for (int k = 0; k < continuations; ++k) {
            // The offending byte is not consumed, so it is decoded again as a possible lead: E2 82
            // 41 gives one U+FFFD and then 'A'. Input that ends inside a sequence also gives a
            // single U+FFFD.
            if (i >= length || !inRange(in[i], low, high)) {
                complete = false;
                break;
            }
            cp = (cp << 6) | (in[i++] & 0x3F);
            low = 0x80;
            high = 0xBF;
        }
        if (!complete) {
            if (strict) return false;
            output.put(kReplacement);
            continue;
        }
        output.put(cp);
    }
    return true;
}

bool decodeUtf16(const char16_t* in, std::size_t length, bool strict, Utf8Output& output) {
    std::size_t i = 0;
    while (i < length) {
        const char16_t unit = in[i++];
        if (unit >= 0xD800 && unit <= 0xDBFF && i < length && in[i] >= 0xDC00 && in[i] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. Reading the low half here
            // advances `i` past the pair.
            output.put(0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{in[i++]} - 0xDC00));
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            // A surrogate without its partner. Only this unit is consumed, so D83D 0041 becomes
            // U+FFFD followed by 'A'.
            if (strict) return false;
            output.put(kReplacement);
        } else {
            output.put(unit);
        }
    }
    return true;
}

void decodeLatin1(const unsigned char* in, std::size_t length, Utf16Output& output) {
    // Each byte value is its own code point, so decoding cannot fail and MB_ERR_INVALID_CHARS has
    // no effect.
    for (std::size_t i = 0; i < length; ++i) output.unit(in[i]);
}

// Characters beyond U+00FF have no byte: '?', as Windows writes for a character its code page
// lacks.
void encodeLatin1(const char16_t* in, std::size_t length, Utf8Output& output) {
    for (std::size_t i = 0; i < length; ++i) output.byte(in[i] <= 0xFF ? in[i] : u'?');
}

template <typename Unit>
std::size_t lengthWithTerminator(const Unit* text) {
    std::size_t n = 0;
    while (text[n] != 0) ++n;
    // The terminator counts as input, so a length of -1 yields a terminated result: "AB" converts
    // 3 units. With an explicit length nothing is appended.
    return n + 1;
}

}  // namespace

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCCH lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar) {
    const bool latin1 = isLatin1CodePage(CodePage);
    // An unsupported code page or flag fails with 0, as do the argument errors below.
    if (!(latin1 || isUtf8CodePage(CodePage)) || (dwFlags & ~DWORD{MB_ERR_INVALID_CHARS}) != 0) {
        return 0;
    }
    if (lpMultiByteStr == nullptr || cbMultiByte == 0 || cbMultiByte < -1) return 0;
    if (cchWideChar < 0 || (cchWideChar > 0 && lpWideCharStr == nullptr)) return 0;
    const std::size_t length = cbMultiByte == -1 ? lengthWithTerminator(lpMultiByteStr)
                                                 : static_cast<std::size_t>(cbMultiByte);
    // A size of 0 asks for the required length, so the pointer is dropped and nothing is written
    // even if one was passed.
    Utf16Output output{cchWideChar == 0 ? nullptr : lpWideCharStr, cchWideChar};
    const bool strict = (dwFlags & MB_ERR_INVALID_CHARS) != 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(lpMultiByteStr);
    if (latin1) {
        decodeLatin1(bytes, length, output);
    } else if (!decodeUtf8(bytes, length, strict, output)) {
        return 0;
    }
    if (output.written > INT_MAX) return 0;
    // A short buffer is a failure, not a truncated success, although its units have been
    // overwritten by then.
    if (cchWideChar != 0 && output.written > cchWideChar) return 0;
    return static_cast<int>(output.written);
}

int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCCH lpDefaultChar,
                        LPBOOL lpUsedDefaultChar) {
    const bool latin1 = isLatin1CodePage(CodePage);
    if (!(latin1 || isUtf8CodePage(CodePage)) || (dwFlags & ~DWORD{WC_ERR_INVALID_CHARS}) != 0) {
        return 0;
    }
    // Substitution requests are refused for each code page, so the '?' that encodeLatin1 writes is
    // not reported to the caller.
    if (lpDefaultChar != nullptr || lpUsedDefaultChar != nullptr) return 0;
    if (lpWideCharStr == nullptr || cchWideChar == 0 || cchWideChar < -1) return 0;
    if (cbMultiByte < 0 || (cbMultiByte > 0 && lpMultiByteStr == nullptr)) return 0;
    const std::size_t length = cchWideChar == -1 ? lengthWithTerminator(lpWideCharStr)
                                                 : static_cast<std::size_t>(cchWideChar);
    Utf8Output output{cbMultiByte == 0 ? nullptr : lpMultiByteStr, cbMultiByte};
    const bool strict = (dwFlags & WC_ERR_INVALID_CHARS) != 0;
    if (latin1) {
        encodeLatin1(lpWideCharStr, length, output);
    } else if (!decodeUtf16(lpWideCharStr, length, strict, output)) {
        return 0;
    }
    // A UTF-16 unit can take three bytes, so an input whose length fits an int may need more bytes
    // than an int can report.
    if (output.written > INT_MAX) return 0;
    if (cbMultiByte != 0 && output.written > cbMultiByte) return 0;
    return static_cast<int>(output.written);
}

namespace plantbridge::platform {

void setAnsiCodePageForTesting(UINT codePage) {
    // Any value other than kLatin1CodePage restores the UTF-8 default, so a test can undo its
    // change by passing CP_UTF8.
    ansiCodePage.store(codePage == kLatin1CodePage ? kLatin1CodePage : CP_UTF8);
}

}  // namespace plantbridge::platform
