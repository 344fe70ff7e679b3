// The AVX-512 kernel: eight questions a step, one a lane of 512-bit
// vectors, by the shared steps of binary64_steps.inc, with the masks in
// mask registers and the product errors from FMA.  One question alone
// (pl_decide) goes to the AVX2 kernel's four lanes, which every processor
// with AVX-512F has: in eight it took longer (twice the loads, and 512-bit
// operations that some processors take in two halves).
//
// Everything from here to the end of the region is compiled for AVX-512F
// (with AVX2 and FMA, which come with it); the region is entered only
// through avx512_kernel, which decide.cpp uses only where the processor
// and the operating system support them.
#include <bit>
#include <cstdint>
#include <cstring>

#include "common/compiler_directives.hpp"
#include "kernels/kernel.hpp"

#ifdef PARALLEL_LINES_X86_64_KERNELS
#if !defined(__clang__)
// GCC 12's AVX-512 intrinsics leave their unused pass-through operand
// undefined on purpose, which its own flow analysis then reports.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>

PARALLEL_LINES_TARGET_BEGIN("avx512f,avx2,fma")

namespace parallel_lines::avx512 {

#include "kernels/binary64_steps.inc"

namespace {

// Eight lanes of binary64; a mask is a mask register, bit k for lane k.
struct vector_lanes {
    using real = __m512d;
    using mask = __mmask8;
    static constexpr bool fused = true;
    static real splat(double x) { return _mm512_set1_pd(x); }
    static real add(real a, real b) { return _mm512_add_pd(a, b); }
    static real sub(real a, real b) { return _mm512_sub_pd(a, b); }
    static real mul(real a, real b) { return _mm512_mul_pd(a, b); }
    static real div(real a, real b) { return _mm512_div_pd(a, b); }
    static real abs(real a) { return _mm512_abs_pd(a); }
    static real merge(real a, real b) {
        return _mm512_castsi512_pd(_mm512_or_epi64(_mm512_castpd_si512(a), _mm512_castpd_si512(b)));
    }
    static mask low_27_bits_clear(real x) {
        return _mm512_testn_epi64_mask(_mm512_castpd_si512(x), bits(~binary64_fields::top_26));
    }
    static real remainder(real y, real a, real b) { return _mm512_fnmadd_pd(a, b, y); }
    static mask equal(real a, real b) { return _mm512_cmp_pd_mask(a, b, _CMP_EQ_OQ); }
    static mask less(real a, real b) { return _mm512_cmp_pd_mask(a, b, _CMP_LT_OQ); }
    static mask less_equal(real a, real b) { return _mm512_cmp_pd_mask(a, b, _CMP_LE_OQ); }
    static mask both(mask a, mask b) { return static_cast<mask>(a & b); }
    static mask either(mask a, mask b) { return static_cast<mask>(a | b); }
    static mask but_not(mask a, mask b) { return static_cast<mask>(a & ~b); }
    static mask none() { return 0; }
    static bool any(mask a) { return a != 0; }
    static unsigned lanes_of(mask a) { return a; }
    static real binade_of(real x) {
        return _mm512_castsi512_pd(_mm512_and_epi64(_mm512_castpd_si512(x), bits(binary64_fields::exponent)));
    }
    static real inverse_of_64_bit_unit(real b) {
        return _mm512_castsi512_pd(
            _mm512_sub_epi64(bits(binary64_fields::inverse_unit_exponents), _mm512_castpd_si512(b)));
    }
    static real nearest_integer(real x) {
        return _mm512_roundscale_pd(x, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    }

    static __m512i bits(std::uint64_t pattern) { return _mm512_set1_epi64(static_cast<std::int64_t>(pattern)); }
};

using scalar = scalar_lanes<true>;

// Eight questions q[0..7] as the steps want them.  Each difference is taken
// of two questions side by side: (x2 y2 x4 y4 of one, of another) less
// (x1 y1 x3 y3 ...) gives (ux uy vx vy, ux uy vx vy).  The pairs are
// questions 0 and 2, 1 and 3, 4 and 6, 5 and 7, so that interleaving two
// of them and then gathering 128-bit quarters puts ux of all eight in one
// vector, in the order of the questions, and so uy, vx and vy.
struct eight_questions {
    using lanes = vector_lanes;
    static constexpr unsigned width = 8;
    static constexpr unsigned question_of_lane[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    __m512d minuend[4], subtrahend[4];

    explicit eight_questions(const double* const* q) {
        // Loaded a quarter at a time: x1 y1, x2 y2, x3 y3, x4 y4, each 16
        // bytes, never across two cache lines where the questions lie on
        // 16-byte boundaries (as a 64-byte load would be, unless they lie
        // on 64-byte ones).
        constexpr unsigned first[4] = {0, 1, 4, 5};
        for (unsigned k = 0; k < 4; ++k) {
            const double* a = q[first[k]];
            const double* b = q[first[k] + 2];
            minuend[k] = quarters(a + 2, a + 6, b + 2, b + 6);
            subtrahend[k] = quarters(a, a + 4, b, b + 4);
        }
    }

    // Four pairs of doubles in one vector.
    static __m512d quarters(const double* p0, const double* p1, const double* p2, const double* p3) {
        const __m256d low = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p0)), _mm_loadu_pd(p1), 1);
        const __m256d high = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p2)), _mm_loadu_pd(p3), 1);
        return _mm512_insertf64x4(_mm512_castpd256_pd512(low), high, 1);
    }

    // From four vectors of (ux uy vx vy, ux uy vx vy) to ux, uy, vx, vy.
    static void gather(const __m512d (&pairs)[4], __m512d (&out)[4]) {
        // Questions 0 1 0 1 2 3 2 3 (and 4 to 7): ux ux vx vx ux ux vx vx,
        // and uy ... vy.
        const __m512d x_low = _mm512_unpacklo_pd(pairs[0], pairs[1]), y_low = _mm512_unpackhi_pd(pairs[0], pairs[1]);
        const __m512d x_high = _mm512_unpacklo_pd(pairs[2], pairs[3]), y_high = _mm512_unpackhi_pd(pairs[2], pairs[3]);
        // Quarters 0 and 2 of each hold the u components, 1 and 3 the v.
        out[0] = _mm512_shuffle_f64x2(x_low, x_high, 0x88);
        out[1] = _mm512_shuffle_f64x2(y_low, y_high, 0x88);
        out[2] = _mm512_shuffle_f64x2(x_low, x_high, 0xDD);
        out[3] = _mm512_shuffle_f64x2(y_low, y_high, 0xDD);
    }

    void differences(__m512d (&d)[4]) const {
        __m512d pairs[4];
        for (unsigned i = 0; i < 4; ++i) pairs[i] = _mm512_sub_pd(minuend[i], subtrahend[i]);
        gather(pairs, d);
    }

    // The answers of eight questions in a row: PL_YES (0) where parallel,
    // PL_NO (1) elsewhere, all of them settled.
    static void store_answers(pl_answer* at, __mmask8 parallel) {
        static_assert(sizeof(pl_answer) == sizeof(std::int32_t), "the answers are written four bytes each");
        const __m512i coded = _mm512_maskz_set1_epi32(static_cast<__mmask16>(~parallel & 0xFFU), PL_NO);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), _mm512_castsi512_si256(coded));
    }

    // The errors of the differences, for the steps that ask for them.
    void errors(__m512d (&e)[4]) const {
        __m512d pairs[4];
        for (unsigned i = 0; i < 4; ++i) {
            const __m512d s = _mm512_sub_pd(minuend[i], subtrahend[i]);
            pairs[i] = two_sum_error<vector_lanes>(minuend[i], subtrahend[i], s);
        }
        gather(pairs, e);
    }
};

void decide_eight_at_a_time(const double (*questions)[8], std::size_t count, pl_answer* answers) {
    decide_in_vectors<eight_questions, scalar>(questions, count, answers);
}

}  // namespace
}  // namespace parallel_lines::avx512

PARALLEL_LINES_TARGET_END

namespace parallel_lines {
namespace {

bool has_avx512() noexcept { return read_x86_64_features().avx512f; }

}  // namespace

const decision_kernel avx512_kernel = {"avx512", true, has_avx512, avx2::decide_one, avx512::decide_eight_at_a_time};

}  // namespace parallel_lines

#endif
