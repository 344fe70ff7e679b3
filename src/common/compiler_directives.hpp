// Directives to GCC and Clang, which spell them differently, as one macro
// each: a region of code compiled for an instruction set that the rest of
// the program may not assume (the kernels and finders chosen at run time),
// and a loop unrolled in full, so that what depends on its counter becomes
// a constant.  Other compilers see nothing.
#ifndef PARALLEL_LINES_COMPILER_DIRECTIVES_HPP
#define PARALLEL_LINES_COMPILER_DIRECTIVES_HPP

#define PARALLEL_LINES_PRAGMA(...) _Pragma(#__VA_ARGS__)

// PARALLEL_LINES_TARGET_BEGIN("avx2,fma") ... PARALLEL_LINES_TARGET_END:
// every function between them is compiled for those features, and must
// run only where the processor has said it has them.
#if defined(__clang__)
#define PARALLEL_LINES_TARGET_BEGIN(features) \
    PARALLEL_LINES_PRAGMA(clang attribute push(__attribute__((target(features))), apply_to = function))
#define PARALLEL_LINES_TARGET_END PARALLEL_LINES_PRAGMA(clang attribute pop)
#elif defined(__GNUC__)
#define PARALLEL_LINES_TARGET_BEGIN(features) \
    PARALLEL_LINES_PRAGMA(GCC push_options) PARALLEL_LINES_PRAGMA(GCC target(features))
#define PARALLEL_LINES_TARGET_END PARALLEL_LINES_PRAGMA(GCC pop_options)
#else
#define PARALLEL_LINES_TARGET_BEGIN(features)
#define PARALLEL_LINES_TARGET_END
#endif

// Before a loop of a constant count of at most eight turns: unrolled in full.
#if defined(__clang__)
#define PARALLEL_LINES_UNROLL_8 PARALLEL_LINES_PRAGMA(clang loop unroll(full))
#elif defined(__GNUC__)
#define PARALLEL_LINES_UNROLL_8 PARALLEL_LINES_PRAGMA(GCC unroll 8)
#else
#define PARALLEL_LINES_UNROLL_8
#endif

#endif
