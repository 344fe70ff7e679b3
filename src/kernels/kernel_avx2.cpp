// The AVX2 kernel: four questions a step, one a lane of 256-bit vectors, by
// the shared steps of binary64_steps.inc; the product errors from FMA.  One
// question alone (pl_decide) takes them in all four lanes at once.
//
// Everything from here to the end of the region is compiled for AVX2 and
// FMA; the region is entered only through avx2_kernel, which decide.cpp
// uses only where the processor has both.
#include <bit>
#include <cstdint>
#include <cstring>

#include "common/compiler_directives.hpp"
#include "kernels/kernel.hpp"

#ifdef PARALLEL_LINES_X86_64_KERNELS
#include <immintrin.h>

PARALLEL_LINES_TARGET_BEGIN("avx2,fma")

namespace parallel_lines::avx2 {

#include "kernels/binary64_steps.inc"

namespace {

// Four lanes of binary64; a mask lane is all ones or all zeros.
struct vector_lanes {
    using real = __m256d;
    using mask = __m256d;
    static constexpr bool fused = true;
    static real splat(double x) { return _mm256_set1_pd(x); }
    static real add(real a, real b) { return _mm256_add_pd(a, b); }
    static real sub(real a, real b) { return _mm256_sub_pd(a, b); }
    static real mul(real a, real b) { return _mm256_mul_pd(a, b); }
    static real div(real a, real b) { return _mm256_div_pd(a, b); }
    static real abs(real a) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a); }
    static real merge(real a, real b) { return _mm256_or_pd(a, b); }
    static mask low_27_bits_clear(real x) {
        const __m256i low =
            _mm256_and_si256(_mm256_castpd_si256(x), _mm256_castpd_si256(bits(~binary64_fields::top_26)));
        return _mm256_castsi256_pd(_mm256_cmpeq_epi64(low, _mm256_setzero_si256()));
    }
    static real remainder(real y, real a, real b) { return _mm256_fnmadd_pd(a, b, y); }
    static mask equal(real a, real b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
    static mask less(real a, real b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
    static mask less_equal(real a, real b) { return _mm256_cmp_pd(a, b, _CMP_LE_OQ); }
    static mask both(mask a, mask b) { return _mm256_and_pd(a, b); }
    static mask either(mask a, mask b) { return _mm256_or_pd(a, b); }
    static mask but_not(mask a, mask b) { return _mm256_andnot_pd(b, a); }
    static mask none() { return _mm256_setzero_pd(); }
    static bool any(mask a) { return _mm256_movemask_pd(a) != 0; }
    static unsigned lanes_of(mask a) { return static_cast<unsigned>(_mm256_movemask_pd(a)); }
    static real binade_of(real x) { return _mm256_and_pd(x, bits(binary64_fields::exponent)); }
    static real inverse_of_64_bit_unit(real b) {
        const __m256i exponents = _mm256_castpd_si256(bits(binary64_fields::inverse_unit_exponents));
        return _mm256_castsi256_pd(_mm256_sub_epi64(exponents, _mm256_castpd_si256(b)));
    }
    static real nearest_integer(real x) { return _mm256_round_pd(x, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC); }

    static real bits(std::uint64_t pattern) {
        return _mm256_castsi256_pd(_mm256_set1_epi64x(static_cast<std::int64_t>(pattern)));
    }
};

using scalar = scalar_lanes<true>;

// Two 128-bit halves: two coordinates of one question, two of another.
__m256d pair(const double* low, const double* high) {
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(low)), _mm_loadu_pd(high), 1);
}

// Four questions q[0..3] as the steps want them.  Each difference is taken
// of pairs of questions side by side, (x2 y2 of one, x2 y2 of another) less
// (x1 y1 ...), which gives (ux, uy, ux, uy); interleaving two such vectors
// makes ux of the four in one vector and uy in another, in the lane order
// of questions 0, 2, 1, 3.
struct four_questions {
    using lanes = vector_lanes;
    static constexpr unsigned width = 4;
    static constexpr unsigned question_of_lane[4] = {0, 2, 1, 3};
    __m256d minuend[4], subtrahend[4];  // u of 0 and 1, u of 2 and 3, v of 0 and 1, v of 2 and 3

    explicit four_questions(const double* const* q) {
        for (std::size_t h = 0; h < 2; ++h) {  // u, then v: x1 y1 x2 y2 at 0, x3 y3 x4 y4 at 4
            const std::size_t at = 4 * h;
            minuend[2 * h] = pair(q[0] + at + 2, q[1] + at + 2);
            subtrahend[2 * h] = pair(q[0] + at, q[1] + at);
            minuend[2 * h + 1] = pair(q[2] + at + 2, q[3] + at + 2);
            subtrahend[2 * h + 1] = pair(q[2] + at, q[3] + at);
        }
    }

    // From four vectors of (x, y, x, y) pairs to ux, uy, vx, vy.
    static void interleave(const __m256d (&pairs)[4], __m256d (&out)[4]) {
        out[0] = _mm256_unpacklo_pd(pairs[0], pairs[1]);
        out[1] = _mm256_unpackhi_pd(pairs[0], pairs[1]);
        out[2] = _mm256_unpacklo_pd(pairs[2], pairs[3]);
        out[3] = _mm256_unpackhi_pd(pairs[2], pairs[3]);
    }

    void differences(__m256d (&d)[4]) const {
        __m256d pairs[4];
        for (unsigned i = 0; i < 4; ++i) pairs[i] = _mm256_sub_pd(minuend[i], subtrahend[i]);
        interleave(pairs, d);
    }

    // The answers of four questions in a row, from the lanes that are
    // parallel, all of them settled.  A lane is all ones where parallel:
    // + 1 makes PL_YES (0), and 0 makes PL_NO (1).  The low halves of the
    // lanes, put in the order of the questions.
    static void store_answers(pl_answer* at, __m256d parallel) {
        static_assert(sizeof(pl_answer) == sizeof(std::int32_t), "the answers are written four bytes each");
        const __m256i low_halves =
            _mm256_permutevar8x32_epi32(_mm256_castpd_si256(parallel), _mm256_setr_epi32(0, 4, 2, 6, 0, 0, 0, 0));
        const __m128i coded = _mm_add_epi32(_mm256_castsi256_si128(low_halves), _mm_set1_epi32(1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), coded);
    }

    // The errors of the differences, for the steps that ask for them.
    void errors(__m256d (&e)[4]) const {
        __m256d pairs[4];
        for (unsigned i = 0; i < 4; ++i) {
            const __m256d s = _mm256_sub_pd(minuend[i], subtrahend[i]);
            pairs[i] = two_sum_error<vector_lanes>(minuend[i], subtrahend[i], s);
        }
        interleave(pairs, e);
    }
};

void decide_four_at_a_time(const double (*questions)[8], std::size_t count, pl_answer* answers) {
    decide_in_vectors<four_questions, scalar>(questions, count, answers);
}

}  // namespace

pl_answer decide_one(const double* question) { return decide_question_in_vector<four_questions>(question); }

}  // namespace parallel_lines::avx2

PARALLEL_LINES_TARGET_END

namespace parallel_lines {
namespace {

bool has_avx2() noexcept { return read_x86_64_features().avx2_fma; }

}  // namespace

const decision_kernel avx2_kernel = {"avx2", true, has_avx2, avx2::decide_one, avx2::decide_four_at_a_time};

}  // namespace parallel_lines

#endif
