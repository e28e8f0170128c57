/* Declarations of the universal C runtime that libc++'s locale support takes and Wine's
 * stdlib.h lacks. */
#pragma once
#include_next <stdlib.h>

#ifndef MB_CUR_MAX
#define MB_CUR_MAX ___mb_cur_max_func()
#endif

#ifdef __cplusplus
extern "C" {
#endif
_ACRTIMP double __cdecl _strtod_l(const char*, char**, _locale_t);
_ACRTIMP float __cdecl _strtof_l(const char*, char**, _locale_t);
#ifdef __cplusplus
}
#endif
