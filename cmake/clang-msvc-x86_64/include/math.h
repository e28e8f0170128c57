/* Wine's MSVC-style math.h without the long double functions that libc++ forwards to. On x64
 * Windows long double is double, so each one is the double function, as the MSVC headers
 * define them. */
#pragma once
#include_next <math.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Exported by the universal C runtime but not declared by Wine. */
_ACRTIMP double __cdecl erfc(double);
_ACRTIMP float __cdecl erfcf(float);
_ACRTIMP double __cdecl fma(double, double, double);
_ACRTIMP float __cdecl nexttowardf(float, long double);

/* Pasting l onto the name makes PB_LONG_DOUBLE_1(acos) define acosl(x) as acos((double)x). The
   cast selects the double function where C++ overloads the name, and static inline lets every
   translation unit keep its own copy without clashing at link time. */
#define PB_LONG_DOUBLE_1(name) \
    static inline long double name##l(long double x) { return name((double)x); }
#define PB_LONG_DOUBLE_2(name) \
    static inline long double name##l(long double x, long double y) { \
        return name((double)x, (double)y); \
    }

/* A name must be declared before its line here: erfc relies on the declaration above. */
PB_LONG_DOUBLE_1(acos)
PB_LONG_DOUBLE_1(acosh)
PB_LONG_DOUBLE_1(asin)
PB_LONG_DOUBLE_1(asinh)
PB_LONG_DOUBLE_1(atan)
PB_LONG_DOUBLE_1(atanh)
PB_LONG_DOUBLE_1(cbrt)
PB_LONG_DOUBLE_1(ceil)
PB_LONG_DOUBLE_1(cos)
PB_LONG_DOUBLE_1(cosh)
PB_LONG_DOUBLE_1(erf)
PB_LONG_DOUBLE_1(erfc)
PB_LONG_DOUBLE_1(exp)
PB_LONG_DOUBLE_1(exp2)
PB_LONG_DOUBLE_1(expm1)
PB_LONG_DOUBLE_1(fabs)
PB_LONG_DOUBLE_1(floor)
PB_LONG_DOUBLE_1(lgamma)
PB_LONG_DOUBLE_1(log)
PB_LONG_DOUBLE_1(log10)
PB_LONG_DOUBLE_1(log1p)
PB_LONG_DOUBLE_1(log2)
PB_LONG_DOUBLE_1(logb)
PB_LONG_DOUBLE_1(nearbyint)
PB_LONG_DOUBLE_1(rint)
PB_LONG_DOUBLE_1(round)
PB_LONG_DOUBLE_1(sin)
PB_LONG_DOUBLE_1(sinh)
PB_LONG_DOUBLE_1(sqrt)
PB_LONG_DOUBLE_1(tan)
PB_LONG_DOUBLE_1(tanh)
PB_LONG_DOUBLE_1(tgamma)
PB_LONG_DOUBLE_1(trunc)
PB_LONG_DOUBLE_2(atan2)
PB_LONG_DOUBLE_2(copysign)
PB_LONG_DOUBLE_2(fdim)
PB_LONG_DOUBLE_2(fmax)
PB_LONG_DOUBLE_2(fmin)
PB_LONG_DOUBLE_2(fmod)
PB_LONG_DOUBLE_2(hypot)
PB_LONG_DOUBLE_2(nextafter)
PB_LONG_DOUBLE_2(pow)
PB_LONG_DOUBLE_2(remainder)

#undef PB_LONG_DOUBLE_1
#undef PB_LONG_DOUBLE_2

static inline long double fmal(long double x, long double y, long double z) {
    /* One call, since fma rounds once, after the addition, where x * y + z may round twice. */
    return fma((double)x, (double)y, (double)z);
}
static inline long double frexpl(long double x, int* exponent) { return frexp((double)x, exponent); }
static inline long double ldexpl(long double x, int exponent) { return ldexp((double)x, exponent); }
/* modf needs a double* and long double stays a distinct type even at equal size, so the whole part
   passes through w. For -3.75, *whole becomes -3 and the result is -0.75. */
static inline long double modfl(long double x, long double* whole) {
    double w;
    const double fraction = modf((double)x, &w);
    *whole = w;
    return fraction;
}
/* The quotient is rounded to nearest, ties to even: 7 and 2 give remainder -1, because 3.5 rounds
   to 4. */
static inline long double remquol(long double x, long double y, int* quotient) {
    return remquo((double)x, (double)y, quotient);
}
static inline long double scalbnl(long double x, int n) { return scalbn((double)x, n); }
static inline long double scalblnl(long double x, long n) { return scalbln((double)x, n); }
/* nextafter suffices because both arguments have the range and precision of double. */
static inline long double nexttowardl(long double x, long double y) {
    return nextafter((double)x, (double)y);
}
static inline int ilogbl(long double x) { return ilogb((double)x); }
/* Follows the current rounding mode, by default ties to even, so 2.5 gives 2, whereas lroundl
   rounds ties away from zero and gives 3. long has 32 bits on Windows; larger results need the
   long long forms. */
static inline long lrintl(long double x) { return lrint((double)x); }
static inline long lroundl(long double x) { return lround((double)x); }
static inline long long llrintl(long double x) { return llrint((double)x); }
static inline long long llroundl(long double x) { return llround((double)x); }

#ifdef __cplusplus
}
#endif
