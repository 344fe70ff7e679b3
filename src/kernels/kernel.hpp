// The kernels: one implementation of the decision per instruction set,
// behind one interface, each answering exactly as the full decision does.
// decide.cpp chooses one for the process; each lives in a file of its own
// name:
//
//   avx512     x86-64 with AVX-512F: eight questions a step, in binary64
//              (kernel_avx512.cpp)
//   avx2       x86-64 with AVX2 and FMA: four questions a step, in binary64
//              (kernel_avx2.cpp)
//   simd128    WebAssembly with SIMD: two questions a step, in binary64
//              (kernel_simd128.cpp)
//   portable   two questions a step in the baseline vectors (x86-64's SSE2,
//              aarch64's NEON), one at a time in WebAssembly, in binary64
//              (kernel_portable.cpp)
//   integer    one question at a time, in integer arithmetic alone: every
//              platform, and the reference (kernel_integer.cpp)
//
// The binary64 kernels share their steps (binary64_steps.inc) and leave
// what those do not settle to the integer kernel.  They need IEEE binary64
// arithmetic without wider evaluation, and a floating-point environment
// they can set (binary64_environment.hpp): where either is missing (i686's
// x87, m68k, soft-float platforms) the integer kernel is the only one.
#ifndef PARALLEL_LINES_KERNEL_HPP
#define PARALLEL_LINES_KERNEL_HPP

#include <cfloat>
#include <cstddef>

#include "common/implementation_choice.hpp"
#include "common/processor_features.hpp"
#include "decision/decision.hpp"

#if (defined(__GNUC__) || defined(__clang__)) && FLT_EVAL_METHOD == 0 && \
    (defined(__x86_64__) || defined(__aarch64__) || defined(__wasm__))
#define PARALLEL_LINES_BINARY64_KERNELS 1
#if defined(__x86_64__)
#define PARALLEL_LINES_X86_64_KERNELS 1
#endif
#if defined(__wasm_simd128__)
#define PARALLEL_LINES_SIMD128_KERNEL 1
#endif
#endif

namespace parallel_lines {

struct decision_kernel {
    const char* name;
    // The kernel computes in binary64: its caller sets the floating-point
    // environment for the call (binary64_environment).
    bool uses_binary64;
    // True when this processor has the kernel's instructions.
    bool (*supported)();
    // pl_decide and pl_decide_many, as this kernel does them.
    pl_answer (*decide)(const double* question);
    void (*decide_many)(const double (*questions)[8], std::size_t count, pl_answer* answers);
};

extern const decision_kernel integer_kernel;
#ifdef PARALLEL_LINES_BINARY64_KERNELS
extern const decision_kernel portable_kernel;
#endif
#ifdef PARALLEL_LINES_X86_64_KERNELS
extern const decision_kernel avx2_kernel;
extern const decision_kernel avx512_kernel;
namespace avx2 {
// One question by the AVX2 kernel, for the AVX-512 kernel's one question
// too; only where the processor has AVX2 and FMA.
pl_answer decide_one(const double* question);
}  // namespace avx2
#endif
#ifdef PARALLEL_LINES_SIMD128_KERNEL
extern const decision_kernel simd128_kernel;
#endif

// The kernel of the given name that this platform builds, whether or not
// the processor has its instructions; null when there is none.
const decision_kernel* built_kernel(const char* name);

// The kernel of this process (decide.cpp): chosen at the first call, from
// the processor and PARALLEL_LINES_KERNEL, and the same ever after.
const decision_kernel& active_kernel();

// The kernels' names and PARALLEL_LINES_KERNEL, which caps the choice
// (implementation_choice.hpp).
extern const implementation_order kernel_order;

// Asks for questions i to i + n - 1, `prefetch_ahead` questions on, to be
// brought into the caches (none within that distance of the end), so that
// a kernel's loop finds its questions there: left to the processor's own
// prefetching, the vector kernels waited on memory for most of their time
// (docs/benchmarks.md).  A hint, which no processor faults on and
// WebAssembly ignores; a question is one cache line, or two adjacent ones.
// Always inlined: a call of a function that only prefetches has no effect
// a compiler must keep, and GCC removes it.
inline constexpr std::size_t prefetch_ahead = 64;  // questions: 4 KiB
__attribute__((always_inline)) inline void prefetch_questions(const double (*questions)[8], std::size_t i,
                                                              std::size_t n, std::size_t count) {
    if (i + prefetch_ahead + n > count) return;
    for (std::size_t k = 0; k < n; ++k) __builtin_prefetch(questions[i + prefetch_ahead + k]);
}

// The full decision of one question, in integers: what every kernel gives
// a question it does not settle itself.
inline pl_answer decide_in_integers(const double* question) {
    coordinates c;
    for (unsigned i = 0; i < 8; ++i) c[i] = question[i];
    return reason(c, working::answer_only).answer;
}

}  // namespace parallel_lines

#endif
