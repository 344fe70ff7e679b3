// The portable kernel: the shared steps of binary64_steps.inc in the
// processor's baseline vectors, two questions a step (x86-64's SSE2,
// aarch64's NEON), on every processor whose binary64 arithmetic is IEEE's
// and whose environment the library can set; one question alone in both
// lanes of SSE2 on x86-64, in scalars elsewhere.  The remainders come from
// the fused multiply-add where the instruction set always has one
// (aarch64, or an x86-64 build for processors with FMA), from exact
// partial products elsewhere.  In WebAssembly, one question at a time
// (the simd128 kernel pairs them where the module has SIMD).
#include <bit>
#include <cstdint>
#include <cstring>

#include "kernels/kernel.hpp"

#ifdef PARALLEL_LINES_BINARY64_KERNELS
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace parallel_lines::portable {

#include "kernels/binary64_steps.inc"

namespace {

#if defined(__FMA__) || defined(__aarch64__)
constexpr bool fused = true;
#else
constexpr bool fused = false;
#endif
using lanes = scalar_lanes<fused>;

#if defined(__x86_64__)
// Two lanes of SSE2, written with its own instructions rather than the
// compilers' vector extensions: a comparison there yields a truth value
// that GCC, lacking SSE4.1's blends, takes apart into scalar selections;
// SSE2's comparisons yield plain bits, combined by its bitwise operations.
struct sse2_lanes {
    using real = __m128d;
    using mask = __m128d;
    static constexpr bool fused = portable::fused;
    // Constants as 128-bit patterns, which GCC loads whole, where from
    // _mm_set1_pd it loads one half and copies it into the other each time.
    static real splat(double x) { return bits(std::bit_cast<std::uint64_t>(x)); }
    static real add(real a, real b) { return _mm_add_pd(a, b); }
    static real sub(real a, real b) { return _mm_sub_pd(a, b); }
    static real mul(real a, real b) { return _mm_mul_pd(a, b); }
    static real div(real a, real b) { return _mm_div_pd(a, b); }
    static real abs(real a) { return _mm_and_pd(a, bits(0x7FFFFFFFFFFFFFFF)); }
    static real remainder(real y, real a, real b) {
#if defined(__FMA__)
        return _mm_fnmadd_pd(a, b, y);
#else
        return remainder_by_parts<sse2_lanes>(y, a, b);
#endif
    }
    static real top_26_bits(real x) { return _mm_and_pd(x, bits(binary64_fields::top_26)); }
    static real merge(real a, real b) { return _mm_or_pd(a, b); }
    // SSE2 compares no 64-bit integers; the low 27 bits alone, read as a
    // number, are zero or a subnormal number, which the environment keeps.
    static mask low_27_bits_clear(real x) {
        return _mm_cmpeq_pd(_mm_and_pd(x, bits(~binary64_fields::top_26)), _mm_setzero_pd());
    }
    static mask equal(real a, real b) { return _mm_cmpeq_pd(a, b); }
    static mask less(real a, real b) { return _mm_cmplt_pd(a, b); }
    static mask less_equal(real a, real b) { return _mm_cmple_pd(a, b); }
    static mask both(mask a, mask b) { return _mm_and_pd(a, b); }
    static mask either(mask a, mask b) { return _mm_or_pd(a, b); }
    static mask but_not(mask a, mask b) { return _mm_andnot_pd(b, a); }
    static mask none() { return _mm_setzero_pd(); }
    static bool any(mask a) { return _mm_movemask_pd(a) != 0; }
    static unsigned lanes_of(mask a) { return static_cast<unsigned>(_mm_movemask_pd(a)); }
    static real binade_of(real x) { return _mm_and_pd(x, bits(binary64_fields::exponent)); }
    static real inverse_of_64_bit_unit(real b) {
        const real exponents = bits(binary64_fields::inverse_unit_exponents);
        return _mm_castsi128_pd(_mm_sub_epi64(_mm_castpd_si128(exponents), _mm_castpd_si128(b)));
    }
    static real nearest_integer(real x) {
        const real shift = splat(binary64_fields::rounding_shift);
        return _mm_sub_pd(_mm_add_pd(x, shift), shift);
    }

    static real bits(std::uint64_t pattern) {
        return _mm_castsi128_pd(_mm_set1_epi64x(static_cast<std::int64_t>(pattern)));
    }
};
using pairs = sse2_lanes;
#else
using pairs = pair_lanes<fused>;
#endif

bool always() { return true; }

#if defined(__x86_64__)
pl_answer decide_one(const double* question) { return decide_question_in_vector<two_questions<pairs>>(question); }
#else
pl_answer decide_one(const double* question) { return decide_question<lanes>(question); }
#endif

void decide_many(const double (*questions)[8], std::size_t count, pl_answer* answers) {
#if defined(__wasm__)
    // In WebAssembly, pairs are the simd128 kernel's, where there is SIMD.
    for (std::size_t i = 0; i < count; ++i) answers[i] = decide_question<lanes>(questions[i]);
#else
    decide_in_vectors<two_questions<pairs>, lanes>(questions, count, answers);
#endif
}

}  // namespace
}  // namespace parallel_lines::portable

namespace parallel_lines {
const decision_kernel portable_kernel = {"portable", true, portable::always, portable::decide_one,
                                         portable::decide_many};
}  // namespace parallel_lines

#endif
