/* Locale-taking classifiers of the universal C runtime that libc++ uses and Wine's ctype.h
 * lacks. */
#pragma once
#include_next <ctype.h>

#ifdef __cplusplus
extern "C" {
#endif

_ACRTIMP int __cdecl _islower_l(int, _locale_t);
_ACRTIMP int __cdecl _isupper_l(int, _locale_t);

#ifdef __cplusplus
}
#endif
