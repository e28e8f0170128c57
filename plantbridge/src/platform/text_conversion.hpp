// Text conversion between multibyte text and UTF-16 for hosts without Windows. The ANSI code page
// of this host is UTF-8: CP_ACP, CP_THREAD_ACP and CP_UTF8 all convert UTF-8, unless a test
// makes the ANSI code page a single-byte one, as on most Windows hosts.
#pragma once

#ifdef _WIN32
#error "text_conversion.hpp stands in for <windows.h>; include com_platform.hpp instead"
#endif

#include "platform/com_base.hpp"

enum : UINT {
    CP_ACP = 0,
    CP_THREAD_ACP = 3,
    CP_UTF8 = 65001,
};

enum : DWORD {
    MB_ERR_INVALID_CHARS = 0x8,
    WC_ERR_INVALID_CHARS = 0x80,
};

// Both return the number of units written (or, with a zero output size, needed), counting the
// terminator when the input length is -1 (input up to its first zero unit, terminator included).
// 0 means failure: an unknown code page, an input length of 0, a short output buffer, or, with
// the ERR_INVALID_CHARS flag, an ill-formed input; without the flag, ill-formed input becomes
// U+FFFD.
int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCCH lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar);
// lpDefaultChar and lpUsedDefaultChar must be null for UTF-8, as on Windows.
int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCCH lpDefaultChar,
                        LPBOOL lpUsedDefaultChar);

namespace plantbridge::platform {

// The single-byte ANSI code page that a test may choose: ISO 8859-1, each byte one character
// U+0000 to U+00FF; other characters become '?'.
inline constexpr UINT kLatin1CodePage = 28591;

// What CP_ACP and CP_THREAD_ACP stand for from now on, in every thread: CP_UTF8 (the default)
// or kLatin1CodePage. Tests only.
void setAnsiCodePageForTesting(UINT codePage);

}  // namespace plantbridge::platform
