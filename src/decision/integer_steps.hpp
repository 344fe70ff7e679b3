// The common case of the decision in integer arithmetic alone, settled in
// a few dozen word operations: finite coordinates of similar magnitudes and
// differences that are normal binary64 numbers; slopes that are exactly
// equal or clearly apart are settled without dividing, the rest by their
// 64-bit values.  Everything else (a refusal, a subnormal or far-flung
// difference) goes to the full decision, which settles every question; the
// shortcut only ever answers as it would.
//
// The full decision (decision.cpp) tries these steps first, so they are
// what the integer kernel runs, and what every other kernel falls back on
// for a question it does not settle itself.
#ifndef PARALLEL_LINES_INTEGER_STEPS_HPP
#define PARALLEL_LINES_INTEGER_STEPS_HPP

#include <bit>
#include <cstdint>

#include "decision/extended.hpp"
#include "decision/question.hpp"
#include "parallel-lines/parallel_lines.h"

namespace parallel_lines {

// How far apart two normalized cross products must be for their slopes to
// have different 64-bit roundings; see compare_products.
inline constexpr std::uint64_t far_product_distance = 2;

// The comparison of two slopes n1 / d1 and n2 / d2 through their cross
// products, for normal non-zero n1, d1, n2, d2 whose slopes have the same
// sign (the signs are not read).  Returns +1 when the slopes are exactly
// equal, -1 when their 64-bit roundings certainly differ, 0 when only
// those 64-bit values can tell.
//
// Each product of two 53-bit significands is exact in 106 bits; with the
// product P normalized to [2^105, 2^106) its value is P * 2^e, one form per
// value, so equal slopes have equal (P, e).  Otherwise:
// - exponents two or more apart put the products (and the slopes) more
//   than a factor 2 apart;
// - within one, let H be the product's bits above the lowest 52, at the
//   larger product's scale (the other shifted right by one): H lies in
//   [2^52, 2^54) and misses the scaled product by less than 1, so products
//   whose H differ by d >= 2 differ by more than (d - 1) / 2^54 >= 2^-54 of
//   the larger.  Two numbers with the same 64-bit rounding r = R * 2^k,
//   2^63 <= R < 2^64, lie within half a unit 2^k of r, so they differ by at
//   most 2^k, less than 2^-62 of either; and the products stand in the
//   ratio of the slopes.  So d >= 2 means the 64-bit slopes differ.
// [proofs/integer_steps.py, on the words as written here; proofs/
// real_lemmas.py: 64-bit neighbours.]
inline int compare_products(const unpacked& n1, const unpacked& d1, const unpacked& n2, const unpacked& d2) {
    std::uint64_t p_high = multiply_high(n1.significand, d2.significand);  // n1 * d2, at most 106 bits
    std::uint64_t p_low = n1.significand * d2.significand;
    std::uint64_t q_high = multiply_high(n2.significand, d1.significand);  // n2 * d1
    std::uint64_t q_low = n2.significand * d1.significand;
    std::int32_t p_exponent = n1.biased + d2.biased, q_exponent = n2.biased + d1.biased;
    // Normalize to [2^105, 2^106): bit 41 of the high word.
    const std::uint64_t p_short = (p_high >> 41) ^ 1U, q_short = (q_high >> 41) ^ 1U;
    p_high = (p_high << p_short) | ((p_low >> 63) & p_short);
    p_low <<= p_short;
    q_high = (q_high << q_short) | ((q_low >> 63) & q_short);
    q_low <<= q_short;
    p_exponent -= static_cast<std::int32_t>(p_short);
    q_exponent -= static_cast<std::int32_t>(q_short);
    if (p_exponent == q_exponent && p_high == q_high && p_low == q_low) return 1;

    const std::int32_t gap = p_exponent - q_exponent;
    if (gap > 1 || gap < -1) return -1;
    // H: the bits above the lowest 52, that is the product over 2^52.
    std::uint64_t h_p = (p_high << 12) | (p_low >> 52), h_q = (q_high << 12) | (q_low >> 52);
    if (gap == 1) h_q >>= 1;
    if (gap == -1) h_p >>= 1;
    const std::uint64_t distance = h_p > h_q ? h_p - h_q : h_q - h_p;
    return distance >= far_product_distance ? -1 : 0;
}

// True when uy / ux and vy / vx have the same 64-bit rounding: the division
// that settles slopes too close for their cross products.  Preconditions:
// all four finite, ux and vx not zero.
inline bool same_slope_at_64_bits(double uy, double ux, double vy, double vx) {
    return same_value(divide_to_64_bits(uy, ux), divide_to_64_bits(vy, vx));
}

// Settles the question c when it is a common one: returns true with its
// answer in `answer`, or false, and then the full decision must be asked.
inline bool decide_common_case(const double* c, pl_answer& answer) {
    // 1. The differences, each in one word: finite coordinates, and each
    // difference a normal number or a zero.  (Each coordinate is in one
    // difference, so this also refuses no question that is finite.)
    unpacked d[4];
    for (unsigned i = 0; i < 4; ++i) {
        if (!difference_in_one_word(std::bit_cast<std::uint64_t>(c[difference_operands[i][0]]),
                                    std::bit_cast<std::uint64_t>(c[difference_operands[i][1]]), d[i])) {
            return false;
        }
    }
    const unpacked& ux = d[0];
    const unpacked& uy = d[1];
    const unpacked& vx = d[2];
    const unpacked& vy = d[3];

    // 2. A vertical line or a single point: both x-differences zero, or not.
    if (ux.significand == 0 || vx.significand == 0) {
        answer = ux.significand == 0 && vx.significand == 0 ? PL_YES : PL_NO;
        return true;
    }
    // 3. A zero slope equals only a zero slope: no 64-bit rounding of a
    // non-zero quotient is zero.
    if (uy.significand == 0 || vy.significand == 0) {
        answer = uy.significand == 0 && vy.significand == 0 ? PL_YES : PL_NO;
        return true;
    }
    // 4. Slopes of opposite signs differ; otherwise the cross products tell,
    // and where they are too close to, the slopes' 64-bit values.
    const bool opposite = (ux.sign ^ uy.sign ^ vx.sign ^ vy.sign) != 0;
    const int relation = opposite ? -1 : compare_products(uy, ux, vy, vx);
    if (relation == 0) {
        answer = same_slope_at_64_bits(pack(uy), pack(ux), pack(vy), pack(vx)) ? PL_YES : PL_NO;
        return true;
    }
    answer = relation > 0 ? PL_YES : PL_NO;
    return true;
}

}  // namespace parallel_lines

#endif
