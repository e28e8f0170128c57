/* Wine's winnt.h defines an inline function under the name of clang's builtin
 * _InterlockedCompareExchange128, which clang refuses; it is renamed away here, so that
 * InterlockedCompareExchange128 reaches the builtin as it does with the Windows SDK. */
#pragma once
#define _InterlockedCompareExchange128 wine_InterlockedCompareExchange128
#include_next <winnt.h>
#undef _InterlockedCompareExchange128
