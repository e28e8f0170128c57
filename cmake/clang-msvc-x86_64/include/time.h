/* struct timespec as the universal C runtime defines it; Wine's time.h lacks it, and libc++
 * takes it for its sleep and wait durations. */
#pragma once
#include_next <time.h>

#ifndef _TIMESPEC_DEFINED
#define _TIMESPEC_DEFINED
struct timespec {
    time_t tv_sec;
    long tv_nsec;
};
#endif
