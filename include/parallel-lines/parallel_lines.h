/* parallel-lines: is the line through A and B parallel to the line through
   C and D?  The answer is fixed exactly by floating-point rules, the same on
   every platform:

   1. The coordinates are binary64 (double) numbers.
   2. The directions u = B - A and v = D - C are computed exactly, each
      difference rounded to a 64-bit significand (nearest, ties to even) and
      that value rounded to binary64.
   3. If neither x-difference is zero, the slopes uy / ux and vy / vx are
      each rounded to a 64-bit significand and compared exactly.
   4. Otherwise the lines are parallel exactly when both x-differences are
      zero.  A negative zero is zero; a subnormal number is not.

   No long double: the 64-bit roundings are computed exactly, in integers
   or by error-free binary64 operations, so the caller's floating-point
   environment (rounding direction, flush-to-zero) changes no answer.  The
   functions keep no state beyond the kernel chosen at the first call (see
   pl_kernel), allocate nothing, and may be called from any number of
   threads.  C99 and C++. */
#ifndef PARALLEL_LINES_PARALLEL_LINES_H
#define PARALLEL_LINES_PARALLEL_LINES_H

#include <stddef.h>
#include <stdint.h>

/* What the shared library exports: these functions and nothing else. */
#if defined(_WIN32)
#if defined(PARALLEL_LINES_BUILDING_DLL)
#define PL_API __declspec(dllexport)
#else
#define PL_API
#endif
#elif defined(__GNUC__)
#define PL_API __attribute__((visibility("default")))
#else
#define PL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The answer to a question. */
typedef enum pl_answer {
    PL_YES = 0,                 /* the lines are parallel */
    PL_NO = 1,                  /* they are not */
    PL_DIFFERENCE_OVERFLOW = 2, /* a difference is beyond binary64: no answer would mean anything */
    PL_NOT_FINITE = 3           /* a coordinate is an infinity or a NaN: refused, never answered */
} pl_answer;

/* Which rule settled the answer. */
typedef enum pl_rule {
    PL_RULE_REFUSED = 0, /* no answer: PL_DIFFERENCE_OVERFLOW or PL_NOT_FINITE */
    PL_RULE_ZERO_X = 1,  /* an x-difference is zero: both zero means parallel */
    PL_RULE_SLOPES = 2   /* neither x-difference is zero: the slopes were compared */
} pl_rule;

/* A value of the 64-bit-significand format, exactly:
   (-1)^negative * significand * 2^exponent, where significand is 0 (a zero
   of that sign) or has its top bit, bit 63, set. */
typedef struct pl_extended {
    int32_t negative; /* 0 or 1 */
    int32_t exponent;
    uint64_t significand;
} pl_extended;

/* The working behind an answer. */
typedef struct pl_reasoning {
    pl_answer answer;
    pl_rule rule;
    /* With PL_NOT_FINITE: the first coordinate that is not finite, 0 to 7.
       With PL_DIFFERENCE_OVERFLOW: the first difference that overflowed,
       0 to 3 for ux, uy, vx, vy.  Otherwise 0. */
    int32_t which;
    /* With PL_RULE_SLOPES: 1 when the exact slopes are equal, 0 when they
       differ (they may still be equal at 64 bits). */
    int32_t exact_slopes_equal;
    /* ux = x2 - x1, uy = y2 - y1, vx = x4 - x3, vy = y4 - y3 as the rules
       round them; unset with PL_NOT_FINITE, and from `which` on possibly
       infinite with PL_DIFFERENCE_OVERFLOW. */
    double differences[4];
    /* With PL_RULE_SLOPES: uy / ux and vy / vx at 64 bits. */
    pl_extended slopes[2];
} pl_reasoning;

/* Decides the question x1 y1 x2 y2 x3 y3 x4 y4 (the points A, B, C, D in
   that order).  Returns PL_YES or PL_NO; PL_NOT_FINITE when a coordinate is
   an infinity or a NaN; PL_DIFFERENCE_OVERFLOW when a difference is beyond
   binary64.  Precondition: coordinates points to eight doubles. */
PL_API pl_answer pl_decide(const double coordinates[8]);

/* Decides `count` questions at once: questions[i] holds the eight
   coordinates of the i-th, and answers[i] receives exactly what
   pl_decide(questions[i]) returns.  No allocation and no state, like
   pl_decide; where the processor has vector instructions (x86-64 with AVX2
   or AVX-512) four or eight questions go through at once.  Preconditions:
   questions points to count rows of eight doubles and answers to count
   pl_answers, not overlapping them; count may be 0. */
PL_API void pl_decide_many(const double (*questions)[8], size_t count, pl_answer* answers);

/* The same decision, with its working: fills *reasoning (every field that
   the answer's rule defines) and returns reasoning->answer, which is always
   what pl_decide returns.  Preconditions: coordinates points to eight
   doubles, reasoning to a pl_reasoning. */
PL_API pl_answer pl_explain(const double coordinates[8], pl_reasoning* reasoning);

/* Returns a - b as the rules form a difference: exact, rounded to a 64-bit
   significand, then to binary64 (which can differ from a plain binary64
   subtraction).  Infinite when the difference is beyond binary64; a NaN when
   a or b is not finite. */
PL_API double pl_difference(double a, double b);

/* The name of the kernel that pl_decide and pl_decide_many use in this
   process, the best the processor has: "avx512" (x86-64 with AVX-512F),
   "avx2" (x86-64 with AVX2 and FMA), "simd128" (WebAssembly with SIMD),
   "portable" (binary64 arithmetic, one question at a time: x86-64, aarch64,
   WebAssembly) or "integer" (integer arithmetic alone: every platform).
   Every kernel gives the same answers; they differ only in speed.

   The environment variable PARALLEL_LINES_KERNEL, read once at the first
   call of pl_decide, pl_decide_many or pl_kernel, names the best kernel the
   process may use, in that order; a kernel the processor lacks gives the
   best one it has below it, and a name that is no kernel's gives
   "integer".  The kernels use the floating-point unit in an environment
   they set for each call and restore, the caller's flags included. */
PL_API const char* pl_kernel(void);

/* The library's version, "X.Y.Z". */
PL_API const char* pl_version(void);

#ifdef __cplusplus
}
#endif

#endif
