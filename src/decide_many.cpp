// pl_decide and pl_decide_many: the decision of one question and of an
// array of questions, each through the fastest path the processor offers.
//
// Where the processor has AVX-512 with its 52-bit multiply-add (IFMA), the
// common case (common_case.hpp) goes through the vector units in integer
// arithmetic only: for an array, eight questions at a time, each in a
// lane; for one question, its four differences side by side.  A question
// that the vector steps do not settle goes to the scalar steps on its own.
// Elsewhere the scalar steps do everything.  The instructions are chosen at
// run time, so the library runs on any x86-64 processor; on other
// processors only the scalar path is built.
#include <cstddef>
#include <cstdint>
#include <limits>

#include "common_case.hpp"
#include "decision.hpp"

#if (defined(__x86_64__) || defined(_M_X64)) && (defined(__GNUC__) || defined(__clang__))
#define PARALLEL_LINES_VECTOR_KERNEL 1
#if !defined(__clang__)
// GCC 12's AVX-512 intrinsics leave their unused pass-through operand
// undefined on purpose, which its own flow analysis then reports.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>
#endif

namespace parallel_lines {
namespace {

void decide_each(const double (*questions)[8], std::size_t count, pl_answer* answers) {
    for (std::size_t i = 0; i < count; ++i) answers[i] = pl_decide(questions[i]);
}

#ifdef PARALLEL_LINES_VECTOR_KERNEL

#define PARALLEL_LINES_AVX512 __attribute__((target("avx512f,avx512cd,avx512dq,avx512vl,avx512ifma")))

// The difference x - y of eight pairs of binary64 encodings, the steps of
// difference_in_one_word in each lane: the rounded difference unpacked
// into `significand` (in [2^52, 2^53), or 0 for a zero) and `biased`, its
// sign in `negative`, and in `usable` the lanes where the one-word path
// applies and the difference is normal or zero.  The sign of a zero
// difference is not kept: no answer reads it.
struct vector_difference {
    __m512i significand;
    __m512i biased;
    unsigned negative;  // masks of lanes, bit k for lane k
    unsigned zero;
    unsigned usable;
};

PARALLEL_LINES_AVX512 inline vector_difference difference_of(__m512i x, __m512i y) {
    const __m512i field_mask = _mm512_set1_epi64(0x7FF);
    const __m512i magnitude_mask = _mm512_set1_epi64(std::numeric_limits<std::int64_t>::max());
    const __m512i fraction_mask = _mm512_set1_epi64((std::int64_t{1} << 52) - 1);
    const __m512i implicit = _mm512_set1_epi64(std::int64_t{1} << 52);
    const __m512i zero_word = _mm512_setzero_si512();
    const __m512i field_x = _mm512_and_si512(_mm512_srli_epi64(x, 52), field_mask);
    const __m512i field_y = _mm512_and_si512(_mm512_srli_epi64(y, 52), field_mask);
    const __mmask8 zero_x = _mm512_testn_epi64_mask(x, magnitude_mask);
    const __mmask8 zero_y = _mm512_testn_epi64_mask(y, magnitude_mask);
    // Not usable: an operand that is not finite, or subnormal (rare enough
    // to leave to the full decision, which keeps the vector steps simple).
    unsigned usable =
        _mm512_cmpneq_epi64_mask(field_x, field_mask) & _mm512_cmpneq_epi64_mask(field_y, field_mask) &
        static_cast<__mmask8>(~_mm512_mask_cmpeq_epi64_mask(static_cast<__mmask8>(~zero_x), field_x, zero_word)) &
        static_cast<__mmask8>(~_mm512_mask_cmpeq_epi64_mask(static_cast<__mmask8>(~zero_y), field_y, zero_word));

    // A zero takes the other operand's exponent, so that it never stands in
    // the way of the exponent gap; its significand is 0.
    const __m512i exponent_x = _mm512_mask_mov_epi64(field_x, zero_x, field_y);
    const __m512i exponent_y = _mm512_mask_mov_epi64(field_y, zero_y, field_x);
    const __m512i low = _mm512_min_epi64(exponent_x, exponent_y);
    usable &= _mm512_cmple_epu64_mask(_mm512_abs_epi64(_mm512_sub_epi64(exponent_x, exponent_y)), _mm512_set1_epi64(9));

    // (x & fraction) | implicit, or 0 for a zero; then aligned, and negated
    // where negative.  0xEA is the truth table of (a & b) | c.
    __m512i m = _mm512_maskz_ternarylogic_epi64(static_cast<__mmask8>(~zero_x), x, fraction_mask, implicit, 0xEA);
    __m512i n = _mm512_maskz_ternarylogic_epi64(static_cast<__mmask8>(~zero_y), y, fraction_mask, implicit, 0xEA);
    m = _mm512_sllv_epi64(m, _mm512_sub_epi64(exponent_x, low));
    n = _mm512_sllv_epi64(n, _mm512_sub_epi64(exponent_y, low));
    m = _mm512_mask_sub_epi64(m, _mm512_movepi64_mask(x), zero_word, m);
    n = _mm512_mask_sub_epi64(n, _mm512_movepi64_mask(y), zero_word, n);
    const __m512i exact = _mm512_sub_epi64(m, n);
    const unsigned negative = _mm512_movepi64_mask(exact);
    const __m512i magnitude = _mm512_abs_epi64(exact);
    const unsigned zero = _mm512_testn_epi64_mask(magnitude, magnitude);

    // Round to 53 bits, nearest, ties to even, as round_to_53_bits does, by
    // addition: with the leading bit at 62 (the magnitude is below 2^63),
    // adding 2^9 - 1 plus the lowest kept bit carries into bit 10 exactly
    // when the dropped 10 bits are above half, or at half with the kept part
    // odd; and bit 63 stays free for the carry.  A carry out of the 53 bits
    // moves up one binade.  A zero magnitude has 64 leading zeros and stays 0.
    const __m512i one = _mm512_set1_epi64(1);
    const __m512i shift = _mm512_lzcnt_epi64(magnitude);
    const __m512i normalized = _mm512_srli_epi64(_mm512_sllv_epi64(magnitude, shift), 1);
    const __m512i odd = _mm512_and_si512(_mm512_srli_epi64(normalized, 10), one);
    __m512i kept = _mm512_srli_epi64(_mm512_add_epi64(_mm512_add_epi64(normalized, _mm512_set1_epi64(0x1FF)), odd), 10);
    const __m512i carry = _mm512_srli_epi64(kept, 53);
    kept = _mm512_srlv_epi64(kept, carry);
    // The leading bit of the magnitude weighs 2^(63 - shift + low - 1075),
    // so the biased exponent is low + 11 - shift (+ 1 after a carry); it
    // must lie in [1, 2046]: a normal number, neither subnormal nor beyond
    // binary64.
    const __m512i biased =
        _mm512_add_epi64(_mm512_sub_epi64(_mm512_add_epi64(low, _mm512_set1_epi64(11)), shift), carry);
    usable &= zero | _mm512_cmplt_epu64_mask(_mm512_sub_epi64(biased, one), _mm512_set1_epi64(0x7FE));
    return {kept, biased, negative, zero, usable};
}

// compare_products in each lane: n1 * d2 against n2 * d1, for lanes where
// all four are normal.  Sets `equal` where the slopes are exactly equal and
// `far` where their 64-bit roundings certainly differ.
//
// IFMA multiplies the low 52 bits of its operands.  A 53-bit significand
// is 2^52 + l, so (2^52 + a)(2^52 + b) = 2^104 + 2^52 (a + b) + a b, and
// with a b = hi * 2^52 + lo the product is H * 2^52 + lo with
// H = 2^52 + a + b + hi < 2^54 and lo < 2^52: H is the product over 2^52,
// as in the scalar comparison.
struct normalized_product {
    __m512i high;  // the product over 2^52, in [2^53, 2^54) once normalized
    __m512i low;   // the lowest 52 bits
    __m512i exponent;
};

PARALLEL_LINES_AVX512 inline normalized_product product_of(__m512i s, __m512i t, __m512i es, __m512i et) {
    const __m512i fraction_mask = _mm512_set1_epi64((std::int64_t{1} << 52) - 1);
    const __m512i a = _mm512_and_si512(s, fraction_mask), b = _mm512_and_si512(t, fraction_mask);
    const __m512i lo = _mm512_madd52lo_epu64(_mm512_setzero_si512(), a, b);
    __m512i high =
        _mm512_madd52hi_epu64(_mm512_add_epi64(_mm512_add_epi64(a, b), _mm512_set1_epi64(std::int64_t{1} << 52)), a, b);
    __m512i exponent = _mm512_add_epi64(es, et);
    // Below 2^53: one place up, the top bit of lo following.
    const __mmask8 short_product = _mm512_cmplt_epu64_mask(high, _mm512_set1_epi64(std::int64_t{1} << 53));
    high = _mm512_mask_or_epi64(high, short_product, _mm512_slli_epi64(high, 1), _mm512_srli_epi64(lo, 51));
    const __m512i low = _mm512_mask_and_epi64(lo, short_product, _mm512_slli_epi64(lo, 1), fraction_mask);
    exponent = _mm512_mask_sub_epi64(exponent, short_product, exponent, _mm512_set1_epi64(1));
    return {high, low, exponent};
}

// compare_products of common_case.hpp in each lane: where the slopes are
// exactly equal, and where their 64-bit roundings certainly differ.
struct product_relation {
    unsigned equal;
    unsigned far;
};

PARALLEL_LINES_AVX512 inline product_relation compare_products(const normalized_product& p,
                                                               const normalized_product& q) {
    const unsigned equal = _mm512_cmpeq_epi64_mask(p.exponent, q.exponent) & _mm512_cmpeq_epi64_mask(p.high, q.high) &
                           _mm512_cmpeq_epi64_mask(p.low, q.low);
    const __m512i gap = _mm512_sub_epi64(p.exponent, q.exponent);
    const __m512i one = _mm512_set1_epi64(1);
    const unsigned exponents_apart = _mm512_cmpgt_epi64_mask(_mm512_abs_epi64(gap), one);
    const __m512i h_p = _mm512_mask_srli_epi64(p.high, _mm512_cmpeq_epi64_mask(gap, _mm512_set1_epi64(-1)), p.high, 1);
    const __m512i h_q = _mm512_mask_srli_epi64(q.high, _mm512_cmpeq_epi64_mask(gap, one), q.high, 1);
    const __m512i distance = _mm512_abs_epi64(_mm512_sub_epi64(h_p, h_q));
    const unsigned far =
        exponents_apart |
        _mm512_cmpge_epu64_mask(distance, _mm512_set1_epi64(static_cast<std::int64_t>(far_product_distance)));
    return {equal, far};
}

// One question, its four differences side by side in lanes 0 to 3 (ux, uy,
// vx, vy), then its two cross products in lanes 0 and 1: the steps of
// decide_common_case.  Returns true with the answer in `answer`, or false
// (a difference that is not a normal number or a zero, or that the one-word
// path cannot form), and then the scalar steps must be asked.
PARALLEL_LINES_AVX512 bool decide_one(const double* c, pl_answer& answer) {
    const __m512i q = _mm512_loadu_si512(c);
    // x2 y2 x4 y4 less x1 y1 x3 y3, twice over.
    const __m512i minuend = _mm512_permutexvar_epi64(_mm512_set_epi64(7, 6, 3, 2, 7, 6, 3, 2), q);
    const __m512i subtrahend = _mm512_permutexvar_epi64(_mm512_set_epi64(5, 4, 1, 0, 5, 4, 1, 0), q);
    const vector_difference d = difference_of(minuend, subtrahend);
    if ((d.usable & 0xFU) != 0xFU) return false;
    constexpr unsigned ux = 1, uy = 2, vx = 4, vy = 8;
    if ((d.zero & (ux | vx)) != 0) {
        answer = (d.zero & (ux | vx)) == (ux | vx) ? PL_YES : PL_NO;
        return true;
    }
    if ((d.zero & (uy | vy)) != 0) {
        answer = (d.zero & (uy | vy)) == (uy | vy) ? PL_YES : PL_NO;
        return true;
    }
    if (__builtin_parity(d.negative & 0xFU) != 0) {
        answer = PL_NO;  // slopes of opposite signs
        return true;
    }
    // uy * vx in lane 0, vy * ux in lane 1; then the latter brought to lane 0.
    const __m512i numerators = _mm512_set_epi64(0, 0, 0, 0, 0, 0, 3, 1);
    const __m512i denominators = _mm512_set_epi64(0, 0, 0, 0, 0, 0, 0, 2);
    const normalized_product both = product_of(
        _mm512_permutexvar_epi64(numerators, d.significand), _mm512_permutexvar_epi64(denominators, d.significand),
        _mm512_permutexvar_epi64(numerators, d.biased), _mm512_permutexvar_epi64(denominators, d.biased));
    const __m512i second = _mm512_set1_epi64(1);
    const normalized_product other = {_mm512_permutexvar_epi64(second, both.high),
                                      _mm512_permutexvar_epi64(second, both.low),
                                      _mm512_permutexvar_epi64(second, both.exponent)};
    const product_relation relation = compare_products(both, other);
    if ((relation.equal & 1U) != 0) {
        answer = PL_YES;
        return true;
    }
    if ((relation.far & 1U) != 0) {
        answer = PL_NO;
        return true;
    }
    // Too close for the products: the slopes' 64-bit values tell, from the
    // differences packed back into binary64 (the implicit bit adds the last
    // 1 to the exponent field), as decide_common_case does.
    const __m512i packed =
        _mm512_add_epi64(_mm512_slli_epi64(_mm512_sub_epi64(d.biased, _mm512_set1_epi64(1)), 52), d.significand);
    alignas(64) double differences[8];
    _mm512_store_si512(differences, _mm512_mask_or_epi64(packed, static_cast<__mmask8>(d.negative), packed,
                                                         _mm512_set1_epi64(std::numeric_limits<std::int64_t>::min())));
    answer = same_slope_at_64_bits(differences[1], differences[0], differences[3], differences[2]) ? PL_YES : PL_NO;
    return true;
}

// Transposes eight rows of eight 64-bit values: column k of the rows
// becomes out[k].
PARALLEL_LINES_AVX512 inline void transpose(const __m512i row[8], __m512i out[8]) {
    __m512i t[8], u[8];
    for (std::size_t i = 0; i < 4; ++i) {
        t[2 * i] = _mm512_unpacklo_epi64(row[2 * i], row[2 * i + 1]);      // columns 0 2 4 6 of two rows
        t[2 * i + 1] = _mm512_unpackhi_epi64(row[2 * i], row[2 * i + 1]);  // columns 1 3 5 7
    }
    for (std::size_t i = 0; i < 2; ++i) {
        for (std::size_t j = 0; j < 2; ++j) {
            const __m512i a = t[4 * i + j], b = t[4 * i + 2 + j];
            u[4 * i + 2 * j] = _mm512_shuffle_i64x2(a, b, 0x88);      // columns 0 4 (or 1 5) of four rows
            u[4 * i + 2 * j + 1] = _mm512_shuffle_i64x2(a, b, 0xDD);  // columns 2 6 (or 3 7)
        }
    }
    // u[0] holds columns 0 and 4 of rows 0-3, u[1] columns 2 and 6, u[2]
    // columns 1 and 5, u[3] columns 3 and 7; u[4..7] the same of rows 4-7.
    constexpr std::size_t first_column[4] = {0, 2, 1, 3};
    for (std::size_t k = 0; k < 4; ++k) {
        out[first_column[k]] = _mm512_shuffle_i64x2(u[k], u[k + 4], 0x88);
        out[first_column[k] + 4] = _mm512_shuffle_i64x2(u[k], u[k + 4], 0xDD);
    }
}

PARALLEL_LINES_AVX512 void decide_eight_at_a_time(const double (*questions)[8], std::size_t count, pl_answer* answers) {
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m512i row[8], c[8];
        for (std::size_t k = 0; k < 8; ++k) row[k] = _mm512_loadu_si512(questions[i + k]);
        transpose(row, c);
        const vector_difference ux = difference_of(c[2], c[0]), uy = difference_of(c[3], c[1]);
        const vector_difference vx = difference_of(c[6], c[4]), vy = difference_of(c[7], c[5]);
        const unsigned usable = ux.usable & uy.usable & vx.usable & vy.usable;

        // A vertical line or a single point; then a zero slope; then the
        // signs and the cross products.
        const unsigned zero_x = ux.zero | vx.zero;
        const unsigned zero_y = (uy.zero | vy.zero) & ~zero_x;
        const unsigned sloped = ~(zero_x | zero_y);
        const unsigned opposite = (ux.negative ^ uy.negative ^ vx.negative ^ vy.negative) & sloped;
        const normalized_product p = product_of(uy.significand, vx.significand, uy.biased, vx.biased);
        const normalized_product q = product_of(vy.significand, ux.significand, vy.biased, ux.biased);
        const product_relation relation = compare_products(p, q);
        const unsigned equal = relation.equal, far = relation.far;

        const unsigned settled = usable & (zero_x | zero_y | opposite | (sloped & (equal | far)));
        const unsigned yes = (zero_x & ux.zero & vx.zero) | (zero_y & uy.zero & vy.zero) | (sloped & ~opposite & equal);
        const __m256i coded =
            _mm256_mask_blend_epi32(static_cast<__mmask8>(yes), _mm256_set1_epi32(PL_NO), _mm256_set1_epi32(PL_YES));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(answers + i), coded);
        for (unsigned rest = ~settled & 0xFFU; rest != 0; rest &= rest - 1) {
            const std::size_t k = i + static_cast<std::size_t>(__builtin_ctz(rest));
            answers[k] = pl_decide(questions[k]);
        }
    }
    decide_each(questions + i, count - i, answers + i);
}

bool has_vector_kernel() noexcept {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512cd") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512ifma");
}

// Asked once, as the library (or the program) is loaded.
const bool vector_kernel = has_vector_kernel();

#endif

}  // namespace
}  // namespace parallel_lines

extern "C" pl_answer pl_decide(const double coordinates[8]) {
#ifdef PARALLEL_LINES_VECTOR_KERNEL
    pl_answer answer = PL_NO;
    if (parallel_lines::vector_kernel && parallel_lines::decide_one(coordinates, answer)) return answer;
#endif
    // The full decision tries the scalar common case first.
    parallel_lines::coordinates c;
    for (unsigned i = 0; i < 8; ++i) c[i] = coordinates[i];
    return parallel_lines::reason(c, parallel_lines::working::answer_only).answer;
}

extern "C" void pl_decide_many(const double (*questions)[8], size_t count, pl_answer* answers) {
#ifdef PARALLEL_LINES_VECTOR_KERNEL
    if (parallel_lines::vector_kernel) {
        parallel_lines::decide_eight_at_a_time(questions, count, answers);
        return;
    }
#endif
    parallel_lines::decide_each(questions, count, answers);
}
